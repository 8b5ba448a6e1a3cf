#pragma once
// The binding of the controller-bus library: the loaded library and the
// fixed-personality interface its entry returned.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/canlin/scanrate/nKELTideway.h"
#include "hwmanager/core/platform/tSharedLibrary.h"

namespace kelvrnhm_14_0 {

class cTidewayBinding {
 public:
  // Rate answered without interface.
  static constexpr uint32_t kRateWithoutInterface = 10000;

  cTidewayBinding() = default;
  cTidewayBinding(const cTidewayBinding&) = delete;
  cTidewayBinding& operator=(const cTidewayBinding&) = delete;

  // Opens `library` and asks its entry for the interface; on any failure the
  // library is closed again and the reason is in the status.
  void Load(cEnsStatus& status, const char* library = nKELTideway::nRboxFixed::kLibraryName);
  void Unload();
  // The scan period in microseconds; a period that is not a number, is
  // negative or does not fit 32 bits gives 0.
  uint32_t GetScanRate(cEnsStatus& status);
  void RegisterObserver(nKELTideway::nRboxFixed::iScanRateObserver* observer, cEnsStatus& status);
  // Returns once no callback runs on the observer.
  void UnregisterObserver(nKELTideway::nRboxFixed::iScanRateObserver* observer);

  bool HasInterface() const { return m_interface != nullptr; }

 private:
  nKELAPAL000::tSharedLibrary m_library;
  nKELTideway::nRboxFixed::iFixedPersonality* m_interface = nullptr;
};

}  // namespace kelvrnhm_14_0
