// What the kit refuses when the port interfaces register their devices and
// VLANs: no room (12) gives -13024 with the kit's error, anything else the
// kit failure report; long device names are cut to the kit's 15 characters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "ipstack/ip/tNetIfFusionVlan.h"
#include "kelvrnipstackStatus.h"
#include "simulation/fusionkit/fusionkit.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;

struct tFailure {
    int32_t code = 0;
    std::string json;
};

tFailure FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        return {e.GetStatus().GetCode(), e.GetStatus().GetJson()};
    }
    return {};
}

tIpStackConfig::Vlan Tagged(const std::string& name, uint16_t id) {
    tIpStackConfig::Vlan record;
    record.name = name;
    record.isTagged = true;
    record.id = id;
    return record;
}

void ExpectNoRoom(const tFailure& failure) {
    EXPECT_EQ(failure.code, kelvrnipstackErrKitNoResources) << failure.json;
    EXPECT_NE(failure.json.find(R"("internal_error":{"code":12,"string":")"), std::string::npos) << failure.json;
    EXPECT_NE(failure.json.find(R"("api":"ipstack")"), std::string::npos) << failure.json;
    EXPECT_EQ(failure.json.find("vorn_status"), std::string::npos) << failure.json;
}

TEST_F(NetIfTapTest, KitWithoutRoomForADeviceOrVlanGivesNoResources) {
    tNetIfFusion base(Settings(), Vlan("kn21", false));
    // The kit has no room for a second device of a name.
    ExpectNoRoom(FailureOf([&] { tNetIfFusion twin(Settings(), Vlan("kn21", false)); }));

    tNetIfFusionVlan vlan("ENET1", "kn21", Tagged("kn21.5", 5));
    // Nor for a second VLAN of a name, even with another id.
    ExpectNoRoom(FailureOf([&] { tNetIfFusionVlan twin("ENET1", "kn21", Tagged("kn21.5", 6)); }));
    // A VLAN id taken on the parent is another refusal: the kit failure report.
    const tFailure taken = FailureOf([&] { tNetIfFusionVlan other("ENET1", "kn21", Tagged("kn21.6", 5)); });
    EXPECT_NE(taken.code, 0);
    EXPECT_NE(taken.code, kelvrnipstackErrKitNoResources);
    EXPECT_NE(taken.json.find(R"("internal_error":{"code":)" + std::to_string(FNS_EADDRINUSE)), std::string::npos)
        << taken.json;
    // The refused VLANs left nothing behind under their names.
    EXPECT_EQ(ll_dev_2_ndp("kn21.6"), nullptr);
    EXPECT_EQ(vlan.GetProperty(kNetIfPropVlanName), "kn21.5");
}

TEST_F(NetIfTapTest, DeviceNameOfTwentyCharactersIsRegisteredWithItsFirstFifteen) {
    tNetIfFusion netIf(Settings(), Vlan("kn22abcdefghijklmnop", false));
    ASSERT_NE(netIf.KitDevice(), nullptr);
    EXPECT_EQ(netIf.GetProperty(kNetIfPropVlanName), "kn22abcdefghijk");
    EXPECT_EQ(ll_dev_2_ndp("kn22abcdefghijk"), netIf.KitDevice());
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
