#pragma once
// The argument record of every driver request: its address is the third
// argument of ioctl.
#include <cstddef>
#include <cstdint>

namespace nKELAPAL000 {

struct tIoctlArgument {
  uint64_t inputAddress;   // null when the request has no input
  uint64_t outputAddress;
  uint32_t inputSize;
  uint32_t outputSize;
  uint32_t bytesReturned;  // 0 before the call, written by the driver
  uint32_t reserved;       // 0
};

static_assert(sizeof(tIoctlArgument) == 32);
static_assert(offsetof(tIoctlArgument, outputAddress) == 8);
static_assert(offsetof(tIoctlArgument, inputSize) == 16);
static_assert(offsetof(tIoctlArgument, outputSize) == 20);
static_assert(offsetof(tIoctlArgument, bytesReturned) == 24);

}  // namespace nKELAPAL000
