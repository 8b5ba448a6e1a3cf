#pragma once
// A stamp of what an open database holds: two reads under equal stamps see
// equal rows. It changes with every write of the connection, every commit of
// another connection and every new open of the slot.
#include <cstdint>

namespace kelvorndb {

struct OpenDatabaseRecord;

struct ContentStamp {
    uint64_t openSerial = 0;
    int64_t changes = 0;       // rows the connection changed so far
    uint32_t dataVersion = 0;  // the file's data version

    bool operator==(const ContentStamp&) const = default;
};

ContentStamp contentStamp(const OpenDatabaseRecord& record);

}  // namespace kelvorndb
