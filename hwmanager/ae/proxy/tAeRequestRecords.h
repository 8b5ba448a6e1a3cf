/*
 * Defines the binary contract with the driver: which code selects a request and how its input and
 * output bytes are laid out. A request fills the matching input record, passes it with an output
 * record to an ioctl, and reads the results back. Several requests share a record where their
 * arguments agree. The static_asserts pin the layout at compile time, and kRequestShapes gathers
 * the sizes per code so that FindRequestShape can look them up.
 */
#pragma once
// The driver's request codes of the automotive-Ethernet boards and their
// input and output records (natural alignment; each input ends with the
// caller's driver status, each output with the driver status after the
// request).
#include <cstddef>
#include <cstdint>

#include "hwmanager/ae/proxy/tDriverStatus.h"

namespace kelvrnhm_ae_1_0::requests {

// The numbers have gaps (0x200107, 0x200108, 0x200112 and 0x200116 are not among them), so a code
// cannot be derived from its position in the list.
inline constexpr uint32_t kCreateObject = 0x200101;
inline constexpr uint32_t kDestroyObject = 0x200102;
inline constexpr uint32_t kCommitObject = 0x200103;
inline constexpr uint32_t kDecommitObject = 0x200104;
inline constexpr uint32_t kStartObject = 0x200105;
inline constexpr uint32_t kStopObject = 0x200106;
inline constexpr uint32_t kSetProperty = 0x200109;
inline constexpr uint32_t kGetProperty = 0x20010A;
inline constexpr uint32_t kRequest0B = 0x20010B;
inline constexpr uint32_t kReadState = 0x20010C;
inline constexpr uint32_t kWaitForState = 0x20010D;
inline constexpr uint32_t kRequest0E = 0x20010E;
inline constexpr uint32_t kConnectTerminals = 0x20010F;
inline constexpr uint32_t kDisconnectTerminals = 0x200110;
inline constexpr uint32_t kFutureTimeTrigger = 0x200111;
inline constexpr uint32_t kBeginSelfTest = 0x200113;
inline constexpr uint32_t kResetDevice = 0x200114;
inline constexpr uint32_t kReadDescriptors = 0x200115;
inline constexpr uint32_t kWriteDescriptors = 0x200117;
inline constexpr uint32_t kWriteState = 0x200118;
inline constexpr uint32_t kReleaseDescriptors = 0x200119;

// Port and handle of the whole device or port in property requests.
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

struct tCreateObjectIn {
  uint32_t port, protocolByte1, direction, protocolByte2;
  tDriverStatus status;
};
struct tCreateObjectOut {
  int32_t handle;
  tDriverStatus status;
};
struct tObjectIn {  // destroy, decommit, start, stop
  uint32_t port, handle;
  tDriverStatus status;
};
struct tStatusOut {
  tDriverStatus status;
};
struct tCommitObjectIn {
  uint32_t port, handle;
  uint64_t bufferAddress, bufferSize;
  tDriverStatus status;
};
// The value itself is not in the record, only its address and size: for a set the memory is the
// source, for a get the destination. Three 4-byte fields end at 12, so 4 bytes of padding put the
// address at 16.
struct tPropertyIn {  // set and get
  uint32_t port, handle, id;
  uint64_t valueAddress;
  uint32_t valueSize;
  tDriverStatus status;
};
struct tGetPropertyOut {
  int32_t bytesWritten;
  tDriverStatus status;
};
struct tRequest0BIn {
  uint64_t value64;
  uint32_t value32;
  tDriverStatus status;
};
struct tReadStateIn {
  uint32_t port, handle, kind, timeoutMs;
  tDriverStatus status;
};
// The three 8-byte fields in front of the status form the 24-byte state record that ReadState
// copies out as one block; keep them first and in this order.
struct tReadStateOut {
  uint64_t word1, word2;
  uint8_t third[8];
  tDriverStatus status;
};
struct tWaitForStateIn {
  uint32_t port, handle, condition, timeoutMs;
  tDriverStatus status;
};
// `value` is sent here and returned in tRequest0EOut.
struct tRequest0EIn {
  uint32_t value1, value2;
  uint64_t address, value;
  uint32_t value3;
  tDriverStatus status;
};
struct tRequest0EOut {
  uint64_t value;
  tDriverStatus status;
};
struct tTerminalsIn {
  uint32_t port, handle, source, destination;
  tDriverStatus status;
};
struct tFutureTimeTriggerIn {
  uint32_t port, handle;
  uint64_t time;
  uint32_t timeScale;
  tDriverStatus status;
};
struct tStatusIn {  // self test, reset
  tDriverStatus status;
};
struct tDescriptorsIn {  // read and write
  uint32_t port, handle;
  uint64_t arrayAddress, count;
  uint32_t timeoutMs, mode;
  tDriverStatus status;
};
struct tDescriptorsOut {
  uint64_t count;
  tDriverStatus status;
};
struct tWriteStateIn {
  uint32_t port, handle, value;
  tDriverStatus status;
};
struct tReleaseDescriptorsIn {
  uint32_t port, handle;
  uint64_t count;
  tDriverStatus status;
};

// A failing assert means that a record no longer has the layout fixed here. Example: four fields
// of 4 bytes plus the 32-byte status make 48.
static_assert(sizeof(tCreateObjectIn) == 48 && sizeof(tCreateObjectOut) == 36);
static_assert(sizeof(tObjectIn) == 40 && sizeof(tStatusOut) == 32);
static_assert(sizeof(tCommitObjectIn) == 56 && offsetof(tCommitObjectIn, status) == 24);
static_assert(sizeof(tPropertyIn) == 64 && offsetof(tPropertyIn, valueAddress) == 16 &&
              offsetof(tPropertyIn, valueSize) == 24 && offsetof(tPropertyIn, status) == 28);
static_assert(sizeof(tGetPropertyOut) == 36);
// 8 + 4 bytes put the status at 12; it ends at 44, and the 8-byte alignment of `value64` rounds
// the size up to 48.
static_assert(sizeof(tRequest0BIn) == 48 && offsetof(tRequest0BIn, status) == 12);
static_assert(sizeof(tReadStateIn) == 48 && sizeof(tReadStateOut) == 56 && offsetof(tReadStateOut, status) == 24);
static_assert(sizeof(tWaitForStateIn) == 48);
static_assert(sizeof(tRequest0EIn) == 64 && offsetof(tRequest0EIn, status) == 28 && sizeof(tRequest0EOut) == 40);
static_assert(sizeof(tTerminalsIn) == 48);
static_assert(sizeof(tFutureTimeTriggerIn) == 56 && offsetof(tFutureTimeTriggerIn, status) == 20);
static_assert(sizeof(tStatusIn) == 32);
static_assert(sizeof(tDescriptorsIn) == 64 && offsetof(tDescriptorsIn, status) == 32 && sizeof(tDescriptorsOut) == 40);
// There is no 8-byte member, so the alignment stays 4 and 12 + 32 = 44 needs no tail padding.
static_assert(sizeof(tWriteStateIn) == 44);
static_assert(sizeof(tReleaseDescriptorsIn) == 48 && offsetof(tReleaseDescriptorsIn, status) == 16);

// Sizes of a request's records and the offset of the caller's driver
// status in its input record.
struct tRequestShape {
  uint32_t code, inputSize, outputSize, inputStatusOffset;
};
// Every input record must name its status member `status` for offsetof to work. The kGetProperty
// entry, for instance, becomes {0x20010A, 64, 36, 28}.
#define KEL_AE_SHAPE(code, In, Out) tRequestShape{code, sizeof(In), sizeof(Out), offsetof(In, status)}
// One entry per request code above; a new code needs its entry here or FindRequestShape does not
// know it.
inline constexpr tRequestShape kRequestShapes[] = {
    KEL_AE_SHAPE(kCreateObject, tCreateObjectIn, tCreateObjectOut),
    KEL_AE_SHAPE(kDestroyObject, tObjectIn, tStatusOut),
    KEL_AE_SHAPE(kCommitObject, tCommitObjectIn, tStatusOut),
    KEL_AE_SHAPE(kDecommitObject, tObjectIn, tStatusOut),
    KEL_AE_SHAPE(kStartObject, tObjectIn, tStatusOut),
    KEL_AE_SHAPE(kStopObject, tObjectIn, tStatusOut),
    KEL_AE_SHAPE(kSetProperty, tPropertyIn, tStatusOut),
    KEL_AE_SHAPE(kGetProperty, tPropertyIn, tGetPropertyOut),
    KEL_AE_SHAPE(kRequest0B, tRequest0BIn, tStatusOut),
    KEL_AE_SHAPE(kReadState, tReadStateIn, tReadStateOut),
    KEL_AE_SHAPE(kWaitForState, tWaitForStateIn, tStatusOut),
    KEL_AE_SHAPE(kRequest0E, tRequest0EIn, tRequest0EOut),
    KEL_AE_SHAPE(kConnectTerminals, tTerminalsIn, tStatusOut),
    KEL_AE_SHAPE(kDisconnectTerminals, tTerminalsIn, tStatusOut),
    KEL_AE_SHAPE(kFutureTimeTrigger, tFutureTimeTriggerIn, tStatusOut),
    KEL_AE_SHAPE(kBeginSelfTest, tStatusIn, tStatusOut),
    KEL_AE_SHAPE(kResetDevice, tStatusIn, tStatusOut),
    KEL_AE_SHAPE(kReadDescriptors, tDescriptorsIn, tDescriptorsOut),
    KEL_AE_SHAPE(kWriteDescriptors, tDescriptorsIn, tDescriptorsOut),
    KEL_AE_SHAPE(kWriteState, tWriteStateIn, tStatusOut),
    KEL_AE_SHAPE(kReleaseDescriptors, tReleaseDescriptorsIn, tStatusOut),
};
#undef KEL_AE_SHAPE
// Linear search over the table; an unknown code such as 0x200107 gives nullptr, so callers must
// test the result. The pointer refers to the static table and stays valid.
inline constexpr const tRequestShape* FindRequestShape(uint32_t code) {
  for (const tRequestShape& s : kRequestShapes)
    if (s.code == code) return &s;
  return nullptr;
}

}  // namespace kelvrnhm_ae_1_0::requests
