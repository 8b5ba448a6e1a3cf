/*
 * Sends requests to the board's device node, one ioctl each. A method builds the input record with
 * an empty status in last place; Issue puts the caller's status there, clears the output record
 * and makes the call. Requests that return only a status go through StatusOnly; the others call
 * Issue themselves, copy their results and then take the driver's status. Both templates are
 * defined here, so they can be instantiated only in this source file.
 */
#include "hwmanager/ae/proxy/tInterfaceProxy_ae.h"

#include <cstring>

#include "hwmanager/ae/proxy/tAeRequestRecords.h"

namespace kelvrnhm_ae_1_0 {

using namespace requests;

namespace {
uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}  // namespace

// Two kinds of failure part here. If the ioctl itself fails, the platform error goes into `status`
// and the result is false, so the caller's outputs stay untouched. If the driver answered, the
// result is true even when `out.status` holds an error, and the method still copies the results.
template <typename In, typename Out>
bool tInterfaceProxy_ae::Issue(uint32_t code, In& in, Out& out, tDriverStatus& status) {
  // An earlier error ends the request before the driver is reached; a warning (positive code) does
  // not and is sent along.
  if (status.IsFatal()) return false;
  // Replaces the `{}` the methods leave in the record; without this the driver would be given a
  // blank status.
  in.status = status;
  // Result fields the driver leaves unwritten then read as zero instead of holding indeterminate
  // bytes.
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  nKELAPAL000::tStatus platform;
  ioctl(code, &in, sizeof in, &out, sizeof out, platform);
  if (platform.IsFatal()) {
    MergePlatformStatus(status, platform);
    return false;
  }
  return true;
}

// `in` is taken by value because callers pass temporaries and Issue has to write the status into
// it.
template <typename In>
void tInterfaceProxy_ae::StatusOnly(uint32_t code, In in, tDriverStatus& status) {
  tStatusOut out;
  // After a failed ioctl `out.status` is no answer; taking it would overwrite the platform error
  // merged into `status`.
  if (Issue(code, in, out, status)) status = out.status;
}

void tInterfaceProxy_ae::CreateObject(uint32_t port, uint32_t protocolByte1, uint32_t direction,
                                      uint32_t protocolByte2, int32_t& handle, tDriverStatus& status) {
  tCreateObjectIn in{port, protocolByte1, direction, protocolByte2, {}};
  tCreateObjectOut out;
  // On false the status is already final and `handle` keeps its old value.
  if (!Issue(kCreateObject, in, out, status)) return;
  handle = out.handle;
  status = out.status;
}

void tInterfaceProxy_ae::DestroyObject(uint32_t port, uint32_t handle, tDriverStatus& status) {
  StatusOnly(kDestroyObject, tObjectIn{port, handle, {}}, status);
}

void tInterfaceProxy_ae::CommitObject(uint32_t port, uint32_t handle, uint64_t bufferAddress, uint64_t bufferSize,
                                      tDriverStatus& status) {
  StatusOnly(kCommitObject, tCommitObjectIn{port, handle, bufferAddress, bufferSize, {}}, status);
}

void tInterfaceProxy_ae::DecommitObject(uint32_t port, uint32_t handle, tDriverStatus& status) {
  StatusOnly(kDecommitObject, tObjectIn{port, handle, {}}, status);
}

void tInterfaceProxy_ae::StartObject(uint32_t port, uint32_t handle, tDriverStatus& status) {
  StatusOnly(kStartObject, tObjectIn{port, handle, {}}, status);
}

void tInterfaceProxy_ae::StopObject(uint32_t port, uint32_t handle, tDriverStatus& status) {
  StatusOnly(kStopObject, tObjectIn{port, handle, {}}, status);
}

void tInterfaceProxy_ae::SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size,
                                     tDriverStatus& status) {
  // Only the address travels in the record, so `value` must stay valid until the call returns.
  StatusOnly(kSetProperty, tPropertyIn{port, handle, id, Address(value), size, {}}, status);
}

void tInterfaceProxy_ae::GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size,
                                     int32_t& bytesWritten, tDriverStatus& status) {
  tPropertyIn in{port, handle, id, Address(buffer), size, {}};
  tGetPropertyOut out;
  if (!Issue(kGetProperty, in, out, status)) return;
  bytesWritten = out.bytesWritten;
  status = out.status;
}

void tInterfaceProxy_ae::Request0B(uint64_t value64, uint32_t value32, tDriverStatus& status) {
  StatusOnly(kRequest0B, tRequest0BIn{value64, value32, {}}, status);
}

void tInterfaceProxy_ae::ReadState(uint32_t port, uint32_t handle, uint32_t kind, uint32_t timeoutMs,
                                   uint8_t (&record)[24], tDriverStatus& status) {
  tReadStateIn in{port, handle, kind, timeoutMs, {}};
  tReadStateOut out;
  if (!Issue(kReadState, in, out, status)) return;
  // Copies word1, word2 and `third` (8 + 8 + 8 bytes) in one go; the status follows at offset 24
  // and is left out.
  std::memcpy(record, &out, sizeof record);
  status = out.status;
}

void tInterfaceProxy_ae::WaitForState(uint32_t port, uint32_t handle, uint32_t condition, uint32_t timeoutMs,
                                      tDriverStatus& status) {
  StatusOnly(kWaitForState, tWaitForStateIn{port, handle, condition, timeoutMs, {}}, status);
}

void tInterfaceProxy_ae::Request0E(uint32_t value1, uint32_t value2, uint64_t address, uint64_t& value,
                                   uint32_t value3, tDriverStatus& status) {
  tRequest0EIn in{value1, value2, address, value, value3, {}};
  tRequest0EOut out;
  if (!Issue(kRequest0E, in, out, status)) return;
  value = out.value;
  status = out.status;
}

void tInterfaceProxy_ae::ConnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                                          tDriverStatus& status) {
  StatusOnly(kConnectTerminals, tTerminalsIn{port, handle, source, destination, {}}, status);
}

void tInterfaceProxy_ae::DisconnectTerminals(uint32_t port, uint32_t handle, uint32_t source,
                                             uint32_t destination, tDriverStatus& status) {
  StatusOnly(kDisconnectTerminals, tTerminalsIn{port, handle, source, destination, {}}, status);
}

void tInterfaceProxy_ae::FutureTimeTrigger(uint32_t port, uint32_t handle, uint64_t time, uint32_t timeScale,
                                           tDriverStatus& status) {
  StatusOnly(kFutureTimeTrigger, tFutureTimeTriggerIn{port, handle, time, timeScale, {}}, status);
}

void tInterfaceProxy_ae::BeginSelfTest(tDriverStatus& status) { StatusOnly(kBeginSelfTest, tStatusIn{}, status); }

void tInterfaceProxy_ae::ResetDevice(tDriverStatus& status) { StatusOnly(kResetDevice, tStatusIn{}, status); }

void tInterfaceProxy_ae::ReadDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count,
                                         uint32_t timeoutMs, uint32_t mode, tDriverStatus& status) {
  tDescriptorsIn in{port, handle, arrayAddress, count, timeoutMs, mode, {}};
  tDescriptorsOut out;
  if (!Issue(kReadDescriptors, in, out, status)) return;
  count = out.count;
  status = out.status;
}

void tInterfaceProxy_ae::WriteDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count,
                                          uint32_t timeoutMs, uint32_t mode, tDriverStatus& status) {
  // Same records as ReadDescriptors; the request code alone tells the two apart.
  tDescriptorsIn in{port, handle, arrayAddress, count, timeoutMs, mode, {}};
  tDescriptorsOut out;
  if (!Issue(kWriteDescriptors, in, out, status)) return;
  count = out.count;
  status = out.status;
}

void tInterfaceProxy_ae::WriteState(uint32_t port, uint32_t handle, uint32_t value, tDriverStatus& status) {
  StatusOnly(kWriteState, tWriteStateIn{port, handle, value, {}}, status);
}

void tInterfaceProxy_ae::ReleaseDescriptors(uint32_t port, uint32_t handle, uint64_t count,
                                            tDriverStatus& status) {
  // `count` goes in by value: unlike the read and write requests, no count comes back.
  StatusOnly(kReleaseDescriptors, tReleaseDescriptorsIn{port, handle, count, {}}, status);
}

}  // namespace kelvrnhm_ae_1_0
