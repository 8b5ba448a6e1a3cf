/*
 * Turns each device operation into one numbered driver request: the arguments are packed into a
 * fixed-layout record, Issue sends it, and the driver's own status is merged into the caller's.
 * Requests that answer with a status alone go through StatusOnly or StatusOnlyNoInput, those with
 * one 32-bit result mostly through ValueOut, and the rest unpack their output record themselves. A
 * status that is fatal on entry stops a request from being sent, so calls can be chained and
 * checked once. Output pointers may be null, and they are left untouched when the request did not
 * get through.
 */
#include "hwmanager/core/proxy/tInterfaceProxy_ens.h"

#include <cstring>

#include "hwmanager/core/proxy/tEnsRequestRecords.h"

using namespace kelvrnhm_ens;

namespace {

// Records hold addresses as 64-bit numbers, which keeps their layout the same whatever the pointer
// size of the process; a null pointer becomes 0.
uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

tInterfaceProxy_ens::~tInterfaceProxy_ens() = default;

// Separates two kinds of failure. If the ioctl itself fails, the error goes straight into status
// and the result is false. True means only that the request was carried out: the driver may still
// have reported an error in out.status, which the caller has to merge.
template <typename Out>
bool tInterfaceProxy_ens::Issue(uint32_t n, const void* input, uint32_t inputSize, Out& out, cEnsStatus& status) {
  out.status.Clear();
  if (status.IsFatal()) return false;
  nKELAPAL000::tStatus apal;
  // Request 16, for example, is sent as 0x207B10. The size of Out tells the driver how much it may
  // write back, so Out must be the record that belongs to n.
  ioctl(RequestNumber(n), input, inputSize, &out, sizeof(Out), apal);
  if (apal.IsFatal()) {
    // The request number takes the place of a source line, so the error shows which request
    // failed.
    status.SetSystemError(kFailureComponent, kFileId, n, static_cast<int32_t>(apal.code));
    return false;
  }
  return true;
}

// In must be the exact input record of request n, because its size is sent along and nothing here
// checks the pairing.
template <typename In>
void tInterfaceProxy_ens::StatusOnly(uint32_t n, const In& input, cEnsStatus& status) {
  tStatusOut out{};
  if (Issue(n, &input, sizeof(In), out, status)) status.Merge(out.status);
}

// For requests without arguments, which pass a null input of size 0.
void tInterfaceProxy_ens::StatusOnlyNoInput(uint32_t n, cEnsStatus& status) {
  tStatusOut out{};
  if (Issue(n, nullptr, 0, out, status)) status.Merge(out.status);
}

void tInterfaceProxy_ens::CreateObject(int32_t port, int32_t parentHandle, uint8_t mode, uint8_t objectType,
                                       uint8_t dataStreamType, uint8_t protocolType,
                                       const kelvrnpi::tMessageAddress* objectId, int32_t* handle,
                                       uint16_t* stateRow, cEnsStatus& status) {
  tCreateObjectIn in{};
  in.port = port;
  in.parentHandle = parentHandle;
  in.mode = mode;
  in.objectType = objectType;
  in.dataStreamType = dataStreamType;
  in.protocolType = protocolType;
  // The record starts zeroed, so without an object id the driver receives an all-zero address.
  if (objectId != nullptr) std::memcpy(&in.objectId, objectId, sizeof in.objectId);
  tCreateObjectOut out{};
  if (!Issue(1, &in, sizeof in, out, status)) return;
  // Results are copied before the driver status is merged, so they are written even when the
  // driver reports an error; callers should check the status before using the handle.
  if (handle != nullptr) *handle = out.handle;
  if (stateRow != nullptr) *stateRow = out.stateRow;
  status.Merge(out.status);
}

// This and the other single-byte object requests share one record and differ only in the request
// number, so a wrong number would compile and perform another operation. The empty braces zero the
// padding.
void tInterfaceProxy_ens::CloseObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  StatusOnly(2, tObjectByteIn{port, handle, mode, {}}, status);
}
void tInterfaceProxy_ens::CommitObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  StatusOnly(3, tObjectByteIn{port, handle, mode, {}}, status);
}
void tInterfaceProxy_ens::WithdrawObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  StatusOnly(4, tObjectByteIn{port, handle, mode, {}}, status);
}
void tInterfaceProxy_ens::StartObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) {
  StatusOnly(5, tObjectByteIn{port, handle, flag, {}}, status);
}
void tInterfaceProxy_ens::StopObject(int32_t port, int32_t handle, uint8_t flag, cEnsStatus& status) {
  StatusOnly(6, tObjectByteIn{port, handle, flag, {}}, status);
}

// Only the address and size of the value travel in the record, so the memory must stay valid for
// the length of the call.
void tInterfaceProxy_ens::SetObjectProperty(int32_t port, int32_t handle, uint8_t flag, uint32_t propertyId,
                                            const void* value, uint32_t valueSize, cEnsStatus& status) {
  StatusOnly(7, tObjectPropertyIn{port, handle, flag, {}, propertyId, Address(value), valueSize, 0}, status);
}
// The value arrives through the buffer address rather than the output record, which is why a
// reading request can use StatusOnly. No count of bytes written comes back.
void tInterfaceProxy_ens::GetObjectProperty(int32_t port, int32_t handle, uint8_t mode, uint32_t propertyId,
                                            void* buffer, uint32_t bufferSize, cEnsStatus& status) {
  StatusOnly(8, tObjectPropertyIn{port, handle, mode, {}, propertyId, Address(buffer), bufferSize, 0}, status);
}
void tInterfaceProxy_ens::ControlInterface(int32_t port, int32_t handle, uint8_t value, cEnsStatus& status) {
  StatusOnly(9, tObjectByteIn{port, handle, value, {}}, status);
}

void tInterfaceProxy_ens::CreateEvent(int32_t port, int32_t handle, uint8_t eventMode, uint16_t eventType,
                                      uint8_t eventFlags, const void* data, uint32_t dataSize, uint16_t* waitRef,
                                      cEnsStatus& status) {
  const tCreateEventIn in{port, handle, eventMode, 0, eventType, eventFlags, {}, Address(data), dataSize, 0};
  tU16StatusOut out{};
  if (!Issue(10, &in, sizeof in, out, status)) return;
  // This 16-bit reference is what WaitEvent, AbortWait and DeleteEvent later take to name the
  // event.
  if (waitRef != nullptr) *waitRef = out.value;
  status.Merge(out.status);
}
// Needs no object handle: the port and the reference from CreateEvent select the wait.
void tInterfaceProxy_ens::AbortWait(int32_t port, uint16_t waitRef, cEnsStatus& status) {
  StatusOnly(11, tAbortWaitIn{port, waitRef, 0}, status);
}
void tInterfaceProxy_ens::DeleteEvent(int32_t port, int32_t handle, uint8_t mode, uint16_t waitRef,
                                      cEnsStatus& status) {
  StatusOnly(12, tDeleteEventIn{port, handle, mode, 0, waitRef}, status);
}

// Connecting and disconnecting use the same record, so both terminals must be passed in the same
// order to undo a connection.
void tInterfaceProxy_ens::ConnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source,
                                           uint32_t destination, cEnsStatus& status) {
  StatusOnly(13, tTerminalsIn{port, handle, mode, {}, source, destination}, status);
}
void tInterfaceProxy_ens::DisconnectTerminals(int32_t port, int32_t handle, uint8_t mode, uint32_t source,
                                              uint32_t destination, cEnsStatus& status) {
  StatusOnly(14, tTerminalsIn{port, handle, mode, {}, source, destination}, status);
}

// Carries two independent buffers, one read for the request and one for the response. The output
// is a status alone, so the caller is not told how many response bytes were filled.
void tInterfaceProxy_ens::SendCommand(int32_t port, int32_t handle, uint8_t flags, uint8_t serviceCode,
                                      const void* request, uint32_t requestSize, void* response,
                                      uint32_t responseSize, cEnsStatus& status) {
  StatusOnly(15,
             tSendCommandIn{port, handle, flags, serviceCode, {}, Address(request), requestSize, 0,
                            Address(response), responseSize, 0},
             status);
}

// Two limits apply, the buffer size in bytes and the number of frames, and both totals are
// returned. The frames themselves go to the buffer address, only the counts to the output record.
void tInterfaceProxy_ens::ReadQueue(int32_t port, int32_t handle, void* buffer, uint32_t bufferSize,
                                    uint32_t frameLimit, uint32_t* bytesCopied, uint32_t* framesCopied,
                                    cEnsStatus& status) {
  const tReadQueueIn in{port, handle, Address(buffer), bufferSize, frameLimit};
  tReadQueueOut out{};
  if (!Issue(16, &in, sizeof in, out, status)) return;
  if (bytesCopied != nullptr) *bytesCopied = out.bytesCopied;
  if (framesCopied != nullptr) *framesCopied = out.framesCopied;
  status.Merge(out.status);
}
void tInterfaceProxy_ens::WriteObject(int32_t port, int32_t handle, const void* data, uint32_t dataSize,
                                      cEnsStatus& status) {
  StatusOnly(17, tWriteObjectIn{port, handle, Address(data), dataSize, 0}, status);
}
void tInterfaceProxy_ens::FlushObject(int32_t port, int32_t handle, uint8_t mode, cEnsStatus& status) {
  StatusOnly(18, tObjectByteIn{port, handle, mode, {}}, status);
}
// The timeout is handed over unchanged, and the outcome of the wait can be seen only in the
// status, since the request has no other output.
void tInterfaceProxy_ens::WaitEvent(int32_t port, uint16_t waitRef, uint32_t timeout, cEnsStatus& status) {
  StatusOnly(19, tWaitEventIn{port, waitRef, 0, timeout}, status);
}

void tInterfaceProxy_ens::SetDeviceProperty(uint32_t propertyId, uint32_t value, cEnsStatus& status) {
  StatusOnly(20, tSetDevicePropertyIn{propertyId, value}, status);
}
// The value comes back inside the output record, so a device property read this way is limited to
// 32 bits, and no buffer size is needed as it is for object properties.
void tInterfaceProxy_ens::GetDeviceProperty(uint32_t propertyId, uint32_t* value, cEnsStatus& status) {
  const tU32In in{propertyId};
  tU32StatusOut out{};
  if (!Issue(21, &in, sizeof in, out, status)) return;
  if (value != nullptr) *value = out.value;
  status.Merge(out.status);
}
// Same output as the device property, but the input adds the port in front of the property id.
void tInterfaceProxy_ens::GetPortProperty(int32_t port, uint32_t propertyId, uint32_t* value, cEnsStatus& status) {
  const tPortU32In in{port, propertyId};
  tU32StatusOut out{};
  if (!Issue(22, &in, sizeof in, out, status)) return;
  if (value != nullptr) *value = out.value;
  status.Merge(out.status);
}
void tInterfaceProxy_ens::LedBlink(int32_t port, uint8_t on, cEnsStatus& status) {
  StatusOnly(23, tLedBlinkIn{port, on, {}}, status);
}

namespace {
// Requests whose only output is one 32-bit value.
template <typename Issuer>
void ValueOut(Issuer issue, uint32_t* value, cEnsStatus& status) {
  // The callable supplies the request number and input, while this part handles the result once
  // for each such request. The status passed here must be the one the callable gives to Issue, or
  // a send failure would be lost to the caller.
  tU32StatusOut out{};
  if (!issue(out)) return;
  if (value != nullptr) *value = out.value;
  status.Merge(out.status);
}
}  // namespace

// Starts the sequence begin, chunks, end for the device image. The reported chunk size is passed
// on unchecked, so the caller must validate it before splitting the data.
void tInterfaceProxy_ens::BeginDeviceImage(uint32_t* chunkSize, cEnsStatus& status) {
  ValueOut([&](tU32StatusOut& out) { return Issue(24, nullptr, 0, out, status); }, chunkSize, status);
}
void tInterfaceProxy_ens::WriteDeviceImageChunk(const void* data, uint32_t size, cEnsStatus& status) {
  StatusOnly(25, tImageChunkIn{Address(data), size, 0}, status);
}
void tInterfaceProxy_ens::EndDeviceImage(cEnsStatus& status) { StatusOnlyNoInput(26, status); }

// The caller's incoming chunkSize is not sent to the driver. It is overwritten when the request
// gets through and keeps its previous value otherwise.
void tInterfaceProxy_ens::BeginPortFirmware(int32_t port, uint32_t firmwareConfigId, uint32_t imageSize,
                                            uint32_t* chunkSize, cEnsStatus& status) {
  const tBeginPortFirmwareIn in{port, firmwareConfigId, imageSize};
  ValueOut([&](tU32StatusOut& out) { return Issue(27, &in, sizeof in, out, status); }, chunkSize, status);
}
// The zero after the port is padding that puts the 64-bit address at offset 8. No offset into the
// image is sent, so chunks must be written in order.
void tInterfaceProxy_ens::WritePortFirmwareChunk(int32_t port, const void* data, uint32_t size,
                                                 cEnsStatus& status) {
  StatusOnly(28, tPortChunkIn{port, 0, Address(data), size, 0}, status);
}
void tInterfaceProxy_ens::EndPortFirmware(int32_t port, cEnsStatus& status) {
  StatusOnly(29, tPortIn{port}, status);
}

// Takes no configuration id, unlike the firmware download, so the general port-and-value record is
// enough and the image size travels as its value.
void tInterfaceProxy_ens::BeginPortImage(int32_t port, uint32_t imageSize, uint32_t* chunkSize,
                                         cEnsStatus& status) {
  const tPortU32In in{port, imageSize};
  ValueOut([&](tU32StatusOut& out) { return Issue(30, &in, sizeof in, out, status); }, chunkSize, status);
}
void tInterfaceProxy_ens::WritePortImageChunk(int32_t port, const void* data, uint32_t size, cEnsStatus& status) {
  StatusOnly(31, tPortChunkIn{port, 0, Address(data), size, 0}, status);
}
void tInterfaceProxy_ens::EndPortImage(int32_t port, cEnsStatus& status) { StatusOnly(32, tPortIn{port}, status); }

void tInterfaceProxy_ens::BeginTest(cEnsStatus& status) { StatusOnlyNoInput(33, status); }
// Takes no port, like the begin and end of the test, and passes the driver's figure on without a
// range check.
void tInterfaceProxy_ens::TestProgress(uint32_t* percentDone, cEnsStatus& status) {
  ValueOut([&](tU32StatusOut& out) { return Issue(34, nullptr, 0, out, status); }, percentDone, status);
}
void tInterfaceProxy_ens::EndTest(cEnsStatus& status) { StatusOnlyNoInput(35, status); }
void tInterfaceProxy_ens::DeviceApplication(cEnsStatus& status) { StatusOnlyNoInput(36, status); }
void tInterfaceProxy_ens::Request37(cEnsStatus& status) { StatusOnlyNoInput(37, status); }

void tInterfaceProxy_ens::OpenPortApplication(int32_t port, uint32_t firmwareConfigId, cEnsStatus& status) {
  StatusOnly(38, tPortU32In{port, firmwareConfigId}, status);
}
void tInterfaceProxy_ens::ClosePortApplication(int32_t port, cEnsStatus& status) {
  StatusOnly(39, tPortIn{port}, status);
}
void tInterfaceProxy_ens::Request40(uint32_t value, cEnsStatus& status) { StatusOnly(40, tU32In{value}, status); }

// The time stamp is 64 bits wide and has its own output record, so ValueOut with its 32-bit value
// cannot serve here.
void tInterfaceProxy_ens::GetTimeStamp(int32_t port, uint64_t* timeStamp, cEnsStatus& status) {
  const tPortIn in{port};
  tTimeStampOut out{};
  if (!Issue(41, &in, sizeof in, out, status)) return;
  if (timeStamp != nullptr) *timeStamp = out.timeStamp;
  status.Merge(out.status);
}
void tInterfaceProxy_ens::SetInterfaceValue(int32_t port, uint32_t value, cEnsStatus& status) {
  StatusOnly(42, tPortU32In{port, value}, status);
}
void tInterfaceProxy_ens::StopTimedLoop(int32_t port, cEnsStatus& status) { StatusOnly(43, tPortIn{port}, status); }

// The response is written to the caller's buffer, and the output record adds only the number of
// bytes returned. The record is filled by position, so the literal zeros must stay in the padding
// slots after the action code and after each size.
void tInterfaceProxy_ens::Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response,
                                 uint32_t responseSize, uint32_t* bytesReturned, cEnsStatus& status) {
  const tActionIn in{actionCode, 0, Address(request), requestSize, 0, Address(response), responseSize, 0};
  ValueOut([&](tU32StatusOut& out) { return Issue(44, &in, sizeof in, out, status); }, bytesReturned, status);
}
