#pragma once
// Reads a trace log back by its layout: a 286-byte header, then one
// 1024-byte slot per record, each starting with its record line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vornTrace.h"

namespace tracetest {

inline constexpr size_t kHeaderSize = 286;
inline constexpr size_t kSlotSize = 1024;

// The columns of a record line and what follows it in the slot.
struct tLogRecord {
    uint32_t component = 0;
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    std::string function;
    uint32_t status = 0;
    int32_t process = 0;
    int32_t thread = 0;
    long duration = 0;
    std::string line;  // the record line with its line feeds
    std::string rest;  // the slot after the record line, trailing spaces removed
    bool pending = false;
};

inline size_t SlotCount(const std::string& log) {
    return log.size() <= kHeaderSize ? 0 : (log.size() - kHeaderSize + kSlotSize - 1) / kSlotSize;
}

// The record in slot n; false when the slot is missing or does not start
// with a record line. The columns are read as white-space separated fields
// (a wide process or thread number may push the later columns right).
inline bool ReadSlot(const std::string& log, size_t n, tLogRecord& out) {
    const size_t at = kHeaderSize + n * kSlotSize;
    if (log.size() < at + kSlotSize) return false;
    const std::string slot = log.substr(at, kSlotSize);
    if (slot.compare(0, 3, "\n* ") != 0) return false;
    const size_t lineEnd = slot.find('\n', 1);
    if (lineEnd == std::string::npos) return false;
    out.line = slot.substr(0, lineEnd + 1);
    std::istringstream fields(out.line.substr(3));
    std::string status;
    if (!(fields >> out.component >> out.id1 >> out.id2 >> out.function >> status >> out.process >>
          out.thread >> out.duration))
        return false;
    out.status = uint32_t(std::stoul(status, nullptr, 16));
    out.rest = slot.substr(lineEnd + 1);
    out.rest.erase(out.rest.find_last_not_of(' ') + 1);
    out.pending = out.rest == "***PENDING***";
    return true;
}

// Every slot of the log, in order.
inline std::vector<tLogRecord> ReadSlots(const std::string& log) {
    std::vector<tLogRecord> records;
    for (size_t n = 0; n < SlotCount(log); ++n) {
        tLogRecord record;
        if (!ReadSlot(log, n, record)) break;
        records.push_back(record);
    }
    return records;
}

}  // namespace tracetest
