#pragma once
// Rows of fixed size in a mapped window of device memory. A view: owns
// nothing; an absent window has a null base.
#include <cstdint>

class cMappedTable {
 public:
  cMappedTable() = default;
  cMappedTable(uint32_t rowCount, uint32_t rowSize, const void* base)
      : m_rowCount(rowCount), m_rowSize(rowSize), m_base(static_cast<const unsigned char*>(base)) {}

  // Copies min(length, row size - offset) bytes of `row` from `offset`;
  // nothing (0) for a null destination or base, a row past the end or an
  // offset at or past the row size.
  uint32_t CopyEntry(uint32_t row, uint32_t offset, uint32_t length, void* destination) const;

  uint32_t RowCount() const { return m_rowCount; }
  uint32_t RowSize() const { return m_rowSize; }
  const void* Base() const { return m_base; }

 private:
  uint32_t m_rowCount = 0;
  uint32_t m_rowSize = 0;
  const unsigned char* m_base = nullptr;
};
