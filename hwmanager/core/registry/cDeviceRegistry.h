#pragma once
// The hardware manager's one table of devices: finds the devices of its
// device-interface type, keeps them in numbered slots across rescans,
// resolves (protocol, logical number) to a device port through the
// hardware-configuration store, and opens and closes devices for the
// interface objects it hands out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/config/cHwConfigLink.h"
#include "hwmanager/core/registry/iDeviceProducer.h"

class cDevice;
class cDevPort;
class cHwSystem;
class iBoardCatalog;
class iDevPortEnsIF;

class cDeviceRegistry {
 public:
  // `interfaceName`: the device-interface type name the scan looks for;
  // `producer`: the build's device producer (null: the core's).
  cDeviceRegistry(const iBoardCatalog& catalog, const char* interfaceName,
                  std::unique_ptr<iDeviceProducer> producer = nullptr);
  // Shuts the producer down, then destroys every device; the configuration
  // module stays loaded.
  ~cDeviceRegistry();
  cDeviceRegistry(const cDeviceRegistry&) = delete;
  cDeviceRegistry& operator=(const cDeviceRegistry&) = delete;

  bool AcquireDevPortIF(uint32_t protocol, uint32_t logicalNumber, uint32_t firmwareConfigId,
                        const char* imageFolder, const char* modulePath, bool rescan, cDevPort** port,
                        cEnsStatus& status);
  bool AcquireHwSysInfoIF(const char* imageFolder, const char* modulePath, cHwSystem** object, cEnsStatus& status);
  void ReleaseDevPortIF(iDevPortEnsIF* port, cEnsStatus& status);
  void ReleaseHwSysInfoIF(cHwSystem* object, cEnsStatus& status);

  void UpdateHardware(cEnsStatus& status);
  bool getDevPort(uint32_t protocol, uint32_t logicalNumber, uint32_t firmwareConfigId, cDevPort** port,
                  cEnsStatus& status);
  bool LookUpPort(uint32_t protocol, uint32_t logicalNumber, int32_t* deviceIndex, int32_t* portIndex,
                  cEnsStatus& status);
  bool FindDeviceByKey(uint32_t serialNumber, int32_t* index, cEnsStatus& status);
  // True when the device's open was counted (even with an error when not
  // live only).
  bool OpenDevice(int32_t index, cDevice** device, cEnsStatus& status, bool liveOnly);
  void CloseDevice(int32_t index, cEnsStatus& status);
  // Slots, empty ones included.
  uint32_t GetDeviceCount();
  void RegisterDevice(cDevice* device, uint32_t refreshNumber, cEnsStatus& status);
  uint32_t ScanDeviceInterfaces(const char* interfaceName, cEnsStatus& status);
  // The device object of one found interface, made by the build's producer;
  // null when its bus type cannot be read. A device whose construction
  // failed is still returned.
  cDevice* deviceProducer(nKELAPAL000::tDeviceInterfaceIterator& entry, cEnsStatus& status);

  cHwConfigLink& GetConfigLink() { return m_link; }
  // The recursive mutex that guards the slots (walks over them hold it).
  nKELAPAL000::tMutex& GetMutex() { return m_mutex; }
  // The device in a slot (null for an empty or invalid slot).
  cDevice* GetDevice(int32_t index);
  int32_t GetOpenCount() const { return m_openCount; }
  int32_t GetRefreshNumber() const { return m_refreshNumber; }
  const cEnsStatus& GetStatus() const { return m_status; }
  const std::string& GetInterfaceName() const { return m_interfaceName; }

 private:
  uint32_t PruneStaleDevices();
  // Keeps why a registered device cannot be used: a refused lock path, or
  // access denied to a device whose ports are not numbered yet.
  void NoteRefusal(const cDevice& device, const cEnsStatus& status);

  cEnsStatus m_status;
  // Why the last scan refused a device (a planted lock path, or a device
  // this user may not open whose ports are not numbered yet), if it did.
  cEnsStatus m_refusedStatus;
  nKELAPAL000::tStatus m_mutexStatus;
  nKELAPAL000::tMutex m_mutex;
  int32_t m_openCount = 0;
  int32_t m_refreshNumber = 0;
  uint32_t m_seenCount = 0;
  bool m_rescan = true;
  std::vector<cDevice*> m_slots;
  cHwConfigLink m_link;
  std::string m_interfaceName;
  std::unique_ptr<iDeviceProducer> m_producer;
};
