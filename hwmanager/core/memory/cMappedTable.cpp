/*
 * Copies part of one row out of a mapped window, cut at the row's end.
 */
#include "hwmanager/core/memory/cMappedTable.h"

#include <algorithm>
#include <cstring>

uint32_t cMappedTable::CopyEntry(uint32_t row, uint32_t offset, uint32_t length, void* destination) const {
  if (destination == nullptr || m_base == nullptr || row >= m_rowCount || offset >= m_rowSize) return 0;
  const uint32_t n = std::min(length, m_rowSize - offset);
  // Widened first, because row times row size can exceed 32 bits.
  std::memcpy(destination, m_base + static_cast<uint64_t>(row) * m_rowSize + offset, n);
  return n;
}
