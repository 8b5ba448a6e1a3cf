/*
 * Binds the core's two device classes to this build. Both constructors hand MakeDeviceAccessor to
 * their base as the accessor hook, and both classes make a cDobMaker per requested port, with the
 * device itself as the maker's iDobDevice.
 */
#include "hwmanager/ae/device/cAeDevice.h"

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/dob/cDobMaker.h"

namespace kelvrnhm_ae_1_0 {

cAeDevice::cAeDevice(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
                     cHwConfigLink* link, cEnsStatus& status)
    : cDevice(entry, busType, refreshNumber, link, status, &MakeDeviceAccessor) {}

std::unique_ptr<iDobMaker> cAeDevice::CreateDobMaker(int32_t portIndex, cEnsStatus& status) {
  // The maker keeps a plain pointer to this device, so the device must outlive it. A negative
  // index turns into a huge port number, which cDobMaker reports in status.
  return std::make_unique<cDobMaker>(this, static_cast<uint32_t>(portIndex), status);
}

const char* cAeDevice::GetDeviceInterfaceName() const { return kAeInterfaceType; }

cAeDevicePci::cAeDevicePci(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
                           cHwConfigLink* link, cEnsStatus& status)
    : cDevicePci(entry, busType, refreshNumber, link, status, &MakeDeviceAccessor) {}

std::unique_ptr<iDobMaker> cAeDevicePci::CreateDobMaker(int32_t portIndex, cEnsStatus& status) {
  return std::make_unique<cDobMaker>(this, static_cast<uint32_t>(portIndex), status);
}

const char* cAeDevicePci::GetDeviceInterfaceName() const { return kAeInterfaceType; }

}  // namespace kelvrnhm_ae_1_0
