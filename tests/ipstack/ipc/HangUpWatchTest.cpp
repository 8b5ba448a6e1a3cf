// The hang-up watch: an action runs once when the peer of its connection
// has closed, never after it was forgotten, never for a half-close.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "ipstack/ipc/tHangUpWatch.h"
#include "support/Wait.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

struct tPair {
    int own = -1;
    int peer = -1;
    tPair() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            own = ends[0];
            peer = ends[1];
        }
    }
    ~tPair() {
        if (own >= 0) ::close(own);
        if (peer >= 0) ::close(peer);
    }
    void ClosePeer() {
        ::close(peer);
        peer = -1;
    }
};

TEST(HangUpWatch, RunsOnceWhenThePeerCloses) {
    std::atomic<int> runs{0};
    tPair pair;
    ASSERT_GE(pair.own, 0);
    {
        tHangUpWatch watch;
        ASSERT_NE(watch.Watch(pair.own, [&] { ++runs; }), 0u);
        pair.ClosePeer();
        EXPECT_TRUE(keltest::waitFor([&] { return runs.load() > 0; }));
    }
    // The descriptor still reads hung up: the watch ran once all the same.
    EXPECT_EQ(runs.load(), 1);
}

TEST(HangUpWatch, AForgottenOrHalfClosedConnectionRunsNothing) {
    std::atomic<int> forgottenRuns{0};
    std::atomic<int> halfClosedRuns{0};
    std::atomic<int> closedRuns{0};
    tPair forgotten;
    tPair halfClosed;
    tPair closed;
    {
        tHangUpWatch watch;
        const uint64_t id = watch.Watch(forgotten.own, [&] { ++forgottenRuns; });
        watch.Watch(halfClosed.own, [&] { ++halfClosedRuns; });
        watch.Forget(id);
        forgotten.ClosePeer();
        ASSERT_EQ(::shutdown(halfClosed.peer, SHUT_WR), 0);
        // A later hang-up is seen, so the watch has looked at the others.
        watch.Watch(closed.own, [&] { ++closedRuns; });
        closed.ClosePeer();
        EXPECT_TRUE(keltest::waitFor([&] { return closedRuns.load() > 0; }));
    }
    EXPECT_EQ(forgottenRuns.load(), 0);
    EXPECT_EQ(halfClosedRuns.load(), 0);
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
