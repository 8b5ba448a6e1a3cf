/*
 * Fetches the newest row from a double-buffered device window and tells whether a newer one has
 * arrived. Read and CheckChanged both take the row size from the header again, check it against
 * the mapping, then check the firmware status before going on. Read leaves behind the page and
 * half it used, and CheckChanged compares these with the live header.
 */
#include "hwmanager/core/memory/cResponseTable.h"

#include <cstring>

#include "hwmanager/core/hwmCodes.h"

using kelvrnhm::InternalError;

namespace {

constexpr uint32_t kCurrentPage = 0;
constexpr uint32_t kHalfBits = 1;
constexpr uint32_t kRowWords = 4;
constexpr uint32_t kPageLastRead = 6;

}  // namespace

void cResponseTable::Attach(void* header, uint64_t mappedLength) {
  m_header = static_cast<volatile unsigned char*>(header);
  m_rows = m_header != nullptr ? m_header + kHeaderSize : nullptr;
  m_length = m_header != nullptr ? mappedLength : 0;
}

bool cResponseTable::RowWords(uint32_t& words, cEnsStatus& status, uint32_t line) {
  if (m_header == nullptr || m_length < kHeaderSize) {
    InternalError<kelvrnhm::kFileIdMemoryTables>(status, line);
    return false;
  }
  // Low byte first: bytes 04 01 (hex) give 0x0104, or 260 words.
  const uint16_t w = static_cast<uint16_t>(m_header[kRowWords] | (m_header[kRowWords + 1] << 8));
  // Header, four row buffers and the firmware status word must lie inside the mapping.
  const uint64_t needed = kHeaderSize + static_cast<uint64_t>(kRowBuffers) * 4u * w + 4u;
  // For W = 4 the table needs 8 + 4 * 4 * 4 + 4 = 76 bytes.
  if (needed > m_length) {
    InternalError<kelvrnhm::kFileIdMemoryTables>(status, line);
    return false;
  }
  words = w;
  return true;
}

bool cResponseTable::FirmwareStatusOk(uint32_t words, cEnsStatus& status, uint32_t line) {
  int32_t firmwareStatus = 0;
  const volatile unsigned char* p = m_rows + static_cast<uint64_t>(kRowBuffers) * 4u * words;
  unsigned char bytes[4] = {p[0], p[1], p[2], p[3]};
  std::memcpy(&firmwareStatus, bytes, sizeof bytes);
  if (firmwareStatus == 0) return true;
  status.SetError(kelvrnhm::kComponent, kelvrnhm::kFileIdMemoryTables, line, firmwareStatus);
  return false;
}

uint32_t cResponseTable::Read(void* destination, uint32_t capacity, cEnsStatus& status) {
  if (status.IsFatal()) return 0;
  uint32_t words = 0;
  if (!RowWords(words, status, __LINE__)) return 0;
  if (!FirmwareStatusOk(words, status, __LINE__)) return 0;
  if (destination == nullptr) {
    InternalError<kelvrnhm::kFileIdMemoryTables>(status, __LINE__);
    return 0;
  }
  const uint32_t size = words * 4u;
  if (capacity < size) {
    InternalError<kelvrnhm::kFileIdMemoryTables>(status, __LINE__);
    return 0;
  }
  const uint8_t page = m_header[kCurrentPage];
  if (page > 1) {  // only pages 0 and 1 exist
    InternalError<kelvrnhm::kFileIdMemoryTables>(status, __LINE__);
    return 0;
  }
  m_header[kPageLastRead] = page;
  const uint32_t half = m_header[kHalfBits] & (1u << page);
  // Kept as the masked bit, not as 0 or 1, because CheckChanged compares it with a value masked
  // the same way.
  m_lastHalfState = half;
  // Page 1 with half bits 2 gives half = 2 and buffer 3, the last one; with W = 4 it starts 48
  // bytes into the rows.
  const uint32_t buffer = 2u * page + (half != 0 ? 1u : 0u);
  const volatile unsigned char* row = m_rows + static_cast<uint64_t>(buffer) * size;
  auto* out = static_cast<unsigned char*>(destination);
  // Copied byte by byte, since memcpy does not accept a volatile source.
  for (uint32_t i = 0; i < size; ++i) out[i] = row[i];
  return size;
}

bool cResponseTable::CheckChanged(cEnsStatus& status) {
  if (status.IsFatal()) return false;
  uint32_t words = 0;
  if (!RowWords(words, status, __LINE__)) return false;
  if (!FirmwareStatusOk(words, status, __LINE__)) return false;
  const uint8_t lastRead = m_header[kPageLastRead];
  // The page byte can hold up to 255, so the shift is limited to the eight half bits; a larger
  // page counts as half 0.
  const uint32_t half = lastRead < 8 ? (m_header[kHalfBits] & (1u << lastRead)) : 0;
  return half != m_lastHalfState || m_header[kCurrentPage] != lastRead;
}
