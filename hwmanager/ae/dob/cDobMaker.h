#pragma once
// The data-object maker of one Ethernet port: receive queues for object
// type 2 with a queue stream type, transmit queues for object type 3. There
// is no interface-configuration object in this build.
#include <cstdint>
#include <memory>

#include "hwmanager/core/dob/cDobMaker.h"

namespace kelvrnhm_ae_1_0 {

class cDobMaker : public iDobMaker {
 public:
  static constexpr uint32_t kComponent = 2;
  static constexpr uint32_t kFileId = 103;
  static constexpr uint32_t kDeleteComponent = 3;
  static constexpr uint32_t kDeleteFileId = 80;

  cDobMaker(iDobDevice* device, uint32_t port, cEnsStatus& status);
  ~cDobMaker() override = default;

  // The caller owns the object until DeleteDob. Null on failure.
  iDobEnsIF* CreateDob(const kelvrnpi::tMessageAddress* configuration, uint32_t objectType,
                       uint32_t dataStreamType, uint8_t protocolByte1, uint8_t protocolByte2, int32_t parentHandle,
                       cEnsStatus& status) override;
  // Closes and destroys the object (without stopping, decommitting or
  // destroying its driver object). Runs whatever `status` holds.
  void DeleteDob(iDobEnsIF* object, cEnsStatus& status) override;
  cIcoU* GetIco(cEnsStatus&) override { return nullptr; }
  void ReleaseIco(cEnsStatus&) override {}
  bool HasIco() const override { return true; }

 private:
  iDobDevice* m_device;
  uint32_t m_port;
};

// The maker of a port object of this build (the build's hook).
std::unique_ptr<iDobMaker> MakeDobMaker(iDobDevice* device, int32_t portIndex, cEnsStatus& status);

}  // namespace kelvrnhm_ae_1_0
