/*
 * Brings a controller module to a scan rate with driver actions, in two phases. BeginScanRate
 * opens the module and leaves it open, m_changeOpen records that, and CompleteScanRate or
 * CancelScanRate closes it again. Instantiate runs both phases in a row after the base class's
 * work and the optional time-stamp switch.
 */
#include "hwmanager/canlin/device/cDeviceRbox.h"

#include <unistd.h>

#include <string>

#include "foundation/kelsysq/kelsysqWrapper.h"
#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/core/trace/cHwmTrace.h"

namespace kelvrnhm_14_0 {

using namespace kelvrnhm;
using namespace kelvrnhm::canlin;

namespace {

constexpr const char kTimestampCorrectionMarker[] = "/kelzovurarbox/disable_timestamp_correction";

}  // namespace

cDeviceRbox::cDeviceRbox(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
                         cHwConfigLink* link, uint32_t scanRate, cEnsStatus& status)
    : cDevice(entry, busType, refreshNumber, link, status), m_scanRate(scanRate) {
  cHwmTrace trace(m_status, kFileIdRboxDevice, __LINE__, "cDeviceRbox");
  trace.Unsigned(scanRate, "ScanRate %u ");
  // A wrong bus type does not stop the construction; the caller learns of it from the status
  // merged at the end.
  if (busType != kBusTypeControllerModule) m_status.SetInternalError(kComponent, kFileIdRboxDevice, __LINE__);
  cDeviceScan::queryHelper(entry, cDeviceScan::tPropertyFolder::kDevice, "EnsQseriesMinorRevision", m_minorRevision,
                           kMinorRevisionSize, m_status);
  status.Merge(m_status);
}

cDeviceRbox::~cDeviceRbox() = default;

void cDeviceRbox::GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                    uint32_t* size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  if (propertyId == kPropDeviceState)
    GetStateWithFpgaAndDongleCheck(buffer, bufferSize, size, status);
  else if (propertyId == kPropQseriesMinorRevision)
    CopyPropertyValue(m_minorRevision, kMinorRevisionSize, buffer, bufferSize, size, status, __LINE__);
  else
    cDevice::GetDeviceProperty(port, propertyId, bufferSize, buffer, size, status);
}

void cDeviceRbox::Instantiate(uint32_t refreshNumber, int32_t registryIndex, cEnsStatus& status) {
  if (status.IsFatal()) return;
  cDevice::Instantiate(refreshNumber, registryIndex, status);
  SwitchOffTimestampCorrection();
  // Rate 0 means no change is made. The && keeps the second phase from running after a failed
  // first one.
  if (m_scanRate != 0 && BeginScanRate(m_scanRate, status)) CompleteScanRate(m_scanRate, status);
}

void cDeviceRbox::SwitchOffTimestampCorrection() {
  std::string marker;
  try {
    kelsysq::GetSysconfDir(marker);
    marker += kTimestampCorrectionMarker;
  } catch (...) {
    return;
  }
  // Only the presence of the marker counts; its content is not read.
  if (::access(marker.c_str(), F_OK) != 0) return;
  // Errors stay in this local status, so a failed switch does not make Instantiate fail.
  cEnsStatus scratch;
  if (!Open(true, scratch)) return;
  const uint32_t value = kTimestampCorrectionOff;
  SetDeviceProperty(0, kPropTimestampCorrection, sizeof value, &value, scratch);
  Close();
}

void cDeviceRbox::ScanRateAction(uint32_t code, uint32_t rate, cEnsStatus& status) {
  uint32_t returned = 0;
  Action(code, &rate, sizeof rate, nullptr, 0, &returned, status);
}

bool cDeviceRbox::BeginScanRate(uint32_t rate, cEnsStatus& status) {
  if (status.IsNonFatal() && Open(true, status)) {
    ScanRateAction(kActionBeginScanRate, rate, status);
    // A failed begin closes the module at once, so there is nothing left to complete or cancel.
    if (status.IsFatal())
      Close();
    else
      m_changeOpen = 1;
  }
  return status.IsNonFatal();
}

bool cDeviceRbox::CompleteScanRate(uint32_t rate, cEnsStatus& status) {
  // With an error already in the status nothing is sent and a begun change stays open;
  // CancelScanRate then closes it.
  if (status.IsFatal()) return false;
  ScanRateAction(kActionCompleteScanRate, rate, status);
  if (m_changeOpen != 0) {
    // The stored rate changes only on success, so GetScanRate keeps the old value after a failed
    // change.
    if (status.IsNonFatal()) m_scanRate = rate;
    m_changeOpen = 0;
    Close();
  }
  return status.IsNonFatal();
}

bool cDeviceRbox::CancelScanRate(cEnsStatus& status) {
  // The action starts with an empty status, so a cancel after a failure does not begin with the
  // caller's error.
  cEnsStatus fresh;
  ScanRateAction(kActionCancelScanRate, 0, fresh);
  if (m_changeOpen != 0) {
    m_changeOpen = 0;
    Close();
  }
  status.Merge(fresh);
  return status.IsNonFatal();
}

}  // namespace kelvrnhm_14_0
