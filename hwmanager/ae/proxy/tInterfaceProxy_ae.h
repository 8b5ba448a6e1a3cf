#pragma once
// The device node of an automotive-Ethernet board and its 21 requests: each
// packs its arguments and the caller's driver status into the request's
// input record, issues one ioctl, and unpacks the results and the driver's
// status from the output record. A failed ioctl becomes the driver status
// (MergePlatformStatus). Holds no state besides the node.
#include "hwmanager/ae/proxy/iInterfaceProxy_ae.h"
#include "hwmanager/core/apal/tDeviceInterfaceProxy.h"

namespace kelvrnhm_ae_1_0 {

class tInterfaceProxy_ae : public virtual nKELAPAL000::tDeviceInterfaceProxy, public iInterfaceProxy_ae {
 public:
  tInterfaceProxy_ae() = default;
  ~tInterfaceProxy_ae() override = default;

  void CreateObject(uint32_t port, uint32_t protocolByte1, uint32_t direction, uint32_t protocolByte2,
                    int32_t& handle, tDriverStatus& status) override;
  void DestroyObject(uint32_t port, uint32_t handle, tDriverStatus& status) override;
  void CommitObject(uint32_t port, uint32_t handle, uint64_t bufferAddress, uint64_t bufferSize,
                    tDriverStatus& status) override;
  void DecommitObject(uint32_t port, uint32_t handle, tDriverStatus& status) override;
  void StartObject(uint32_t port, uint32_t handle, tDriverStatus& status) override;
  void StopObject(uint32_t port, uint32_t handle, tDriverStatus& status) override;
  void SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size,
                   tDriverStatus& status) override;
  void GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size, int32_t& bytesWritten,
                   tDriverStatus& status) override;
  void Request0B(uint64_t value64, uint32_t value32, tDriverStatus& status) override;
  void ReadState(uint32_t port, uint32_t handle, uint32_t kind, uint32_t timeoutMs, uint8_t (&record)[24],
                 tDriverStatus& status) override;
  void WaitForState(uint32_t port, uint32_t handle, uint32_t condition, uint32_t timeoutMs,
                    tDriverStatus& status) override;
  void Request0E(uint32_t value1, uint32_t value2, uint64_t address, uint64_t& value, uint32_t value3,
                 tDriverStatus& status) override;
  void ConnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                        tDriverStatus& status) override;
  void DisconnectTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                           tDriverStatus& status) override;
  void FutureTimeTrigger(uint32_t port, uint32_t handle, uint64_t time, uint32_t timeScale,
                         tDriverStatus& status) override;
  void BeginSelfTest(tDriverStatus& status) override;
  void ResetDevice(tDriverStatus& status) override;
  void ReadDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count, uint32_t timeoutMs,
                       uint32_t mode, tDriverStatus& status) override;
  void WriteDescriptors(uint32_t port, uint32_t handle, uint64_t arrayAddress, uint64_t& count, uint32_t timeoutMs,
                        uint32_t mode, tDriverStatus& status) override;
  void WriteState(uint32_t port, uint32_t handle, uint32_t value, tDriverStatus& status) override;
  void ReleaseDescriptors(uint32_t port, uint32_t handle, uint64_t count, tDriverStatus& status) override;

 private:
  // Steps of every request: true when the driver answered (the caller then
  // copies the results and takes `out.status`).
  template <typename In, typename Out>
  bool Issue(uint32_t code, In& in, Out& out, tDriverStatus& status);
  template <typename In>
  void StatusOnly(uint32_t code, In in, tDriverStatus& status);
};

}  // namespace kelvrnhm_ae_1_0
