#pragma once
// The request set of the CAN/LIN/FlexRay device node as the simulated driver
// decodes it: the ioctl argument record, the request numbers and the sizes of
// each request's input and output records.
#include <cstdint>
#include <cstring>

namespace kelsim {

// The 32-byte record whose address is the third ioctl argument.
struct tIoctlArgument {
  uint64_t inputAddress;
  uint64_t outputAddress;
  uint32_t inputSize;
  uint32_t outputSize;
  uint32_t bytesReturned;
  uint32_t reserved;
};
static_assert(sizeof(tIoctlArgument) == 32);

inline constexpr uint32_t kRequestCount = 44;
inline constexpr uint32_t kRequestBase = 0x207B01;
// Requests the board records: device-property write and device action.
inline constexpr uint32_t kSetDevicePropertyRequest = 20;
inline constexpr uint32_t kActionRequest = 44;
// The object-property write (property id at offset 12 of its input).
inline constexpr uint32_t kSetObjectPropertyRequest = 7;

// Request n (1..44) as an ioctl number; 0 for an index outside the set.
constexpr uint32_t RequestNumber(uint32_t n) {
  return (n >= 1 && n <= kRequestCount) ? kRequestBase + (n - 1) : 0;
}
// The request index of an ioctl number, 0 when it is not one of the set
// (size field 32, type 0x7B, no direction bits).
constexpr uint32_t RequestIndex(unsigned long number) {
  if (number > 0xFFFFFFFFul) return 0;
  const uint32_t value = static_cast<uint32_t>(number);
  if ((value >> 30) != 0 || ((value >> 16) & 0x3FFF) != sizeof(tIoctlArgument) ||
      ((value >> 8) & 0xFF) != 0x7B)
    return 0;
  const uint32_t n = value & 0xFF;
  return (n >= 1 && n <= kRequestCount) ? n : 0;
}

struct tRequestShape {
  uint32_t inputSize;
  uint32_t outputSize;
};

// Indexed by request number 1..44 (entry 0 unused).
inline constexpr tRequestShape kRequestShapes[kRequestCount + 1] = {
    {0, 0},
    {36, 16}, {12, 8},  {12, 8},  {12, 8},  {12, 8},  {12, 8},  {32, 8},  {32, 8},   // 1-8
    {12, 8},  {32, 12}, {8, 8},   {12, 8},  {20, 8},  {20, 8},  {48, 8},  {24, 16},  // 9-16
    {24, 8},  {12, 8},  {12, 8},  {8, 8},   {4, 12},  {8, 12},  {8, 8},   {0, 12},   // 17-24
    {16, 8},  {0, 8},   {12, 12}, {24, 8},  {4, 8},   {8, 12},  {24, 8},  {4, 8},    // 25-32
    {0, 8},   {0, 12},  {0, 8},   {0, 8},   {0, 8},   {8, 8},   {4, 8},   {4, 8},    // 33-40
    {4, 16},  {8, 8},   {4, 8},   {40, 12},                                          // 41-44
};

// Bytes of the status word at the end of every output record.
inline constexpr uint32_t kStatusWordSize = 8;

// Reads and writes of record fields by byte offset.
struct tRecordIn {
  const uint8_t* bytes;
  uint32_t size;
  template <class T>
  T At(uint32_t offset) const {
    T value{};
    if (offset + sizeof(T) <= size) std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
  }
  void* Address(uint32_t offset) const {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(At<uint64_t>(offset)));
  }
};

struct tRecordOut {
  uint8_t* bytes;
  uint32_t size;
  template <class T>
  void Put(uint32_t offset, T value) {
    if (offset + sizeof(T) <= size) std::memcpy(bytes + offset, &value, sizeof(T));
  }
};

}  // namespace kelsim
