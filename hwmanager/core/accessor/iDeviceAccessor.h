/*
 * Declares the contract for driving one device as two abstract classes: a narrow one with the
 * object calls, and a wider one that adds opening, properties, tests, image loading and memory
 * mapping. Code handed an iClientDobAccessor can work with objects but has no call to open, reset
 * or reflash the device. Apart from IsOpen and MapMemory the operations return void, so failures
 * come back in the status reference and results through pointers. CreateObject yields the handle
 * that later object calls take together with the port. Close and IsOpen carry no status, so a
 * caller learns of no failure from them.
 */
#pragma once
// The operations through which the hardware manager talks to one device.
// Every operation takes the status word last.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/apal/tMappingRecord.h"
#include "hwmanager/core/proxy/tMessageAddress.h"

// What the data objects use.
class iClientDobAccessor {
 public:
  // Virtual, so that deleting an implementation through a pointer to either interface runs the
  // implementation's own destructor.
  virtual ~iClientDobAccessor() = default;

  virtual void CreateObject(int32_t port, int32_t parentHandle, uint8_t mode, uint8_t objectType,
                            uint8_t dataStreamType, uint8_t protocolType, const kelvrnpi::tMessageAddress* objectId,
                            int32_t* handle, uint16_t* stateRow, cEnsStatus& status) = 0;
  virtual void CloseObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) = 0;
  virtual void CommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) = 0;
  virtual void DecommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) = 0;
  virtual void StartObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) = 0;
  virtual void StopObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) = 0;
  // The value travels as untyped bytes, so `valueSize` is all that describes it here and has to
  // fit what `propertyId` expects.
  virtual void SetObjectProperty(int32_t port, int32_t handle, uint8_t flag, uint32_t propertyId, const void* value,
                                 uint32_t valueSize, cEnsStatus& status) = 0;
  // The driver writes the buffer; `size` is left to the caller.
  virtual void GetObjectProperty(int32_t port, int32_t handle, uint8_t mode, uint32_t propertyId, void* buffer,
                                 uint32_t bufferSize, uint32_t* size, cEnsStatus& status) = 0;
  virtual void ControlInterface(int32_t port, int32_t handle, uint8_t value, cEnsStatus& status) = 0;
  // Two limits apply together, `frameLimit` in frames and `bufferSize` in bytes. The matching
  // counts come back separately, so a caller need not derive one from the other.
  virtual void ReadQueue(int32_t port, int32_t handle, uint32_t frameLimit, void* buffer, uint32_t bufferSize,
                         uint32_t* frames, uint32_t* bytes, cEnsStatus& status) = 0;
  virtual void WriteObject(int32_t port, int32_t handle, const void* data, uint32_t dataSize,
                           cEnsStatus& status) = 0;
  virtual void FlushObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) = 0;
  // No count of response bytes comes back, unlike Action with its `bytesReturned`, so the
  // arguments alone do not reveal a short answer.
  virtual void SendCommand(int32_t port, int32_t handle, uint8_t flags, uint32_t serviceCode, const void* request,
                           uint32_t requestSize, void* response, uint32_t responseSize, cEnsStatus& status) = 0;
  // The 16-bit `waitRef` written here is the key that WaitEvent, AbortWait and DeleteEvent take,
  // so the caller keeps it until the event is deleted.
  virtual void CreateEvent(int32_t port, int32_t handle, uint8_t eventMode, uint16_t eventType, uint8_t eventFlags,
                           const void* data, uint32_t dataSize, uint16_t* waitRef, cEnsStatus& status) = 0;
  // The event is named by port and `waitRef`, without the object handle. Integers convert silently
  // into one another, so a call with `waitRef` and `timeout` swapped would still compile.
  virtual void WaitEvent(int32_t port, uint32_t ignored1, uint32_t ignored2, uint16_t waitRef, uint32_t timeout,
                         cEnsStatus& status) = 0;
  virtual void AbortWait(int32_t port, uint16_t waitRef, cEnsStatus& status) = 0;
  virtual void DeleteEvent(int32_t port, int32_t handle, uint8_t mode, uint16_t waitRef, cEnsStatus& status) = 0;
  // `source` and `destination` share one type, so the compiler does not notice when they are
  // swapped. DisconnectTerminals takes the pair in the same order.
  virtual void ConnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source, uint32_t destination,
                                cEnsStatus& status) = 0;
  virtual void DisconnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source,
                                   uint32_t destination, cEnsStatus& status) = 0;
};

class iDeviceAccessor : public iClientDobAccessor {
 public:
  virtual void Open(const char* devicePath, cEnsStatus& status) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual void GetPortProperty(int32_t port, uint32_t propertyId, void* buffer, uint32_t bufferSize,
                               uint32_t* size, cEnsStatus& status) = 0;
  virtual void SetPortProperty(int32_t port, uint32_t propertyId, const void* value, uint32_t valueSize,
                               cEnsStatus& status) = 0;
  virtual void GetTimeStamp(int32_t port, uint64_t* timeStamp, cEnsStatus& status) = 0;
  virtual void GetDeviceProperty(uint32_t propertyId, void* buffer, uint32_t bufferSize, uint32_t* size,
                                 cEnsStatus& status) = 0;
  virtual void SetDeviceProperty(uint32_t propertyId, const void* value, uint32_t valueSize,
                                 cEnsStatus& status) = 0;
  virtual void LoadDeviceApplication(cEnsStatus& status) = 0;
  virtual void UnloadDeviceApplication(cEnsStatus& status) = 0;
  virtual void LedBlink(int32_t port, uint8_t on, cEnsStatus& status) = 0;
  virtual void BeginTest(cEnsStatus& status) = 0;
  virtual void TestDevice(uint32_t* percentDone, cEnsStatus& status) = 0;
  virtual void EndTest(cEnsStatus& status) = 0;
  virtual void ResetDevice(cEnsStatus& status) = 0;
  // An image goes over in three steps: Begin reports a chunk size, Write is repeated over the
  // data, and End finishes. The port firmware and port image calls follow the same pattern, but
  // they want the total `imageSize` at the start.
  virtual void BeginDeviceImage(uint32_t* chunkSize, cEnsStatus& status) = 0;
  virtual void WriteDeviceImageChunk(const void* data, uint32_t size, cEnsStatus& status) = 0;
  virtual void EndDeviceImage(cEnsStatus& status) = 0;
  virtual void BeginPortFirmware(int32_t port, uint32_t firmwareConfigId, uint32_t imageSize, uint32_t* chunkSize,
                                 cEnsStatus& status) = 0;
  virtual void WritePortFirmwareChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) = 0;
  virtual void EndPortFirmware(int32_t port, cEnsStatus& status) = 0;
  // `mapping` is what UnmapMemory later needs, so the caller keeps the record for as long as it
  // uses the returned pointer. The 16-bit `pageIndex` can name pages 0 to 65535.
  virtual void* MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable,
                          nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) = 0;
  virtual void UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) = 0;
  virtual void OpenPortApplication(int32_t port, uint32_t firmwareConfigId, cEnsStatus& status) = 0;
  virtual void ClosePortApplication(int32_t port, cEnsStatus& status) = 0;
  virtual void SetInterfaceValue(int32_t port, uint32_t value, cEnsStatus& status) = 0;
  virtual void BeginPortImage(int32_t port, uint32_t imageSize, uint32_t* chunkSize, cEnsStatus& status) = 0;
  virtual void WritePortImageChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) = 0;
  virtual void EndPortImage(int32_t port, cEnsStatus& status) = 0;
  virtual void StopTimedLoop(int32_t port, cEnsStatus& status) = 0;
  virtual void Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response,
                      uint32_t responseSize, uint32_t* bytesReturned, cEnsStatus& status) = 0;
};
