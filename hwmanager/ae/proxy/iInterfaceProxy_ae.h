/*
 * Lets callers work with objects on a board's ports without knowing how the requests are carried.
 * An object is addressed by its port and the handle CreateObject returned, and results come back
 * through reference parameters. Because a status that holds an error stops later requests, a run
 * of calls can share one status and be checked once at the end. Cleanup after a failure therefore
 * needs a fresh status: DestroyObject with the failed one sends nothing.
 */
#pragma once
// The 21 requests of an automotive-Ethernet board's device node. Every
// request takes the caller's driver status last: a status holding an error
// sends nothing; otherwise it comes back as the driver left it.
// Out-parameters are written only when the request reached the driver.
#include <cstdint>

#include "hwmanager/ae/proxy/tDriverStatus.h"

namespace kelvrnhm_ae_1_0 {

class iInterfaceProxy_ae {
 public:
  // Lets an implementation be deleted through a pointer to this class.
  virtual ~iInterfaceProxy_ae() = default;

  // The handle comes back signed, while the other requests take it unsigned, so callers convert
  // it. Check the status before using it.
  virtual void CreateObject(uint32_t port, uint32_t protocolByte1, uint32_t direction, uint32_t protocolByte2,
                            int32_t& handle, tDriverStatus& status) = 0;
  virtual void DestroyObject(uint32_t port, uint32_t handle, tDriverStatus& status) = 0;
  // The buffer is passed as a plain number; nothing in the signature keeps its memory alive, so
  // that stays with the caller.
  virtual void CommitObject(uint32_t port, uint32_t handle, uint64_t bufferAddress, uint64_t bufferSize,
                            tDriverStatus& status) = 0;
  virtual void DecommitObject(uint32_t port, uint32_t handle, tDriverStatus& status) = 0;
  virtual void StartObject(uint32_t port, uint32_t handle, tDriverStatus& status) = 0;
  virtual void StopObject(uint32_t port, uint32_t handle, tDriverStatus& status) = 0;
  virtual void SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size,
                           tDriverStatus& status) = 0;
  virtual void GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size,
                           int32_t& bytesWritten, tDriverStatus& status) = 0;
  virtual void Request0B(uint64_t value64, uint32_t value32, tDriverStatus& status) = 0;
  // `record` receives the driver's 24-byte state record.
  virtual void ReadState(uint32_t port, uint32_t handle, uint32_t kind, uint32_t timeoutMs, uint8_t (&record)[24],
                         tDriverStatus& status) = 0;
  virtual void WaitForState(uint32_t port, uint32_t handle, uint32_t condition, uint32_t timeoutMs,
                            tDriverStatus& status) = 0;
  // `value` is both input and output: it is sent along and then replaced by the driver's answer.
  virtual void Request0E(uint32_t value1, uint32_t value2, uint64_t address, uint64_t& value, uint32_t value3,
                         tDriverStatus& status) = 0;
  virtual void ConnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                                tDriverStatus& status) = 0;
  virtual void DisconnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                                   tDriverStatus& status) = 0;
  virtual void FutureTimeTrigger(uint32_t port, uint32_t handle, uint64_t time, uint32_t timeScale,
                                 tDriverStatus& status) = 0;
  virtual void BeginSelfTest(tDriverStatus& status) = 0;
  virtual void ResetDevice(tDriverStatus& status) = 0;
  // `count` goes in with the caller's number and comes back with the driver's, so it has to be set
  // before each call.
  virtual void ReadDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count,
                               uint32_t timeoutMs, uint32_t mode, tDriverStatus& status) = 0;
  virtual void WriteDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count,
                                uint32_t timeoutMs, uint32_t mode, tDriverStatus& status) = 0;
  virtual void WriteState(uint32_t port, uint32_t handle, uint32_t value, tDriverStatus& status) = 0;
  virtual void ReleaseDescriptors(uint32_t port, uint32_t handle, uint64_t count, tDriverStatus& status) = 0;
};

}  // namespace kelvrnhm_ae_1_0
