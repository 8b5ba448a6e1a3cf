#pragma once
// Input and output records of the CAN/LIN device request set (requests 1 to
// 44, numbers 0x207B01 to 0x207B2C). Every output record ends with the
// driver's status word. Fields not named are padding.
#include <cstddef>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/proxy/tMessageAddress.h"

namespace kelvrnhm_ens {

inline constexpr uint32_t kFirstRequestNumber = 0x207B01;
inline constexpr uint32_t kRequestCount = 44;
// Number of request n (1-44): the 32-byte argument size in bits 16-29,
// 0x7B in bits 8-15, the index in bits 0-7.
constexpr uint32_t RequestNumber(uint32_t n) { return kFirstRequestNumber + (n - 1); }
static_assert(RequestNumber(1) == ((32u << 16) | (0x7Bu << 8) | 1u));
static_assert(RequestNumber(44) == 0x207B2C);

// Output records with nothing but the status word.
struct tStatusOut {
  cEnsStatus status;
};
struct tU32StatusOut {  // 0 value [4]; 4 status
  uint32_t value;
  cEnsStatus status;
};
struct tU16StatusOut {  // 0 value [2]; 4 status
  uint16_t value;
  uint16_t pad;
  cEnsStatus status;
};

// 1 create object
struct tCreateObjectIn {
  int32_t port;
  int32_t parentHandle;
  uint8_t mode;
  uint8_t objectType;
  uint8_t dataStreamType;
  uint8_t protocolType;
  kelvrnpi::tMessageAddress objectId;
};
struct tCreateObjectOut {
  int32_t handle;
  uint16_t stateRow;
  uint16_t pad;
  cEnsStatus status;
};
// 2 close, 3 commit, 4 withdraw, 18 flush: port, handle, mode
// 5 start, 6 stop: port, handle, flag
// 9 interface control: port, handle, value
struct tObjectByteIn {
  int32_t port;
  int32_t handle;
  uint8_t value;
  uint8_t pad[3];
};
// 7 set object property, 8 get object property
struct tObjectPropertyIn {
  int32_t port;
  int32_t handle;
  uint8_t flagOrMode;
  uint8_t pad[3];
  uint32_t propertyId;
  uint64_t valueAddress;
  uint32_t valueSize;
  uint32_t pad2;
};
// 10 create event
struct tCreateEventIn {
  int32_t port;
  int32_t handle;
  uint8_t eventMode;
  uint8_t pad;
  uint16_t eventType;
  uint8_t eventFlags;
  uint8_t pad2[3];
  uint64_t dataAddress;
  uint32_t dataSize;
  uint32_t pad3;
};
// 11 abort wait
struct tAbortWaitIn {
  int32_t port;
  uint16_t waitRef;
  uint16_t pad;
};
// 12 delete event
struct tDeleteEventIn {
  int32_t port;
  int32_t handle;
  uint8_t mode;
  uint8_t pad;
  uint16_t waitRef;
};
// 13 connect, 14 disconnect terminals
struct tTerminalsIn {
  int32_t port;
  int32_t handle;
  uint8_t mode;
  uint8_t pad[3];
  uint32_t source;
  uint32_t destination;
};
// 15 send command
struct tSendCommandIn {
  int32_t port;
  int32_t handle;
  uint8_t flags;
  uint8_t serviceCode;
  uint8_t pad[6];
  uint64_t requestAddress;
  uint32_t requestSize;
  uint32_t pad2;
  uint64_t responseAddress;
  uint32_t responseSize;
  uint32_t pad3;
};
// 16 read queue
struct tReadQueueIn {
  int32_t port;
  int32_t handle;
  uint64_t bufferAddress;
  uint32_t bufferSize;
  uint32_t frameLimit;
};
struct tReadQueueOut {
  uint32_t bytesCopied;
  uint32_t framesCopied;
  cEnsStatus status;
};
// 17 write object
struct tWriteObjectIn {
  int32_t port;
  int32_t handle;
  uint64_t dataAddress;
  uint32_t dataSize;
  uint32_t pad;
};
// 19 wait for event
struct tWaitEventIn {
  int32_t port;
  uint16_t waitRef;
  uint16_t pad;
  uint32_t timeout;
};
// 20 set device property
struct tSetDevicePropertyIn {
  uint32_t propertyId;
  uint32_t value;
};
// 21 get device property: property id
struct tU32In {
  uint32_t value;
};
// 22 get port property
struct tPortU32In {  // also 27's tail-less forms: port, value
  int32_t port;
  uint32_t value;
};
// 23 LED blink
struct tLedBlinkIn {
  int32_t port;
  uint8_t on;
  uint8_t pad[3];
};
// 25 device image chunk
struct tImageChunkIn {
  uint64_t dataAddress;
  uint32_t size;
  uint32_t pad;
};
// 27 begin port firmware download
struct tBeginPortFirmwareIn {
  int32_t port;
  uint32_t firmwareConfigId;
  uint32_t imageSize;
};
// 28 port firmware chunk, 31 port image chunk
struct tPortChunkIn {
  int32_t port;
  uint32_t pad;
  uint64_t dataAddress;
  uint32_t size;
  uint32_t pad2;
};
// 29, 32, 39, 41, 43: port only
struct tPortIn {
  int32_t port;
};
// 41 get time stamp
struct tTimeStampOut {
  uint64_t timeStamp;
  cEnsStatus status;
};
// 44 device action
struct tActionIn {
  uint32_t actionCode;
  uint32_t pad;
  uint64_t requestAddress;
  uint32_t requestSize;
  uint32_t pad2;
  uint64_t responseAddress;
  uint32_t responseSize;
  uint32_t pad3;
};

// Sizes fixed by the driver interface.
static_assert(sizeof(tCreateObjectIn) == 36 && offsetof(tCreateObjectIn, objectId) == 12);
static_assert(sizeof(tCreateObjectOut) == 16 && offsetof(tCreateObjectOut, status) == 8);
static_assert(sizeof(tStatusOut) == 8 && sizeof(tU32StatusOut) == 12 && sizeof(tU16StatusOut) == 12);
static_assert(sizeof(tObjectByteIn) == 12);
static_assert(sizeof(tObjectPropertyIn) == 32 && offsetof(tObjectPropertyIn, propertyId) == 12 &&
              offsetof(tObjectPropertyIn, valueAddress) == 16 && offsetof(tObjectPropertyIn, valueSize) == 24);
static_assert(sizeof(tCreateEventIn) == 32 && offsetof(tCreateEventIn, eventType) == 10 &&
              offsetof(tCreateEventIn, eventFlags) == 12 && offsetof(tCreateEventIn, dataAddress) == 16 &&
              offsetof(tCreateEventIn, dataSize) == 24);
static_assert(sizeof(tAbortWaitIn) == 8 && offsetof(tAbortWaitIn, waitRef) == 4);
static_assert(sizeof(tDeleteEventIn) == 12 && offsetof(tDeleteEventIn, waitRef) == 10);
static_assert(sizeof(tTerminalsIn) == 20 && offsetof(tTerminalsIn, source) == 12 &&
              offsetof(tTerminalsIn, destination) == 16);
static_assert(sizeof(tSendCommandIn) == 48 && offsetof(tSendCommandIn, serviceCode) == 9 &&
              offsetof(tSendCommandIn, requestAddress) == 16 && offsetof(tSendCommandIn, requestSize) == 24 &&
              offsetof(tSendCommandIn, responseAddress) == 32 && offsetof(tSendCommandIn, responseSize) == 40);
static_assert(sizeof(tReadQueueIn) == 24 && offsetof(tReadQueueIn, bufferAddress) == 8 &&
              offsetof(tReadQueueIn, bufferSize) == 16 && offsetof(tReadQueueIn, frameLimit) == 20);
static_assert(sizeof(tReadQueueOut) == 16);
static_assert(sizeof(tWriteObjectIn) == 24 && offsetof(tWriteObjectIn, dataSize) == 16);
static_assert(sizeof(tWaitEventIn) == 12 && offsetof(tWaitEventIn, timeout) == 8);
static_assert(sizeof(tSetDevicePropertyIn) == 8 && sizeof(tU32In) == 4 && sizeof(tPortU32In) == 8);
static_assert(sizeof(tLedBlinkIn) == 8 && offsetof(tLedBlinkIn, on) == 4);
static_assert(sizeof(tImageChunkIn) == 16 && offsetof(tImageChunkIn, size) == 8);
static_assert(sizeof(tBeginPortFirmwareIn) == 12);
static_assert(sizeof(tPortChunkIn) == 24 && offsetof(tPortChunkIn, dataAddress) == 8 &&
              offsetof(tPortChunkIn, size) == 16);
static_assert(sizeof(tPortIn) == 4);
static_assert(sizeof(tTimeStampOut) == 16 && offsetof(tTimeStampOut, status) == 8);
static_assert(sizeof(tActionIn) == 40 && offsetof(tActionIn, requestAddress) == 8 &&
              offsetof(tActionIn, requestSize) == 16 && offsetof(tActionIn, responseAddress) == 24 &&
              offsetof(tActionIn, responseSize) == 32);

}  // namespace kelvrnhm_ens
