#pragma once
// One alias: a name for a database file with the bus parameters to use.
#include <cstdint>
#include <string>

namespace kelvorndb::alias {

struct AliasRecord {
    std::string name;      // locale encoding; compared ignoring case
    std::string filePath;  // locale encoding; compared ignoring case
    uint64_t baudRate = 0;
    uint64_t canFdBaudRate = 0;
    uint32_t canIoMode = 0;  // 0-2
    uint32_t ignoreAppProtocol = 0;
    uint32_t canFdIsoMode = 0;
};

}  // namespace kelvorndb::alias
