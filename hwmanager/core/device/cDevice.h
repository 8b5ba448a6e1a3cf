#pragma once
// One board, USB device or module found by the hardware scan: its ports,
// its device accessor (shared by reference with data objects and command
// streams), opens and port applications counted, device and port
// properties answered from its fields, the catalogue or the device, and the
// named cross-process mutex that serialises FPGA updates.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/iDeviceAccessor.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/dob/iDobDevice.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/registry/cDeviceScan.h"

class iDobMaker;

class cDevPort;
class cHwConfigLink;
class cImageFile;
class iBoardCatalog;

namespace kel::vbx::osdep {
class Mutex;
}

class cDevice : public iDobDevice {
 public:
  static constexpr uint32_t kMaxPortIndex = kelvrnhm::kMaxPorts - 1;
  static constexpr uint32_t kFpgaLockTimeout = 20480;  // ms
  static constexpr uint32_t kFpgaReadyBudgetAfterWrite = 3;
  static constexpr uint32_t kFpgaReadyBudget = 20480;
  static constexpr int kFpgaAttempts = 9;
  static constexpr uint32_t kDefaultChunkSize = 1024;
  // Largest chunk size a driver may ask for.
  static constexpr uint32_t kMaxChunkSize = 16u << 20;
  static constexpr uint32_t kMaxPacketData = 124;
  static constexpr uint32_t kPacketRequestSize = 516;
  static constexpr const char kDeviceMutexPrefix[] = "kel_Ens_DeviceMutexName";

  // Reads the device's record from the scan entry, with the build's
  // accessor; a failure stays in the device's status and the device is
  // still made.
  cDevice(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
          cHwConfigLink* link, cEnsStatus& status);
  ~cDevice() override;
  cDevice(const cDevice&) = delete;
  cDevice& operator=(const cDevice&) = delete;

  // Makes the ports and the device mutex, re-reads the ports' logical
  // numbers and takes the registry index.
  virtual void Instantiate(uint32_t refreshNumber, int32_t registryIndex, cEnsStatus& status);
  virtual bool IsSameDevice(const cDevice& other) const { return m_SerialNum == other.m_SerialNum; }
  void GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                         cEnsStatus& status) override;
  virtual void ReadRegister(uint32_t a, uint32_t b, uint32_t* value, cEnsStatus& status);
  virtual void WriteRegister(uint32_t a, uint32_t b, uint32_t c, cEnsStatus& status);
  virtual void WritePacket(uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length, const void* data,
                           cEnsStatus& status);

  // True when matched: same driver folder name and the device still
  // answers; registers its ports and adopts the refresh number.
  bool MatchScanEntry(const std::string& deviceName, uint32_t refreshNumber);
  // True when the open was counted.
  bool Open(bool liveOnly, cEnsStatus& status);
  void Close();
  bool CheckInitialized(cEnsStatus& status);

  bool InitApplication(int32_t portIndex, uint32_t firmwareConfigId, cDevPort** port, cEnsStatus& status,
                       bool loadFpga, bool loadFirmware);
  bool LoadApplication(int32_t portIndex, uint32_t firmwareConfigId, cEnsStatus& status);
  void UnloadApplication(int32_t portIndex);
  void ClearApplication(cDevPort* port, cEnsStatus& status);

  bool GetFwImageName(uint32_t firmwareConfigId, int32_t portIndex, std::string& path, cEnsStatus& status);
  bool GetVhdlImageName(std::string& path, cEnsStatus& status);

  void GetPortProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                       cEnsStatus& status) override;
  void SetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t size, const void* data, cEnsStatus& status);
  void SetPortProperty(int32_t port, uint32_t propertyId, uint32_t size, const void* data, cEnsStatus& status);
  void LedBlink(int32_t port, bool on, cEnsStatus& status);
  void BeginTest(cEnsStatus& status);
  void TestDevice(uint32_t* percent, cEnsStatus& status);
  void EndTest(cEnsStatus& status);
  void ResetDevice(cEnsStatus& status);
  void Action(uint32_t actionCode, const void* request, uint32_t requestSize, void* response, uint32_t responseSize,
              uint32_t* bytesReturned, cEnsStatus& status);
  void getTimeStamp(int32_t port, uint32_t bufferSize, void* time, uint32_t* size, cEnsStatus& status);

  // The build's data-object maker of a new port object.
  std::unique_ptr<iDobMaker> CreateDobMaker(int32_t portIndex, cEnsStatus& status);

  // iDobDevice.
  kelhtl::SharedPtr<iDeviceAccessor> GetAccessorHandle(cEnsStatus& status) override;
  void* MapMemory(uint16_t pageIndex, uint64_t length, uint32_t writable, nKELAPAL000::tMappingRecord& mapping,
                  cEnsStatus& status) override;
  void UnmapMemory(nKELAPAL000::tMappingRecord& mapping, cEnsStatus& status) override;
  uint32_t GetBusType() const override { return m_BusType; }

  // Logical number of the port's last registration; its status is merged.
  int32_t GetPortStatus(int32_t portIndex, cEnsStatus& status);
  uint32_t CountPortsWithTransceiver(bool plain);
  void CheckDongles(cEnsStatus& status);
  void GetStateWithDongleCheck(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status);
  void GetStateWithFpgaAndDongleCheck(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status);
  static void CopyPropertyValue(const void* value, uint32_t valueSize, void* buffer, uint32_t bufferSize,
                                uint32_t* size, cEnsStatus& status, uint32_t line);
  void GetPortNumberIfTransceiver(int32_t portIndex, int32_t* number, cEnsStatus& status);

  // FPGA images.
  bool DeviceFpgaUpdate(const std::string& imagePath, cEnsStatus& status, bool forced);
  bool DeviceFpgaUpdateFromImage(const void* image, uint32_t size, cEnsStatus& status, bool forced);
  bool LockForUpdate(uint32_t timeout);
  void UnlockAfterUpdate();
  bool NeedsFpgaUpdate(bool forced, uint32_t imageVersion, uint32_t* busKind, cEnsStatus& status);
  bool WaitFpgaReady(cEnsStatus& status, uint32_t budget);
  bool IsFpgaVersion(uint32_t version, cEnsStatus& status);

  const cEnsStatus& GetStatus() const { return m_status; }
  // Access denied to a device whose ports the configuration file does not
  // list yet (no error otherwise): a port looked up by number may be one of
  // them.
  const cEnsStatus& GetUnlistedDenial() const { return m_unlistedDenial; }
  uint32_t GetHardwareId() const { return m_HardwareId; }
  uint32_t GetHardwareRevision() const { return m_HardwareRev; }
  uint32_t GetSerialNumber() const { return m_SerialNum; }
  uint32_t GetPortCount() const { return m_portCount; }
  const std::string& GetDeviceName() const { return m_deviceName; }
  const char* GetInterfacePath() const { return m_interfacePath.text; }
  uint32_t GetRefreshNumber() const { return m_refreshNumber; }
  int32_t GetRegistryIndex() const { return m_registryIndex; }
  int32_t GetOpenCount() const { return m_OpenCount; }
  int32_t GetApplicationCount() const { return m_applicationCount; }
  bool IsInitialized() const { return m_initialized != 0; }
  cDevPort* GetPort(uint32_t portIndex) const { return portIndex < kelvrnhm::kMaxPorts ? m_ports[portIndex] : nullptr; }
  cHwConfigLink* GetConfigLink() const { return m_link; }
  const iBoardCatalog& Catalog() const;

 protected:
  // Answers from the device's own fields; false when the id is not one.
  bool GetDevicePropertyValue(uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                              cEnsStatus& status);
  // Answers from the catalogue; false when the id is not one.
  bool GetCatalogProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                          cEnsStatus& status);
  void getDongleProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                         cEnsStatus& status);
  // A 4-byte device or port property through this device's own lookup.
  uint32_t ReadDeviceWord(uint32_t propertyId, cEnsStatus& status);
  uint32_t ReadPortWord(int32_t port, uint32_t propertyId, cEnsStatus& status);
  bool IsConfigurable(cEnsStatus& status);
  // Whether the configuration file numbers any port of this device.
  bool HasListedPort();

  bool fpgaUpdate(cImageFile& image, cEnsStatus& status, bool forced);
  bool deviceFpgaUpdate(cImageFile& image, cEnsStatus& status);

  cEnsStatus m_status;
  uint32_t m_BusType = 0;
  uint32_t m_HardwareId = 0;
  uint32_t m_portCount = 0;
  uint32_t m_HardwareRev = 0;
  uint32_t m_SerialNum = 0;
  int32_t m_SlotNum = -1;
  uint32_t m_chassisType = 0;
  std::string m_chassisName;
  std::string m_ccaRevision;
  nKELAPAL000::tInterfacePath m_interfacePath;
  std::string m_deviceName;
  uint32_t m_initialized = 0;
  int32_t m_OpenCount = 0;
  int32_t m_applicationCount = 0;
  uint32_t m_refreshNumber = 0;
  int32_t m_registryIndex = -1;
  cDevPort* m_ports[kelvrnhm::kMaxPorts] = {};
  struct tPortRecord {
    int32_t number = -1;
    cEnsStatus status;  // 0xBFF6308A until the first registration
  } m_portRecords[kelvrnhm::kMaxPorts];
  cEnsStatus m_unlistedDenial;
  cHwConfigLink* m_link = nullptr;
  kel::vbx::osdep::Mutex* m_deviceMutex = nullptr;
  kelhtl::SharedPtr<iDeviceAccessor> m_accessor;
};
