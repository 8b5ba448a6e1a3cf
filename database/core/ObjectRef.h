#pragma once
// Database object references: 32-bit values that carry a database index,
// an object class and a counter.
//
//   bits 0-21   counter
//   bits 22-23  bits 4-5 of the database index
//   bits 24-27  class number (0 database ... 8 PDU, 0xF error object)
//   bits 28-31  bits 0-3 of the database index, bit 31 inverted
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvorndb {

inline constexpr uint32_t kMaxRefCounter = 0x3FFFFF;
inline constexpr uint32_t kClassNumberError = 0xF;
inline constexpr uint32_t kLastObjectClassNumber = 8;  // PDU

struct SplitObjectRef {
    uint32_t index = 0;        // 0..63
    uint32_t classNumber = 0;  // 0..15
    uint32_t counter = 0;      // 0..0x3FFFFF
};

// Builds a reference. An index of 64 or more, a class above 15 or a counter
// above 0x3FFFFF throws an internal error.
DbObjectRef makeObjectRef(uint32_t index, uint32_t classNumber, uint32_t counter);

SplitObjectRef splitObjectRef(DbObjectRef ref);

// Class code of the API: the class number shifted left by 16.
constexpr uint32_t classCodeOf(uint32_t classNumber) { return classNumber << 16; }
constexpr uint32_t classNumberOf(uint32_t classCode) { return (classCode >> 16) & 0xF; }

}  // namespace kelvorndb
