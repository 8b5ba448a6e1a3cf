/*
 * Declares the typed front of a board's ioctl interface, layered on the platform's device proxy.
 * openInterface has to succeed first, since the requests go to the node it opens. The public
 * requests then share three private helpers: one for requests that return data, one for those that
 * return only a status, and one for those that have no input record either. Objects and events
 * live across calls: CreateObject and CreateEvent hand out the handle and wait reference that
 * later requests take.
 */
#pragma once
// Proxy to the kernel driver's device node of a CAN, LIN or FlexRay board:
// the driver's 44 requests, each one ioctl with a fixed input and output
// record. Every request clears the output status word, does nothing when
// `status` holds an error, and merges the driver's status word into
// `status` afterwards. A failed ioctl becomes a platform-kind error
// (component 1, file id 88, the request index as line); the outputs are
// then not written. Output pointers may be null.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/apal/tDeviceInterfaceProxy.h"
#include "hwmanager/core/proxy/tMessageAddress.h"

// Holds nothing but a virtual destructor, so deleting a proxy through this base still runs the
// derived destructor.
class iInterfaceProxy_ensBase {
 public:
  virtual ~iInterfaceProxy_ensBase() = default;
};

// Joins the platform's proxy interface with the base above and adds no members, so the requests
// themselves can be reached only through tInterfaceProxy_ens.
class iInterfaceProxy_ens : public nKELAPAL000::iInterfaceProxy, public iInterfaceProxy_ensBase {};

// The device proxy is a virtual base: a class derived from this one constructs that base itself,
// and a static_cast from the base down to this class does not compile.
class tInterfaceProxy_ens : public virtual nKELAPAL000::tDeviceInterfaceProxy, public iInterfaceProxy_ens {
 public:
  static constexpr uint32_t kFailureComponent = 1;
  static constexpr uint32_t kFileId = 88;

  tInterfaceProxy_ens() = default;
  ~tInterfaceProxy_ens() override;

  // Reports into the platform's status type because it overrides the platform interface. The
  // requests look only at a cEnsStatus, so the caller has to check this result itself before
  // issuing one.
  void openInterface(const char* path, nKELAPAL000::tStatus& status) override { open(path, status); }

  // 1
  virtual void CreateObject(int32_t port, int32_t parentHandle, uint8_t mode, uint8_t objectType,
                            uint8_t dataStreamType, uint8_t protocolType, const kelvrnpi::tMessageAddress* objectId,
                            int32_t* handle, uint16_t* stateRow, cEnsStatus& status);
  // 2-4, 18
  virtual void CloseObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status);
  // Close, commit, withdraw and flush take the same arguments; the request number alone (2, 3, 4
  // and 18) tells them apart.
  virtual void CommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status);
  virtual void WithdrawObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status);
  // 5, 6
  virtual void StartObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status);
  virtual void StopObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status);
  // 7, 8
  virtual void SetObjectProperty(int32_t port, int32_t handle, uint8_t flag, uint32_t propertyId,
                                 const void* value, uint32_t valueSize, cEnsStatus& status);
  // The buffer is untyped, so the caller must match type and size to the property. After a failed
  // ioctl it still holds its old bytes, so check `status` before reading it.
  virtual void GetObjectProperty(int32_t port, int32_t handle, uint8_t mode, uint32_t propertyId, void* buffer,
                                 uint32_t bufferSize, cEnsStatus& status);
  // 9
  virtual void ControlInterface(int32_t port, int32_t handle, uint8_t value, cEnsStatus& status);
  // 10-12
  virtual void CreateEvent(int32_t port, int32_t handle, uint8_t eventMode, uint16_t eventType, uint8_t eventFlags,
                           const void* data, uint32_t dataSize, uint16_t* waitRef, cEnsStatus& status);
  // Needs no object handle, because the wait reference from CreateEvent names the event, as it
  // does in WaitEvent. A caller that passes null for that output has no reference to use here.
  virtual void AbortWait(int32_t port, uint16_t waitRef, cEnsStatus& status);
  virtual void DeleteEvent(int32_t port, int32_t handle, uint8_t mode, uint16_t waitRef, cEnsStatus& status);
  // 13, 14
  virtual void ConnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source, uint32_t destination,
                                cEnsStatus& status);
  // ConnectTerminals returns no identifier for the connection, so the caller must keep the source
  // and destination pair to name it again here.
  virtual void DisconnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source,
                                   uint32_t destination, cEnsStatus& status);
  // 15
  virtual void SendCommand(int32_t port, int32_t handle, uint8_t flags, uint8_t serviceCode, const void* request,
                           uint32_t requestSize, void* response, uint32_t responseSize, cEnsStatus& status);
  // 16-19
  virtual void ReadQueue(int32_t port, int32_t handle, void* buffer, uint32_t bufferSize, uint32_t frameLimit,
                         uint32_t* bytesCopied, uint32_t* framesCopied, cEnsStatus& status);
  // Has no count output, unlike ReadQueue, which reports both bytes and frames copied; `status` is
  // the only result.
  virtual void WriteObject(int32_t port, int32_t handle, const void* data, uint32_t dataSize, cEnsStatus& status);
  virtual void FlushObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status);
  virtual void WaitEvent(int32_t port, uint16_t waitRef, uint32_t timeout, cEnsStatus& status);
  // 20-23
  virtual void SetDeviceProperty(uint32_t propertyId, uint32_t value, cEnsStatus& status);
  virtual void GetDeviceProperty(uint32_t propertyId, uint32_t* value, cEnsStatus& status);
  virtual void GetPortProperty(int32_t port, uint32_t propertyId, uint32_t* value, cEnsStatus& status);
  virtual void LedBlink(int32_t port, uint8_t on, cEnsStatus& status);
  // 24-26
  virtual void BeginDeviceImage(uint32_t* chunkSize, cEnsStatus& status);
  // Carries no offset, so the order of the calls is all that places the data within the image.
  // BeginDeviceImage comes first, as it reports the chunk size, and EndDeviceImage comes last.
  virtual void WriteDeviceImageChunk(const void* data, uint32_t size, cEnsStatus& status);
  virtual void EndDeviceImage(cEnsStatus& status);
  // 27-29
  virtual void BeginPortFirmware(int32_t port, uint32_t firmwareConfigId, uint32_t imageSize, uint32_t* chunkSize,
                                 cEnsStatus& status);
  // Follows the same begin, chunk, end order as the device image, but per port, and the total size
  // is announced at the beginning.
  virtual void WritePortFirmwareChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status);
  virtual void EndPortFirmware(int32_t port, cEnsStatus& status);
  // 30-32
  virtual void BeginPortImage(int32_t port, uint32_t imageSize, uint32_t* chunkSize, cEnsStatus& status);
  virtual void WritePortImageChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status);
  virtual void EndPortImage(int32_t port, cEnsStatus& status);
  // 33-37
  virtual void BeginTest(cEnsStatus& status);
  virtual void TestProgress(uint32_t* percentDone, cEnsStatus& status);
  virtual void EndTest(cEnsStatus& status);
  virtual void DeviceApplication(cEnsStatus& status);
  virtual void Request37(cEnsStatus& status);
  // 38-40
  virtual void OpenPortApplication(int32_t port, uint32_t firmwareConfigId, cEnsStatus& status);
  virtual void ClosePortApplication(int32_t port, cEnsStatus& status);
  virtual void Request40(uint32_t value, cEnsStatus& status);
  // 41-44
  virtual void GetTimeStamp(int32_t port, uint64_t* timeStamp, cEnsStatus& status);
  virtual void SetInterfaceValue(int32_t port, uint32_t value, cEnsStatus& status);
  virtual void StopTimedLoop(int32_t port, cEnsStatus& status);
  // `responseSize` is the room in `response`, while `bytesReturned` reports how much came back;
  // SendCommand has no such count.
  virtual void Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response,
                      uint32_t responseSize, uint32_t* bytesReturned, cEnsStatus& status);

 private:
  // Steps 1-4 of every request; true when the ioctl succeeded and the
  // outputs may be copied (then merge `out.status` afterwards).
  template <typename Out>
  bool Issue(uint32_t n, const void* input, uint32_t inputSize, Out& out, cEnsStatus& status);
  // Returns no bool, unlike Issue, because there are no outputs for the caller to copy before the
  // status is merged.
  template <typename In>
  void StatusOnly(uint32_t n, const In& input, cEnsStatus& status);
  // Separate from StatusOnly because without an input record there is nothing from which to deduce
  // `In`.
  void StatusOnlyNoInput(uint32_t n, cEnsStatus& status);
};
