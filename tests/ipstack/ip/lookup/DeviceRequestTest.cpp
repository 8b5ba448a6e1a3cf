// Device-proxy requests on a simulated board: success, the driver's failure
// nested in the stack's status, and no proxy at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/ip/DeviceRequest.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/TestSupport.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using kelvrnhm_ae_1_0::iInterfaceProxy_ae;
using kelvrnhm_ae_1_0::tDriverStatus;

constexpr uint32_t kAnyHandle = 0xFFFFFFFFu;

// Searches the serialized text, so the expected fragments include quotes and depend on the compact
// layout without spaces.
bool Contains(const kelerr::Status& status, const std::string& text) {
    return std::string(status.GetJson()).find(text) != std::string::npos;
}

TEST(DeviceRequest, SuccessFailureAndMissingProxy) {
    keltest::TempDir dir;
    // Set before the simulated system and the lookup below, so both work on the temporary folder.
    keltest::ScopedEnv root{"KELVORN_SYSROOT", dir.path()};
    kelsim::cSimSystem system{dir.path()};
    kelsim::ae::tAeBoardSetup setup;
    setup.name = "ae0";
    // The serial number is the key by which the board is opened again below.
    setup.serialNumber = 77;
    std::string made, error;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, setup, made, error)) << error;
    const auto proxy = OpenDeviceBySerialNumber(77);

    uint8_t mac[6] = {};
    int32_t written = 0;
    // The callable gets the proxy and a driver status to fill in; the macro turns that record into
    // the kelerr::Status returned here.
    const kelerr::Status read = KEL_DEVICE_REQUEST(proxy.get(), [&](iInterfaceProxy_ae& p, tDriverStatus& s) {
        p.GetProperty(0, kAnyHandle, kelvrnhm_ae_1_0::kPropPortMac, mac, sizeof mac, written, s);
    });
    EXPECT_EQ(read.GetCode(), 0) << read.GetJson();
    EXPECT_EQ(written, 6);

    const kelerr::Status failed = KEL_DEVICE_REQUEST(proxy.get(), [](iInterfaceProxy_ae& p, tDriverStatus& s) {
        p.StartObject(0, 12345, s);  // no such object
    });
    ASSERT_LT(failed.GetCode(), 0);
    // The failure has two layers: the stack's own component on the outside and the driver's,
    // kelvrnaeki, in nested_error. The code in the JSON must equal GetCode().
    EXPECT_TRUE(Contains(failed, "\"aeStatus.statusCode\"")) << failed.GetJson();
    EXPECT_TRUE(Contains(failed, "\"kelvrnipstackp\"")) << failed.GetJson();
    EXPECT_TRUE(Contains(failed, "\"nested_error\":[{")) << failed.GetJson();
    EXPECT_TRUE(Contains(failed, "\"kelvrnaeki\"")) << failed.GetJson();
    EXPECT_TRUE(Contains(failed, "\"code\":" + std::to_string(failed.GetCode()))) << failed.GetJson();
    EXPECT_THROW(failed.ThrowIfFailed(), kelerr::Exception);

    bool issued = false;
    // With a null proxy the callable must not run, as it would receive a reference to nothing;
    // `issued` proves that it did not.
    const kelerr::Status none =
        KEL_DEVICE_REQUEST(nullptr, [&](iInterfaceProxy_ae&, tDriverStatus&) { issued = true; });
    EXPECT_EQ(none.GetCode(), kelapalerr_resourceNotInitialized);
    EXPECT_TRUE(Contains(none, "kelapalerr_resourceNotInitialized")) << none.GetJson();
    EXPECT_FALSE(issued);
}

TEST(DeviceRequest, DriverFileTextWithoutTerminator) {
    tDriverStatus record;
    record.code = -5;
    record.line = 9;
    // No byte is left for a terminating zero, so reading the field as a C string would run past
    // it. The closing quote right after 24 x's in the expected text shows that the copy stops at
    // the field's size.
    std::memset(record.file, 'x', sizeof record.file);  // all 24 characters used
    const kelerr::Status status = DeviceRequestStatus(record, "here.cpp", 3);
    EXPECT_EQ(status.GetCode(), -5);
    EXPECT_TRUE(Contains(status, "\"" + std::string(sizeof record.file, 'x') + "\"")) << status.GetJson();
}

TEST(DeviceRequest, OnlyABoardNoLongerFoundIsReportedGone) {
    // The exact fragment that marks a vanished device, including key order and the version number.
    const std::string gone =
        "\"translator\":\"wzlator_kelvrnipstack\",\"translator_info\":{\"is_debug\":\"0\",\"version\":1,"
        "\"ordered_data\":[{\"type\":\"elaboration\",\"usage\":\"ipstack_kElaborationDeviceGone\"}]}";
    for (const int32_t code : {kelapalerr_resourceNotFound, kelapalerr_osFault, kelapalerr_invalidParameter}) {
        tDriverStatus record;
        record.code = code;
        const kelerr::Status status = DeviceRequestStatus(record, "here.cpp", 3);
        EXPECT_EQ(status.GetCode(), code);
        EXPECT_TRUE(Contains(status, "\"nested_error\":[{")) << status.GetJson();
        // Comparing two booleans checks both directions: the fragment must be present for
        // resourceNotFound and absent for the other two codes, though all three carry a nested
        // error.
        EXPECT_EQ(Contains(status, gone), code == kelapalerr_resourceNotFound) << status.GetJson();
    }
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
