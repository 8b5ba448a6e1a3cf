/*
 * Checks fnsSelect on real loopback sockets: which descriptors it reports, which arguments it
 * refuses, and when a sender that ran out of buffer space becomes writable again. Set and Has work
 * on the descriptor bits directly. The call overwrites the sets it is given with the ready
 * descriptors, so the tests build a new set before a wait and read the answer from the same one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class KitSelect : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

// Descriptor d lives in word d / 32 at bit d % 32; descriptor 70, for example, is bit 6 of word 2.
void Set(fns_fd_set& set, int d) { set.fds_bits[d / 32] |= 1U << (d % 32); }
bool Has(const fns_fd_set& set, int d) { return (set.fds_bits[d / 32] >> (d % 32)) & 1U; }

TEST_F(KitSelect, ReportsReadyDescriptorsInLaterWordsOfTheSet) {
    int err = 0;
    std::vector<int> fds;
    // Opens sockets until a descriptor reaches 70, which puts the last one in word 2 or later; a
    // select that looked only at the first word would miss it.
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
    // Sent from idle to the port of ready, so only ready has something to read.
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
    // A zero timeout polls: nothing was sent to idle, so the count is 0 and its bit must be
    // cleared.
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
    // The set is empty and the count small, leaving the negative time as the reason for the
    // refusal.
    EXPECT_EQ(fnsSelect(1, &empty, nullptr, nullptr, &negative, &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
}

}  // namespace

// A non-blocking sender that filled its send buffer must read writable again
// once the peer drained what it sent (select would otherwise leave it
// waiting for ever).
TEST_F(KitSelect, ASenderThatFilledItsBufferReadsWritableOnceThePeerDrainsIt) {
    const Listener listener = Listen();
    const TcpPair pair = Connect(listener);
    int err = 0;
    const std::vector<char> chunk(16384, 's');
    size_t sent = 0;
    for (;;) {
        // A send may take only part of the chunk, so the bytes accepted are summed from the return
        // value. The peer reads nothing meanwhile, which is what lets the buffer fill.
        const int n = fnsSendTo(pair.client, chunk.data(), int(chunk.size()), FNS_MSG_DONTWAIT, nullptr, 0, &err);
        if (n <= 0) break;
        sent += size_t(n);
        // Stops at 64 MiB, or 4096 full chunks, so the loop ends even if sends keep succeeding.
        ASSERT_LT(sent, size_t(64) << 20) << "the send buffer never filled";
    }
    EXPECT_EQ(err, FNS_EAGAIN);
    fns_fd_set writes{};
    Set(writes, pair.client);
    fclTimeval zero{0, 0};
    EXPECT_EQ(fnsSelect(pair.client + 1, nullptr, &writes, nullptr, &zero, &err), 0) << "full, yet writable";

    std::vector<char> buffer(65536);
    size_t received = 0;
    // Counts up to the bytes sent because the connection stays open and no end of stream will
    // come. Each receive follows a select of at most five seconds, so lost data fails the test
    // instead of blocking it.
    while (received < sent) {
        fns_fd_set reads{};
        Set(reads, pair.server);
        fclTimeval wait{5, 0};
        ASSERT_EQ(fnsSelect(pair.server + 1, &reads, nullptr, nullptr, &wait, &err), 1) << "after " << received;
        const int n = fnsRecvFromTo(pair.server, buffer.data(), int(buffer.size()), 0, nullptr, nullptr, nullptr,
                                    nullptr, &err);
        ASSERT_GT(n, 0) << err;
        received += size_t(n);
    }
    fns_fd_set drained{};
    Set(drained, pair.client);
    // Allows time for the news of the freed space to travel back to the sender.
    fclTimeval wait{5, 0};
    EXPECT_EQ(fnsSelect(pair.client + 1, nullptr, &drained, nullptr, &wait, &err), 1) << err;
    EXPECT_TRUE(Has(drained, pair.client));
    CloseAll({pair.client, pair.server, listener.fd});
}
