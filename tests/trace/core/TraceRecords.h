/*
 * Builds zeroed trace records and packs parameters into them one behind another, in the byte
 * layout that the log formatter walks through, with parameterLength marking where the next entry
 * goes.
 */
#pragma once
// Trace records for the back-end and log tests.
#include <cstring>
#include <string>

#include "vornTrace.h"

namespace tracetest {

inline tEnsTraceRecord MakeRecord(uint32_t component, uint32_t id1, uint32_t id2,
                                  const char* function) {
    tEnsTraceRecord record;
    std::memset(&record, 0, sizeof record);
    record.component = component;
    record.id1 = id1;
    record.id2 = id2;
    // A name of full length gets no NUL from strncpy, so the record is zeroed first.
    std::strncpy(record.function, function, VORNTRACE_FUNCTION_NAME_MAX);
    record.self = &record;
    return record;
}

// Appends one packed parameter; returns false when it does not fit.
inline bool AddParam(tEnsTraceRecord& record, uint8_t type, const void* value, uint8_t size,
                     const std::string& format) {
    // An entry is type, size, value and format with its NUL: a 4-byte value with "a%u " takes 2 +
    // 4 + 4 + 1 = 11 bytes. A refused entry leaves the record unchanged, so callers can loop until
    // false.
    const size_t entry = 2 + size + format.size() + 1;
    if (record.parameterLength + entry > VORNTRACE_PARAMETER_AREA_SIZE) return false;
    uint8_t* at = record.parameters + record.parameterLength;
    at[0] = type;
    at[1] = size;
    std::memcpy(at + 2, value, size);
    std::memcpy(at + 2 + size, format.c_str(), format.size() + 1);
    record.parameterLength += uint32_t(entry);
    return true;
}

}  // namespace tracetest
