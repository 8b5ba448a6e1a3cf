// The session-handle table: handle assignment and reuse, lookup and release
// with their use counts and locks, and unregistration waiting for uses.
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivermanager/cSessionHandleTable.h"
#include "tests/drivermanager/handletable/FakeSessions.h"

namespace {

using dmtest::cFakePort;
using dmtest::cFakeSession;
using nVORNDM120::cSessionHandleTable;
using nVORNDM120::iDmSessionIF;

// Handles run from 1 to kLast inclusive, so the highest handle equals the capacity and item i of a
// zero-based list gets handle i + 1.
constexpr uint32_t kLast = cSessionHandleTable::kHandleCount;

// gtest builds a new fixture for each test, so every test has its own table and numbering starts
// again at 1.
class SessionHandleTable : public testing::Test {
protected:
    // ASSERT macros need a void function, so this helper uses EXPECT and returns the handle even
    // after a failed registration; it is still 0 if the table wrote nothing.
    uint32_t Register(cFakeSession& session, cFakePort* port = nullptr) {
        uint32_t handle = 0;
        cEnsStatus status;
        EXPECT_TRUE(table->Register(port, &session, &handle, &status));
        EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
        return handle;
    }
    // Drops the status, so a result of 0 can mean an unused handle or a rejected one. Tests that
    // need to tell them apart call GetUseCount directly.
    int32_t UseCount(uint32_t handle) {
        cEnsStatus status;
        return table->GetUseCount(handle, &status);
    }

    std::unique_ptr<cSessionHandleTable> table = std::make_unique<cSessionHandleTable>();
};

TEST_F(SessionHandleTable, HandlesStartAtOneAndTheLowestFreeOneIsReused) {
    cFakeSession a, b, c;
    EXPECT_EQ(Register(a), 1u);
    EXPECT_EQ(Register(b), 2u);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;
    // True means that this call itself removed the entry, and out then names the session that was
    // taken out. Handle 1 is now free while 2 is taken, so the next registration gets 1 and not 3.
    EXPECT_TRUE(table->Unregister(1, &out, &status));
    EXPECT_EQ(out, &a);
    EXPECT_EQ(Register(c), 1u);

    EXPECT_TRUE(table->Lookup(1, &out, &status, false, 0));
    EXPECT_EQ(out, &c);
    EXPECT_TRUE(table->Lookup(2, &out, &status, false, 0));
    EXPECT_EQ(out, &b);
    EXPECT_TRUE(status.IsEmpty());
}

// A session of lock kind 0 locks through its port and is refused without one, while kind 2
// registers with a null port. A null session is refused even with a valid port.
TEST_F(SessionHandleTable, RegistrationChecksItsArguments) {
    cFakeSession withPortLock(0);
    cFakeSession sharedLock(2);
    cFakePort port;
    uint32_t handle = 0;

    cEnsStatus nullSession;
    EXPECT_FALSE(table->Register(&port, nullptr, &handle, &nullSession));
    EXPECT_EQ(nullSession.GetKind(), cEnsStatus::kKindInternal);

    cEnsStatus noLock;
    EXPECT_FALSE(table->Register(nullptr, &withPortLock, &handle, &noLock));
    EXPECT_EQ(noLock.GetKind(), cEnsStatus::kKindInternal);

    // Getting handle 1 here shows that the two refused registrations took no slot.
    EXPECT_EQ(Register(sharedLock, nullptr), 1u);
    EXPECT_EQ(Register(withPortLock, &port), 2u);
}

TEST_F(SessionHandleTable, AFullTableRefusesTheNextRegistrationAndStaysIntact) {
    // The sessions hold atomics and can be neither copied nor moved, so the vector is built at its
    // full size instead of growing.
    std::vector<cFakeSession> sessions(kLast);
    for (uint32_t i = 0; i < kLast; ++i) {
        uint32_t handle = 0;
        cEnsStatus status;
        ASSERT_TRUE(table->Register(nullptr, &sessions[i], &handle, &status));
        ASSERT_EQ(handle, i + 1);
    }
    cFakeSession extra;
    uint32_t handle = 0;
    cEnsStatus status;
    EXPECT_FALSE(table->Register(nullptr, &extra, &handle, &status));
    EXPECT_EQ(status.GetCode(), kelvornErrTooManySessions);
    // 0 is not a valid handle, so a caller who misses the error cannot mistake it for another
    // session's entry.
    EXPECT_EQ(handle, 0u);

    iDmSessionIF* out = nullptr;
    cEnsStatus lookup;
    EXPECT_TRUE(table->Lookup(kLast, &out, &lookup, false, 0));
    EXPECT_EQ(out, &sessions[kLast - 1]);
    EXPECT_FALSE(table->Release(kLast, &lookup, false));  // still registered: nothing removed
    EXPECT_TRUE(lookup.IsEmpty());
}

// The values are 0, one past the last handle, the largest 32-bit number, and 0x0F000002, which
// would turn into the in-range handle 2 if its high bits were dropped.
TEST_F(SessionHandleTable, HandlesOutsideTheRangeAreInvalidReferences) {
    cFakeSession first;
    ASSERT_EQ(Register(first), 1u);
    for (uint32_t handle : {0u, kLast + 1, 0xFFFFFFFFu, 0x0F000002u}) {
        SCOPED_TRACE(handle);
        // Starts as non-null so that the null check below proves that a failed Lookup clears it.
        // The pointer is compared and not followed.
        iDmSessionIF* out = reinterpret_cast<iDmSessionIF*>(&first);
        cEnsStatus status;
        EXPECT_FALSE(table->Lookup(handle, &out, &status, true, 2048));
        EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference);
        EXPECT_EQ(out, nullptr);
        cEnsStatus release;
        EXPECT_FALSE(table->Release(handle, &release, true));
        EXPECT_EQ(release.GetCode(), kelvornErrInvalidReference);
        cEnsStatus unregister;
        EXPECT_FALSE(table->Unregister(handle, &out, &unregister));
        EXPECT_EQ(unregister.GetCode(), kelvornErrInvalidReference);
        cEnsStatus count;
        // GetUseCount differs from the other calls: it answers a bad handle with 0 and an internal
        // error, not with kelvornErrInvalidReference.
        EXPECT_EQ(table->GetUseCount(handle, &count), 0);
        EXPECT_EQ(count.GetKind(), cEnsStatus::kKindInternal);
    }
    // Neither end of the valid range gained a use from the refused calls.
    EXPECT_EQ(UseCount(1), 0);
    EXPECT_EQ(UseCount(kLast), 0);
}

// Uses are counted per lookup, not per caller: two lookups of one handle give 2, and two releases
// bring it back to 0. Release returns false throughout because its result tells whether it removed
// the entry; errors show in the status.
TEST_F(SessionHandleTable, LookupCountsAUseUntilRelease) {
    cFakeSession session;
    const uint32_t handle = Register(session);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;
    ASSERT_TRUE(table->Lookup(handle, &out, &status, false, 0));
    ASSERT_TRUE(table->Lookup(handle, &out, &status, false, 0));
    EXPECT_EQ(UseCount(handle), 2);
    EXPECT_FALSE(table->Release(handle, &status, false));
    EXPECT_FALSE(table->Release(handle, &status, false));
    EXPECT_EQ(UseCount(handle), 0);
    // A release without a lookup does not drive the count below 0.
    EXPECT_FALSE(table->Release(handle, &status, false));
    EXPECT_EQ(UseCount(handle), 0);
    EXPECT_TRUE(status.IsEmpty());
}

// Handle 5 is in range but free. Lookup reports that as an invalid reference, whereas Release
// treats it as an internal error.
TEST_F(SessionHandleTable, LookupOfAFreeHandleFailsWithoutCounting) {
    cEnsStatus status;
    iDmSessionIF* out = nullptr;
    EXPECT_FALSE(table->Lookup(5, &out, &status, false, 0));
    EXPECT_EQ(status.GetCode(), kelvornErrInvalidReference);
    EXPECT_EQ(UseCount(5), 0);
    cEnsStatus release;
    EXPECT_FALSE(table->Release(5, &release, false));
    EXPECT_EQ(release.GetKind(), cEnsStatus::kKindInternal);
}

TEST_F(SessionHandleTable, PortSessionsLockTheirPortWithTheLookupArgument) {
    cFakeSession session(0);
    cFakePort port;
    const uint32_t handle = Register(session, &port);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;

    // The flag given to Release has to match the one given to Lookup: true locks and later unlocks
    // the port, while false leaves both counters at 1 further down. The argument 2048 reaches
    // LockPort unchanged.
    ASSERT_TRUE(table->Lookup(handle, &out, &status, true, 2048));
    EXPECT_EQ(port.locks.load(), 1);
    EXPECT_EQ(port.lastArgument, 2048u);
    EXPECT_FALSE(table->Release(handle, &status, true));
    EXPECT_EQ(port.unlocks.load(), 1);

    // Without the lock flag the port is not touched.
    ASSERT_TRUE(table->Lookup(handle, &out, &status, false, 2048));
    EXPECT_FALSE(table->Release(handle, &status, false));
    EXPECT_EQ(port.locks.load(), 1);
    EXPECT_EQ(port.unlocks.load(), 1);

    // A port that refuses the lock: the lookup fails and is not counted.
    port.failLock = true;
    cEnsStatus refused;
    EXPECT_FALSE(table->Lookup(handle, &out, &refused, true, 2048));
    EXPECT_TRUE(refused.IsFatal());
    // out was last set by the successful lookup above, so null here shows that a refused lock
    // clears it as well.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(UseCount(handle), 0);
}

// Both sessions have kind 2 and no port, so a locked lookup of one handle has to block a locked
// lookup of the other, although their use counts are separate.
TEST_F(SessionHandleTable, SessionsWithoutAPortShareOneLock) {
    cFakeSession first(2), second(2);
    const uint32_t h1 = Register(first);
    const uint32_t h2 = Register(second);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;
    ASSERT_TRUE(table->Lookup(h1, &out, &status, true, 2048));

    // The second lookup blocks, so it needs a thread of its own. Without std::launch::async the
    // task could be deferred, and wait_for would then return deferred instead of timeout.
    auto other = std::async(std::launch::async, [&] {
        iDmSessionIF* session = nullptr;
        cEnsStatus s;
        const bool found = table->Lookup(h2, &session, &s, true, 2048);
        table->Release(h2, &s, true);
        return found && s.IsEmpty();
    });
    // The timeout is the wanted result: after 100 ms the lookup of h2 is still blocked. Release of
    // h1 must come before get, which would otherwise wait for a lock that this thread holds.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(table->Release(h1, &status, true));
    EXPECT_TRUE(other.get());
}

TEST_F(SessionHandleTable, UnregisterWithoutUsesRemovesAtOnceWithoutAbort) {
    cFakeSession session;
    const uint32_t handle = Register(session);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;
    EXPECT_TRUE(table->Unregister(handle, &out, &status));
    EXPECT_EQ(out, &session);
    // With a use count of 0 there is nothing to interrupt, so Abort is not called.
    EXPECT_EQ(session.aborts.load(), 0);
    EXPECT_TRUE(status.IsEmpty());

    cEnsStatus again;
    EXPECT_FALSE(table->Unregister(handle, &out, &again));
    EXPECT_EQ(again.GetCode(), kelvornErrInvalidReference);
    cEnsStatus lookup;
    EXPECT_FALSE(table->Lookup(handle, &out, &lookup, false, 0));
    EXPECT_EQ(lookup.GetCode(), kelvornErrInvalidReference);
}

// Unregister has to block while a use is held, so it runs on another thread and this one ends the
// use. Once aborts reaches 2, the unregistration has begun and is repeating its tries.
TEST_F(SessionHandleTable, UnregisterAbortsAndWaitsForTheUseInFlight) {
    cFakeSession session;
    const uint32_t handle = Register(session);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;
    ASSERT_TRUE(table->Lookup(handle, &out, &status, false, 0));

    auto unregister = std::async(std::launch::async, [&] {
        // Separate locals are needed because the main thread passes its own out and status to the
        // table at the same time.
        iDmSessionIF* session = nullptr;
        cEnsStatus s;
        return table->Unregister(handle, &session, &s);
    });
    while (session.aborts.load() < 2) std::this_thread::yield();

    // Meanwhile the handle no longer looks up, and that lookup counts nothing.
    cEnsStatus late;
    EXPECT_FALSE(table->Lookup(handle, &out, &late, false, 0));
    EXPECT_EQ(late.GetCode(), kelvornErrInvalidReference);
    // Still the 1 from the first lookup; the refused one added nothing.
    EXPECT_EQ(UseCount(handle), 1);

    // This ends the last use yet returns false, because the waiting Unregister does the removal
    // and reports it with true. One removal is thus reported by one side.
    EXPECT_FALSE(table->Release(handle, &status, false));
    EXPECT_TRUE(unregister.get());
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(SessionHandleTable, WhenUnregisterGivesUpTheLastReleaseRemovesTheEntry) {
    // An abort that fails makes the tries run without sleeping, so the
    // unregistration gives up at once while the use is still held.
    cFakeSession session(2, true);
    const uint32_t handle = Register(session);
    iDmSessionIF* out = nullptr;
    cEnsStatus status;
    ASSERT_TRUE(table->Lookup(handle, &out, &status, true, 2048));

    cEnsStatus unregister;
    EXPECT_FALSE(table->Unregister(handle, &out, &unregister));
    // Each try calls Abort once, and a failed abort does not end the series early.
    EXPECT_EQ(session.aborts.load(), static_cast<int>(cSessionHandleTable::kUnregisterTries));
    EXPECT_TRUE(unregister.IsFatal());

    // The handle stays taken until the release that ends the last use.
    cFakeSession next;
    // handle + 1 shows that the abandoned entry still occupies its slot.
    EXPECT_EQ(Register(next), handle + 1);
    // Here the release returns true: the unregistration has given up, so the call that brings the
    // count to 0 takes over the removal and frees the handle for reuse.
    EXPECT_TRUE(table->Release(handle, &status, true));
    cFakeSession reuse;
    EXPECT_EQ(Register(reuse), handle);
}

// Lookups race registrations, unregistrations and reuse of a few handles.
// Every use count must stay at 0 or above, a lookup must never hand out a
// session whose entry was removed, and each session is removed exactly once.
TEST_F(SessionHandleTable, LookupsRacingUnregisterAndReuseNeverSeeARemovedSession) {
    // A registrar holds one handle at a time and the lowest free one is reused, so three
    // registrars occupy handles 1 to 3. Handle 4 stays free and adds lookups that must fail.
    constexpr uint32_t kHandles = 4;
    constexpr int kRegistrars = 3;
    constexpr int kLookups = 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);

    // One list per registrar, so push_back needs no lock. Sessions are kept until the threads have
    // joined, because a looker may still read the removed flag of a session that has left the
    // table; unique_ptr keeps their addresses fixed while a list grows.
    std::vector<std::unique_ptr<cFakeSession>> pool[kRegistrars];
    std::atomic<bool> failed{false};
    std::atomic<int> removals{0};
    std::atomic<int> successfulLookups{0};

    auto registrar = [&](int id) {
        while (std::chrono::steady_clock::now() < deadline && !failed.load()) {
            pool[id].push_back(std::make_unique<cFakeSession>(0));
            cFakeSession* session = pool[id].back().get();
            cFakePort port;  // never locked: lookups here pass no lock flag
            uint32_t handle = 0;
            cEnsStatus status;
            if (!table->Register(&port, session, &handle, &status)) {
                failed = true;
                return;
            }
            iDmSessionIF* out = nullptr;
            cEnsStatus unregisterStatus;
            if (table->Unregister(handle, &out, &unregisterStatus)) {
                // Whoever is told true swaps the flag. Finding it already set means that the same
                // session was reported as removed twice.
                if (session->removed.exchange(true)) failed = true;
                removals.fetch_add(1);
            } else {
                // The last release removes it; wait so that the port stays alive.
                while (!session->removed.load() && !failed.load()) std::this_thread::yield();
            }
        }
    };
    auto looker = [&](int seed) {
        uint32_t handle = static_cast<uint32_t>(seed);
        // The deadline is tested between rounds, so a looker that holds a use releases it before
        // it leaves. A registrar waiting for that release is therefore not left spinning.
        while (std::chrono::steady_clock::now() < deadline && !failed.load()) {
            // Cycles through 1 to 4: seed 3 gives 3 % 4 + 1 = 4, and the next round gives 4 % 4 +
            // 1 = 1.
            handle = handle % kHandles + 1;
            iDmSessionIF* out = nullptr;
            cEnsStatus status;
            if (table->Lookup(handle, &out, &status, false, 0)) {
                auto* session = static_cast<cFakeSession*>(out);
                // Read while this lookup's use is held. The entry cannot be removed before the
                // matching release, so a set flag means that the lookup handed out a session
                // already gone.
                if (session->removed.load()) failed = true;
                successfulLookups.fetch_add(1);
                cEnsStatus release;
                // True means that Unregister gave up on this entry. Setting the flag also lets the
                // registrar that waits on it go on and destroy its port.
                if (table->Release(handle, &release, false)) {
                    if (session->removed.exchange(true)) failed = true;
                    removals.fetch_add(1);
                }
            }
            cEnsStatus countStatus;
            if (table->GetUseCount(handle, &countStatus) < 0) failed = true;
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kRegistrars; ++i) threads.emplace_back(registrar, i);
    for (int i = 0; i < kLookups; ++i) threads.emplace_back(looker, i);
    // The threads work on this function's locals by reference, so they must all be joined before
    // the checks and before the locals go away.
    for (auto& thread : threads) thread.join();

    EXPECT_FALSE(failed.load());
    size_t registered = 0;
    for (const auto& sessions : pool) {
        registered += sessions.size();
        for (const auto& session : sessions) EXPECT_TRUE(session->removed.load());
    }
    // Each registration adds one session to a pool, so fewer removals than sessions means a lost
    // removal and more means a double one.
    EXPECT_EQ(static_cast<size_t>(removals.load()), registered);
    // Without a single hit on a live handle, the checks on handed-out sessions would pass without
    // having tested anything.
    EXPECT_GT(successfulLookups.load(), 0);
    for (uint32_t handle = 1; handle <= kHandles; ++handle) EXPECT_EQ(UseCount(handle), 0);
}

}  // namespace
