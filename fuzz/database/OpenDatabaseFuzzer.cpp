// Database files: the input becomes a file with the extension
// KEL_FUZZ_EXTENSION ("dbc", "kcd", "ldf", "arxml" or "xml" for FIBEX), opened
// through dbaOpenDatabase and closed again, as a program opens a database file.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDB.h"
#include "support/FuzzSandbox.h"

namespace {

std::string g_source;
std::string g_cache;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_source = kelfuzz::Root() + "/input/fuzz." KEL_FUZZ_EXTENSION;
    g_cache = kelfuzz::Root() + "/cache";
    kelfuzz::WriteFile(g_cache + "/.keep", "");
    SetDatabaseCacheDir(g_cache.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::WriteFile(g_source, data, size);
    {
        kelfuzz::RunScope run;
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaOpenDatabase(0, g_source.c_str(), &ref, &status);
        kelfuzz::CheckStatus(status.GetCode(), "dbaOpenDatabase");
        if (status.IsFatal() && ref != 0) kelfuzz::Fail("dbaOpenDatabase failed but gave reference 0x%X", ref);
        if (!status.IsFatal() && ref == 0) kelfuzz::Fail("dbaOpenDatabase succeeded without a reference");
        if (ref != 0) {
            cEnsStatus closed;
            dbaCloseDatabase(0, ref, 0, &closed);
            if (closed.IsFatal())
                kelfuzz::Fail("dbaCloseDatabase failed: 0x%08X", static_cast<uint32_t>(closed.GetCode()));
        }
    }
    // Reading never changes the source.
    const std::string after = kelfuzz::ReadFile(g_source);
    if (after.size() != size || (size != 0 && std::memcmp(after.data(), data, size) != 0))
        kelfuzz::Fail("the source file changed while it was read");
    // The next input is imported again rather than taken from the cache.
    kelfuzz::ClearFolder(g_cache);
    return 0;
}
