#pragma once
// The automotive-Ethernet plug-in's facade over a simulated "ae" board: a
// driver-manager stand-in hands out device ports whose data objects are the
// hardware manager's own, on a board in a temporary sysroot.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/ae/AeSimFixture.h"
#include "kelvrndm.h"
#include "plugin/entry/cPlugInSessionIF.h"

namespace keltest {

// What the hardware manager's Ethernet device answers besides the board.
class AeSessionDevice : public AeTestDevice {
 public:
  void GetDeviceProperty(int32_t, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                         cEnsStatus& status) override;
  void GetPortProperty(int32_t port, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                       cEnsStatus& status) override;
};

// One port of the board as the driver manager hands it out.
class AeSessionPort;

class AeServices : public nVORNDM120::iDm2PlugInIF {
 public:
  AeServices(AeSessionDevice* device, uint32_t ports);
  ~AeServices() override;
  uint32_t GetVersion() const override { return 6; }
  uint32_t GetConstant() const override { return 1; }
  bool LookupSession(uint32_t handle, nVORNDM120::iDmSessionIF** session, cEnsStatus* status, bool lockFlag,
                     uint32_t) override;
  bool ReleaseSession(uint32_t handle, cEnsStatus*, bool lockFlag) override;
  bool RegisterSession(nVORNDM120::iDevPortEnsIF* port, nVORNDM120::iDmSessionIF* session, uint32_t* handle,
                       cEnsStatus*) override;
  bool UnregisterSession(uint32_t handle, nVORNDM120::iDmSessionIF** session, cEnsStatus* status) override;
  int32_t GetSessionUseCount(uint32_t handle, cEnsStatus*) override;
  // ENETn is port n-1 of the board.
  void GetDevicePortInterfaceForConfig(uint32_t protocol, uint32_t number, nVORNDM120::iDevPortEnsIF** port,
                                       cEnsStatus* status) override;
  void GetDevicePortInterface(uint32_t, uint32_t, uint32_t, nVORNDM120::iDevPortEnsIF**, cEnsStatus* s) override {
    s->SetInternalError(3, 1, __LINE__);
  }
  void ReleaseDevicePortInterface(nVORNDM120::iDevPortEnsIF* port, cEnsStatus*) override;

  int portsOut = 0;
  bool anyLockTaken = false;

 private:
  std::mutex m_mutex;
  std::map<uint32_t, nVORNDM120::iDmSessionIF*> m_table;
  std::map<uint32_t, int> m_uses;
  uint32_t m_next = 1;
  AeSessionDevice* m_device;
  uint32_t m_ports;
  std::vector<std::unique_ptr<AeSessionPort>> m_handedOut;
};

class AeSessionFixture : public AeSimFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A session on "ENET<number>" (mode 6 or 9); 0 and the status on failure.
  uint32_t Create(uint32_t number, uint32_t mode, cEnsStatus& status, bool monitor = false,
                  const char* database = nullptr, const char* cluster = nullptr, const char* list = nullptr);
  uint32_t MustCreate(uint32_t number, uint32_t mode, bool monitor = false);
  void Close(uint32_t handle);
  // Writes frames of the given sizes through a transmit session.
  void WriteFrames(uint32_t tx, const std::vector<std::vector<uint8_t>>& frames);
  // Reads frame records until `frames` came or `seconds` passed.
  std::vector<uint8_t> ReadRecords(uint32_t rx, uint32_t frames, double seconds);
  kelvrnpi::cPlugInSessionIF& Facade() { return *m_facade; }
  std::string Path(const std::string& name) const { return m_dir.path() + "/" + name; }

  AeSimBoard* m_board = nullptr;
  AeSessionDevice m_device;
  std::unique_ptr<AeServices> m_services;
  std::unique_ptr<kelvrnpi::cPlugInSessionIF> m_facade;
  std::vector<uint32_t> m_open;
};

// The count of frame records in a buffer of records.
uint32_t CountRecords(const std::vector<uint8_t>& records);

}  // namespace keltest
