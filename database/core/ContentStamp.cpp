#include "database/core/ContentStamp.h"

#include <sqlite3.h>

#include "database/core/OpenDatabaseRecord.h"

namespace kelvorndb {

ContentStamp contentStamp(const OpenDatabaseRecord& record) {
    ContentStamp stamp;
    stamp.openSerial = record.openSerial;
    if (record.connection == nullptr) return stamp;
    stamp.changes = sqlite3_total_changes64(record.connection);
    unsigned version = 0;
    // An in-memory database has no data version; its changes are all this
    // connection's. A null name is the main database, found without a search.
    if (sqlite3_file_control(record.connection, nullptr, SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK)
        stamp.dataVersion = version;
    return stamp;
}

}  // namespace kelvorndb
