// The stack status file as a client reads it after a stack process went
// away: any bytes give either the status unchanged or the file's code with
// a detail that is exactly the file's second line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/StatusFileReader.h"
#include "support/FuzzSandbox.h"

// The reader looks in TMPDIR, which the sandbox points into its root (and
// libFuzzer's fork mode keeps its own files there too).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) kelfuzz::Fail("the sandbox set no TMPDIR");
    const std::string path = std::string(folder) + "/kelvrnipstack_fuzz.json";
    kelfuzz::WriteFile(path, data, size);
    const std::string content(reinterpret_cast<const char*>(data), size);
    for (const int32_t before : {0, 5, -13028}) {
        kelerr::Status status(before);
        nKELVRNIPSTACK_LIB_23_8::ReadStatusFile("kelvrnipstack:fuzz", status);
        if (status.GetCode() == before) continue;
        if (before < 0) kelfuzz::Fail("an error was replaced by %d", status.GetCode());
        const size_t firstEnd = content.find('\n');
        if (firstEnd == std::string::npos) continue;
        const size_t detailEnd = content.find('\n', firstEnd + 1);
        const std::string detail = content.substr(firstEnd + 1, detailEnd - (firstEnd + 1));
        // A NUL inside the line ends the text the status can hold.
        if (std::string(status.GetJson()) != detail.substr(0, detail.find('\0')))
            kelfuzz::Fail("detail differs from the file's second line");
    }
    return 0;
}
