#pragma once
// The registry's controller scan-rate holder: binds the controller-bus
// library, registers the scan-rate observer and runs the two-phase change
// (begin, then complete or cancel) on every controller module the registry
// holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/canlin/scanrate/cTidewayBinding.h"
#include "hwmanager/canlin/scanrate/rBoxScanRateObserver.h"

class cDeviceRegistry;

namespace kelvrnhm_14_0 {

class cDeviceRbox;

class cScanRateLink {
 public:
  // `library`: the controller-bus library to load.
  cScanRateLink(cDeviceRegistry* registry, const char* library = nKELTideway::nRboxFixed::kLibraryName);
  // Shuts the interface down.
  ~cScanRateLink();
  cScanRateLink(const cScanRateLink&) = delete;
  cScanRateLink& operator=(const cScanRateLink&) = delete;

  // Makes and starts the interface once; a failure to start it is dropped
  // and leaves the holder without interface. No lock: the scan holds the
  // registry's mutex.
  void rBox_InitScanRateInterface(cEnsStatus& status);
  // 0 without interface.
  uint32_t rBox_GetScanRate();
  // The walks over the registry's controller modules, under its mutex.
  bool rBox_BeginScanRateChange(uint32_t rate, cEnsStatus& status);
  void rBox_CompleteScanRateChange(uint32_t rate, cEnsStatus& status);
  void rBox_CancelScanRateChange(cEnsStatus& status);
  // Unregisters the observer (waiting for a callback in flight), destroys it
  // and unloads the library. Must not run under the registry's mutex.
  void Shutdown();

  // The registry whose controller modules the changes walk.
  void SetRegistry(cDeviceRegistry* registry) { m_registry = registry; }
  bool HasInterface() const { return m_interface != nullptr; }

 private:
  struct tScanRateInterface {
    cEnsStatus status;
    cTidewayBinding binding;
    std::unique_ptr<rBoxScanRateObserver> observer;
  };
  static void ShutDownInterface(tScanRateInterface& scanRate);
  // Under the registry's mutex, `change` on every controller module, each on
  // a fresh status merged into `status`; nothing without interface.
  void EveryModule(cEnsStatus& status, const std::function<void(cDeviceRbox&, cEnsStatus&)>& change);

  cEnsStatus m_status;
  cDeviceRegistry* m_registry;
  std::string m_library;
  std::unique_ptr<tScanRateInterface> m_interface;
};

}  // namespace kelvrnhm_14_0
