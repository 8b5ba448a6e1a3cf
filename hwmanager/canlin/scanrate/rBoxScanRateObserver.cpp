/*
 * Forwards the bus library's begin, complete and cancel callbacks to the scan-rate holder, each
 * with a fresh status, and keeps the rate last completed, starting from the one given at
 * construction.
 */
#include "hwmanager/canlin/scanrate/rBoxScanRateObserver.h"

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/scanrate/cScanRateLink.h"

namespace kelvrnhm_14_0 {

rBoxScanRateObserver::rBoxScanRateObserver(uint32_t rate, cScanRateLink* link) : m_currentRate(rate), m_link(link) {
  // Nothing clears this error later, so an observer built with rate 0 refuses each change.
  if (rate == 0) m_status.SetInternalError(kelvrnhm::kComponent, kelvrnhm::canlin::kFileIdScanRateObserver, __LINE__);
}

uint32_t rBoxScanRateObserver::BeginScanRateChange(uint32_t rate) {
  if (m_status.IsFatal()) return 0;
  cEnsStatus fresh;
  return m_link->rBox_BeginScanRateChange(rate, fresh) ? rate : 0;
}

void rBoxScanRateObserver::CompleteScanRateChange(uint32_t rate) {
  if (m_status.IsFatal()) return;
  cEnsStatus fresh;
  m_link->rBox_CompleteScanRateChange(rate, fresh);
  // A failed or cancelled change keeps the earlier rate.
  if (fresh.IsNonFatal()) m_currentRate = rate;
}

void rBoxScanRateObserver::CancelScanRateChange() {
  if (m_status.IsFatal()) return;
  cEnsStatus fresh;
  m_link->rBox_CancelScanRateChange(fresh);
}

}  // namespace kelvrnhm_14_0
