// The receive side of the statistics text while Linux pings the kit: the
// half-second interrupt sample and the frames per read.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;

// The number behind `label` in the statistics text; NaN when absent.
double StatisticOf(const std::string& text, const std::string& label) {
    const size_t at = text.find(label + ": ");
    if (at == std::string::npos) return std::nan("");
    return std::stod(text.substr(at + label.size() + 2));
}

TEST_F(NetIfTapTest, InterruptsPerSecondAreSampledWhileFramesArrive) {
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn28", true)));
    ASSERT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    const pid_t ping = keltest::StartProgram({"/usr/bin/ping", "-c", "100", "-i", "0.02", "-W", "1", kKitIp},
                                             m_dir + "/ping.txt");
    ASSERT_GT(ping, 0);
    std::string text;
    const bool sampled = WaitFor(
        [&] {
            text = netIf.GetProperty(0x506);
            return StatisticOf(text, "Ints/s") > 0;
        },
        5000);
    keltest::WaitProgram(ping, 20000);
    EXPECT_TRUE(sampled) << text;
    // A rate, each read that found frames one interrupt: about the 50 echo
    // requests a second and what else Linux sends.
    EXPECT_TRUE(std::isfinite(StatisticOf(text, "Ints/s"))) << text;
    EXPECT_LT(StatisticOf(text, "Ints/s"), 1000.0) << text;
    const double perRead = StatisticOf(text, "Avg Rx");
    EXPECT_TRUE(perRead > 0 && perRead <= 200) << text;
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
