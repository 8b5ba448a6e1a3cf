// The accessor's host-served port texts: the port's MAC address from the
// driver, then the host's interface that carries it.
#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/ae/hostif/HostInterfaceText.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

void cDeviceAccessor::GetHostText(uint32_t port, uint32_t selector, void* buffer, uint32_t size, uint32_t* returned,
                                  cEnsStatus& status) {
  if (!m_open) {
    status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrHwDeviceNotOpen);
    return;
  }
  uint8_t mac[6] = {};
  GetPortProperty(static_cast<int32_t>(port), kPropPortMac, mac, sizeof mac, nullptr, status);
  if (status.IsFatal()) return;
  LookUpHostInterfaceText(mac, selector, buffer, size, returned, status);
}

}  // namespace kelvrnhm_ae_1_0
