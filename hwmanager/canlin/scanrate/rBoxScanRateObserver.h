#pragma once
// The scan-rate observer the registry's scan-rate holder registers with the
// controller-bus library: each change announced on the library's thread
// runs on every controller module of the registry.
#include <atomic>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/canlin/scanrate/nKELTideway.h"

namespace kelvrnhm_14_0 {

class cScanRateLink;

class rBoxScanRateObserver : public nKELTideway::nRboxFixed::iScanRateObserver {
 public:
  // A rate of 0 leaves an internal error in the observer's status.
  rBoxScanRateObserver(uint32_t rate, cScanRateLink* link);
  ~rBoxScanRateObserver() override = default;

  uint32_t BeginScanRateChange(uint32_t rate) override;
  void CompleteScanRateChange(uint32_t rate) override;
  void CancelScanRateChange() override;

  const cEnsStatus& GetStatus() const { return m_status; }
  // Written on the library's thread, read by scans.
  uint32_t GetCurrentRate() const { return m_currentRate.load(); }

 private:
  cEnsStatus m_status;
  std::atomic<uint32_t> m_currentRate;
  cScanRateLink* m_link;
};

}  // namespace kelvrnhm_14_0
