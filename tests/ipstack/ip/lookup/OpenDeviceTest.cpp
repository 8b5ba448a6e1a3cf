// Opening the board of a serial number on simulated automotive-Ethernet
// boards in a temporary sysroot.
#include <gtest/gtest.h>

#include <string>

#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "kelvornStatus.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/TestSupport.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using kelvrnhm_ae_1_0::iInterfaceProxy_ae;
using kelvrnhm_ae_1_0::tInterfaceProxy_q512;

class OpenDeviceTest : public ::testing::Test {
protected:
    // A failed assertion here returns only from Add; the calling test continues.
    void Add(const std::string& name, uint32_t serial, uint32_t deviceId, uint32_t subsystemId) {
        kelsim::ae::tAeBoardSetup setup;
        setup.name = name;
        setup.serialNumber = serial;
        setup.pciDeviceId = deviceId;
        setup.pciSubsystemId = subsystemId;
        std::string made, error;
        ASSERT_TRUE(kelsim::ae::CreateAeBoard(m_system, setup, made, error)) << error;
    }

    // Declaration order matters: the variable and the simulated system are both built from this
    // folder's path, and they are destroyed before it.
    keltest::TempDir m_dir;
    keltest::ScopedEnv m_root{"KELVORN_SYSROOT", m_dir.path()};
    kelsim::cSimSystem m_system{m_dir.path()};
};

// A proxy that is not also a tDeviceInterfaceProxy counts as not open.
bool IsOpen(iInterfaceProxy_ae& proxy) {
    auto* node = dynamic_cast<nKELAPAL000::tDeviceInterfaceProxy*>(&proxy);
    return node != nullptr && node->isOpen();
}

TEST_F(OpenDeviceTest, SerialSelectsBoardAndPciIdsTheProxy) {
    // All three boards share a device id, so the subsystem id makes the difference: 0x7A7A must
    // not give the q512 proxy, while 0x7A79 and 0xC4C4 must.
    Add("ae0", 1001, 0xC4C4, 0x7A7A);
    Add("q0", 1002, 0xC4C4, 0x7A79);
    Add("q1", 1003, 0xC4C4, 0xC4C4);
    struct Case {
        uint32_t serial;
        bool q512;
    };
    for (const Case& c : {Case{1001, false}, Case{1002, true}, Case{1003, true}}) {
        const auto proxy = OpenDeviceBySerialNumber(c.serial);
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(IsOpen(*proxy)) << c.serial;
        EXPECT_EQ(dynamic_cast<tInterfaceProxy_q512*>(proxy.get()) != nullptr, c.q512) << c.serial;
    }
}

TEST_F(OpenDeviceTest, SerialWithoutBoardIsNotFound) {
    Add("ae0", 1001, 0xC4C4, 0x7A7A);
    // Zero and both neighbours of 1001 are tried, so a nearest match or a zero taken as "first
    // board" would be noticed. Serial 1002 exists only in the other test's folder.
    for (uint32_t serial : {0u, 1000u, 1002u}) {
        try {
            OpenDeviceBySerialNumber(serial);
            ADD_FAILURE() << serial << " opened";
        } catch (const kelerr::Exception& e) {
            // The missing board is reported by an exception with this code, not by a null proxy.
            EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrAliasCharacter) << serial;
        }
    }
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
