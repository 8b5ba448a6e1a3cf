#pragma once
// Byte and word access to payload bytes, and the rounding the integer codecs
// apply before storing a value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kelvrnpi::payloadbits {

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void StoreLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// A window of up to 16 payload bytes as one little-endian number. Big-endian
// windows start at `index` (least significant) and continue toward byte 0.
using tWide = unsigned __int128;

inline tWide LoadWindow(const uint8_t* payload, uint32_t index, uint32_t count, bool littleEndian) {
    tWide word = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t b = littleEndian ? payload[index + k] : payload[index - k];
        word |= tWide{b} << (8 * k);
    }
    return word;
}

inline void StoreWindow(uint8_t* payload, uint32_t index, uint32_t count, bool littleEndian, tWide word) {
    for (uint32_t k = 0; k < count; ++k) {
        const auto b = static_cast<uint8_t>(word >> (8 * k));
        if (littleEndian) {
            payload[index + k] = b;
        } else {
            payload[index - k] = b;
        }
    }
}

// Round half away from zero and convert, saturating at the limits of the
// target type. NaN has no integer: the callers leave the payload unchanged.
inline int32_t RoundToI32(double v) {
    const double r = std::round(v);
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

inline int64_t RoundToI64(double v) {
    const double r = std::round(v);
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(r);
}

}  // namespace kelvrnpi::payloadbits
