// Reads a faulty device fills wrongly: a frame longer than its buffer, of
// negative length, or a read reporting more descriptors than it was given.
// None of it reaches the kit (which would refuse it), and the frames after
// it do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "simulation/fusionkit/KitNetDevRecord.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;

// Datagrams a kit UDP socket receives until one reads `last` (or 10 s pass).
std::vector<std::string> KitDatagramsUntil(int socket, const std::string& last) {
    std::vector<std::string> received;
    WaitFor(
        [&] {
            char buffer[256];
            int error = 0;
            for (;;) {
                const int n =
                    fnsRecvFromTo(socket, buffer, sizeof buffer, 0, nullptr, nullptr, nullptr, nullptr, &error);
                if (n <= 0) break;
                received.emplace_back(buffer, size_t(n));
            }
            return !received.empty() && received.back() == last;
        },
        10000);
    return received;
}

TEST_F(NetIfTapTest, FramesOfAReadWithBadLengthsOrCountAreDroppedAndTheNextArrive) {
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn40", true)));
    ASSERT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    const std::string macBytes = netIf.GetProperty(kNetIfPropMacAddress);
    ASSERT_EQ(macBytes.size(), 6u);
    const std::string mac = MacText(reinterpret_cast<const uint8_t*>(macBytes.data()));
    int error = 0;
    const int socket = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &error);
    ASSERT_GE(socket, 0) << error;
    sockaddr_in own = kittest::KitIpv4(5240, "0.0.0.0");
    ASSERT_EQ(fnsBind(socket, reinterpret_cast<sockaddr*>(&own), sizeof own, &error), 0) << error;
    const int on = 1;
    ASSERT_EQ(fnsSetSockOpt(socket, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof on, &error), 0) << error;

    const size_t refusedBefore = fusionkit::RefusedUpcalls();
    for (const std::string kind : {"too-long", "negative", "too-many"}) {
        SCOPED_TRACE(kind);
        RunTool({kKelsim, "fault", e2etest::kEthernetBoard, "--bad-read", kind});
        SendFromLinux({{mac, kKitIp, "lost-" + kind}}, 5240);
        // The read that took the frame misreported it.
        EXPECT_TRUE(WaitFor([&] {
            return RunTool({kKelsim, "show", e2etest::kEthernetBoard}).find("bad-read=0") != std::string::npos;
        }));
        SendFromLinux({{mac, kKitIp, "kept-" + kind}}, 5240);
        EXPECT_EQ(KitDatagramsUntil(socket, "kept-" + kind), std::vector<std::string>{"kept-" + kind});
        EXPECT_EQ(fusionkit::RefusedUpcalls(), refusedBefore) << "the interface handed the kit a bad frame";
    }
    fnsClose(socket, &error);
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
