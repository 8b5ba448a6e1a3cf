/*
 * Keeps byte buffers and numbers in two separate maps, so one row id can hold one of each.
 */
#include "database/core/CTmpFileProps.h"

#include <cstdlib>
#include <cstring>

#include "kelvornStatus.h"

namespace kelvorndb {

void CTmpFileProps::SetBytes(uint32_t rowId, const void* bytes, size_t size) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    // With a null pointer both ends of the range are null and an empty buffer is stored, whatever
    // the size.
    m_bytes[rowId].assign(first, first == nullptr ? first : first + size);
}

void CTmpFileProps::SetU32(uint32_t rowId, uint32_t value) { m_u32[rowId] = value; }

int32_t CTmpFileProps::GetBytes(uint32_t rowId, void** buffer, size_t* size) const {
    *buffer = nullptr;
    *size = 0;
    // find, unlike the index operator, adds no entry for an unknown row id.
    const auto it = m_bytes.find(rowId);
    if (it == m_bytes.end()) return kelvornErrDbValueUndefined;
    // At least one byte so that an empty buffer is still a valid allocation.
    void* copy = std::malloc(it->second.empty() ? 1 : it->second.size());
    // The outputs already hold null and 0 here.
    if (copy == nullptr) return kelvornErrOutOfMemory;
    if (!it->second.empty()) std::memcpy(copy, it->second.data(), it->second.size());
    *buffer = copy;
    *size = it->second.size();
    return 0;
}

int32_t CTmpFileProps::GetU32(uint32_t rowId, uint32_t* value) const {
    const auto it = m_u32.find(rowId);
    // On a miss the caller's value stays untouched.
    if (it == m_u32.end()) return kelvornErrDbValueUndefined;
    *value = it->second;
    return 0;
}

}  // namespace kelvorndb
