/*
 * Starts real threads through the controller and compares their name, scheduling policy and
 * priority with what the kernel reports. A probe body signals that it has started and then blocks,
 * which keeps the thread alive while it is inspected. The order is therefore start, wait for the
 * start signal, inspect, release, join. The other tests cover refused and failed starts, where the
 * run count shows that the body was not entered.
 */
#include "foundation/kelapal/protons/tEvent.h"
#include "foundation/kelapal/protons/tThreadController.h"
#include "support/TestSupport.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace nKELAPAL000;

namespace {

// A body that publishes its thread id, then waits until released.
class tProbe : public iThread {
public:
    // Both events report into status_, which is declared ahead of them and so is constructed
    // first. Moving it below them would hand them a status that is not yet built.
    tProbe() : started_(false, status_), release_(false, status_) {}

    void run() override {
        // The id and the run count are stored before the event is set, so a caller that returns
        // from WaitStarted with true reads a valid Tid.
        tid_ = static_cast<pid_t>(syscall(SYS_gettid));
        runs_.fetch_add(1);
        started_.Set();
        tStatus local;
        release_.Wait(local);
    }

    // Waits (at most 5 s) for the body to start.
    bool WaitStarted() {
        tStatus local;
        return started_.WaitFor(5000, local);
    }
    void Release() { release_.Set(); }
    pid_t Tid() const { return tid_; }
    int Runs() const { return runs_.load(); }
    // One check covers both events, as they share the status.
    bool Created() const { return !status_.IsFatal(); }

private:
    tStatus status_;
    tEvent started_;
    tEvent release_;
    std::atomic<pid_t> tid_{0};
    std::atomic<int> runs_{0};
};

// Reads the name from procfs, where the kernel ends it with a newline. The thread must still be
// alive, because its task folder goes away when it exits.
std::string ThreadName(pid_t tid) {
    std::string comm = keltest::readFile("/proc/self/task/" + std::to_string(tid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

}  // namespace

TEST(ThreadController, NewControllerIsStopped) {
    tThreadController controller;
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_FALSE(controller.IsJoinable());
}

TEST(ThreadController, NameAndSchedulingReadBack) {
    struct Case {
        const char* label;
        bool useDefault;
        int priority;
        const char* name;
        const char* expectedName;
        int expectedPolicy;
        bool needsRoot;
    };
    // Linux keeps at most 15 characters of a thread name, so the long one ends as
    // "kelvornsae::nKE": ten letters, two colons and three more letters. The default row passes no
    // name and expects "vorn".
    const Case cases[] = {
        {"default", true, 0, nullptr, "vorn", SCHED_OTHER, false},
        {"normal, long name cut", false, 0, "kelvornsae::nKELAPAL000::tPnPWorker", "kelvornsae::nKE", SCHED_OTHER,
         false},
        {"real-time", false, 10, "rt-worker", "rt-worker", SCHED_RR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && !keltest::isRoot()) {
            std::printf("skipping '%s': SCHED_RR needs root\n", c.label);
            continue;
        }
        tProbe probe;
        ASSERT_TRUE(probe.Created());
        tThreadController controller;
        tStatus status;
        // The two entry points differ only in who picks the priority and name; the checks below
        // are shared.
        if (c.useDefault) controller.StartDefault(&probe, status);
        else controller.Start(&probe, c.priority, c.name, status);
        ASSERT_EQ(status.code, 0);
        ASSERT_TRUE(controller.IsRunning());
        ASSERT_TRUE(probe.WaitStarted());

        EXPECT_EQ(ThreadName(probe.Tid()), c.expectedName);
        EXPECT_EQ(sched_getscheduler(probe.Tid()), c.expectedPolicy);
        sched_param parameter{};
        ASSERT_EQ(sched_getparam(probe.Tid(), &parameter), 0);
        EXPECT_EQ(parameter.sched_priority, c.priority);

        // Release has to come before Join: the body blocks without a time limit, so joining first
        // would hang the test.
        probe.Release();
        controller.Join();
        EXPECT_FALSE(controller.IsRunning());
        EXPECT_EQ(probe.Runs(), 1);
    }
}

TEST(ThreadController, SecondStartWhileRunningIsRefused) {
    tProbe first;
    tProbe second;
    tThreadController controller;
    tStatus status;
    controller.Start(&first, 0, "first", status);
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(first.WaitStarted());

    // The refusal goes into its own status, so the one used for the first start keeps its code of
    // 0.
    tStatus refused;
    controller.Start(&second, 0, "second", refused);
    EXPECT_EQ(refused.code, kelapalerr_threadRunning);
    EXPECT_STREQ(refused.component, "vorn");
    EXPECT_TRUE(controller.IsRunning());
    EXPECT_EQ(ThreadName(first.Tid()), "first");  // the running thread is left alone

    first.Release();
    controller.Join();
    EXPECT_EQ(second.Runs(), 0);

    tStatus again;
    // Once joined, the same controller can start another body, here the one it refused before.
    controller.Start(&second, 0, "second", again);
    EXPECT_EQ(again.code, 0);
    ASSERT_TRUE(second.WaitStarted());
    EXPECT_EQ(ThreadName(second.Tid()), "second");
    second.Release();
    controller.Join();
    controller.Join();  // a second Join without Start does nothing
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_EQ(first.Runs(), 1);
    EXPECT_EQ(second.Runs(), 1);
}

TEST(ThreadController, StatusHoldingAnErrorStartsNothing) {
    tProbe probe;
    tThreadController controller;
    tStatus status;
    status.SetCode(kelapalerr_resourceNotFound, "other", "origin.cpp", 77);
    const tStatus before = status;
    controller.Start(&probe, 0, "never", status);
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_FALSE(controller.IsJoinable());
    EXPECT_EQ(std::memcmp(&before, &status, sizeof(status)), 0);
    EXPECT_EQ(probe.Runs(), 0);
}

TEST(ThreadController, FailuresLeaveTheControllerStopped) {
    struct Case {
        const char* label;
        bool nullObject;
        int priority;
        int32_t expected;
    };
    // Linux real-time priorities run from 1 to 99, so -1 and 1000 both fall outside, while 0 asks
    // for normal scheduling. The last row has a valid priority, which leaves the null object as
    // the sole cause of failure.
    const Case cases[] = {
        {"negative priority", false, -1, kelapalerr_osFault},
        {"priority beyond the real-time range", false, 1000, kelapalerr_osFault},
        {"no thread object", true, 0, kelapalerr_invalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tProbe probe;
        tThreadController controller;
        tStatus status;
        controller.Start(c.nullObject ? nullptr : &probe, c.priority, "bad", status);
        EXPECT_EQ(status.code, c.expected);
        EXPECT_STREQ(status.component, "vorn");
        EXPECT_FALSE(controller.IsRunning());
        EXPECT_FALSE(controller.IsJoinable());
        controller.Join();  // nothing to join
        EXPECT_EQ(probe.Runs(), 0);
    }
}
