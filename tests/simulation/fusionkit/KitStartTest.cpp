/*
 * Checks, through process exit codes, which sockets open before the kit starts and in each of its
 * two modes, and that a started kit refuses another start in either mode.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "simulation/fusionkit/fusionkit.h"

// The program stands for the TCP/IP library in diagnostic prefixes.
extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

namespace {

// The kit starts once per process: each case runs in a process of its own.
class KitStart : public ::testing::Test {
 protected:
    // This style runs the test program anew for the child instead of only forking, so no kit state
    // or thread carries over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Gives 0 when the socket opened, closing it again, else the kit's error number.
int SocketError(int domain, int type) {
    int err = 0;
    const int fd = fnsSocket(domain, type, 0, &err);
    if (fd > 0) fnsClose(fd, &err);
    return fd > 0 ? 0 : err;
}

TEST_F(KitStart, Ipv4ModeRefusesIpv6SocketsAndASecondStartAndNothingRunsBefore) {
    // Each check exits with its own number, so a failure's exit code names the step: 6 means the
    // socket call before the start, which must come first.
    EXPECT_EXIT(
        {
            if (SocketError(FNS_AF_INET, FNS_SOCK_STREAM) != FNS_ENETDOWN) std::exit(6);
            if (fnsInitStackV4() != 0) std::exit(1);
            if (SocketError(FNS_AF_INET, FNS_SOCK_STREAM) != 0) std::exit(2);
            if (SocketError(FNS_AF_INET6, FNS_SOCK_DGRAM) != FNS_EINVAL) std::exit(3);
            if (fnsInitStackV4() != FNS_EALREADY) std::exit(4);
            if (fnsInitStackDualMode() != FNS_EALREADY) std::exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KitStart, DualModeOpensIpv6Sockets) {
    EXPECT_EXIT(
        {
            if (fnsInitStackDualMode() != 0) std::exit(1);
            if (SocketError(FNS_AF_INET6, FNS_SOCK_DGRAM) != 0) std::exit(2);
            if (SocketError(FNS_AF_INET6, FNS_SOCK_STREAM) != 0) std::exit(3);
            if (fnsInitStackV4() != FNS_EALREADY) std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
