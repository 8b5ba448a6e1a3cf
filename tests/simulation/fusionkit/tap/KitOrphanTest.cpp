// Orphans on the kit: connections to Linux closed on the kit while the
// Linux peer has stopped acknowledging (its packets to the kit go to a
// blackhole route). An owner's orphans stay within the number it is given,
// the oldest reset first; an orphan ends by itself, silently, after as long
// as Linux's orphan retries take.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "KitTapFixture.h"

extern "C" {
#include "lwip/priv/tcp_priv.h"
}

namespace {

using namespace kittap;
using Clock = std::chrono::steady_clock;

// The state of the kit's connection from local port `port`; CLOSED when
// there is none (TIME-WAIT counts as there).
tcp_state KitStateOf(uint16_t port) {
    tcp_state state = CLOSED;
    const int held = os_critical();
    for (const tcp_pcb* list : {tcp_active_pcbs, tcp_tw_pcbs}) {
        for (const tcp_pcb* pcb = list; pcb != nullptr; pcb = pcb->next) {
            if (pcb->local_port == port) state = pcb->state;
        }
    }
    os_normal(held);
    return state;
}

int LinuxStateOf(int s) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_state : -1;
}

// A kit connection to Linux: the kit socket, its local port, Linux's end.
struct tLink {
    int kit = -1;
    uint16_t port = 0;
    int linux = -1;
};

class KitOrphan : public KitTap {
 protected:
    void Open(int net) {
        Make(net);
        if (HasFatalFailure() || IsSkipped()) return;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in at = LinuxIpv4(Linux().c_str(), kPort);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(listener_, 64), 0);
    }
    void TearDown() override {
        for (const tLink& link : links_) {
            int err = 0;
            if (link.kit > 0) fnsClose(link.kit, &err);
            if (link.linux >= 0) ::close(link.linux);
        }
        if (listener_ >= 0) ::close(listener_);
        std::string output;
        if (blackholed_) keltest::RunProgram({"/usr/sbin/ip", "route", "del", "blackhole", Kit() + "/32"}, &output);
    }
    tLink& Connect() {
        tLink link;
        int err = 0;
        link.kit = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
        EXPECT_GT(link.kit, 0) << err;
        const sockaddr_in to = KitIpv4(Linux().c_str(), kPort);
        EXPECT_EQ(fnsConnect(link.kit, AsAddress(to), sizeof to, &err), 0) << err;
        sockaddr_in local{};
        int length = sizeof local;
        EXPECT_EQ(fnsGetSockName(link.kit, reinterpret_cast<sockaddr*>(&local), &length, &err), 0) << err;
        link.port = ntohs(local.sin_port);
        link.linux = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(link.linux, 0) << std::strerror(errno);
        links_.push_back(link);
        return links_.back();
    }
    // From now on nothing Linux sends reaches the kit.
    void StopAcknowledging() {
        std::string output;
        ASSERT_EQ(keltest::RunProgram({"/usr/sbin/ip", "route", "add", "blackhole", Kit() + "/32"}, &output), 0)
            << output;
        blackholed_ = true;
    }
    static int Charge(int s, uint32_t owner, int leftovers) {
        const fns_charge charge{owner, leftovers, 1 << 20};
        int err = 0;
        return fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_CHARGE, &charge, sizeof charge, &err) == 0 ? 0 : err;
    }
    static void CloseKit(tLink& link) {
        int err = 0;
        EXPECT_EQ(fnsClose(link.kit, &err), 0) << err;
        link.kit = -1;
    }

    static constexpr uint16_t kPort = 7100;
    std::vector<tLink> links_;
    int listener_ = -1;
    bool blackholed_ = false;
};

TEST_F(KitOrphan, AnOwnersOrphansStayWithinItsNumberTheOldestReset) {
    Open(81);
    if (HasFatalFailure() || IsSkipped()) return;
    constexpr uint32_t kOwner = 1001;
    constexpr int kOrphans = 6;
    constexpr int kKept = 2;
    links_.reserve(kOrphans);
    for (int i = 0; i < kOrphans; ++i) ASSERT_EQ(Charge(Connect().kit, kOwner, kOrphans), 0);
    ASSERT_NO_FATAL_FAILURE(StopAcknowledging());
    for (tLink& link : links_) {
        CloseKit(link);
        // An orphan now: its FIN is not acknowledged.
        EXPECT_EQ(KitStateOf(link.port), FIN_WAIT_1);
    }
    // Linux received each FIN; every acknowledgement is lost.
    ASSERT_TRUE(keltest::waitFor([&] {
        for (const tLink& link : links_) {
            if (LinuxStateOf(link.linux) != TCP_CLOSE_WAIT) return false;
        }
        return true;
    }));

    int err = 0;
    const int fresh = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    ASSERT_GT(fresh, 0) << err;
    EXPECT_EQ(Charge(fresh, kOwner, kKept), 0);
    fnsClose(fresh, &err);
    for (int i = 0; i < kOrphans; ++i) {
        const bool kept = i >= kOrphans - kKept;
        EXPECT_EQ(KitStateOf(links_[i].port) == FIN_WAIT_1, kept) << "orphan " << i << " of " << kOrphans;
        // An orphan ended for room is reset, as Linux resets one.
        const int linuxState = kept ? TCP_CLOSE_WAIT : TCP_CLOSE;
        EXPECT_TRUE(keltest::waitFor([&] { return LinuxStateOf(links_[i].linux) == linuxState; }))
            << "orphan " << i << ": Linux's end in state " << LinuxStateOf(links_[i].linux);
    }
}

// Linux ends an orphan whose peer stops acknowledging once 8 retries from
// its 200 ms minimum time-out have passed ((2^9 - 1) x 200 ms), without a
// reset; lwIP took its 12 retries, over 20 minutes.
TEST_F(KitOrphan, AnOrphanWhosePeerStopsAcknowledgingEndsAsOnLinux) {
    Open(82);
    if (HasFatalFailure() || IsSkipped()) return;
    constexpr auto kLinuxOrphanTime = std::chrono::milliseconds(102200);
    struct tRow {
        const char* name;
        tcp_state state;
        size_t link;
    };
    links_.reserve(3);
    const tRow rows[] = {{"FIN unacknowledged", FIN_WAIT_1, 0},
                         {"data and FIN unacknowledged", FIN_WAIT_1, 1},
                         {"FIN after the peer's unacknowledged", LAST_ACK, 2}};
    for (size_t i = 0; i < std::size(rows); ++i) Connect();
    // The peer closes first: the kit acknowledges, then closes last.
    ::close(links_[2].linux);
    links_[2].linux = -1;
    ASSERT_TRUE(keltest::waitFor([&] { return KitStateOf(links_[2].port) == CLOSE_WAIT; }));
    ASSERT_NO_FATAL_FAILURE(StopAcknowledging());
    int err = 0;
    ASSERT_EQ(fnsSendTo(links_[1].kit, "unacknowledged", 14, 0, nullptr, 0, &err), 14) << err;
    const Clock::time_point closed = Clock::now();
    for (tLink& link : links_) CloseKit(link);
    for (const tRow& row : rows) EXPECT_EQ(KitStateOf(links_[row.link].port), row.state) << row.name;

    for (const tRow& row : rows) {
        const uint16_t port = links_[row.link].port;
        EXPECT_TRUE(keltest::waitFor([&] { return KitStateOf(port) == CLOSED; },
                                     kLinuxOrphanTime + keltest::kWaitTimeout))
            << row.name << ": still in state " << KitStateOf(port);
        EXPECT_GE(Clock::now() - closed, kLinuxOrphanTime) << row.name << ": ended before Linux would";
    }
    // Ended without a reset: Linux's ends stay as they were.
    for (const size_t link : {size_t{0}, size_t{1}}) EXPECT_EQ(LinuxStateOf(links_[link].linux), TCP_CLOSE_WAIT);
}

}  // namespace
