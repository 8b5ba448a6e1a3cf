#pragma once
// Per-database values that have no SQL column: byte buffers and u32 values
// kept per row id. Created with an open-database slot, destroyed with it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace kelvorndb {

class CTmpFileProps {
public:
    CTmpFileProps() = default;
    virtual ~CTmpFileProps() = default;

    // Keeps a copy of `size` bytes for `rowId` (replacing what was kept).
    // A null `bytes` with size 0 keeps an empty buffer.
    void SetBytes(uint32_t rowId, const void* bytes, size_t size);
    // Keeps a u32 for `rowId`.
    void SetU32(uint32_t rowId, uint32_t value);

    // 0 and a malloc'ed copy (freed by the caller) with its size; nothing
    // kept: NULL, 0 and 0xBFF6313B; out of memory: 0xBFF63010.
    int32_t GetBytes(uint32_t rowId, void** buffer, size_t* size) const;
    // 0 and the value, or 0xBFF6313B when none is kept.
    int32_t GetU32(uint32_t rowId, uint32_t* value) const;

private:
    std::map<uint32_t, std::vector<uint8_t>> m_bytes;
    std::map<uint32_t, uint32_t> m_u32;
};

}  // namespace kelvorndb
