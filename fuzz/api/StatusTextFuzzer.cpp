// The status-text files: the input becomes an error-text file in the
// English error-text folder of the simulated root; a status code is
// described through the function behind qvStatusToString, in a large and in
// a small buffer, and the folder search answers a documented code.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/statustext/ErrorTextParser.h"
#include "api/statustext/StatusText.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "support/FuzzSandbox.h"

namespace {

constexpr uint32_t kLargeBuffer = 2048;
constexpr uint32_t kSmallBuffer = 8;
constexpr int32_t kAbsentCode = 0x3FF633FF;

std::string g_folder;
std::string g_file;

// The code of the first entry, so that the search finds what the file holds.
int32_t FirstCode(const std::string& text) {
    static constexpr char kEntry[] = "<kelerror code=\"";
    const size_t at = text.find(kEntry);
    if (at == std::string::npos) return kAbsentCode;
    return int32_t(uint32_t(uint64_t(std::strtoll(text.c_str() + at + sizeof kEntry - 1, nullptr, 0))));
}

void Describe(int32_t code) {
    char large[kLargeBuffer];
    char small[kSmallBuffer];
    std::memset(large, 'x', sizeof large);
    std::memset(small, 'x', sizeof small);
    nVORNAPI120::StatusToString(code, sizeof large, large);
    nVORNAPI120::StatusToString(code, sizeof small, small);
    if (!std::memchr(large, '\0', sizeof large) || !std::memchr(small, '\0', sizeof small))
        kelfuzz::Fail("StatusToString left its text unterminated");
    if (std::strlen(large) + 1 < sizeof large && std::strncmp(small, large, std::strlen(small)) != 0)
        kelfuzz::Fail("the cut text is not the start of the whole text");

    std::string text;
    const int32_t found = vzErrorsParser::findErrorDescription(g_folder, code, text);
    if (found != 0 && found != kelapalerr_resourceNotFound && found != kelapalerr_memoryFull)
        kelfuzz::Fail("findErrorDescription answered %d", found);
    if (found != 0 && !text.empty()) kelfuzz::Fail("findErrorDescription failed but gave a text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath folder(nVORNAPI120::ErrorTextFolderKind(nullptr), wrapper);
    g_folder = folder.GetPath();
    g_file = g_folder + "/kelvorn-status.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelfuzz::WriteFile(g_file, text);
    Describe(FirstCode(text));
    Describe(kAbsentCode);
    return 0;
}
