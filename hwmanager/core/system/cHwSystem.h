#pragma once
// The system-information object (interface type 10): made for one
// hardware-system session, it rescans the hardware, opens every registered
// device and names them by their position in its own list; every call is
// forwarded to the device named by that position.
#include <cstdint>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvrndm.h"

class cDevice;
class cDeviceRegistry;

// The system-information interface as the driver manager calls it.
using iHwSystem4 = nVORNDM120::iHwSysInfoEnsIF;

class cHwSystem : public iHwSystem4 {
 public:
  static constexpr uint32_t kInterfaceType = 10;

  cHwSystem(cDeviceRegistry* registry, cEnsStatus& status);
  // Closes every device it opened.
  ~cHwSystem() override;
  cHwSystem(const cHwSystem&) = delete;
  cHwSystem& operator=(const cHwSystem&) = delete;

  uint32_t GetVersion() const override { return m_type; }
  uint32_t GetConstant() const override { return 0; }
  void GetSystemProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                         cEnsStatus* status) override;
  void GetDeviceProperty(uint32_t deviceRef, uint32_t propertyId, uint32_t size, void* buffer,
                         uint32_t* returnedSize, cEnsStatus* status) override;
  void SetDeviceProperty(uint32_t deviceRef, uint32_t propertyId, uint32_t size, const void* buffer,
                         cEnsStatus* status) override;
  void GetPortProperty(uint32_t deviceRef, uint32_t portIndex, uint32_t propertyId, uint32_t size, void* buffer,
                       uint32_t* returnedSize, cEnsStatus* status) override;
  void StartLedBlink(uint32_t deviceRef, uint32_t portIndex, cEnsStatus* status) override;
  void StopLedBlink(uint32_t deviceRef, uint32_t portIndex, cEnsStatus* status) override;
  bool BeginTest(uint32_t deviceRef, cEnsStatus* status) override;
  void TestDevice(uint32_t deviceRef, uint32_t* percent, cEnsStatus* status) override;
  bool EndTest(uint32_t deviceRef, cEnsStatus* status) override;
  void LoadFpga(uint32_t deviceRef, const char* imageName, cEnsStatus* status) override;
  const char* GetDeviceInterfaceName() override;
  bool ReservedSlot15() override { return true; }
  void LoadFpgaFromImage(uint32_t deviceRef, const void* image, uint32_t size, cEnsStatus* status) override;
  void ReadRegister(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* status) override;
  void WriteRegister(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t value, cEnsStatus* status) override;
  void WritePacket(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                   const void* data, cEnsStatus* status) override;
  void SetPortProperty(uint32_t deviceRef, uint32_t portIndex, uint32_t propertyId, uint32_t size,
                       const void* buffer, cEnsStatus* status) override;
  void ResetDevice(uint32_t deviceRef, cEnsStatus* status) override;

  // Entries holding a device.
  uint32_t GetDeviceCount() const;
  // The device of a reference (null when the reference names none).
  cDevice* GetDevice(uint32_t deviceRef) const;

 private:
  struct tEntry {
    cDevice* device = nullptr;
    int32_t registryIndex = -1;
    bool usable = false;
    // A self test began on the device (its image loaded) and was not yet
    // stopped: only such a test can pass.
    bool testBegun = false;
  };

  // The device of a usable entry; otherwise 0xBFF63020.
  cDevice* CheckDeviceRef(uint32_t deviceRef, cEnsStatus& status) const;
  // The device of any entry holding one; otherwise 0xBFF63020.
  cDevice* CheckPlainRef(uint32_t deviceRef, cEnsStatus& status) const;

  uint32_t m_type = kInterfaceType;
  cDeviceRegistry* m_registry;
  std::vector<tEntry> m_devices;
};
