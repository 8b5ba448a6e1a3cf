#pragma once
// One port of a device as handed to a session (interface type 8): owned by
// its device, the same object for every acquire of the port. Counts the
// uses of the interface-configuration object and the data objects made
// through it, locks the port for one user at a time, and downloads the
// port firmware under a named cross-process mutex.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelhtl/kelhtlSharedPtr.h"
#include "hwmanager/core/accessor/iDeviceAccessor.h"
#include "hwmanager/core/dob/cDobMaker.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"

class cDevice;
class cImageFile;

namespace kel::vbx::osdep {
class Mutex;
}

class cDevPort : public iDevPortEnsIF {
 public:
  static constexpr uint32_t kReadyPolls = 10240;
  static constexpr uint32_t kUnlockedWaitRounds = 10240;
  static constexpr const char kPortMutexPrefix[] = "kel_Ens_DevPortMutexName";

  cDevPort(int32_t deviceIndex, cDevice* device, int32_t portIndex, cEnsStatus& status);
  ~cDevPort() override;
  cDevPort(const cDevPort&) = delete;
  cDevPort& operator=(const cDevPort&) = delete;

  uint32_t GetVersion() const override { return m_interfaceType; }
  uint32_t GetConstant() const override { return 0; }
  void CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
                 uint8_t protocolType, uint8_t protocolByte, int32_t parentHandle, iDobEnsIF** object,
                 cEnsStatus* status) override;
  void DeleteDob(iDobEnsIF* object, cEnsStatus* status) override;
  void GetIco(iDobEnsIF** object, cEnsStatus* status) override;
  void ReleaseIco(cEnsStatus* status) override;
  bool LockPort(uint32_t timeout, cEnsStatus* status) override;
  void UnlockPort(cEnsStatus* status) override;
  int32_t GetPortIndex() const override { return m_portIndex; }
  int32_t GetDeviceIndex() const override { return m_deviceIndex; }
  void UpdateFirmwareFromFile(uint32_t unused, const char* imagePath, cEnsStatus* status) override;
  const char* GetDeviceInterfaceName() override;

  // Checks the transceiver of a configurable board, then downloads the
  // image's firmware unless the port already runs it. An empty path skips
  // the download.
  void ApplyPortFirmware(uint32_t firmwareConfigId, const std::string& imagePath, cEnsStatus& status);
  bool IsFirmwareVersionDifferent(uint32_t version, cEnsStatus& status);
  void WaitPortReady(cEnsStatus& status);

  int32_t GetIcoUses() const { return m_icoUses; }
  int32_t GetDobCount() const { return m_dobCount; }
  bool HasIco() const { return m_factory->HasIco(); }

 private:
  void defaultFirmwareUpdate(uint32_t firmwareConfigId, cImageFile& image, cEnsStatus& status);
  uint32_t ReadPortWord(uint32_t propertyId, cEnsStatus& status);
  bool LockFirmwareMutex(cEnsStatus& status);
  void UnlockFirmwareMutex();

  uint32_t m_interfaceType = kInterfaceType;
  int32_t m_portIndex;
  int32_t m_deviceIndex;
  int32_t m_icoUses = 0;
  int32_t m_dobCount = 0;
  nKELAPAL000::tStatus m_mutexStatus;
  nKELAPAL000::tMutex m_useMutex;
  nKELAPAL000::tMutex m_portLock;
  kel::vbx::osdep::Mutex* m_firmwareMutex = nullptr;
  kelhtl::SharedPtr<iDeviceAccessor> m_accessor;
  cDevice* m_device;
  std::unique_ptr<iDobMaker> m_factory;  // the device's maker (never null)
};
