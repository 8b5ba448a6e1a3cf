#pragma once
// The double-buffered answer area of a table-read data object in device
// memory:
//   0  current page (0 or 1, written by the device)
//   1  half bits: bit p says which half of page p holds the newest row
//   4  row size W in 32-bit words
//   6  page last read (written by the host)
//   8  four row buffers of W words: page 0 half 0, page 0 half 1,
//      page 1 half 0, page 1 half 1
//   8 + 16 W  firmware status word (0, or a code the device reports)
// The device writes the window while the host reads it. Every access is
// checked against the mapped length, since W comes from the device.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

class cResponseTable {
 public:
  static constexpr uint32_t kHeaderSize = 8;
  static constexpr uint32_t kRowBuffers = 4;

  cResponseTable() = default;

  // Views the window at `header` of `mappedLength` bytes; a null header
  // leaves the view empty.
  void Attach(void* header, uint64_t mappedLength);
  void Detach() { Attach(nullptr, 0); }
  bool IsAttached() const { return m_header != nullptr; }

  // Copies the newest row (W x 4 bytes) into `destination` and marks its
  // page as read. Returns the bytes copied (0 on any failure).
  uint32_t Read(void* destination, uint32_t capacity, cEnsStatus& status);
  // True when the device has written a newer row since the last Read.
  bool CheckChanged(cEnsStatus& status);

 private:
  // W from the header when the whole table fits the mapping; else an
  // internal error and false.
  bool RowWords(uint32_t& words, cEnsStatus& status, uint32_t line);
  // A device-reported status as an error; true when there is none.
  bool FirmwareStatusOk(uint32_t words, cEnsStatus& status, uint32_t line);

  volatile unsigned char* m_header = nullptr;
  volatile unsigned char* m_rows = nullptr;
  uint64_t m_length = 0;
  uint32_t m_lastHalfState = 0;
};
