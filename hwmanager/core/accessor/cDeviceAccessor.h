/*
 * Declares the accessor through which device code reaches the driver. The life cycle is Open, then
 * requests, then Close, after which Open may be called again. The constants bound how long Open
 * waits for a node and how often a busy request is repeated. The cEnsStatus argument is an input
 * as well as the result: a request given a fatal one is not sent to the proxy, so independent
 * steps need separate statuses.
 */
#pragma once
// The device accessor: owns one device's request proxy and turns each
// driver request into a typed operation with an open check and, for most
// requests, a retry while the driver answers busy (code 21). No lock: its
// callers do not drive one device from two threads at once.
#include "hwmanager/core/accessor/iDeviceAccessor.h"
#include "hwmanager/core/proxy/tInterfaceProxy_ens.h"

class cDeviceAccessor : public iDeviceAccessor {
 public:
  // Counts the first try too, so a request is repeated at most 255 times.
  static constexpr int kBusyAttempts = 256;
  // From attempt 130 on, a busy answer is followed by a 1 ms sleep. This has to stay below
  // kBusyAttempts, or the retries would all run without a pause between them.
  static constexpr int kBusyAttemptsWithoutSleep = 129;
  // Measured on the monotonic clock, so setting the system time neither shortens nor stretches the
  // wait.
  static constexpr int kNodeWaitMilliseconds = 1000;
  // Sizes the local copy in SetObjectProperty; larger values are refused, not cut.
  static constexpr uint32_t kMaxObjectPropertySize = 512;

  cDeviceAccessor() = default;
  // Closes a proxy that is still open. Driver objects, events and mappings are not tracked here,
  // so their owners release them first.
  ~cDeviceAccessor() override;

  void CreateObject(int32_t port, int32_t parentHandle, uint8_t mode, uint8_t objectType, uint8_t dataStreamType,
                    uint8_t protocolType, const kelvrnpi::tMessageAddress* objectId, int32_t* handle,
                    uint16_t* stateRow, cEnsStatus& status) override;
  void CloseObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void CommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void DecommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  void StartObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) override;
  void StopObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) override;
  void SetObjectProperty(int32_t port, int32_t handle, uint8_t flag, uint32_t propertyId, const void* value,
                         uint32_t valueSize, cEnsStatus& status) override;
  void GetObjectProperty(int32_t port, int32_t handle, uint8_t mode, uint32_t propertyId, void* buffer,
                         uint32_t bufferSize, uint32_t* size, cEnsStatus& status) override;
  void ControlInterface(int32_t port, int32_t handle, uint8_t value, cEnsStatus& status) override;
  // Both limits go to the proxy: frameLimit for the number of frames and bufferSize for the bytes.
  void ReadQueue(int32_t port, int32_t handle, uint32_t frameLimit, void* buffer, uint32_t bufferSize,
                 uint32_t* frames, uint32_t* bytes, cEnsStatus& status) override;
  void WriteObject(int32_t port, int32_t handle, const void* data, uint32_t dataSize, cEnsStatus& status) override;
  void FlushObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) override;
  // serviceCode must be below 256, although its type is wider.
  void SendCommand(int32_t port, int32_t handle, uint8_t flags, uint32_t serviceCode, const void* request,
                   uint32_t requestSize, void* response, uint32_t responseSize, cEnsStatus& status) override;
  void CreateEvent(int32_t port, int32_t handle, uint8_t eventMode, uint16_t eventType, uint8_t eventFlags,
                   const void* data, uint32_t dataSize, uint16_t* waitRef, cEnsStatus& status) override;
  // ignored1 and ignored2 have no effect; the wait is identified by port and waitRef.
  void WaitEvent(int32_t port, uint32_t ignored1, uint32_t ignored2, uint16_t waitRef, uint32_t timeout,
                 cEnsStatus& status) override;
  void AbortWait(int32_t port, uint16_t waitRef, cEnsStatus& status) override;
  void DeleteEvent(int32_t port, int32_t handle, uint8_t mode, uint16_t waitRef, cEnsStatus& status) override;
  void ConnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source, uint32_t destination,
                        cEnsStatus& status) override;
  void DisconnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source, uint32_t destination,
                           cEnsStatus& status) override;

  // Waits up to 1000 ms for the node to appear, then opens it.
  void Open(const char* devicePath, cEnsStatus& status) override;
  // Does nothing when the device is not open.
  void Close() override;
  // Tells whether an Open has succeeded with no Close since; it does not look at the node again.
  bool IsOpen() const override { return m_isOpen; }
  // buffer is read as well as written: its first 4 bytes go in as the starting value of the
  // request.
  void GetPortProperty(int32_t port, uint32_t propertyId, void* buffer, uint32_t bufferSize, uint32_t* size,
                       cEnsStatus& status) override;
  // Not supported by this build: internal error.
  void SetPortProperty(int32_t port, uint32_t propertyId, const void* value, uint32_t valueSize,
                       cEnsStatus& status) override;
  void GetTimeStamp(int32_t port, uint64_t* timeStamp, cEnsStatus& status) override;
  // size is set to 4 even when buffer is null, but is left alone when the open check fails.
  void GetDeviceProperty(uint32_t propertyId, void* buffer, uint32_t bufferSize, uint32_t* size,
                         cEnsStatus& status) override;
  // Needs at least 4 bytes behind value.
  void SetDeviceProperty(uint32_t propertyId, const void* value, uint32_t valueSize, cEnsStatus& status) override;
  void LoadDeviceApplication(cEnsStatus& status) override;
  void UnloadDeviceApplication(cEnsStatus& status) override;
  void LedBlink(int32_t port, uint8_t on, cEnsStatus& status) override;
  void BeginTest(cEnsStatus& status) override;
  void TestDevice(uint32_t* percentDone, cEnsStatus& status) override;
  void EndTest(cEnsStatus& status) override;
  // Not supported by this build: internal error.
  void ResetDevice(cEnsStatus& status) override;
  void BeginDeviceImage(uint32_t* chunkSize, cEnsStatus& status) override;
  void WriteDeviceImageChunk(const void* data, uint32_t size, cEnsStatus& status) override;
  void EndDeviceImage(cEnsStatus& status) override;
  void BeginPortFirmware(int32_t port, uint32_t firmwareConfigId, uint32_t imageSize, uint32_t* chunkSize,
                         cEnsStatus& status) override;
  void WritePortFirmwareChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) override;
  void EndPortFirmware(int32_t port, cEnsStatus& status) override;
  void* MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable, nKELAPAL000::tMappingRecord& mapping,
                  cEnsStatus& status) override;
  void UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) override;
  void OpenPortApplication(int32_t port, uint32_t firmwareConfigId, cEnsStatus& status) override;
  void ClosePortApplication(int32_t port, cEnsStatus& status) override;
  void SetInterfaceValue(int32_t port, uint32_t value, cEnsStatus& status) override;
  void BeginPortImage(int32_t port, uint32_t imageSize, uint32_t* chunkSize, cEnsStatus& status) override;
  void WritePortImageChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) override;
  void EndPortImage(int32_t port, cEnsStatus& status) override;
  void StopTimedLoop(int32_t port, cEnsStatus& status) override;
  // Goes through the busy retry, so one call may issue the action request more than once.
  void Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response,
              uint32_t responseSize, uint32_t* bytesReturned, cEnsStatus& status) override;

 private:
  // Records 0xBFF630B2 when not open; true when the request may go ahead.
  bool CheckOpen(cEnsStatus& status, uint32_t line);
  // Issues `request` until the driver stops answering busy (at most 256 times).
  template <typename Request>
  void WithBusyRetry(cEnsStatus& status, Request request);

  // Its own open state is asked only by the destructor; requests go by m_isOpen.
  tInterfaceProxy_ens m_proxy;
  // Set as the last step of a successful Open and cleared in Close before the proxy is closed;
  // CheckOpen refuses requests while it is false.
  bool m_isOpen = false;
};
