// Attacks of other local users on a kelvrnipstackp run with a small
// open-file limit of its own: connection floods of several users, begun
// frames that stall, connections that never attach, calls whose replies are
// never read and calls held in the kit. The owner (root, as the process) is
// served during and after each; the process's memory and descriptors are
// read from /proc before, during and after, and printed for the record.
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <iostream>
#include <memory>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ProcessTestSupport.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "support/ConnectionFlood.h"
#include "support/PeerProgram.h"

namespace processtest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;
using keltest::tProcessUse;
using lib::tIpcStackConnection;

// The run's limit; another user may then hold a quarter of it, all other
// users together half of it.
constexpr rlim_t kFileLimit = 128;
constexpr int kPeerShare = static_cast<int>(kFileLimit / 4);
constexpr int kPeersTogether = static_cast<int>(kFileLimit / 2);
constexpr uid_t kOtherUser = 65534;
constexpr long kMiB = 1024;  // in kB
const std::string kAttacker = KEL_BINARY_DIR "/bin/kel-ipc-attacker";

// An AttachClient request frame for the flood child's own process.
std::string AttachFrame() {
    auto memory = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    auto framed = std::make_shared<apache::thrift::transport::TFramedTransport>(memory);
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(framed);
    thrift::IpcControlClient control(lib::MakeServiceProtocol(protocol, lib::kIpcControlServiceName));
    control.send_AttachClient(static_cast<int64_t>(keltest::tConnectionFlood::kOwnPidMarker), false);
    return memory->getBufferAsString();
}

std::string Describe(const tProcessUse& use) {
    return std::to_string(use.residentKb / kMiB) + " MiB, " + std::to_string(use.descriptors) + " fds";
}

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

    // A new connection with shared memory attaches and answers, and the
    // primary one too; "" or what failed. A call that hangs is left to end
    // with the fixture, after the attack was released.
    std::string OwnerResult() {
        ownerCalls.push_back(std::async(std::launch::async, [this]() -> std::string {
            try {
                tIpcStackConnection fresh(ipcName, false, true);
                if (fresh.GetNumClientProcesses() < 1) return "no client on a new connection";
                if (primary->GetNumClientProcesses() < 1) return "no client on the primary connection";
                return "";
            } catch (const std::exception& e) {
                return std::string("failed: ") + e.what();
            }
        }));
        if (ownerCalls.back().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            return "no answer within 20 s";
        }
        return ownerCalls.back().get();
    }
    tProcessUse Use() { return keltest::ReadProcessUse(Run("flood").Pid()); }
    void Record(const std::string& attack, const std::string& ownerDuring, const std::string& ownerAfter,
                const tProcessUse& before, const tProcessUse& during, const tProcessUse& after) {
        std::cout << "[attack] " << attack << ": owner during " << (ownerDuring.empty() ? "served" : ownerDuring)
                  << ", after " << (ownerAfter.empty() ? "served" : ownerAfter) << "; before " << Describe(before)
                  << ", during " << Describe(during) << ", after " << Describe(after) << std::endl;
    }
    std::string SocketPath() const { return lib::AbstractSocketPath(ipcName); }

    std::string ipcName;
    std::unique_ptr<tIpcStackConnection> primary;
    std::vector<std::future<std::string>> ownerCalls;
};

// Connections of other users: how many users, connections each, what each
// sends first, and how many the process closes (at once, or when a time
// limit has passed).
struct tConnectionAttack {
    const char* name;
    int users;
    int perUser;
    std::string firstBytes;
    int closed;
};

class ConnectionAttackTest : public FloodTest, public ::testing::WithParamInterface<tConnectionAttack> {};

TEST_P(ConnectionAttackTest, TheOwnerIsServedAndTheProcessHoldsNoMoreThanItsBounds) {
    const tConnectionAttack& attack = GetParam();
    const tProcessUse before = Use();
    std::string ownerDuring;
    tProcessUse during;
    {
        std::vector<std::unique_ptr<keltest::tConnectionFlood>> floods;
        for (int user = 0; user < attack.users; ++user) {
            floods.push_back(std::make_unique<keltest::tConnectionFlood>(
                SocketPath(), attack.perUser, kOtherUser - user, kOtherUser - user, attack.firstBytes));
        }
        for (auto& flood : floods) ASSERT_EQ(flood->Connected(), attack.perUser);
        // What the process holds once it has accepted what it keeps (for
        // the record; a time limit may end them meanwhile).
        const int mostHeld = std::min({attack.users * attack.perUser, attack.users * kPeerShare, kPeersTogether});
        tProcessUse held;
        keltest::waitFor([&] { return (held = Use()).descriptors >= before.descriptors + mostHeld; },
                         std::chrono::seconds(4));
        std::cout << "[attack] " << attack.name << ": held " << Describe(held) << std::endl;
        int closed = 0;
        keltest::waitFor([&] {
            closed = 0;
            for (auto& flood : floods) closed += flood->ClosedByServer(0);
            return closed >= attack.closed;
        });
        EXPECT_EQ(closed, attack.closed);
        ownerDuring = OwnerResult();
        during = Use();
        EXPECT_EQ(ownerDuring, "");
        for (auto& flood : floods) EXPECT_TRUE(flood->Release());
    }
    const std::string ownerAfter = OwnerResult();
    EXPECT_EQ(ownerAfter, "");
    const tProcessUse after = Use();
    Record(attack.name, ownerDuring, ownerAfter, before, during, after);
    // Other users together hold at most half of the limit.
    EXPECT_LE(during.descriptors, before.descriptors + kPeersTogether + 4);
    EXPECT_EQ(Run("flood").Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, ConnectionAttackTest,
    ::testing::Values(
        // One user beyond its share: the rest closed at once.
        tConnectionAttack{"one user, attached, 3 shares", 1, 3 * kPeerShare, AttachFrame(), 2 * kPeerShare},
        // Four users each within its share: together beyond half the limit.
        tConnectionAttack{"four users, attached, a share each", 4, kPeerShare, AttachFrame(),
                          4 * kPeerShare - kPeersTogether},
        // Two header bytes, then nothing: each closed once the frame's time is up.
        tConnectionAttack{"one user, 2 header bytes and stall", 1, kPeerShare, std::string("\0\0", 2), kPeerShare},
        // Connected and silent: closed once an unattached connection's time is up.
        tConnectionAttack{"one user, never attaches", 1, kPeerShare, "", kPeerShare}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Calls of the attacker program (kel-ipc-attacker) as `uid`: mode, count,
// size; the most calls that get out and stay in progress, how many
// connections the process ends after that, and how much the process may
// grow meanwhile.
struct tCallAttack {
    const char* name;
    uid_t uid;
    const char* mode;
    int count;
    int size;
    int mostInProgress;
    int closed;
    long growthMiB;
};

class CallAttackTest : public FloodTest, public ::testing::WithParamInterface<tCallAttack> {};

TEST_P(CallAttackTest, TheOwnerIsServedAndTheProcessHoldsNoMoreThanItsBounds) {
    const tCallAttack& attack = GetParam();
    {
        // The owner brings the stack up and fills the test buffer the
        // replies come from.
        tIpcStackConnection owner(ipcName, false, true);
        owner.GetIpStack()->InitializeIpStack(R"j({"vornInterfaces": []})j");
        const std::string data(static_cast<size_t>(lib::kUntrustedStringLimit), 'o');
        owner.GetIpStack()->TestIpcWrite(0, data.data(), data.size());
    }
    const tProcessUse before = Use();
    std::string ownerDuring;
    tProcessUse during;
    {
        keltest::tPeerProgram attacker(
            {kAttacker, ipcName, attack.mode, std::to_string(attack.count), std::to_string(attack.size)}, attack.uid,
            attack.uid);
        // Every connection is readied; then each call gets out or its
        // connection is ended.
        ASSERT_EQ(attacker.WaitForCount("ready", 0), attack.count);
        const int sent = attacker.WaitForCount("sent", 0);
        ASSERT_GE(sent, 1);
        EXPECT_LE(sent, attack.mostInProgress);
        ownerDuring = OwnerResult();
        during = Use();
        EXPECT_EQ(ownerDuring, "");
        if (attack.closed > 0) {
            EXPECT_EQ(attacker.WaitForCount("closed", attack.closed), attack.closed);
        }
        EXPECT_TRUE(attacker.Release());
    }
    const std::string ownerAfter = OwnerResult();
    EXPECT_EQ(ownerAfter, "");
    const tProcessUse after = Use();
    Record(attack.name, ownerDuring, ownerAfter, before, during, after);
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow memory multiplies what the buffers take.
    EXPECT_LE(during.residentKb - before.residentKb, attack.growthMiB * kMiB);
#endif
    EXPECT_EQ(Run("flood").Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, CallAttackTest,
    ::testing::Values(
        // The test buffer is the owner's: another user's read is refused.
        tCallAttack{"another user, 16 unread TestIpcRead(16 MiB)", kOtherUser, "test-read", 16,
                    lib::kUntrustedStringLimit, 16, 0, 48},
        // Root's unread replies end their connections once their time is up.
        tCallAttack{"root, 4 unread TestIpcRead(16 MiB)", 0, "test-read", 4, lib::kUntrustedStringLimit, 4, 4, 256},
        // Sends of 16 MiB held in the kit count against the user's bound
        // until they return: no more than 64 MiB of them are in progress.
        tCallAttack{"another user, 8 sendto(16 MiB) never accepted", kOtherUser, "sendto", 8,
                    lib::kUntrustedStringLimit, 3, 0, 160}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Started with a soft open-file limit below the hard one, the process
// serves with the hard one.
TEST_F(ProcessTest, TheSoftOpenFileLimitIsRaisedToTheHardOne) {
    const std::string name = FreshName("limit");
    pid_t pid = -1;
    {
        keltest::tSoftFileLimit lowered(64);
        pid = Start("limit", {"--", "-n", name}).Pid();
    }
    ASSERT_EQ(WaitForServedName(pid), "kelvrnipstack:" + name);
    const keltest::tOpenFileLimits limits = keltest::ReadOpenFileLimits(pid);
    EXPECT_GT(limits.hard, 64);
    EXPECT_EQ(limits.soft, limits.hard);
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
    EXPECT_EQ(OwnerResult(), "");
    EXPECT_EQ(Run("flood").Errors(), "");
}

}  // namespace
}  // namespace processtest
