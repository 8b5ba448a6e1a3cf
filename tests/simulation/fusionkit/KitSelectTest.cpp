#include <gtest/gtest.h>

#include <vector>

#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class KitSelect : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

void Set(fns_fd_set& set, int d) { set.fds_bits[d / 32] |= 1U << (d % 32); }
bool Has(const fns_fd_set& set, int d) { return (set.fds_bits[d / 32] >> (d % 32)) & 1U; }

TEST_F(KitSelect, ReportsReadyDescriptorsInLaterWordsOfTheSet) {
    int err = 0;
    std::vector<int> fds;
    while (fds.empty() || fds.back() < 70) {
        const int fd = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        ASSERT_GT(fd, 0) << err;
        fds.push_back(fd);
    }
    const int ready = fds.back();
    const int idle = fds[fds.size() - 2];
    ASSERT_GE(ready / 32, 2);
    sockaddr_in any = KitIpv4(0);
    ASSERT_EQ(fnsBind(ready, AsAddress(any), sizeof(any), &err), 0);
    sockaddr_in self{};
    int length = sizeof(self);
    ASSERT_EQ(fnsGetSockName(ready, reinterpret_cast<sockaddr*>(&self), &length, &err), 0);
    sockaddr_in to = KitIpv4(ntohs(self.sin_port));
    ASSERT_EQ(fnsSendTo(idle, "x", 1, 0, AsAddress(to), sizeof(to), &err), 1) << err;

    fns_fd_set reads{};
    Set(reads, ready);
    Set(reads, idle);
    fclTimeval wait{5, 0};
    ASSERT_EQ(fnsSelect(ready + 1, &reads, nullptr, nullptr, &wait, &err), 1) << err;
    EXPECT_TRUE(Has(reads, ready));
    EXPECT_FALSE(Has(reads, idle));

    fns_fd_set none{};
    Set(none, idle);
    fclTimeval zero{0, 0};
    EXPECT_EQ(fnsSelect(idle + 1, &none, nullptr, nullptr, &zero, &err), 0);
    EXPECT_FALSE(Has(none, idle));
    for (int fd : fds) fnsClose(fd, &err);
}

TEST_F(KitSelect, RefusesDescriptorsAndTimesTheStackCannotHave) {
    int err = 0;
    fns_fd_set reads{};
    Set(reads, 1040);
    fclTimeval zero{0, 0};
    EXPECT_EQ(fnsSelect(1041, &reads, nullptr, nullptr, &zero, &err), -1);
    EXPECT_EQ(err, 9);
    EXPECT_EQ(fnsSelect(FNS_FD_SETSIZE + 1, &reads, nullptr, nullptr, &zero, &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
    fclTimeval negative{-1, 0};
    fns_fd_set empty{};
    EXPECT_EQ(fnsSelect(1, &empty, nullptr, nullptr, &negative, &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
}

}  // namespace
