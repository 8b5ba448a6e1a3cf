// Connection floods against a kelvrnipstackp run with a small open-file
// limit of its own: another local user's flood is refused beyond that
// user's share, and running out of descriptors pauses accepting instead of
// ending the server; the process's clients are served throughout and after.
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

#include "ProcessTestSupport.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "support/ConnectionFlood.h"

namespace processtest {
namespace {

using nKELVRNIPSTACK_LIB_23_8::tIpcStackConnection;

// The run's limit; another user may then hold a quarter of it.
constexpr rlim_t kFileLimit = 128;
constexpr int kPeerShare = static_cast<int>(kFileLimit / 4);
constexpr uid_t kOtherUser = 65534;

class FloodTest : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to flood as another user";
        const std::string name = FreshName("flood");
        ipcName = "kelvrnipstack:" + name;
        tProgramRun& run = Start("flood", {"--", "-n", name});
        ASSERT_EQ(WaitForServedName(run.Pid()), ipcName);
        const rlimit limit{kFileLimit, kFileLimit};
        ASSERT_EQ(::prlimit(run.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
        // An attached client keeps the run past its first-client window.
        primary = std::make_unique<tIpcStackConnection>(ipcName, false, false);
    }
    void TearDown() override {
        primary.reset();
        ProcessTest::TearDown();
    }

    // A new connection with shared memory answers, and the primary one too.
    void ExpectServed() {
        std::unique_ptr<tIpcStackConnection> fresh;
        ASSERT_NO_THROW(fresh = std::make_unique<tIpcStackConnection>(ipcName, false, true));
        EXPECT_EQ(fresh->GetNumClientProcesses(), 1);
        EXPECT_EQ(primary->GetNumClientProcesses(), 1);
        EXPECT_FALSE(Run("flood").Ended());
    }
    std::string SocketPath() const { return nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath(ipcName); }

    std::string ipcName;
    std::unique_ptr<tIpcStackConnection> primary;
};

TEST_F(FloodTest, AnotherUsersConnectionsBeyondItsShareAreClosedAndClientsServed) {
    constexpr int kFlood = 3 * kPeerShare;
    keltest::tConnectionFlood flood(SocketPath(), kFlood, kOtherUser, kOtherUser);
    ASSERT_EQ(flood.Connected(), kFlood);
    EXPECT_EQ(flood.ClosedByServer(kFlood - kPeerShare), kFlood - kPeerShare);
    ExpectServed();
    EXPECT_TRUE(flood.Release());
    ExpectServed();
    EXPECT_EQ(Run("flood").Errors(), "");
}

TEST_F(FloodTest, RunningOutOfDescriptorsPausesAcceptingAndServingGoesOn) {
    // Root is held to no share: its flood takes every descriptor.
    {
        keltest::tConnectionFlood flood(SocketPath(), 2 * static_cast<int>(kFileLimit), 0, 0);
        ASSERT_EQ(flood.Connected(), 2 * static_cast<int>(kFileLimit));
        // Established connections are served while no new one can be.
        EXPECT_EQ(primary->GetNumClientProcesses(), 1);
        EXPECT_TRUE(flood.Release());
    }
    ExpectServed();
    EXPECT_EQ(Run("flood").Errors(), "");
}

}  // namespace
}  // namespace processtest
