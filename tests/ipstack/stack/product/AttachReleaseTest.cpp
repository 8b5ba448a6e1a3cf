// Attach to a running stack process, release and reaping, and the product
// client behind the stack list.
#include <signal.h>
#include <unistd.h>

#include "ProductStackFixture.h"
#include "ipstack/ipc/FakeStackProcess.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/ipc/utilities.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/StackProcessLaunch.h"
#include "ipstack/stack/tIpStackList.h"
#include "support/Wait.h"

namespace producttest {
namespace {

using AttachReleaseTest = ProductStackTest;

bool SharedMemoryGone(const std::string& systemName) {
    return ::access(("/dev/shm" + systemName).c_str(), F_OK) != 0;
}

TEST_F(AttachReleaseTest, AttachNeedsARunningInitialisedStack) {
    tVornStackClient nobody(1, FreshStackName());
    EXPECT_EQ(ThrownCode([&] { nobody.AttachStackProcess(); }), kelvrnipstackErrUnknownStack);

    const std::string name = FreshStackName();
    ipctest::tFakeStackProcess uninitialised(name);
    tVornStackClient early(2, name);
    EXPECT_EQ(ThrownCode([&] { early.AttachStackProcess(); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(early.GetStackProcessId(), uninitialised.Pid()) << "the attach got as far as the server's pid";
}

TEST_F(AttachReleaseTest, AnotherProcessAttachesAndReleasingLeavesTheStackToTheOther) {
    auto client = Started();
    const pid_t stackPid = static_cast<pid_t>(client->GetStackProcessId());
    const std::string name = client->GetName();
    // The other application: attaches, reports, and closes when told.
    tForkedProcess other([&](int goRead, int reportWrite) {
        tVornStackClient attached(1, name);
        attached.AttachStackProcess();
        WriteByte(reportWrite, attached.GetStackProcessId() == stackPid ? 'a' : 'p');
        WriteByte(reportWrite, static_cast<char>(attached.GetNumClientProcesses()));
        ReadByte(goRead);
        Close(attached);
        // Not its child: nothing was reaped or killed by this process.
        return ProcessState(stackPid) == 0 ? 1 : 0;
    });
    EXPECT_EQ(other.Report(), 'a');
    EXPECT_EQ(other.Report(), 2) << "two client processes";

    // Still used by the other process: neither waits nor kills.
    Close(*client);
    EXPECT_NE(ProcessState(stackPid), 0);
    EXPECT_NE(ProcessState(stackPid), 'Z');
    EXPECT_TRUE(client->IsStackProcessReachable());

    EXPECT_EQ(other.Finish(), 0);
    // Its last client gone, the stack process ends; it is still our child.
    EXPECT_EQ(ReapStackProcess(stackPid, keltest::kWaitTimeout), tReapOutcome::ended);
}

TEST_F(AttachReleaseTest, ReleaseReapsAnEndedChildAndRemovesOurBlocks) {
    auto client = Started();
    const pid_t stackPid = static_cast<pid_t>(client->GetStackProcessId());
    std::string block;
    {
        tIpcClientLease lease = (*client->GetConnectionPool())->acquire();
        block = lease->GetSharedMemory()->GetSystemName();
    }
    // Both sides hold it from the attach on: its name is gone already.
    EXPECT_TRUE(SharedMemoryGone(block));
    Close(*client);
    EXPECT_EQ(ProcessState(stackPid), 0);
    EXPECT_TRUE(SharedMemoryGone(block));
    EXPECT_EQ(*client->GetConnectionPool(), nullptr);
}

TEST_F(AttachReleaseTest, ChildThatKeepsRunningAfterReleaseIsKilled) {
    tVornStackClient::tTimings timings;
    timings.reapWait = std::chrono::milliseconds(200);
    auto client = NewClient({{"stayAfterLastClient", true}}, timings);
    client->StartStackProcess("{}");
    const pid_t stackPid = static_cast<pid_t>(client->GetStackProcessId());
    Close(*client);
    EXPECT_EQ(ProcessState(stackPid), 0);
    EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

TEST_F(AttachReleaseTest, ReapOutcomes) {
    // Ended already: reaped without waiting out the window.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    EXPECT_EQ(ReapStackProcess(ended, std::chrono::hours(1)), tReapOutcome::ended);
    EXPECT_EQ(ProcessState(ended), 0);

    // Running, and stopped (a stopped child still runs): killed after the wait.
    for (const bool stop : {false, true}) {
        const pid_t running = ::fork();
        if (running == 0) {
            ::pause();
            ::_exit(0);
        }
        if (stop) ::kill(running, SIGSTOP);
        EXPECT_EQ(ReapStackProcess(running, std::chrono::milliseconds(50)), tReapOutcome::killed) << stop;
        EXPECT_EQ(ProcessState(running), 0);
    }

    // Not our child, or no process id: left alone.
    EXPECT_EQ(ReapStackProcess(1, std::chrono::milliseconds(50)), tReapOutcome::notChild);
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_EQ(ReapStackProcess(0, std::chrono::milliseconds(50)), tReapOutcome::notChild);
    EXPECT_NE(ProcessState(bystander), 0) << "a process id of 0 waits for no child of ours";
    ::kill(bystander, SIGKILL);
    EXPECT_EQ(ReapStackProcess(bystander, keltest::kWaitTimeout), tReapOutcome::ended);
}

TEST_F(AttachReleaseTest, StackListBuildsProductClients) {
    tIpStackList& list = tIpStackList::getInstance();
    tVornStackClient::RegisterWith(list);
    const std::string name = FreshStackName();
    WriteFakeSettings(kIpcNamePrefix + name);
    pid_t stackPid = 0;
    qvIpStackRef_t handle = 0;
    {
        auto created = list.createStack(name, "{}");
        handle = created->GetHandle();
        auto* product = dynamic_cast<tVornStackClient*>(created.get());
        ASSERT_NE(product, nullptr);
        stackPid = static_cast<pid_t>(product->GetStackProcessId());
        auto opened = list.openStack(name);
        EXPECT_EQ(opened->GetHandle(), handle);
    }
    EXPECT_NE(ProcessState(stackPid), 0);
    for (int clear = 0; clear < 2; ++clear) {
        auto stack = list.getStack(handle);
        list.clearStack(stack);
    }
    EXPECT_EQ(ProcessState(stackPid), 0) << "the last clear released and reaped the stack process";
    EXPECT_EQ(ThrownCode([&] { list.getStack(handle); }), kelvrnipstackErrUnknownStack);
    // Refused names and starts leave nothing listed.
    EXPECT_EQ(ThrownCode([&] { list.createStack("a/b", "{}"); }), kelvrnipstackErrInvalidStackName);
    EXPECT_EQ(ThrownCode([&] { list.openStack(FreshStackName()); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(list.getStackCount(), 0u);
}

}  // namespace
}  // namespace producttest
