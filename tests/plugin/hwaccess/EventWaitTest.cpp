/*
 * Checks that cEventWait keeps an event reference in the slot while it is armed, and that a wait
 * which can block gives up the port transaction and takes it back. SetUp locks the port once for
 * each EventWaitTest, so a lockDepth of 1 after a wait means the caller's transaction was
 * restored. The fakes log calls and fail on request, and CodeThrownBy turns a thrown status into
 * its code, with 0 for no exception. The last test needs none of the fakes and checks only a
 * return value.
 */
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "plugin/hwaccess/cEventWait.h"
#include "tests/plugin/hwaccess/FakeHardware.h"

namespace {

using kelvrnpi::cEventWait;
using kelvrnpi::cTimeout;
using kelvrnpi::tDataObjectRef;

class EventWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        dob.port = &port;
        port.LockPort(10240, &status);  // the caller's transaction
    }
    keltest::FakePort port;
    keltest::FakeDob dob;
    tDataObjectRef slot;
    cEnsStatus status;
};

TEST_F(EventWaitTest, ArmsPublishesAndDeletesTheReference) {
    {
        cEventWait wait(&port, &dob, 0x8002, slot);
        EXPECT_TRUE(wait.IsArmed());
        ASSERT_FALSE(slot.IsEmpty());
        EXPECT_EQ(slot.GetDob(), &dob);
        EXPECT_EQ(slot.GetHandle(), wait.GetHandle());
        // The fake logs the event type in decimal, so 0x8002 appears as 32770.
        EXPECT_EQ(dob.calls.front(), "CreateEventRef 32770 1");
        wait.Delete();
        EXPECT_TRUE(slot.IsEmpty());
        EXPECT_FALSE(wait.IsArmed());
        EXPECT_THROW(wait.GetHandle(), nZOVURA000::cExceptionBase);
    }
    EXPECT_EQ(dob.deletedRefs, std::vector<uint32_t>{5});  // deleted once, not again by the destructor
}

TEST_F(EventWaitTest, WaitReleasesThePortTransactionOnlyForFiniteAndInfiniteTimeouts) {
    struct tCase {
        double seconds;
        bool releases;  // the port transaction while the data object waits
        uint32_t minTimeout;
        uint32_t maxTimeout;
    };
    const tCase cases[] = {
        // A zero time-out asks the data object once, holding the port.
        {0.0, false, 0, 0},
        {1.5, true, 1400, 1500},
        {-1.0, true, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        dob.waitTimeouts.clear();
        // SetUp has already logged 10240 here, and clearing it leaves only the locks that the wait
        // itself takes.
        port.lockArguments.clear();
        // Starting from true makes the later EXPECT_FALSE meaningful, because only a Wait that saw
        // lockDepth 0 can clear the flag.
        dob.waitSawPortLocked = true;
        cEventWait wait(&port, &dob, 1, slot);
        wait.Wait(cTimeout(c.seconds));
        EXPECT_EQ(port.lockDepth, 1);  // the caller's transaction is held again
        ASSERT_EQ(dob.waitTimeouts.size(), 1u);
        // The time-out starts running when cTimeout is built, so 1.5 s may arrive as slightly less
        // than 1500 ms; the range allows 100 ms for that.
        EXPECT_GE(dob.waitTimeouts[0], c.minTimeout);
        EXPECT_LE(dob.waitTimeouts[0], c.maxTimeout);
        if (!c.releases) {
            EXPECT_TRUE(dob.waitSawPortLocked);
            EXPECT_TRUE(port.lockArguments.empty());
            continue;
        }
        EXPECT_FALSE(dob.waitSawPortLocked);
        // The transaction is retaken with argument 0, not with the 10240 the caller used.
        EXPECT_EQ(port.lockArguments, std::vector<uint32_t>{0});
    }
}

TEST_F(EventWaitTest, FailedWaitRestoresTheTransactionAndRaisesTheDataObjectError) {
    dob.waitFailure = static_cast<int32_t>(0xBFF6300A);
    cEventWait wait(&port, &dob, 1, slot);
    EXPECT_EQ(keltest::CodeThrownBy([&] { wait.Wait(cTimeout(0.2)); }), static_cast<int32_t>(0xBFF6300A));
    EXPECT_EQ(port.lockDepth, 1);
}

TEST_F(EventWaitTest, SecondWaitOnAnOccupiedSlotIsRefusedUntilTheFirstIsDeleted) {
    auto first = std::make_unique<cEventWait>(&port, &dob, 1, slot);
    EXPECT_EQ(keltest::CodeThrownBy([&] { cEventWait second(&port, &dob, 1, slot); }), kelvornErrHwWaitRefExists);
    EXPECT_EQ(dob.eventTypes.size(), 1u);  // nothing created for the refused one
    first.reset();
    EXPECT_EQ(keltest::CodeThrownBy([&] { cEventWait second(&port, &dob, 1, slot); }), 0);
}

TEST_F(EventWaitTest, FailuresOfCreateAndDeleteAreRaisedButNotFromTheDestructor) {
    dob.createEventFailure = kelvornErrInternal;
    EXPECT_EQ(keltest::CodeThrownBy([&] { cEventWait wait(&port, &dob, 1, slot); }), kelvornErrInternal);
    // The fake writes no reference number when creation fails, so nothing may be published in the
    // slot.
    EXPECT_TRUE(slot.IsEmpty());

    dob.createEventFailure = 0;
    dob.deleteFailure = kelvornErrInternal;
    {
        cEventWait wait(&port, &dob, 1, slot);
        EXPECT_EQ(keltest::CodeThrownBy([&] { wait.Delete(); }), kelvornErrInternal);
        // The slot is emptied even though the data object refused the deletion, which leaves it
        // free for the next wait.
        EXPECT_TRUE(slot.IsEmpty());
    }
    EXPECT_NO_THROW({ cEventWait armed(&port, &dob, 1, slot); });
    // One deletion comes from the explicit Delete and one from the destructor of armed; the failed
    // Delete is not tried again when its wait goes out of scope.
    EXPECT_EQ(dob.deletedRefs.size(), 2u);
}

TEST_F(EventWaitTest, ReleaseAbortsTheKeptWaitAndKeepsTheReference) {
    tDataObjectRef empty;
    EXPECT_NO_THROW(empty.Release());
    EXPECT_TRUE(dob.abortedRefs.empty());

    cEventWait wait(&port, &dob, 1, slot);
    // Release goes through the slot to AbortWaitRef, while deleting the reference stays with the
    // cEventWait.
    slot.Release();
    EXPECT_EQ(dob.abortedRefs, std::vector<uint32_t>{wait.GetHandle()});
    EXPECT_FALSE(slot.IsEmpty());
    dob.abortFailure = kelvornErrInternal;
    EXPECT_EQ(keltest::CodeThrownBy([&] { slot.Release(); }), kelvornErrInternal);
}

TEST(TimingSourceTest, UnregisteringAnExternalTimingSourceDoesNothing) {
    EXPECT_EQ(kelvrnpi::UnregisterExternalTimingSource(12), 0);
}

}  // namespace
