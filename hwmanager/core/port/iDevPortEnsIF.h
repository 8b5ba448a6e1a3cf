#pragma once
// The device-port interface (type 8) a hardware manager hands out: one port
// of one device, through which a session gets the port's interface-
// configuration object, creates and deletes hardware data objects, locks the
// port and loads custom code. Slot order is fixed: modules built apart call
// these operations by position.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/proxy/tMessageAddress.h"
#include "kelEnsIF.h"

namespace kelvrnhm_14_0 {
using iEnsIF = ::iEnsIF;
}

class iDevPortEnsIF : public kelvrnhm_14_0::iEnsIF {
 public:
  static constexpr uint32_t kInterfaceType = 8;

  // Slot 4: a data object of the port; needs the interface-configuration
  // object (slot 6) first. The object belongs to the caller until slot 5.
  virtual void CreateDob(const kelvrnpi::tMessageAddress* objectId, uint32_t objectType, uint32_t dataStreamType,
                         uint8_t protocolType, uint8_t protocolByte, int32_t parentHandle, iDobEnsIF** object,
                         cEnsStatus* status) = 0;
  // Slot 5.
  virtual void DeleteDob(iDobEnsIF* object, cEnsStatus* status) = 0;
  // Slot 6: the port's interface-configuration object; counts a use.
  virtual void GetIco(iDobEnsIF** object, cEnsStatus* status) = 0;
  // Slot 7: gives one use back.
  virtual void ReleaseIco(cEnsStatus* status) = 0;
  // Slot 8: takes the port lock; waits at most `timeout` ms (0: as long as
  // needed). True when taken.
  virtual bool LockPort(uint32_t timeout, cEnsStatus* status) = 0;
  // Slot 9.
  virtual void UnlockPort(cEnsStatus* status) = 0;
  // Slots 10 and 11.
  virtual int32_t GetPortIndex() const = 0;
  virtual int32_t GetDeviceIndex() const = 0;
  // Slot 12: loads an image file into the port; the first word is not used.
  virtual void UpdateFirmwareFromFile(uint32_t unused, const char* imagePath, cEnsStatus* status) = 0;
  // Slot 13: the manager's device-interface type name.
  virtual const char* GetDeviceInterfaceName() = 0;
  // Slot 14: answers 0.
  virtual uint32_t ReservedZero() { return 0; }
};
