#pragma once
// The tagged value every property read and write passes between layers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "database/core/DbTypes.h"

namespace kelvorndb {

// An enumeration value (distinct from a plain u32).
struct EnumU32 {
    uint32_t value = 0;
};
// Views of the caller's arrays (write side only): pointer and size in bytes.
struct U32ArrayView {
    const uint32_t* data = nullptr;
    size_t bytes = 0;
};
struct ByteArrayView {
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};
// The caller's buffer a fixed-size record is read into.
struct RecordBuffer {
    void* data = nullptr;
};
// The caller's fixed-size record (write side only).
struct RecordView {
    const void* data = nullptr;
};

// Alternatives in this order; the index is the tag.
using PropertyValue = std::variant<bool,                       // 0  type 0x02
                                   uint32_t,                   // 1  type 0x00
                                   EnumU32,                    // 2  type 0x0E
                                   uint64_t,                   // 3  type 0x09
                                   double,                     // 4  type 0x01
                                   std::string,                // 5  type 0x03
                                   DbRowHandle,                // 6  type 0x05
                                   std::vector<DbRowHandle>,   // 7  type 0x06
                                   std::vector<uint32_t>,      // 8  type 0x08 (read)
                                   std::vector<uint8_t>,       // 9  type 0x0A (read)
                                   U32ArrayView,               // 10 type 0x08 (write)
                                   ByteArrayView,              // 11 type 0x0A (write)
                                   RecordBuffer,               // 12 type 0x0F (read)
                                   RecordView>;                // 13 type 0x0F (write)

// The alternative a read of the type byte uses; -1 for a type byte that has none.
int readAlternativeOf(uint32_t typeByte);

// A value holding the read alternative of `propertyId`'s type byte, at its
// starting value (false, 0, 0.0, empty, no row). Type 0x0F points at `record`.
PropertyValue makeReadValue(uint32_t propertyId, void* record = nullptr);

}  // namespace kelvorndb
