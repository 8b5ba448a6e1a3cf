// Ethernet frame records and packets as the public API's tests build and
// split them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace keltest {

inline constexpr uint32_t kEnetRecordHeader = 24;
inline constexpr uint32_t kEnetRecordOverhead = 28;  // header and 4-byte trailer

struct tEnetPacket {  // a packet descriptor of qvhdnWriteFrameEthernet2
  uint64_t address = 0;
  uint32_t length = 0;
  uint16_t type = 0;
  uint16_t reserved = 0;
  uint64_t word1 = 0;
  uint64_t word2 = 0;
};
static_assert(sizeof(tEnetPacket) == 32);

struct tEnetHeader {  // a frame header of qvhdnReadFrameEthernet
  uint64_t address = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
  uint32_t trailer = 0;
  uint64_t timestamp1 = 0;
  uint64_t timestamp2 = 0;
};
static_assert(sizeof(tEnetHeader) == 40);

// The frames of received records (lengths little-endian, as a read gives them).
inline std::vector<std::vector<uint8_t>> EnetRecordPayloads(const std::vector<uint8_t>& records) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + kEnetRecordOverhead <= records.size();) {
    const uint32_t length = uint32_t(records[at]) | uint32_t(records[at + 1]) << 8;
    if (length < kEnetRecordOverhead || at + length > records.size()) {
      ADD_FAILURE() << "bad record at " << at;
      break;
    }
    out.emplace_back(records.begin() + at + kEnetRecordHeader, records.begin() + at + length - 4);
    at += length;
  }
  return out;
}

}  // namespace keltest
