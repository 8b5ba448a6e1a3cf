/*
 * Counts the uses of the store module and forwards calls to its interface while at least one use
 * is held. The first Acquire loads the module and sets m_interface, later ones only count, and the
 * Release that brings the count to 0 undoes it. Store calls take m_mutex and then pass
 * CheckInterface, so they have to fall between an Acquire and its Release. The image path methods
 * ask the catalogue for a file name and join it to the stored folder, without using the store.
 */
#include "hwmanager/core/config/cHwConfigLink.h"

#include <cstring>
#include <new>

#include "hwmanager/core/hwmIds.h"

using kelvrnhm::kComponent;
using kelvrnhm::InternalError;
using kelvrnhm::kFileIdConfigLink;

namespace {

constexpr const char kAcquireName[] = "EnsAcquireHwConfigInterface";
constexpr const char kReleaseName[] = "EnsReleaseHwConfigInterface";

}  // namespace

// m_mutexStatus has to stay declared before m_mutex, since members are built in that order and the
// mutex reports into it. A failed creation is kept in m_status, where Acquire, Release and
// CheckInterface look for it.
cHwConfigLink::cHwConfigLink(const iBoardCatalog& catalog) : m_mutex(m_mutexStatus), m_catalog(catalog) {
  if (m_mutexStatus.IsFatal() || !m_mutex.IsCreated())
    m_status.SetSystemError(kComponent, kFileIdConfigLink, __LINE__, kelapalerr_softwareFaultAPALInternalUseOnly);
}

cHwConfigLink::~cHwConfigLink() = default;

bool cHwConfigLink::Acquire(const char* modulePath, const char* imageFolder, cEnsStatus& status) {
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  // A folder of 256 characters plus its terminator just fills the 257 bytes of m_folder; the
  // strcpy below depends on this limit. Later uses must pass a folder too, although it is then
  // ignored.
  if (imageFolder == nullptr || std::strlen(imageFolder) > kMaxFolderLength) {
    InternalError<kFileIdConfigLink>(status, __LINE__);
    return false;
  }
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (m_useCount == 0) {
    std::strcpy(m_folder, imageFolder);
    cEnsStatus loadStatus;
    m_loader.Init(modulePath, kAcquireName, kReleaseName, &loadStatus);
    if (loadStatus.IsNonFatal()) {
      void* object = nullptr;
      m_loader.AcquireInterface(kInterfaceVersion, 0, nullptr, &object, &loadStatus);
      auto* store = static_cast<kelvrnhc::iHwConfigEnsIF*>(object);
      // A store of another interface version is handed back at once, and m_interface stays null so
      // that no call reaches it.
      if (loadStatus.IsNonFatal() && (store == nullptr || store->GetVersion() != kInterfaceVersion)) {
        loadStatus.SetInternalError(kelvrnhm::kLoaderComponent, kelvrnhm::kFileIdConfigInterface, __LINE__);
        if (store != nullptr) {
          cEnsStatus ignored;
          m_loader.ReleaseInterface(store, &ignored);
        }
      } else if (loadStatus.IsNonFatal()) {
        m_interface = store;
      }
      if (loadStatus.IsFatal()) {
        cEnsStatus ignored;
        m_loader.Unload(&ignored, false);
      }
    }
    status.Merge(loadStatus);
    // A failed load leaves the count at 0 and the folder empty, so the next Acquire tries the load
    // again.
    if (status.IsFatal()) {
      m_folder[0] = '\0';
      return false;
    }
  }
  ++m_useCount;
  return true;
}

void cHwConfigLink::Release(cEnsStatus& status) {
  if (m_status.IsFatal()) {
    status.Merge(m_status);
    return;
  }
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (m_useCount <= 0) return;
  if (--m_useCount > 0) return;
  cEnsStatus releaseStatus;
  // The interface goes back before the unload, because the object comes from that module.
  if (m_interface != nullptr) m_loader.ReleaseInterface(m_interface, &releaseStatus);
  m_interface = nullptr;
  cEnsStatus unloadStatus;
  m_loader.Unload(&unloadStatus, false);
  m_folder[0] = '\0';
  status.Merge(releaseStatus);
  status.Merge(unloadStatus);
}

// The caller holds m_mutex, which covers both fields read here. `line` is the caller's, so the
// recorded error points at the refused call.
bool cHwConfigLink::CheckInterface(cEnsStatus& status, uint32_t line) {
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  if (m_interface == nullptr || m_useCount == 0) {
    InternalError<kFileIdConfigLink>(status, line);
    return false;
  }
  return true;
}

void cHwConfigLink::RegisterPort(uint32_t protocolClass, uint32_t serialNumber, uint32_t portIndex,
                                 cEnsStatus& status) {
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (!CheckInterface(status, __LINE__)) return;
  m_interface->RegisterPort(protocolClass, serialNumber, portIndex + 1, &status);
}

void cHwConfigLink::GetNumberOfPort(uint32_t portIndex, uint32_t serialNumber, int32_t* number,
                                    cEnsStatus& status) {
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (!CheckInterface(status, __LINE__)) return;
  uint32_t answer = 0;
  m_interface->GetPortNumber(portIndex + 1, serialNumber, &answer, &status);
  // On failure the caller's value stays as it was, so a preset such as -1 survives.
  if (number != nullptr && status.IsNonFatal()) *number = static_cast<int32_t>(answer);
}

void cHwConfigLink::GetPortOfNumber(uint32_t protocol, uint32_t logicalNumber, uint32_t* portNumber,
                                    uint32_t* serialNumber, cEnsStatus& status) {
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (!CheckInterface(status, __LINE__)) return;
  uint32_t port = 0;
  uint32_t serial = 0;
  m_interface->LookupPort(protocol, logicalNumber, &port, &serial, &status);
  if (portNumber != nullptr) *portNumber = port;
  if (serialNumber != nullptr) *serialNumber = serial;
}

std::string cHwConfigLink::GetImageFolder() {
  // The copy is made under the lock and outlives a Release that empties m_folder.
  nKELAPAL000::tMutexGuard guard(m_mutex);
  return m_folder;
}

bool cHwConfigLink::GetFwImagePath(uint32_t hardwareId, uint32_t /*hardwareRevision*/, uint32_t firmwareConfigId,
                                   uint32_t transceiverId, std::string& path, cEnsStatus& status) {
  path.clear();
  if (status.IsFatal()) return false;
  const char* name = nullptr;
  // The configuration id serves as the table kind. As no caller table is passed, kind 0 fails and
  // kinds 1 and 2 read the built-in one.
  if (!m_catalog.GetCatalogFwImageName(firmwareConfigId, hardwareId, transceiverId, nullptr, &name)) {
    status.SetError(kComponent, kFileIdConfigLink, __LINE__, kelvornHwFwImageNameUnknown);
    return false;
  }
  if (name == nullptr || name[0] == '\0') return false;
  BuildImageFilePath(path, GetImageFolder().c_str(), name, status);
  return status.IsNonFatal();
}

bool cHwConfigLink::GetFpgaImagePath(uint32_t hardwareId, uint32_t /*hardwareRevision*/, std::string& path,
                                     cEnsStatus& status) {
  path.clear();
  if (status.IsFatal()) return false;
  const char* name = nullptr;
  if (!m_catalog.GetCatalogFpgaImageName(hardwareId, nullptr, &name)) {
    status.SetError(kComponent, kFileIdConfigLink, __LINE__, kelvornHwFpgaImageNameUnknown);
    return false;
  }
  if (name == nullptr || name[0] == '\0') return false;
  BuildImageFilePath(path, GetImageFolder().c_str(), name, status);
  return status.IsNonFatal();
}

void cHwConfigLink::BuildImageFilePath(std::string& path, const char* folder, const char* imageName,
                                       cEnsStatus& status) {
  path.clear();
  if (status.IsFatal()) return;
  try {
    if (folder != nullptr && folder[0] != '\0') {
      path = folder;
      if (path.back() != '/') path += '/';
    }
    path += imageName != nullptr ? imageName : "";
  } catch (const std::bad_alloc&) {
    // Drops a half-built path, so that none is taken for a file name.
    path.clear();
    InternalError<kFileIdConfigLink>(status, __LINE__);
  }
}
