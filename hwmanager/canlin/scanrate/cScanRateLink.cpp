/*
 * Holds the scan-rate library binding with its observer and spreads a rate change over the
 * controller modules in the registry. A change has two phases: begin asks the modules in slot
 * order and undoes those already begun if one refuses, then complete or cancel goes to all of
 * them. These phases lock the registry's mutex so the device list stays put while they walk it.
 * Without a running interface, begin agrees and the other phases do nothing.
 */
#include "hwmanager/canlin/scanrate/cScanRateLink.h"

#include <new>

#include "foundation/kelapal/protons/tMutex.h"
#include "hwmanager/canlin/device/cDeviceRbox.h"
#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"
#include "hwmanager/core/trace/cHwmTrace.h"

namespace kelvrnhm_14_0 {

using kelvrnhm::kComponent;
using kelvrnhm::canlin::kFileIdScanRateHolder;

namespace {

// Null for an empty slot as well as for a device of another class, so callers simply skip both.
cDeviceRbox* ControllerModule(cDeviceRegistry& registry, uint32_t slot) {
  return dynamic_cast<cDeviceRbox*>(registry.GetDevice(static_cast<int32_t>(slot)));
}

}  // namespace

cScanRateLink::cScanRateLink(cDeviceRegistry* registry, const char* library)
    : m_registry(registry), m_library(library != nullptr ? library : "") {}

cScanRateLink::~cScanRateLink() { Shutdown(); }

void cScanRateLink::ShutDownInterface(tScanRateInterface& scanRate) {
  // The order matters: the library must forget the observer before it is deleted, and
  // unregistering needs the library still loaded.
  if (scanRate.observer) scanRate.binding.UnregisterObserver(scanRate.observer.get());
  scanRate.observer.reset();
  scanRate.binding.Unload();
}

void cScanRateLink::Shutdown() {
  cEnsStatus ignored;
  cHwmTrace trace(ignored, kFileIdScanRateHolder, __LINE__, "rBox_ShutdownScanRateInterface");
  // Makes a second call harmless, such as the destructor's after an explicit shutdown.
  if (!m_interface) return;
  ShutDownInterface(*m_interface);
  m_interface.reset();
}

void cScanRateLink::rBox_InitScanRateInterface(cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdScanRateHolder, __LINE__, "rBox_InitScanRateInterface");
  if (m_status.IsFatal()) {
    status.Merge(m_status);
    return;
  }
  if (m_interface) return;
  std::unique_ptr<tScanRateInterface> scanRate(new (std::nothrow) tScanRateInterface());
  if (!scanRate) {
    status.SetInternalError(kComponent, kFileIdScanRateHolder, __LINE__);
    return;
  }
  // Start-up works on its own status, so an error the caller already holds does not decide whether
  // the interface is kept.
  cEnsStatus fresh;
  scanRate->binding.Load(fresh, m_library.c_str());
  // Read before the observer is built, because the observer starts from this rate and
  // rBox_GetScanRate later answers from it.
  const uint32_t rate = scanRate->binding.GetScanRate(fresh);
  scanRate->observer.reset(new (std::nothrow) rBoxScanRateObserver(rate, this));
  if (!scanRate->observer)
    fresh.SetInternalError(kComponent, kFileIdScanRateHolder, __LINE__);
  else
    fresh.Merge(scanRate->observer->GetStatus());
  // The observer is in place before the library may call it; its calls wait
  // for the registry's mutex, which the scan holds.
  if (fresh.IsNonFatal()) {
    m_interface = std::move(scanRate);
    m_interface->binding.RegisterObserver(m_interface->observer.get(), fresh);
    // Ownership moves back so the common cleanup below can take it down. m_interface is then
    // empty, the reported rate is 0 and the next controller module tries again.
    if (fresh.IsFatal()) scanRate = std::move(m_interface);
  }
  if (fresh.IsFatal()) ShutDownInterface(*scanRate);
  trace.Unsigned(rate, "ScanRate %u ");
}

uint32_t cScanRateLink::rBox_GetScanRate() {
  if (m_status.IsFatal() || !m_interface) return 0;
  return m_interface->observer->GetCurrentRate();
}

bool cScanRateLink::rBox_BeginScanRateChange(uint32_t rate, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdScanRateHolder, __LINE__, "rBox_BeginScanRateChange");
  trace.Unsigned(rate, "a_ScanRate %u ");
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  // The registry pointer is used without a test, so SetRegistry must have been called with a
  // registry first.
  nKELAPAL000::tMutexGuard guard(m_registry->GetMutex());
  if (!m_interface) return true;
  const uint32_t count = m_registry->GetDeviceCount();
  for (uint32_t slot = 0; slot < count && status.IsNonFatal(); ++slot) {
    cDeviceRbox* module = ControllerModule(*m_registry, slot);
    if (module == nullptr || module->BeginScanRate(rate, status)) continue;
    // Walks back over the earlier slots: a refusal at slot 2 cancels 1 and then 0, and one at slot
    // 0 cancels nothing. Testing before the decrement takes effect keeps the unsigned counter from
    // wrapping inside the loop.
    for (uint32_t earlier = slot; earlier-- > 0;) {
      if (cDeviceRbox* begun = ControllerModule(*m_registry, earlier)) {
        // A separate status keeps a failing cancel from mixing with the reason for the refusal.
        cEnsStatus dropped;
        begun->CancelScanRate(dropped);
      }
    }
  }
  return status.IsNonFatal();
}

// Runs `change` on each controller module under the registry's mutex. An error already present on
// entry stops it before the first module.
void cScanRateLink::EveryModule(cEnsStatus& status, const std::function<void(cDeviceRbox&, cEnsStatus&)>& change) {
  status.Merge(m_status);
  if (status.IsFatal()) return;
  nKELAPAL000::tMutexGuard guard(m_registry->GetMutex());
  if (!m_interface) return;
  const uint32_t count = m_registry->GetDeviceCount();
  for (uint32_t slot = 0; slot < count; ++slot) {
    if (cDeviceRbox* module = ControllerModule(*m_registry, slot)) {
      // Each module gets a clean status, so one failure does not keep the rest from completing or
      // cancelling; the errors are merged afterwards.
      cEnsStatus fresh;
      change(*module, fresh);
      status.Merge(fresh);
    }
  }
}

void cScanRateLink::rBox_CompleteScanRateChange(uint32_t rate, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdScanRateHolder, __LINE__, "rBox_CompleteScanRateChange");
  trace.Unsigned(rate, "a_ScanRate %u ");
  EveryModule(status, [rate](cDeviceRbox& module, cEnsStatus& fresh) { module.CompleteScanRate(rate, fresh); });
}

// Goes to every controller module, with no check of whether it had begun a change.
void cScanRateLink::rBox_CancelScanRateChange(cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdScanRateHolder, __LINE__, "rBox_CancelScanRateChange");
  EveryModule(status, [](cDeviceRbox& module, cEnsStatus& fresh) { module.CancelScanRate(fresh); });
}

}  // namespace kelvrnhm_14_0
