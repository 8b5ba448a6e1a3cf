// The locked settings file: the input becomes a settings file that
// cFileReaderWriter opens, locks, reads whole and rewrites whole, as the
// configuration store does in its read-modify-write cycle. Every byte comes
// back as it was, and a rewrite leaves exactly the new text, shorter or
// longer than the old one.
#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/settings/cFileReaderWriter.h"
#include "support/FuzzSandbox.h"

namespace {

std::string g_file;

std::string ReadWhole(cFileReaderWriter& file) {
    std::stringstream out;
    file.Read(out);
    return out.str();
}

void Rewrite(cFileReaderWriter& file, const std::string& text) {
    std::istringstream in(text);
    file.Write(in);
    if (ReadWhole(file) != text) kelfuzz::Fail("the file does not read back what was written");
    if (kelfuzz::ReadFile(g_file) != text) kelfuzz::Fail("the file on disk is not what was written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_file = kelfuzz::Root() + "/settings/device-cache.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelfuzz::WriteFile(g_file, text);
    try {
        cFileReaderWriter file(g_file);
        if (ReadWhole(file) != text) kelfuzz::Fail("the file does not read back as it was written");
        Rewrite(file, text.substr(0, size / 2));
        Rewrite(file, text);
    } catch (...) {
        kelfuzz::Fail("cFileReaderWriter threw on a readable file");
    }
    return 0;
}
