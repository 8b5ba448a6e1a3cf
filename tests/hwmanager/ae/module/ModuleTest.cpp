// libkelvrnhm_ae.so.1 opened as the driver manager opens it: its exports,
// descriptor checks, and the system object over simulated boards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "hwmanager/ae/catalog/cAeBoardCatalog.h"
#include "hwmanager/ae/module/AeProgramRoot.h"
#include "hwmanager/core/hwmIds.h"
#include "kelvornStatus.h"
#include "kelvrndm.h"
#include "support/NetNamespace.h"

namespace {

// Passed as hwConfigModule in every descriptor these tests build.
constexpr char kAeModuleConfigModule[] = "libkelvrnhc.so.2";

// Both pointers stay null when the library cannot be loaded, so a caller has to check before using
// them.
struct tAeModule {
  tEnsAcquireInterfaceFn acquire = nullptr;
  tEnsReleaseInterfaceFn release = nullptr;
};

// The library is loaded once, on first use, and the handle is never closed, so the two function
// pointers stay valid until the program ends. RTLD_NOW makes an unresolved function show up as a
// failed load and not at a later call; RTLD_LOCAL keeps the module's symbols out of the lookup of
// libraries loaded afterwards.
const tAeModule& AeModule() {
  static const tAeModule module = [] {
    tAeModule m;
    void* handle = dlopen(KELVRNHM_AE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      m.acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(handle, "KELVORN_EnsAcquireHwmInterface"));
      m.release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(handle, "KELVORN_EnsReleaseHwmInterface"));
    }
    return m;
  }();
  return module;
}

// Stops each test early if the module's acquire function was not found. Tests add their boards
// first and acquire the system object afterwards, then give every acquired object back through the
// module's release function.
class AeModuleTest : public keltest::AeProgramFixture {
 protected:
  void SetUp() override {
    AeProgramFixture::SetUp();
    ASSERT_NE(AeModule().acquire, nullptr) << dlerror();
  }
  void AddBoard(const std::string& name, uint32_t pciDeviceId, uint32_t ports) {
    kelsim::ae::tAeBoardSetup setup;
    setup.name = name;
    setup.ports = ports;
    setup.pciDeviceId = pciDeviceId;
    std::string created, error;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(*m_system, setup, created, error)) << error;
  }
  // The default size of 16 is the one DescriptorSizesTypesAndReleases shows to be accepted for
  // this descriptor. A failed acquire returns null with the reason in the status.
  nVORNDM120::iHwSysInfoEnsIF* AcquireSystem(cEnsStatus& status, uint32_t size = 16) {
    nVORNDM120::tHwmSystemInfoDescriptor descriptor;
    descriptor.folder = "";
    descriptor.hwConfigModule = kAeModuleConfigModule;
    void* out = nullptr;
    AeModule().acquire(nVORNDM120::kSystemInfoType, size, &descriptor, &out, &status);
    // The void pointer is first turned back into the iEnsIF it stands for and only then cast down,
    // so that the compiler can adjust the address if that base is not at offset zero. Null passes
    // through both casts unchanged.
    return static_cast<nVORNDM120::iHwSysInfoEnsIF*>(static_cast<::iEnsIF*>(out));
  }
  // The value starts at 0, so a read that writes nothing returns 0; callers need the status to
  // tell that from a real 0.
  uint32_t DeviceWord(nVORNDM120::iHwSysInfoEnsIF* system, uint32_t device, uint32_t id, cEnsStatus& status) {
    uint32_t value = 0, size = 0;
    system->GetDeviceProperty(device, id, sizeof value, &value, &size, &status);
    return value;
  }
};

// Any further global symbol would become part of the module's interface, so the set must match
// exactly.
TEST_F(AeModuleTest, ExportsExactlyTheTwoEntryPoints) {
  std::string symbols;
  ASSERT_EQ(keltest::RunProgram({"/usr/bin/nm", "-D", "--defined-only", KELVRNHM_AE_LIBRARY}, &symbols), 0);
  std::set<std::string> names;
  std::istringstream lines(symbols);
  std::string address, kind, name;
  // For defined symbols nm prints three fields: address, kind and name. The kinds kept are global
  // code, initialised data, zeroed data and read-only data. Weak symbols have other letters and
  // are not counted.
  while (lines >> address >> kind >> name)
    if (kind == "T" || kind == "D" || kind == "B" || kind == "R") names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"KELVORN_EnsAcquireHwmInterface", "KELVORN_EnsReleaseHwmInterface"}));
}

TEST_F(AeModuleTest, DescriptorSizesTypesAndReleases) {
  nVORNDM120::tHwmDevPortDescriptor port;
  port.protocol = kelvrnhm_ae_1_0::kAeProtocolEthernet;
  port.portNumber = 77;  // unknown: the lookup answers
  port.configurationFlag = 1;
  port.folder = "";
  port.hwConfigModule = kAeModuleConfigModule;
  port.rescan = 0;
  nVORNDM120::tHwmSystemInfoDescriptor system;
  system.folder = "";
  system.hwConfigModule = kAeModuleConfigModule;
  struct tCase {
    int32_t type;
    uint32_t size;
    const void* descriptor;
    int32_t code;
  };
  // Each accepted size is paired with one that is a byte too short. With 40 bytes the port
  // descriptor passes the size check and fails only in the lookup of port 77, hence the different
  // code. Type 9 is refused although its descriptor and size are good for type 8.
  const tCase cases[] = {
      {8, 39, &port, cEnsStatus::kInternalErrorCode}, {8, 40, &port, kelvornErrInterfaceNotFound},
      {10, 15, &system, cEnsStatus::kInternalErrorCode}, {10, 16, &system, 0},
      {9, 40, &port, cEnsStatus::kInternalErrorCode},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
    void* out = nullptr;
    cEnsStatus status;
    AeModule().acquire(static_cast<uint32_t>(c.type), c.size, c.descriptor, &out, &status);
    EXPECT_EQ(status.GetCode(), c.code) << std::hex << status.GetCode();
    EXPECT_EQ(out != nullptr, c.code == 0);
    // Only the row with type 10 and size 16 yields an object, so the release check below runs
    // once.
    if (out == nullptr) continue;
    // A release with an error held still releases and keeps the first error.
    cEnsStatus held;
    held.SetError(7, 1, 1, kelvornErrInvalidReference);
    const cEnsStatus before = held;
    AeModule().release(out, &held);
    EXPECT_EQ(held, before);
  }
  // An object the module did not create must be reported as an internal error. It lives on the
  // stack, so the module must not try to destroy it either.
  class cForeignInterface final : public ::iEnsIF {
   public:
    uint32_t GetVersion() const override { return 5; }
    uint32_t GetConstant() const override { return 0; }
  } foreign;
  cEnsStatus releaseForeign;
  AeModule().release(&foreign, &releaseForeign);
  EXPECT_EQ(releaseForeign.GetCode(), cEnsStatus::kInternalErrorCode);
}

TEST_F(AeModuleTest, SystemObjectAnswersFromTheCatalogue) {
  AddBoard("ae4", 31319, 4);
  // One status runs through all the device reads and is checked once after them.
  cEnsStatus status;
  nVORNDM120::iHwSysInfoEnsIF* system = AcquireSystem(status);
  ASSERT_NE(system, nullptr) << std::hex << status.GetCode();
  EXPECT_STREQ(system->GetDeviceInterfaceName(), "ae_ae");
  uint32_t count = 0, size = 0;
  system->GetSystemProperty(kelvrnhm::kPropSystemDeviceCount, sizeof count, &count, &size, &status);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DeviceWord(system, 0, kelvrnhm::kPropBusKind, status), kelvrnhm_ae_1_0::kAeBusKindPxiExpress);
  EXPECT_EQ(DeviceWord(system, 0, kelvrnhm::kPropPortsWithTransceiver, status), 4u);
  EXPECT_EQ(DeviceWord(system, 0, kelvrnhm::kPropModelNumber, status), 785319u);
  char name[64] = {};
  system->GetDeviceProperty(0, kelvrnhm::kPropModelName, sizeof name, name, &size, &status);
  EXPECT_STREQ(name, "KEL PXIe-785319 Automotive Ethernet");
  // The reported size includes the terminator.
  EXPECT_EQ(size, std::strlen(name) + 1);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();

  // The value is compared only when the code is 0. The first and last transceiver attributes are
  // both refused, although the transceiver id itself is answered. The time stamp needs eight
  // bytes, and a four-byte buffer is an internal error, not a cut value.
  struct tPortCase {
    uint32_t id;
    uint32_t bufferSize;
    int32_t code;
    uint64_t value;
  };
  const tPortCase portCases[] = {
      {kelvrnhm::kPropPortProtocol, 4, 0, kelvrnhm_ae_1_0::kAeProtocolEthernet},
      {kelvrnhm::kPropTransceiverId, 4, 0, 13},
      {kelvrnhm::kPropDongleId, 4, 0, 4},
      {kelvrnhm::kPropTransceiverAttrFirst, 4, kelvornErrHwNoTransceiverSupport, 0},
      {kelvrnhm::kPropTransceiverAttrLast, 4, kelvornErrHwNoTransceiverSupport, 0},
      {kelvrnhm::kPropPortTimeStamp, 8, 0, 0},
      {kelvrnhm::kPropPortTimeStamp, 4, cEnsStatus::kInternalErrorCode, 0},
  };
  for (const tPortCase& c : portCases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.bufferSize));
    // The filler makes an answer of 0, as for the time stamp, distinguishable from a buffer nobody
    // wrote.
    uint64_t value = 0xA5A5A5A5A5A5A5A5u;
    cEnsStatus portStatus;
    system->GetPortProperty(0, 1, c.id, c.bufferSize, &value, &size, &portStatus);
    EXPECT_EQ(portStatus.GetCode(), c.code) << std::hex << portStatus.GetCode();
    if (c.code == 0) {
      // A four-byte answer leaves the upper half of the filler in place. On a little-endian
      // machine a 13 gives 0xA5A5A5A50000000D, and the mask reduces it to 0x0000000D.
      const uint64_t mask = c.bufferSize == 8 ? ~uint64_t{0} : 0xFFFFFFFFu;
      EXPECT_EQ(value & mask, c.value);
    }
  }
  // An FPGA update without a path does nothing and succeeds.
  cEnsStatus fpga;
  system->LoadFpga(0, "", &fpga);
  EXPECT_TRUE(fpga.IsEmpty()) << std::hex << fpga.GetCode();
  cEnsStatus release;
  AeModule().release(system, &release);
  EXPECT_TRUE(release.IsEmpty()) << std::hex << release.GetCode();
}

TEST_F(AeModuleTest, APortOpenedTwiceIsOnePortObjectAndTheSecondOpenSendsNothing) {
  AddBoard("twice", 31261, 2);
  cEnsStatus status;
  nVORNDM120::iHwSysInfoEnsIF* system = AcquireSystem(status);
  ASSERT_NE(system, nullptr) << std::hex << status.GetCode();
  // The descriptor wants the logical number and not the port's index on the board. It is read here
  // because ports of boards from earlier tests keep their numbers, so a fixed number could be
  // wrong.
  int32_t number = -1;
  uint32_t size = 0;
  system->GetPortProperty(0, 0, kelvrnhm::kPropPortLogicalNumber, sizeof number, &number, &size, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();

  nVORNDM120::tHwmDevPortDescriptor port;
  port.protocol = kelvrnhm_ae_1_0::kAeProtocolEthernet;
  port.portNumber = static_cast<uint32_t>(number);
  port.configurationFlag = 1;
  port.folder = "";
  port.hwConfigModule = kAeModuleConfigModule;
  void* first = nullptr;
  AeModule().acquire(nVORNDM120::kDevicePortType, sizeof port, &port, &first, &status);
  ASSERT_NE(first, nullptr) << std::hex << status.GetCode();
  // Counted after the first open, whose own requests are therefore left out of the comparison.
  const uint64_t afterFirst = BoardRequests("twice");
  void* second = nullptr;
  AeModule().acquire(nVORNDM120::kDevicePortType, sizeof port, &port, &second, &status);
  EXPECT_EQ(second, first);
  EXPECT_EQ(BoardRequests("twice"), afterFirst) << "the second open sent requests";

  cEnsStatus release;
  // Both pointers are the same object, yet it is released twice, once for each acquire, and the
  // system object goes last.
  AeModule().release(second, &release);
  AeModule().release(first, &release);
  AeModule().release(system, &release);
  EXPECT_TRUE(release.IsEmpty()) << std::hex << release.GetCode();
}

// The board is still listed as device 0; only the model lookup fails. The component and file id
// show that the error comes from the catalogue and is passed on unchanged.
TEST_F(AeModuleTest, ABoardOutsideTheCatalogueHasNoModel) {
  AddBoard("odd", 4242, 2);
  cEnsStatus status;
  nVORNDM120::iHwSysInfoEnsIF* system = AcquireSystem(status);
  ASSERT_NE(system, nullptr) << std::hex << status.GetCode();
  // The expected error gets a status of its own, apart from the one used to acquire the system.
  cEnsStatus model;
  EXPECT_EQ(DeviceWord(system, 0, kelvrnhm::kPropModelNumber, model), 0u);
  EXPECT_EQ(model.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(model.GetComponent(), 24u);
  EXPECT_EQ(model.GetFileId(), kelvrnhm_ae_1_0::kAeCatalogFileId);
  cEnsStatus release;
  AeModule().release(system, &release);
}

}  // namespace
