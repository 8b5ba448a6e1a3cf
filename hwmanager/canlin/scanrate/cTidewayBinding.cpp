/*
 * Loads the controller-bus library, keeps the interface its entry hands out and forwards scan-rate
 * calls to it. Load comes first: until it succeeds, and again after Unload, the interface pointer
 * is null, and reading the rate or registering an observer records an internal error instead.
 */
#include "hwmanager/canlin/scanrate/cTidewayBinding.h"

#include <cmath>

#include "hwmanager/canlin/hwmCanLinIds.h"

namespace kelvrnhm_14_0 {

using kelvrnhm::kComponent;
using kelvrnhm::canlin::kFileIdControllerBus;
using namespace nKELTideway::nRboxFixed;

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;
// Largest rate: periods at or above this many microseconds do not fit.
constexpr double kRateLimit = 4294967296.0;

}  // namespace

void cTidewayBinding::Load(cEnsStatus& status, const char* library) {
  // Drops an earlier library first, so a repeated load does not keep an interface of the old one.
  Unload();
  nKELAPAL000::tStatus platform;
  m_library.Open(library, platform);
  auto entry = reinterpret_cast<tGetFixedPersonalityInterface>(m_library.GetSymbol(kEntryName, platform));
  // One check covers both opening and symbol lookup; the entry may be called only when both
  // worked.
  if (platform.IsFatal()) {
    status.SetSystemError(kComponent, kFileIdControllerBus, __LINE__, static_cast<int32_t>(platform.code));
  } else {
    int32_t libraryStatus = 0;
    m_interface = entry(&libraryStatus);
    if (libraryStatus < 0)
      status.SetSystemError(kComponent, kFileIdControllerBus, __LINE__, libraryStatus);
    else if (m_interface == nullptr)
      status.SetInternalError(kComponent, kFileIdControllerBus, __LINE__);
  }
  // Also taken when the status was already fatal on entry, even if the library loaded.
  if (status.IsFatal()) Unload();
}

void cTidewayBinding::Unload() {
  // Cleared before the library closes, because the interface's code lives in it.
  m_interface = nullptr;
  nKELAPAL000::tStatus platform;
  m_library.Close(platform);
}

uint32_t cTidewayBinding::GetScanRate(cEnsStatus& status) {
  if (m_interface == nullptr) {
    status.SetInternalError(kComponent, kFileIdControllerBus, __LINE__);
    return kRateWithoutInterface;
  }
  // Seconds to microseconds: 0.5 s gives 500000, while 5000 s gives 5000000000, beyond 32 bits, so
  // 0 is returned.
  const double rate = m_interface->GetScanPeriod() * kMicrosecondsPerSecond;
  // NaN fails both comparisons.
  if (!(rate >= 0.0 && rate < kRateLimit)) return 0;
  return static_cast<uint32_t>(rate);
}

void cTidewayBinding::RegisterObserver(iScanRateObserver* observer, cEnsStatus& status) {
  if (m_interface == nullptr) {
    status.SetInternalError(kComponent, kFileIdControllerBus, __LINE__);
    return;
  }
  int32_t libraryStatus = 0;
  if (!m_interface->RegisterScanRateObserver(observer, &libraryStatus))
    status.SetInternalError(kComponent, kFileIdControllerBus, __LINE__);
}

void cTidewayBinding::UnregisterObserver(iScanRateObserver* observer) {
  if (m_interface != nullptr) m_interface->UnregisterScanRateObserver(observer);
}

}  // namespace kelvrnhm_14_0
