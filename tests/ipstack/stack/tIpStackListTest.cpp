// The stack list: handles, names, open counts, clears, and the waits between
// a clear, a start and the calls in progress.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "ipstack/stack/tOsStackClient.h"
#include "support/Wait.h"
#include "ipstack/stack/doubles/FakeProductClient.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::FakeProductClient;
using keltest::ThrownCode;

// Installs a factory of fake product clients and keeps the ones it made.
class StackListTest : public ::testing::Test {
protected:
    // The list is a process-wide singleton and the factory captures this fixture, so TearDown has
    // to take the factory out again before the fixture goes away.
    void SetUp() override {
        tIpStackList::getInstance().SetProductClientFactory([this](qvIpStackRef_t handle, const std::string& name) {
            // A dot stands in for an invalid name. The throw comes before a client exists, so
            // nothing is recorded in `made`.
            if (name.find('.') != std::string::npos)
                ThrowStatus(kelvrnipstackErrInvalidStackName, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInvalidStackName));
            auto client = std::make_shared<FakeProductClient>(handle, name, &destroyed);
            // Runs before the client is recorded or returned, so a hook set here is in place when
            // the list starts or attaches it. The mutex is not held yet, which lets the hook take
            // its time.
            if (onMake) onMake(*client);
            std::lock_guard<std::mutex> lock(mutex);
            made[handle] = client;
            return client;
        });
    }
    void TearDown() override { tIpStackList::getInstance().SetProductClientFactory(nullptr); }

    // Looks up with operator[], so a handle the factory has not seen gives null and leaves an
    // empty entry in `made`.
    std::shared_ptr<FakeProductClient> Made(qvIpStackRef_t handle) {
        std::lock_guard<std::mutex> lock(mutex);
        return made[handle];
    }
    // The reference from createStack is a temporary that ends with the statement. The stack stays
    // listed, but this thread keeps no hold that a later clear would have to wait for.
    static qvIpStackRef_t Create(const std::string& name) {
        return tIpStackList::getInstance().createStack(name, "{}")->GetHandle();
    }
    // Takes back one open. An unlisted handle makes getStack throw before clearStack is reached,
    // and the call blocks while other threads still hold references.
    static void Clear(qvIpStackRef_t handle) {
        tIpStackList& list = tIpStackList::getInstance();
        auto reference = list.getStack(handle);
        list.clearStack(reference);
    }

    // Stays set until a test resets it, so a test that wants one failing client puts it back to
    // null before making the next.
    std::function<void(FakeProductClient&)> onMake;
    // Clients get a pointer to this counter. It is declared before `made`, so at the end of the
    // fixture the clients in the map are destroyed while the counter still exists.
    std::atomic<int> destroyed{0};
    std::mutex mutex;
    // Shares ownership with the list, so a test can inspect a client after its stack was cleared.
    // It also keeps the client alive until its entry is erased.
    std::map<qvIpStackRef_t, std::shared_ptr<FakeProductClient>> made;
};

// Handles are handed out before the name check of the factory and before the start, so failures
// leave gaps in the numbering.
TEST_F(StackListTest, HandlesCountUpAndFailedCreatesUseTheirNumber) {
    tIpStackList& list = tIpStackList::getInstance();
    const qvIpStackRef_t first = Create("numbering-a");
    // An invalid name and a failing start each use up a number; a taken name does not.
    EXPECT_EQ(ThrownCode([&] { list.createStack("bad.name", "{}"); }), kelvrnipstackErrInvalidStackName);
    // The client is made without trouble and fails in its start, a later point than the bad name
    // above.
    onMake = [](FakeProductClient& client) {
        client.onStart = [](const std::string&) {
            ThrowStatus(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken));
        };
    };
    EXPECT_EQ(ThrownCode([&] { list.createStack("numbering-b", "{}"); }), kelvrnipstackErrIpcBroken);
    onMake = nullptr;
    // The names differ in case alone, and the clash is found before a number is taken.
    EXPECT_EQ(ThrownCode([&] { list.createStack("NUMBERING-A", "{}"); }), kelvrnipstackErrNameInUse);
    const qvIpStackRef_t next = Create("numbering-b");
    // If `first` is 5, the bad name used 6 and the failed start 7; the taken name used none, so
    // this create gets 8.
    EXPECT_EQ(next, first + 3);
    // The failed start left nothing listed and its client was destroyed.
    EXPECT_EQ(list.getStackCount(), 2u);
    EXPECT_EQ(ThrownCode([&] { list.getStack(first + 2); }), kelvrnipstackErrUnknownStack);
    Clear(first);
    Clear(next);
    EXPECT_EQ(list.getStackCount(), 0u);
}

// The host stack can be looked up without a create, in any letter case tried here, and reports one
// fixed spelling of its name. It adds nothing to the count.
TEST_F(StackListTest, HostStackIsFoundByHandleAndNameButNeverListedOrCleared) {
    tIpStackList& list = tIpStackList::getInstance();
    for (const char* name : {"__OsIpStack__", "__osipstack__", "__OSIPSTACK__", "__OsIpSTACK__"}) {
        auto reference = list.getExistingStack(name);
        EXPECT_EQ(reference->GetHandle(), kOsStackHandle) << name;
        EXPECT_EQ(reference->GetName(), "__OsIpStack__");
    }
    EXPECT_EQ(ThrownCode([&] { list.getExistingStack("__OsIpStack_"); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(ThrownCode([&] { list.getStack(0); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(list.getStackCount(), 0u);
    auto host = list.getStack(kOsStackHandle);
    // The refused clear must leave the reference an ordinary shared one. If it stayed exclusive,
    // the look-up further down would block.
    EXPECT_EQ(ThrownCode([&] { list.clearStack(host); }), kelvrnipstackErrUnknownStack);
    EXPECT_FALSE(host.IsExclusive());
    // Gives up the hold before the stack is looked up again.
    host = tIpStackList::tStackRef();
    // Still usable afterwards.
    kelerr::Status status;
    auto socket = list.getStack(kOsStackHandle)->socket(2, 2, 0, status);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_GE(socket->stackSocket, 0);
    // The socket was not added to the socket list, so no clear will close its descriptor and the
    // test does it.
    if (socket->stackSocket >= 0) ::close(static_cast<int>(socket->stackSocket));
}

// The create counts as the first open and openStack as the second, both on one handle, while
// getExistingStack adds none. The first clear therefore just lowers the count, and the second
// closes the resources and releases the client once.
TEST_F(StackListTest, EveryOpenNeedsItsOwnClear) {
    tIpStackList& list = tIpStackList::getInstance();
    const qvIpStackRef_t handle = Create("opened-twice");
    EXPECT_EQ(list.openStack("Opened-Twice")->GetHandle(), handle);
    EXPECT_EQ(list.getExistingStack("OPENED-TWICE")->GetHandle(), handle);
    Clear(handle);
    EXPECT_EQ(list.getStack(handle)->GetHandle(), handle);
    EXPECT_EQ(Made(handle)->releaseCalls, 0);
    Clear(handle);
    EXPECT_EQ(Made(handle)->closeResourcesCalls, 1);
    EXPECT_EQ(Made(handle)->releaseCalls, 1);
    EXPECT_EQ(ThrownCode([&] { list.getStack(handle); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(ThrownCode([&] { list.getExistingStack("opened-twice"); }), kelvrnipstackErrUnknownStack);
}

TEST_F(StackListTest, OpenOfAnUnlistedStackAttachesUnderTheNextHandle) {
    tIpStackList& list = tIpStackList::getInstance();
    const qvIpStackRef_t before = Create("attach-marker");
    onMake = [](FakeProductClient& client) {
        client.onAttach = [] {
            ThrowStatus(kelvrnipstackErrUnknownStack, KELVRNIPSTACK_LOCATION(kelvrnipstackErrUnknownStack));
        };
    };
    // A failed attach uses up a number as a failed start does: with `before` at 5 it took 6, so
    // "running" is attached as 7.
    EXPECT_EQ(ThrownCode([&] { list.openStack("not-running"); }), kelvrnipstackErrUnknownStack);
    onMake = nullptr;
    const qvIpStackRef_t attached = list.openStack("running")->GetHandle();
    EXPECT_EQ(attached, before + 2);
    EXPECT_EQ(list.getStackCount(), 2u);
    Clear(attached);
    Clear(before);
}

// A clear waits until a call in progress on the stack has returned; the
// socket the call is blocked on is closed first, which wakes it; the client
// lives until that call has released it.
TEST_F(StackListTest, ClearClosesTheStackSocketsAndWaitsForCallsInProgress) {
    tIpStackList& list = tIpStackList::getInstance();
    tSocketList& sockets = tSocketList::getInstance();
    const qvIpStackRef_t handle = Create("clear-while-receiving");
    int64_t socketId = -1;
    {
        kelerr::Status status;
        // The inner block ends this thread's hold on the stack. Were it still held at the clear
        // below, the clear would wait for its own thread.
        auto stack = list.getStack(handle);
        auto socket = stack->socket(2, 2, 0, status);
        ASSERT_GE(socket->socketId, 1);
        // The clear finds the sockets to close through this list, so an unlisted socket would
        // leave the receiver blocked.
        sockets.addSocket(socket);
        socketId = socket->socketId;
    }
    const uint64_t countBefore = sockets.getSocketCount();
    std::atomic<pid_t> receiverTid{0};
    std::atomic<bool> received{false};
    std::thread receiver([&] {
        receiverTid = keltest::currentThreadId();
        auto socket = sockets.getSocket(socketId);
        auto stack = list.getStack(socket->stackHandle);
        char buffer[16];
        kelerr::Status status;
        stack->recvfrom(socket, buffer, sizeof buffer, 0, nullptr, nullptr, status);
        // Set while `stack` is still held. A clear that waits for that hold cannot return before
        // this flag is true.
        received = true;
    });
    ASSERT_TRUE(keltest::waitFor([&] { return receiverTid != 0; }));
    // The thread id alone does not show that the call has begun. Waiting for the system call makes
    // sure the clear meets a receive that is really blocked.
    ASSERT_TRUE(keltest::waitUntilBlockedIn(receiverTid, SYS_recvfrom));
    const int destroyedBefore = destroyed;
    Clear(handle);
    EXPECT_TRUE(received) << "the clear returned before the receive";
    receiver.join();
    EXPECT_EQ(Made(handle)->closes, 1);
    EXPECT_EQ(ThrownCode([&] { list.getStack(handle); }), kelvrnipstackErrUnknownStack);
    EXPECT_EQ(ThrownCode([&] { sockets.getSocket(socketId); }), kelvrnipstackErrUnknownSocket);
    // `countBefore` was taken with the socket already listed, so the clear brings it down by one.
    EXPECT_EQ(sockets.getSocketCount(), countBefore - 1);
    // Only this test's factory record keeps the client now.
    EXPECT_EQ(destroyed, destroyedBefore);
    std::lock_guard<std::mutex> lock(mutex);
    // Drops the last owner. The counter rises at once, which shows that neither the list nor the
    // finished call kept a reference to the client.
    made.erase(handle);
    EXPECT_EQ(destroyed, destroyedBefore + 1);
}

// Here the hold is a bare reference with no socket to close, so nothing but the holder's own
// release can let the clear go on.
TEST_F(StackListTest, ClearWaitsForAReferenceHeldByAnotherThread) {
    tIpStackList& list = tIpStackList::getInstance();
    const qvIpStackRef_t handle = Create("held-elsewhere");
    std::promise<void> release;
    std::atomic<bool> holding{false}, released{false};
    std::thread holder([&, future = release.get_future()]() mutable {
        auto reference = list.getStack(handle);
        holding = true;
        future.wait();
        // Set before the reference goes out of scope, so a clear that returns too early finds it
        // false.
        released = true;
    });
    ASSERT_TRUE(keltest::waitFor([&] { return holding.load(); }));
    std::atomic<pid_t> clearerTid{0};
    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        clearerTid = keltest::currentThreadId();
        Clear(handle);
        cleared = true;
        EXPECT_TRUE(released);
    });
    ASSERT_TRUE(keltest::waitFor([&] { return clearerTid != 0; }));
    // The clearer sleeping on a futex shows that it waits for the holder. Without this step the
    // checks below could run before the clear had begun.
    ASSERT_TRUE(keltest::waitUntilBlockedIn(clearerTid, SYS_futex));
    // Removed from the list at once, while the clear still waits.
    EXPECT_EQ(ThrownCode([&] { list.getStack(handle); }), kelvrnipstackErrUnknownStack);
    EXPECT_FALSE(cleared);
    // Lets the holder end, which drops its reference and wakes the clearer. The holder is joined
    // first, since the clearer depends on it.
    release.set_value();
    holder.join();
    clearer.join();
    EXPECT_TRUE(cleared);
}

// A call still in progress while the clear waits may add a socket after the
// first round of closes: the clear closes that one too.
TEST_F(StackListTest, ClearClosesASocketThatACallInProgressAddedWhileItWaited) {
    tIpStackList& list = tIpStackList::getInstance();
    tSocketList& sockets = tSocketList::getInstance();
    const qvIpStackRef_t handle = Create("socket-added-late");
    const uint64_t countBefore = sockets.getSocketCount();
    std::promise<void> firstRoundDone;
    // Signals the end of the first round of closes. A promise takes its value once, so a second
    // call of this hook would throw.
    Made(handle)->onCloseResources = [&] { firstRoundDone.set_value(); };
    std::atomic<int64_t> socketId{-1};
    std::promise<void> holding;
    // The order in this thread makes the case: it holds the stack, reports so, waits until the
    // first round is over, and then adds a socket. The clear cannot finish meanwhile because of
    // the hold.
    std::thread caller([&, future = firstRoundDone.get_future()] {
        auto stack = list.getStack(handle);
        holding.set_value();
        future.wait();
        kelerr::Status status;
        auto socket = stack->socket(2, 2, 0, status);
        sockets.addSocket(socket);
        socketId = socket->socketId;
    });
    // The caller must have its reference before the clear unlists the stack, or its getStack would
    // throw.
    holding.get_future().wait();
    Clear(handle);
    caller.join();
    // Still -1 if the caller did not get as far as adding its socket, in which case the checks
    // below would prove nothing.
    ASSERT_GE(socketId.load(), 1);
    EXPECT_EQ(ThrownCode([&] { sockets.getSocket(socketId); }), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(sockets.getSocketCount(), countBefore);
    EXPECT_EQ(Made(handle)->closes, 1) << "closed at the stack";
}

// Opens and look-ups during a start wait for it and see its outcome.
TEST_F(StackListTest, LookupsDuringAStartWaitForItsOutcome) {
    for (const bool startSucceeds : {true, false}) {
        SCOPED_TRACE(startSucceeds ? "start succeeds" : "start fails");
        tIpStackList& list = tIpStackList::getInstance();
        const std::string name = startSucceeds ? "slow-start-ok" : "slow-start-fails";
        std::promise<void> finishStart;
        std::shared_future<void> startMayFinish = finishStart.get_future().share();
        std::atomic<bool> starting{false};
        onMake = [&](FakeProductClient& client) {
            // Captured by reference are locals of this round, which outlive the start because the
            // creator is joined below.
            client.onStart = [&, startSucceeds](const std::string&) {
                starting = true;
                startMayFinish.wait();
                if (!startSucceeds)
                    ThrowStatus(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken));
            };
        };
        std::promise<qvIpStackRef_t> created;
        std::thread creator([&] {
            try {
                created.set_value(Create(name));
            } catch (const kelerr::Exception& e) {
                // The error code goes through the same promise as a handle would, so one value
                // tells the outcome either way and the exception does not leave the thread.
                created.set_value(e.GetCode());
            }
        });
        ASSERT_TRUE(keltest::waitFor([&] { return starting.load(); }));
        // The start is already running, so the creator is done with the hook. Clients made from
        // here on would start without blocking.
        onMake = nullptr;
        std::atomic<pid_t> openerTid{0}, getterTid{0};
        std::promise<int64_t> opened, got;
        std::thread opener([&] {
            openerTid = keltest::currentThreadId();
            try {
                opened.set_value(list.openStack(name)->GetHandle());
            } catch (const kelerr::Exception& e) {
                opened.set_value(e.GetCode());
            }
        });
        std::thread getter([&] {
            getterTid = keltest::currentThreadId();
            try {
                got.set_value(list.getExistingStack(name)->GetHandle());
            } catch (const kelerr::Exception& e) {
                got.set_value(e.GetCode());
            }
        });
        ASSERT_TRUE(keltest::waitFor([&] { return openerTid != 0 && getterTid != 0; }));
        // Both threads must be asleep before the start may finish. Otherwise they could arrive
        // after it and pass without having waited.
        ASSERT_TRUE(keltest::waitUntilBlockedIn(openerTid, SYS_futex));
        ASSERT_TRUE(keltest::waitUntilBlockedIn(getterTid, SYS_futex));
        finishStart.set_value();
        const int64_t creatorResult = created.get_future().get();
        const int64_t openResult = opened.get_future().get();
        const int64_t getResult = got.get_future().get();
        creator.join();
        opener.join();
        getter.join();
        if (startSucceeds) {
            ASSERT_GT(creatorResult, 0);
            EXPECT_EQ(openResult, creatorResult);
            EXPECT_EQ(getResult, creatorResult);
            // The create and the open count, the look-up does not; hence the two clears that
            // follow.
            EXPECT_EQ(Made(creatorResult)->openCount, 2);
            Clear(creatorResult);
            Clear(creatorResult);
        } else {
            EXPECT_EQ(creatorResult, kelvrnipstackErrIpcBroken);
            // The waiting calls do not get the start's own error: to them the stack is simply not
            // there.
            EXPECT_EQ(openResult, kelvrnipstackErrUnknownStack);
            EXPECT_EQ(getResult, kelvrnipstackErrUnknownStack);
            std::lock_guard<std::mutex> lock(mutex);
            // One client means that the waiting open did not try to attach a new one after the
            // start failed.
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made.begin()->second->openCount, 1);
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The next round counts the entries of `made`, so those of this round must go.
        made.clear();
    }
    EXPECT_EQ(tIpStackList::getInstance().getStackCount(), 0u);
}

// With no factory both calls fail with the same code, before any question of whether the stack
// exists.
TEST_F(StackListTest, WithoutProductClientsCreateAndOpenAreRefused) {
    tIpStackList& list = tIpStackList::getInstance();
    list.SetProductClientFactory(nullptr);
    EXPECT_EQ(ThrownCode([&] { list.createStack("any", "{}"); }), kelvrnipstackErrNotSupported);
    EXPECT_EQ(ThrownCode([&] { list.openStack("any"); }), kelvrnipstackErrNotSupported);
}

}  // namespace
