#pragma once
// The data object of one Ethernet session's queue on one port: owns a
// driver-side object and, once committed, the host buffer the driver fills
// or drains. Every hardware call goes through the device's accessor.
// Operations of the core's interface that this build lacks record "not
// available" (0xBFF6323B).
#include <cstdint>
#include <memory>

#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/ae/dob/iDobAeIF.h"
#include "hwmanager/core/dob/iDobDevice.h"

namespace kelvrnhm_ae_1_0 {

class cDeviceAccessor;

inline constexpr uint32_t kPropQueueSize = 0x0010000C;
inline constexpr uint64_t kDefaultHostBufferSize = 0x100000;

class cDobU : public iDobAeIF {
 public:
  static constexpr uint32_t kFileId = 4;

  // Creates the driver object (object type 2 receives, 3 transmits).
  cDobU(iDobDevice* device, uint32_t port, uint32_t objectType, uint32_t parentHandle, uint8_t protocolByte1,
        uint8_t protocolByte2, cEnsStatus& status);
  ~cDobU() override;
  cDobU(const cDobU&) = delete;
  cDobU& operator=(const cDobU&) = delete;

  uint32_t GetVersion() const override { return 0; }
  uint32_t GetConstant() const override { return 0; }
  void Commit(cEnsStatus& status) override;
  void DeCommit(cEnsStatus& status) override;
  void DestroyHwObject(cEnsStatus& status) override;
  void Read(uint32_t, uint32_t*, void*, cEnsStatus& status, uint32_t, uint32_t*) override { NotAvailable(status); }
  bool HasNewData(cEnsStatus& status) override;
  void Write(uint32_t, const void*, cEnsStatus& status) override { NotAvailable(status); }
  void GetProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returnedSize, cEnsStatus& status) override;
  void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus& status, uint32_t flag) override;
  void Start(cEnsStatus& status, uint32_t flag) override;
  void ControlInterface(cEnsStatus& status, uint32_t) override { NotAvailable(status); }
  void Stop(cEnsStatus& status, uint32_t flag) override;
  void Flush(cEnsStatus& status) override;
  void Connect(uint32_t source, uint32_t destination, cEnsStatus& status) override;
  void Disconnect(uint32_t source, uint32_t destination, cEnsStatus& status) override;
  void Connect(const char*, const char*, cEnsStatus& status) override { NotAvailable(status); }
  void Disconnect(const char*, const char*, cEnsStatus& status) override { NotAvailable(status); }
  void CreateEventRef(uint32_t, uint32_t, const void*, uint32_t, int32_t*, cEnsStatus& status) override {
    NotAvailable(status);
  }
  void Wait(uint32_t, uint32_t, void*, uint32_t*, cEnsStatus& status) override { NotAvailable(status); }
  void StopVzTimedLoop(uint32_t, cEnsStatus& status) override { NotAvailable(status); }
  void AbortWaitRef(uint32_t, cEnsStatus& status) override { NotAvailable(status); }
  void DeleteWaitRef(uint32_t, cEnsStatus& status) override { NotAvailable(status); }
  void GetState(uint32_t, uint32_t, void*, cEnsStatus& status) override { NotAvailable(status); }
  void CreateCommandStream(iCommandStreamEnsIF**, uint32_t, uint32_t, cEnsStatus& status, bool) override {
    NotAvailable(status);
  }
  void DeleteCommandStream(iCommandStreamEnsIF*, cEnsStatus& status) override { NotAvailable(status); }
  int32_t GetObjectHandle() const override { return static_cast<int32_t>(m_handle); }
  void SetInterfaceValue(uint32_t, cEnsStatus& status, uint32_t, uint32_t) override;
  void Close(cEnsStatus&) override { Close(); }
  uint32_t GetPropertyU32(uint32_t id, cEnsStatus& status) override;
  void ReadStateRow(uint32_t, uint32_t, uint32_t, void*, cEnsStatus& status) override { NotAvailable(status); }

  void ReadFrames(uint32_t, uint32_t*, void*, cEnsStatus& status, uint32_t, double, int32_t*) override {
    NotAvailable(status);
  }
  void ReadDescriptors(tEnetRxDescriptor*, uint32_t, uint32_t*, uint32_t, cEnsStatus& status, double) override {
    NotAvailable(status);
  }
  void WriteFrames(uint32_t, const void*, cEnsStatus& status, double) override { NotAvailable(status); }
  void WriteDescriptors(const tEnetTxDescriptor*, uint32_t, cEnsStatus& status, double) override {
    NotAvailable(status);
  }
  void ReadState(uint32_t kind, tStateRecord* record, cEnsStatus& status, double timeout) override;
  void FutureTimeTrigger(uint64_t time, uint32_t timeScale, cEnsStatus& status) override;
  void WaitForCondition(uint32_t condition, cEnsStatus& status, double timeout) override;
  void WriteState(uint32_t value, cEnsStatus& status) override;
  void ReleaseDescriptors(uint64_t, cEnsStatus& status) override { NotAvailable(status); }
  bool MapBufferRegion(uint64_t offset, uint64_t length, tBufferRegion& region) override;
  void Close() override;

  uint32_t GetPortIndex() const { return m_port; }
  uint64_t GetBufferSize() const { return m_bufferSize; }
  bool IsCommitted() const { return m_committed; }
  const uint8_t* HostBuffer() const { return m_buffer.get(); }

 protected:
  // The accessor viewed as the Ethernet accessor; null (with an internal
  // error of `fileId` when the status holds none) when missing.
  cDeviceAccessor* EthernetAccessor(cEnsStatus& status, uint32_t fileId, uint32_t line) const;
  void NotAvailable(cEnsStatus& status) const;
  // Milliseconds of a time-out in seconds; false (0xBFF630C0) for NaN.
  static bool Milliseconds(double seconds, uint32_t& ms, cEnsStatus& status, uint32_t fileId, uint32_t line);

  uint32_t m_handle = 0;
  uint32_t m_parent;
  uint32_t m_port;
  kelhtl::SharedPtr<iDeviceAccessor> m_accessor;
  iDobDevice* m_device;
  std::unique_ptr<uint8_t[]> m_buffer;
  uint64_t m_bufferSize = kDefaultHostBufferSize;
  bool m_committed = false;
  bool m_notCreated = true;
};

}  // namespace kelvrnhm_ae_1_0
