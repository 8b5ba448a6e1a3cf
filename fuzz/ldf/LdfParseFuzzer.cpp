// The LDF reader: the input goes to a memory file (the tokenizer maps a
// file), is parsed under the import locale scope and, when it parses, its
// model is dumped. Bad input must end in a result code or the file error
// the tokenizer throws, never in a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "database/importlog/ToLogFile.h"
#include "database/ldf/LdfModel.h"
#include "database/ldf/LdfParse.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace {

int g_input = -1;
std::string g_path;

[[noreturn]] void fail(const char* what, long value) {
    std::fprintf(stderr, "LDF fuzz target: %s (%ld)\n", what, value);
    std::abort();
}

void writeInput(const uint8_t* data, size_t size) {
    if (::ftruncate(g_input, 0) != 0 || ::lseek(g_input, 0, SEEK_SET) != 0) fail("cannot reset the memory file", errno);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(g_input, data + done, size - done);
        if (n <= 0) fail("cannot write the memory file", errno);
        done += static_cast<size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_input = ::memfd_create("ldf-fuzz-input", MFD_CLOEXEC);
    if (g_input < 0) fail("memfd_create failed", errno);
    g_path = "/proc/self/fd/" + std::to_string(g_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(data, size);
    kelvornldf::ToParseResult result;
    std::unique_ptr<kelvornldf::ToLinDB> model;
    try {
        kelvornldf::parseLdfFile(g_path.c_str(), model, nullptr, result);
    } catch (const nZOVURA000::cExceptionBase& e) {
        // An empty file or a token that is not UTF-8.
        if (e.GetStatus().GetCode() != kelvornErrFileOpen) fail("unexpected exception status", e.GetStatus().GetCode());
        if (size != 0 && model) fail("a model survived an exception", 0);
        return 0;
    }
    if (result.IsError() == static_cast<bool>(model)) fail("result and model disagree", result.Code());
    if (result.Code() > 0) fail("the parse left a warning", result.Code());
    if (model) {
        if (!model->stringPool) fail("the model has no string pool", 0);
        ToLogFile log(0, "/dev/null", false, 4096);
        model->Dump(log);
    }
    return 0;
}
