#pragma once
// The device object of a CAN or LIN module of an embedded controller (scan
// bus type 5): the module follows the controller's scan rate, which it gets
// when it is instantiated and through two-phase changes (begin, then
// complete or cancel) that the registry's scan-rate holder runs.
#include <cstdint>

#include "hwmanager/core/device/cDevice.h"

namespace kelvrnhm_14_0 {

class cDeviceRbox : public cDevice {
 public:
  static constexpr uint32_t kMinorRevisionSize = 3;

  cDeviceRbox(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
              cHwConfigLink* link, uint32_t scanRate, cEnsStatus& status);
  ~cDeviceRbox() override;

  // The device's instantiation, then the time-stamp correction switch and
  // the module's scan rate.
  void Instantiate(uint32_t refreshNumber, int32_t registryIndex, cEnsStatus& status) override;
  void GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                         cEnsStatus& status) override;

  // Each returns true when the status holds no error afterwards. A begun
  // change holds the module open until it is completed or cancelled.
  bool BeginScanRate(uint32_t rate, cEnsStatus& status);
  bool CompleteScanRate(uint32_t rate, cEnsStatus& status);
  bool CancelScanRate(cEnsStatus& status);

  uint32_t GetScanRate() const { return m_scanRate; }
  bool IsChangeOpen() const { return m_changeOpen != 0; }

 private:
  void SwitchOffTimestampCorrection();
  void ScanRateAction(uint32_t code, uint32_t rate, cEnsStatus& status);

  uint32_t m_scanRate;
  uint8_t m_changeOpen = 0;
  uint8_t m_minorRevision[kMinorRevisionSize] = {};
};

}  // namespace kelvrnhm_14_0
