// Several threads waiting for transmit complete on one output session: all
// of them wait until the frames have left, or until the session is cleared
// (each then answers kelvornErrWaitAborted); none is refused because
// another waits. A waiter cancelled meanwhile ends once its wait answered,
// and leaves no wait behind: the session's next wait works.
#include <sys/syscall.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kelvornStatus.h"
#include "support/CancelledCall.h"
#include "support/Wait.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

// Runs transmit-complete waits from several threads on one session over the simulated bus. A
// TransmitPause holds the written frames in the queue while the waiting threads are started and
// seen to block in a futex call; leaving its block lets the frames go. What happens inside the
// pause, a close or a cancellation, therefore meets waits that are still open. The results are
// compared after the threads have been joined.
constexpr uint32_t kTransmitComplete = 0x8001;
constexpr int kWaiters = 3;

class TransmitWaiters : public SimulatedBusFixture {};

// Runs each kind of output session twice. When the frames leave, the three waits must all return
// 0; when the session is closed under them, all three must return kelvornErrWaitAborted.
TEST_F(TransmitWaiters, EveryThreadWaitsUntilTheFramesLeftOrTheSessionIsCleared) {
    const std::string dbc = WriteDbc("waiters.dbc", {{0x123, "Out", 8}});
    struct tCase {
        const char* what;
        std::string database;
        const char* list;
        uint32_t mode;
    };
    const tCase cases[] = {
        {"output stream", ":memory:", "", qvMode_FrameOutStream},
        {"queued output of one frame", dbc, "Out", qvMode_FrameOutQueued},
    };
    for (const tCase& c : cases) {
        for (const bool cleared : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (cleared ? ", cleared" : ", frames left"));
            tSessionRef session = 0;
            ASSERT_EQ(TryOpen(c.database, "", c.list, "CAN1", c.mode, &session), 0);
            ASSERT_EQ(qvStart(session, 0), 0);
            const std::vector<uint8_t> packed = Pack({{0, 0x123, kTypeCan, 0, 0, Pattern(8, 1)},
                                                      {0, 0x123, kTypeCan, 0, 0, Pattern(8, 2)}});
            // Written by the waiters and polled by the main thread, hence atomic. A tid of 0 means
            // that the thread has not run yet.
            std::atomic<pid_t> tids[kWaiters] = {};
            std::atomic<bool> returned[kWaiters] = {};
            tApiStatus results[kWaiters] = {};
            std::vector<std::thread> waiters;
            {
                // Must exist before the write, or the frames could be gone before the first thread
                // waits.
                TransmitPause pause(kCanBoard);
                ASSERT_EQ(qvWriteFrame(session, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
                for (int i = 0; i < kWaiters; ++i) {
                    // i is captured by value, because the loop changes it while the thread runs.
                    waiters.emplace_back([&, i] {
                        // Published before the wait, since the main thread needs the id to see
                        // what the thread is blocked in.
                        tids[i] = keltest::currentThreadId();
                        uint32_t parameterOut = 0;
                        results[i] = qvWait(session, kTransmitComplete, 0, 30.0, &parameterOut);
                        returned[i] = true;
                    });
                }
                // Each waits, or has already answered (the fault).
                ASSERT_TRUE(keltest::waitFor([&] {
                    for (int i = 0; i < kWaiters; ++i) {
                        // A waiter that returned early counts as settled, so the poll ends at once
                        // and the check below can name it with its status.
                        if (returned[i]) continue;
                        if (tids[i] == 0 || keltest::blockedSyscallOf(tids[i]) != SYS_futex) return false;
                    }
                    return true;
                }));
                for (int i = 0; i < kWaiters; ++i) {
                    EXPECT_FALSE(returned[i]) << "waiter " << i << " answered " << StatusText(results[i])
                                              << " while the frames were queued";
                }
                if (cleared) {
                    // Closed while the pause still holds, so the frames cannot leave first and
                    // turn the expected abort into a success.
                    EXPECT_EQ(Close(session), 0);
                }
            }
            // Joined after the pause has ended: in the case without a close, the frames can leave
            // only now, and joining earlier would sit out the 30 second timeout.
            for (std::thread& waiter : waiters) waiter.join();
            for (int i = 0; i < kWaiters; ++i) {
                EXPECT_EQ(results[i], cleared ? kelvornErrWaitAborted : 0) << "waiter " << i << ": "
                                                                           << StatusText(results[i]);
            }
            if (!cleared) {
                EXPECT_EQ(Close(session), 0);
            }
        }
    }
}

// Cancelling must not cut a wait short: both calls still return 0 once the frame has left, and the
// thread ends afterwards. The session is then used again to show that no cancelled wait still
// counts as pending.
TEST_F(TransmitWaiters, AWaiterCancelledEndsOnceItsWaitAnsweredAndLeavesNoWaitBehind) {
    const struct {
        const char* what;
        bool cancelFirst;   // the wait in progress
        bool cancelSecond;  // the wait for the one in progress to end
    } rows[] = {
        {"the wait in progress", true, false},
        {"the wait behind it", false, true},
        {"both", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tSessionRef session = 0;
        ASSERT_EQ(TryOpen(":memory:", "", "", "CAN1", qvMode_FrameOutStream, &session), 0);
        ASSERT_EQ(qvStart(session, 0), 0);
        const std::vector<uint8_t> packed = Pack({{0, 0x123, kTypeCan, 0, 0, Pattern(8, 1)}});
        const auto wait = [&] {
            uint32_t parameterOut = 0;
            return static_cast<int64_t>(qvWait(session, kTransmitComplete, 0, 30.0, &parameterOut));
        };
        keltest::tCancelledCall first(wait);
        keltest::tCancelledCall second(wait);
        {
            TransmitPause pause(kCanBoard);
            ASSERT_EQ(qvWriteFrame(session, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
            // The second call starts after the first is blocked, which settles which one is the
            // wait in progress and which one waits behind it.
            ASSERT_TRUE(keltest::waitUntilBlockedIn(first.Start(), SYS_futex));
            ASSERT_TRUE(keltest::waitUntilBlockedIn(second.Start(), SYS_futex));
            // Requested while the frame is still held, so the cancellation reaches a thread that
            // is blocked in its wait.
            if (row.cancelFirst) first.Cancel();
            if (row.cancelSecond) second.Cancel();
        }
        // Join tells whether the thread ended by cancellation, so it has to match the row;
        // Returned, checked below, tells whether the wait had answered before that.
        EXPECT_EQ(first.Join(), row.cancelFirst);
        EXPECT_EQ(second.Join(), row.cancelSecond);
        EXPECT_TRUE(first.Returned() && second.Returned()) << "a wait was cut short";
        EXPECT_EQ(first.Result(), 0) << StatusText(static_cast<tApiStatus>(first.Result()));
        EXPECT_EQ(second.Result(), 0) << StatusText(static_cast<tApiStatus>(second.Result()));
        {
            TransmitPause pause(kCanBoard);
            ASSERT_EQ(qvWriteFrame(session, packed.data(), static_cast<uint32_t>(packed.size()), 1.0), 0);
            uint32_t parameterOut = 0;
            // With the frame held and a timeout of 0.0, a timeout is the right answer: the new
            // wait is admitted and sees the queued frame.
            EXPECT_EQ(qvWait(session, kTransmitComplete, 0, 0.0, &parameterOut), kelvornErrTimeout)
                << "the queued frame is still there";
        }
        uint32_t parameterOut = 0;
        // The pause is over, so the same session's next wait must succeed.
        EXPECT_EQ(qvWait(session, kTransmitComplete, 0, 30.0, &parameterOut), 0);
        EXPECT_EQ(Close(session), 0);
    }
}

}  // namespace
}  // namespace e2etest
