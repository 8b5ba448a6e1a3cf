#pragma once
// The hardware manager's link to the hardware-configuration store: loads the
// store module from the path of the first acquire and keeps it loaded while
// any interface object handed out is alive (use count), forwards the port
// registrations and number lookups, and turns catalogue image names into
// paths below the image folder of the first acquire.
#include <cstdint>
#include <string>

#include "drivermanager/cModLoader.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "hwconfig/iHwConfigEnsIF.h"
#include "hwmanager/core/catalog/iBoardCatalog.h"

class cHwConfigLink {
 public:
  static constexpr size_t kMaxFolderLength = 256;
  static constexpr uint32_t kInterfaceVersion = 4;

  explicit cHwConfigLink(const iBoardCatalog& catalog);
  // Destroys the loader without unloading the module.
  ~cHwConfigLink();
  cHwConfigLink(const cHwConfigLink&) = delete;
  cHwConfigLink& operator=(const cHwConfigLink&) = delete;

  // Takes one use; the first use loads the module and keeps the folder.
  bool Acquire(const char* modulePath, const char* imageFolder, cEnsStatus& status);
  // Gives one use back; the last one releases the interface and unloads.
  void Release(cEnsStatus& status);

  // Port index counts from 0 here, from 1 in the store.
  void RegisterPort(uint32_t protocolClass, uint32_t serialNumber, uint32_t portIndex, cEnsStatus& status);
  void GetNumberOfPort(uint32_t portIndex, uint32_t serialNumber, int32_t* number, cEnsStatus& status);
  // The port number (from 1) and serial number holding a logical number.
  void GetPortOfNumber(uint32_t protocol, uint32_t logicalNumber, uint32_t* portNumber, uint32_t* serialNumber,
                       cEnsStatus& status);

  // Empties `path`; false without error when the catalogue names no image.
  bool GetFwImagePath(uint32_t hardwareId, uint32_t hardwareRevision, uint32_t firmwareConfigId,
                      uint32_t transceiverId, std::string& path, cEnsStatus& status);
  bool GetFpgaImagePath(uint32_t hardwareId, uint32_t hardwareRevision, std::string& path, cEnsStatus& status);
  // folder + "/" (unless it ends in one) + name; the bare name without folder.
  static void BuildImageFilePath(std::string& path, const char* folder, const char* imageName, cEnsStatus& status);

  const iBoardCatalog& Catalog() const { return m_catalog; }
  int32_t GetUseCount() const { return m_useCount; }
  bool IsLoaded() const { return m_interface != nullptr; }
  std::string GetImageFolder();

 private:
  // Guards of the forwarded store calls: merges the link status, then
  // requires an interface and a use.
  bool CheckInterface(cEnsStatus& status, uint32_t line);

  cEnsStatus m_status;
  nKELAPAL000::tStatus m_mutexStatus;
  nKELAPAL000::tMutex m_mutex;
  int32_t m_useCount = 0;
  nVORNDM120::cModLoaderBase m_loader;
  kelvrnhc::iHwConfigEnsIF* m_interface = nullptr;
  char m_folder[kMaxFolderLength + 1] = {};
  const iBoardCatalog& m_catalog;
};
