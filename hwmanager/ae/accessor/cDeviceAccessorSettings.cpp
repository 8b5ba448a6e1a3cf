// The accessor's part in the port-settings file: after a successful write
// of a persisted setting, the board's serial number and the current values
// are read back and recorded.
#include <cstring>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

// The serial number is read first because each record is filed under it; if that fails, nothing is
// recorded and the error stays in status. Except for kPropPhyState, the passed value is ignored
// and the setting is read back from the driver for the whole board.
void cDeviceAccessor::PortSettingWritten(uint32_t port, uint32_t id, const void* value, uint32_t size,
                                         cEnsStatus& status) {
  uint32_t serial = 0;
  GetDeviceProperty(kPropSerialNumber, &serial, sizeof serial, nullptr, status);
  if (status.IsFatal()) return;
  switch (id) {
    case kPropPortMode:
      // A mode write also records link speed and jumbo frames again through the fallthrough, so on
      // a two-port board it makes up to six records, three settings for two ports.
      PersistAllPortsSetting(serial, kPropPortMode, PortSettingItemName(kPropPortMode), status);
      [[fallthrough]];
    case kPropLinkSpeed:
      PersistAllPortsSetting(serial, kPropLinkSpeed, PortSettingItemName(kPropLinkSpeed), status);
      PersistAllPortsSetting(serial, kPropJumboFrames, PortSettingItemName(kPropJumboFrames), status);
      return;
    case kPropPhyState: {
      if (value == nullptr) {
        status.SetError(kAeComponent, kFileIdPortSettings, __LINE__, kelvornErrNullPointer);
        return;
      }
      if (size < 4) {
        status.SetError(kAeComponent, kFileIdPortSettings, __LINE__, kelvornErrBufferTooSmall);
        return;
      }
      uint32_t state = 0;
      std::memcpy(&state, value, sizeof state);
      // The written value itself is stored here, for this port alone, hence the null and size
      // checks above.
      PersistPortSetting(serial, port, PortSettingItemName(kPropPhyState), state, status);
      return;
    }
    default:
      PersistAllPortsSetting(serial, id, PortSettingItemName(id), status);
      return;
  }
}

// A null item, meaning an id without a settings name, ends the call before the driver is asked.
void cDeviceAccessor::PersistAllPortsSetting(uint32_t serial, uint32_t id, const char* item, cEnsStatus& status) {
  if (item == nullptr) return;
  uint32_t count = 0;
  GetDeviceProperty(kPropPortCount, &count, sizeof count, nullptr, status);
  // Without a port count the loop must not run; the error remains in status for the caller.
  if (status.IsFatal()) count = 0;
  for (uint32_t port = 0; port < count; ++port) {
    uint32_t current = 0;
    GetPortProperty(static_cast<int32_t>(port), id, &current, sizeof current, nullptr, status);
    PersistPortSetting(serial, port, item, current, status);
  }
}

}  // namespace kelvrnhm_ae_1_0
