// Database readers up to the rows they write: the input becomes a file with
// the extension KEL_FUZZ_EXTENSION and is imported, as the open path imports
// a source (reader, unique names, layout checks), into a database held in
// memory. No cache file is named, built, synced or moved, so one input costs
// the reader's work alone; the whole-open targets keep the cache path
// covered.
#include <cstdint>
#include <cstring>
#include <string>

#include "database/api/ApiLock.h"
#include "database/core/OpenDbTable.h"
#include "database/import/Importer.h"
#include "database/open/ExceptionStatus.h"
#include "database/open/OpenDatabase.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "support/FuzzSandbox.h"

namespace {

std::string g_source;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_source = kelfuzz::Root() + "/input/fuzz." KEL_FUZZ_EXTENSION;
    kelvorndb::installReaderEntryPoints();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::WriteFile(g_source, data, size);
    {
        kelfuzz::RunScope run;
        cEnsStatus opened;
        kelvorndb::DbIndex index;
        kelvorndb::openDatabaseFile(":memory:", ":fuzzrows:", &index, opened);
        if (opened.IsFatal() || !index.isValid())
            kelfuzz::Fail("no in-memory database: 0x%08X", static_cast<uint32_t>(opened.GetCode()));
        cEnsStatus status;
        // As the exports do: under the API lock, an exception becomes its
        // status (one that is not the library's own is rethrown: a finding).
        try {
            kelvorndb::ApiLockGuard lock;
            kelvorndb::importDatabase(g_source, index, status);
        } catch (...) {
            kelvorndb::translateCurrentException(status, 0, __LINE__);
        }
        kelfuzz::CheckStatus(status.GetCode(), "importDatabase");
        cEnsStatus closed;
        if (!kelvorndb::closeDatabaseSlot(index, true, closed))
            kelfuzz::Fail("the in-memory database did not close: 0x%08X", static_cast<uint32_t>(closed.GetCode()));
    }
    // Reading never changes the source.
    const std::string after = kelfuzz::ReadFile(g_source);
    if (after.size() != size || (size != 0 && std::memcmp(after.data(), data, size) != 0))
        kelfuzz::Fail("the source file changed while it was read");
    return 0;
}
