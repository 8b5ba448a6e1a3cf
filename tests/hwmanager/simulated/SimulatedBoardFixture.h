#pragma once
// A simulated CAN board "can0" with two ports on one virtual bus, in a
// temporary simulated root.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/dob/cDobMaker.h"
#include "hwmanager/support/AccessorDevice.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "support/TestSupport.h"

namespace keltest {

// Creates a board of `kind` with two ports on `bus` in the simulated root and
// answers the device-interface path of the (only) board.
inline void CreateTwoPortBoard(kelsim::cSimSystem& system, const char* kind, const char* name, const char* bus,
                               kelsim::tBoardInfo& board, nKELAPAL000::tInterfacePath& interfacePath) {
  kelsim::tBoardParams params;
  params.kind = kind;
  params.name = name;
  params.ports = 2;
  std::string error;
  ASSERT_TRUE(system.CreateBoard(params, board, error)) << error;
  ASSERT_TRUE(system.Connect(name, 0, bus, error)) << error;
  ASSERT_TRUE(system.Connect(name, 1, bus, error)) << error;
  nKELAPAL000::tStatus status;
  nKELAPAL000::tDeviceInterfaceIterator it(kelsim::kCanLinInterfaceType, status);
  ASSERT_FALSE(it.isDone());
  it.getInterfacePath(interfacePath, status);
  ASSERT_EQ(status.code, 0);
}

class SimulatedBoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<ScopedEnv>("KELVORN_SYSROOT", dir.path());
    system = std::make_unique<kelsim::cSimSystem>(dir.path());
    CreateTwoPortBoard(*system, "can", "can0", "bus1", board, interfacePath);
  }

  kelsim::tBoardState State() {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(system->ReadState("can0", *state, error)) << error;
    return *state;
  }

  // Opens the device and its ports' applications, and makes the factories.
  void OpenPorts() {
    cEnsStatus status;
    device.Open(interfacePath.text, status);
    device.accessor->LoadDeviceApplication(status);
    for (int32_t port = 0; port < 2; ++port) {
      device.accessor->OpenPortApplication(port, 0, status);
      makers.push_back(std::make_unique<cDobMaker>(&device, port, status));
      cIcoU* ico = makers.back()->GetIco(status);
      ASSERT_NE(ico, nullptr);
      ico->Commit(status);
      ico->Start(status, 0);
    }
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
  }

  // A committed and started data object.
  iDobEnsIF* Started(int32_t port, uint32_t objectType, uint32_t streamType) {
    cEnsStatus status;
    const kelvrnpi::tMessageAddress blob;
    iDobEnsIF* dob = makers[port]->CreateDob(&blob, objectType, streamType, 0, 0,
                                             makers[port]->GetIco(status)->GetObjectHandle(), status);
    EXPECT_NE(dob, nullptr);
    if (dob == nullptr) return nullptr;
    dob->Commit(status);
    dob->Start(status, 0);
    EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    created.push_back({port, dob});
    return dob;
  }

  void TearDown() override {
    for (auto& [port, dob] : created) {
      cEnsStatus status;
      dob->Stop(status, 0);
      makers[port]->DeleteDob(dob, status);
    }
    created.clear();
    for (auto& maker : makers) {
      cEnsStatus status;
      maker->ReleaseIco(status);
    }
    makers.clear();
  }

  // A frame record: 16-byte header (time stamp, identifier, type, flags,
  // info, payload length), then the payload padded to 8 bytes.
  static std::vector<uint8_t> Frame(uint32_t identifier, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame(16 + ((payload.size() + 7) & ~size_t{7}), 0);
    if (payload.empty()) frame.resize(24, 0);
    std::memcpy(frame.data() + 8, &identifier, 4);
    frame[15] = static_cast<uint8_t>(payload.size());
    std::memcpy(frame.data() + 16, payload.data(), payload.size());
    return frame;
  }

  TempDir dir;
  std::unique_ptr<ScopedEnv> env;
  std::unique_ptr<kelsim::cSimSystem> system;
  kelsim::tBoardInfo board;
  nKELAPAL000::tInterfacePath interfacePath;
  AccessorDevice device;
  std::vector<std::unique_ptr<cDobMaker>> makers;
  std::vector<std::pair<int32_t, iDobEnsIF*>> created;
};

}  // namespace keltest
