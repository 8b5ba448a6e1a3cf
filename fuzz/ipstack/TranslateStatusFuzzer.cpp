// Translating a status whose JSON detail arrives from a peer: the input is
// the detail, translated by the translator it names (the script translator
// when it names none) in two languages with every flag; the texts of the
// installation's errors folder are fixed.
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/xlator/TranslateStatus.h"
#include "ipstack/xlator/Xlator.h"
#include "support/FuzzSandbox.h"

namespace {

constexpr int32_t kCode = -13009;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    kelfuzz::WriteFile(kelfuzz::InRoot("/usr/local/kelware/share/errors/English/ipstack.txt"),
                       "<?xml version=\"1.0\">\n<keldocument>\n<kelerror code=\"-13009\">\nUnknown stack.\n"
                       "</kelerror>\n</keldocument>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string detail(reinterpret_cast<const char*>(data), size);
    kelerr::Status status(kCode);
    if (!status.SetJson(detail.c_str())) kelfuzz::Fail("SetJson failed");
    const uint32_t locales[] = {kelxlator::MakeLocale(0, 0), kelxlator::MakeLocale(3, 1)};
    for (uint32_t locale : locales) {
        std::string text;
        try {
            kelxlator::TranslateStatusToText(status, locale, 15, text);
        } catch (const kelerr::Exception& e) {
            kelfuzz::CheckStatus(e.GetCode(), "TranslateStatusToText");
            continue;
        }
        // The static fallback always finds the code's text.
        if (text.find("Unknown stack.") == std::string::npos && text.find("Error description not found") == std::string::npos)
            kelfuzz::Fail("translation without the static description: %s", text.c_str());
    }
    return 0;
}
