#pragma once
// Image files of the hardware managers written byte by byte: header (data
// offset, image version, firmware version, checksum) and data.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace hwmtest {

inline void PutBigEndian(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  bytes[offset] = uint8_t(value >> 24);
  bytes[offset + 1] = uint8_t(value >> 16);
  bytes[offset + 2] = uint8_t(value >> 8);
  bytes[offset + 3] = uint8_t(value);
}

// An image: header (data offset, image version, firmware version, checksum)
// followed by `data` at `dataOffset`.
struct tImageParams {
  uint32_t imageVersion = 0x01020304;
  uint32_t firmwareVersion = 0x00050006;
  std::vector<uint8_t> data = std::vector<uint8_t>(3000, 0);
  uint32_t dataOffset = 16;
  bool wrongChecksum = false;
  // Data offset written into the header when set (beyond the real one).
  std::optional<uint32_t> statedOffset;
};

inline std::vector<uint8_t> MakeImage(const tImageParams& params) {
  std::vector<uint8_t> bytes(std::max<size_t>(params.dataOffset, 16) + params.data.size(), 0);
  uint32_t sum = 0;
  for (size_t i = 0; i < params.data.size(); ++i) {
    bytes[params.dataOffset + i] = params.data[i];
    sum += params.data[i];
  }
  PutBigEndian(bytes, 0, params.statedOffset.value_or(params.dataOffset));
  PutBigEndian(bytes, 4, params.imageVersion);
  PutBigEndian(bytes, 8, params.firmwareVersion);
  PutBigEndian(bytes, 12, params.wrongChecksum ? sum + 1 : sum);
  return bytes;
}

inline std::vector<uint8_t> PatternData(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + 3);
  return data;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  keltest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline uint32_t ByteSum(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
  for (uint8_t b : data) sum += b;
  return sum;
}

}  // namespace hwmtest
