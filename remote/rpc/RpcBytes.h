/*
 * Moves integers byte by byte, so neither the host's byte order nor the pointer's alignment
 * matters; callers check the bounds.
 */
#pragma once
// Little-endian integers in byte buffers.
#include <cstdint>

inline void kelrpc_store_le32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Each byte is widened first, as 0x80 shifted by 24 would not fit a signed int.
inline uint32_t kelrpc_load_le32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline void kelrpc_store_le16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t kelrpc_load_le16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
