// The remote client in a host program. A thread cancelled inside a call: no
// qvc call stands for a POSIX cancellation point, so the call completes
// first, one waiting for a stopped server's reply once the server goes on,
// and the thread ends at its next cancellation point after the call; the
// program lives on, and the next call on the same handle from another
// thread works. A program that closed its standard descriptors gets none of
// them as a connection.
#include <signal.h>
#include <sys/syscall.h>

#include <functional>

#include "RemoteClientFixture.h"
#include "kelvornProperties.h"
#include "support/CancelledCall.h"
#include "support/ClosedStandardDescriptors.h"
#include "support/Wait.h"

namespace {

using remotetest::RemoteClientFixture;

class CancelledRemoteCalls : public RemoteClientFixture {
protected:
    void SetUp() override {
        RemoteClientFixture::SetUp();
        if (HasFatalFailure()) return;
        StartServer();
        m_handle = Connect();
    }

    // The handle answers this thread.
    static void ExpectAnswers(uint32_t handle) {
        uint32_t system = 0;
        ASSERT_EQ(qvcSystemOpen(handle, &system), 0);
        uint32_t size = 0;
        EXPECT_EQ(qvcGetPropertySize(handle, system, qvPropSys_DevRefs, &size), 0);
        EXPECT_EQ(qvcSystemClose(handle, system), 0);
    }

    static int64_t CheckVersion(uint32_t handle) {
        uint32_t major = 0, minor = 0, update = 0;
        return qvcCheckVersion(handle, &major, &minor, &update);
    }

    uint32_t m_handle = 0;
};

TEST_F(CancelledRemoteCalls, ACallAwaitingAStoppedServerCompletesFirst) {
    ASSERT_GE(m_handle, 2u);
    const pid_t server = m_server->pid();
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    keltest::tCancelledCall call([this] { return CheckVersion(m_handle); });
    const pid_t tid = call.Start();
    const bool waits = keltest::waitFor([&] {
        const long number = keltest::blockedSyscallOf(tid);
        return number == SYS_poll || number == SYS_ppoll;
    });
    call.Cancel();
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    ASSERT_TRUE(waits);
    EXPECT_TRUE(call.Join()) << "the thread ended by its cancellation";
    EXPECT_TRUE(call.Returned());
    EXPECT_EQ(call.Result(), 0);
    ExpectAnswers(m_handle);
}

TEST_F(CancelledRemoteCalls, APendingCancellationLetsEveryCallComplete) {
    ASSERT_GE(m_handle, 2u);
    const uint32_t handle = m_handle;
    const std::string address = m_server->address();
    const struct {
        const char* what;
        std::function<int64_t()> call;
    } rows[] = {
        {"a version check", [&] { return CheckVersion(handle); }},
        {"a system's open and close",
         [&]() -> int64_t {
             uint32_t system = 0;
             const int32_t opened = qvcSystemOpen(handle, &system);
             return opened != 0 ? opened : qvcSystemClose(handle, system);
         }},
        {"a call of the local handle", [] { return CheckVersion(qvcLocalHandle); }},
        {"a connect and disconnect",
         [&]() -> int64_t {
             uint32_t other = 0;
             const int32_t connected = qvcConnect(address.c_str(), &other);
             return connected != 0 ? connected : qvcDisconnect(other);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        keltest::tCancelledCall call(row.call);
        EXPECT_TRUE(call.RunWithPendingCancel());
        EXPECT_TRUE(call.Returned());
        EXPECT_EQ(call.Result(), 0);
        ExpectAnswers(handle);
    }
}

TEST_F(CancelledRemoteCalls, ConnectionsStayClearOfClosedStandardDescriptors) {
    const std::string address = m_server->address();
    const std::string found = keltest::RunWithClosedStandardDescriptors([&]() -> std::string {
        uint32_t handle = 0;
        if (qvcConnect(address.c_str(), &handle) != 0) return "no connection";
        if (CheckVersion(handle) != 0) return "no answer";
        const std::string inUse = keltest::StandardDescriptorsInUse();
        return qvcDisconnect(handle) == 0 ? inUse : "no disconnect";
    });
    EXPECT_EQ(found, "");
}

}  // namespace
