/*
 * Runs the notification dispatcher against a simulated device tree in a temporary folder, using
 * real file changes. It watches "dev" and, when present, "dev/kel", and reports an entry when the
 * middle part of its backslash-separated name passes the filters. Tests build the folders,
 * construct the dispatcher, change files and then collect the events one at a time. Changes have
 * to follow construction, as that is when watching starts. Stop is lasting: later waits return
 * without an event.
 */
#include "foundation/kelapal/protons/tNotificationDispatcher.h"
#include "support/TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace nKELAPAL000;
namespace fs = std::filesystem;

namespace {

// A simulated root with "/dev" (and optionally "/dev/kel") below it.
class DispatcherTest : public ::testing::Test {
protected:
    // Creates just the device folder. The driver folder is left to MakeKel, so that a test can
    // start without it.
    void SetUp() override { fs::create_directories(root_.file("dev")); }

    std::string Dev(const std::string& entry = "") const { return root_.file("dev") + (entry.empty() ? "" : "/" + entry); }
    std::string Kel(const std::string& entry = "") const { return Dev("kel") + (entry.empty() ? "" : "/" + entry); }
    void MakeKel() { fs::create_directories(Kel()); }
    static void Touch(const std::string& path) { keltest::writeFile(path, ""); }

    // Declared before the environment override, which reads its path, and therefore also destroyed
    // after it.
    keltest::TempDir root_;
    keltest::ScopedEnv sysroot_{"KELVORN_SYSROOT", root_.path()};
};

// Waits for one notification; a watchdog stops the dispatcher after 5 s so
// that a missing event fails the test instead of hanging it.
bool WaitOne(tNotificationDispatcher& dispatcher, tStatus& status) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers a wait that starts after done is already set. On a timeout
        // Stop ends the blocked call, and the dispatcher stays stopped for the rest of the test.
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) dispatcher.Stop();
    });
    bool got = false;
    dispatcher.WaitForNotification(&got, status);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    // The thread uses the mutex, the condition variable and the flag by reference, so it has to
    // end before they go out of scope.
    watchdog.join();
    return got;
}

// Holds its own copy of one event, since the dispatcher's last notification is replaced by the
// next one.
struct Seen {
    bool added;
    std::string prefix;
    std::string name;
    bool operator==(const Seen&) const = default;
};

// Lets GoogleTest print events readably when a comparison fails, for instance +[p|x] for an added
// entry.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << (s.added ? "+" : "-") << "[" << s.prefix << "|" << s.name << "]";
}

// Stops early when a wait brings no event, so the result can be shorter than count. Callers
// compare the size or the whole list.
std::vector<Seen> Take(tNotificationDispatcher& dispatcher, size_t count, tStatus& status) {
    std::vector<Seen> seen;
    while (seen.size() < count && WaitOne(dispatcher, status)) {
        const tNotification& n = dispatcher.LastNotification();
        seen.push_back({n.added, n.prefix, n.name});
    }
    return seen;
}

}  // namespace

TEST(NotificationDispatcherNames, SplitsAtTheFirstTwoBackslashes) {
    struct Case {
        const char* entry;
        bool split;
        const char* prefix;
        const char* name;
    };
    // The first backslash ends the prefix and the second ends the name; what follows is ignored,
    // so p\x\1\2 gives p and x. Either part may be empty, but with fewer than two backslashes
    // there is no split.
    const Case cases[] = {
        {"p\\x\\1", true, "p", "x"},
        {"p\\x\\1\\2", true, "p", "x"},
        {"\\x\\", true, "", "x"},
        {"p\\\\1", true, "p", ""},
        {"p\\x", false, "", ""},
        {"plain", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string prefix = "?", name = "?";
        bool split = tNotificationDispatcher::SplitEntryName(c.entry, prefix, name);
        EXPECT_EQ(split, c.split) << c.entry;
        // After a refused split the two outputs are not checked, so their content is left open.
        if (split && c.split) {
            EXPECT_EQ(prefix, c.prefix) << c.entry;
            EXPECT_EQ(name, c.name) << c.entry;
        }
    }
}

TEST_F(DispatcherTest, ReportsMatchingAdditionsAndRemovalsOneByOne) {
    MakeKel();
    const char* filters[] = {"z", "x"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 2, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_TRUE(dispatcher.IsDriverFolderWatched());

    Touch(Kel("p\\x\\1"));
    Touch(Kel("p\\y\\1"));   // filtered out
    Touch(Kel("plain"));     // no matched name
    Touch(Dev("q\\z\\7"));   // the device folder is watched too
    // The entry is gone before the first wait, yet both its addition and its removal are expected.
    // Events must come from the recorded changes and not from what the folder holds now.
    fs::remove(Kel("p\\x\\1"));

    const std::vector<Seen> expected = {{true, "p", "x"}, {true, "q", "z"}, {false, "p", "x"}};
    // Five changes give three events, in the order they were made across both folders.
    EXPECT_EQ(Take(dispatcher, expected.size(), status), expected);
    EXPECT_EQ(status.code, 0);
    // Entries that were filtered out must not stay queued.
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST_F(DispatcherTest, EmptyFilterAcceptsEveryEntryOfBothFolders) {
    MakeKel();
    // One empty name anywhere in the list switches filtering off. Entries without the two
    // backslashes are then reported too, with an empty prefix and the whole file name as name.
    const char* filters[] = {"x", "", "y"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 3, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_TRUE(dispatcher.AcceptsAll());

    Touch(Dev("ttyS9"));
    Touch(Kel("a\\b\\c"));
    Touch(Kel("other"));
    const std::vector<Seen> expected = {{true, "", "ttyS9"}, {true, "a", "b"}, {true, "", "other"}};
    EXPECT_EQ(Take(dispatcher, expected.size(), status), expected);
    EXPECT_EQ(status.code, 0);
}

TEST_F(DispatcherTest, RecreatedDriverFolderIsWatchedAgainAndRescanned) {
    MakeKel();
    const char* filters[] = {"x"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    ASSERT_EQ(status.code, 0);

    // The folder is removed, made again and filled before the dispatcher handles any of it. The
    // new files can predate the new watch, so they have to be found by scanning the folder.
    fs::remove(Kel());
    MakeKel();
    Touch(Kel("p\\x\\1"));
    Touch(Kel("q\\x\\2"));
    Touch(Kel("r\\y\\3"));

    std::vector<Seen> seen = Take(dispatcher, 2, status);
    ASSERT_EQ(seen.size(), 2u);
    // A folder scan has no fixed order, so the events are sorted before the comparison.
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.prefix < b.prefix; });
    EXPECT_EQ(seen, (std::vector<Seen>{{true, "p", "x"}, {true, "q", "x"}}));
    EXPECT_TRUE(dispatcher.IsDriverFolderWatched());
    // Shows that r\y\3 was filtered during the scan and that no file was queued twice, once by the
    // scan and once by the watch.
    EXPECT_EQ(dispatcher.PendingCount(), 0u);

    // The new watch reports later changes.
    fs::remove(Kel("q\\x\\2"));
    EXPECT_EQ(Take(dispatcher, 1, status), (std::vector<Seen>{{false, "q", "x"}}));
    EXPECT_EQ(status.code, 0);
}

TEST_F(DispatcherTest, MissingDriverFolderIsPickedUpWhenItAppears) {
    const char* filters[] = {"x"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    ASSERT_EQ(status.code, 0);
    // A missing driver folder is no error. The watch on the device folder is what notices its
    // creation later.
    EXPECT_FALSE(dispatcher.IsDriverFolderWatched());

    MakeKel();
    Touch(Kel("p\\x\\1"));
    EXPECT_EQ(Take(dispatcher, 1, status), (std::vector<Seen>{{true, "p", "x"}}));
    EXPECT_TRUE(dispatcher.IsDriverFolderWatched());
    EXPECT_EQ(status.code, 0);
}

TEST_F(DispatcherTest, StopBeforeWaitReturnsAtOnceWithoutEvent) {
    MakeKel();
    const char* filters[] = {""};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    // Leaves a real event waiting, so the test shows that a stop takes precedence over it. The
    // second Stop must be harmless.
    Touch(Kel("pending"));
    dispatcher.Stop();
    dispatcher.Stop();
    // Starts as true so that the false checked below must have been written by the call.
    bool got = true;
    dispatcher.WaitForNotification(&got, status);
    EXPECT_FALSE(got);
    dispatcher.WaitForNotification(&got, status);
    EXPECT_FALSE(got);
    EXPECT_EQ(status.code, 0);
}

TEST_F(DispatcherTest, StopFromAnotherThreadEndsABlockedWait) {
    const char* filters[] = {"x"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    ASSERT_EQ(status.code, 0);

    bool got = true;
    // Taken before the thread starts, so its whole 100 ms sleep lies inside the measured time. A
    // wait that returned early without blocking would fail the last check.
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dispatcher.Stop();
    });
    dispatcher.WaitForNotification(&got, status);
    stopper.join();
    EXPECT_FALSE(got);
    EXPECT_EQ(status.code, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(DispatcherTest, KeepsAtMostEightSpareNodes) {
    MakeKel();
    const char* filters[] = {"x"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    // Eleven matching files queue up before the first wait, more than the number of used nodes
    // that may be kept for reuse. Once all are taken, the spare count must sit exactly at the
    // limit.
    for (int i = 0; i < 11; ++i) Touch(Kel("p" + std::to_string(i) + "\\x\\0"));
    std::vector<Seen> seen = Take(dispatcher, 11, status);
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_EQ(seen.front(), (Seen{true, "p0", "x"}));
    EXPECT_EQ(seen.back(), (Seen{true, "p10", "x"}));
    EXPECT_EQ(dispatcher.SpareNodeCount(), tNotificationDispatcher::kMaxSpareNodes);
    EXPECT_EQ(status.code, 0);
}

TEST_F(DispatcherTest, StatusHoldingAnErrorLeavesItStopped) {
    MakeKel();
    const char* filters[] = {"x"};
    tStatus status;
    status.SetCode(kelapalerr_resourceNotFound, "other", "origin.cpp", 3);
    // A copy for the byte comparison at the end, which notices a change in any field, including
    // the source position given above.
    const tStatus before = status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    EXPECT_FALSE(dispatcher.IsDriverFolderWatched());
    Touch(Kel("p\\x\\1"));
    // A status without an error, so the immediate return comes from the stopped dispatcher and not
    // from the old error.
    tStatus waitStatus;
    bool got = true;
    dispatcher.WaitForNotification(&got, waitStatus);  // returns at once
    EXPECT_FALSE(got);
    EXPECT_EQ(waitStatus.code, 0);
    EXPECT_EQ(std::memcmp(&before, &status, sizeof(status)), 0);
}

TEST_F(DispatcherTest, UnwatchableDeviceFolderIsReportedAndStopsIt) {
    fs::remove(Dev());
    fs::create_symlink("dev", Dev());  // a loop: ELOOP when watched
    const char* filters[] = {"x"};
    tStatus status;
    tNotificationDispatcher dispatcher(filters, 1, status);
    // Unlike a missing driver folder, a device folder that cannot be watched is an error.
    EXPECT_EQ(status.code, kelapalerr_osFault);
    EXPECT_STREQ(status.component, "vorn");
    tStatus waitStatus;
    bool got = true;
    dispatcher.WaitForNotification(&got, waitStatus);  // stopped: returns at once
    EXPECT_FALSE(got);
    EXPECT_EQ(waitStatus.code, 0);
}

TEST_F(DispatcherTest, NullFilterNamesAreRefused) {
    MakeKel();
    const char* withNull[] = {"x", nullptr};
    struct Case {
        const char* label;
        const char* const* names;
        size_t count;
    };
    const Case cases[] = {{"null list", nullptr, 2}, {"null name", withNull, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tStatus status;
        tNotificationDispatcher dispatcher(c.names, c.count, status);
        EXPECT_EQ(status.code, kelapalerr_invalidParameter);
        EXPECT_FALSE(dispatcher.AcceptsAll());
        // This entry would match the valid name "x" in the second case, so no event shows that the
        // whole list was refused, not just its null name.
        Touch(Kel("p\\x\\1"));
        tStatus waitStatus;
        bool got = true;
        dispatcher.WaitForNotification(&got, waitStatus);  // stopped: returns at once
        EXPECT_FALSE(got);
    }
    tStatus status;
    // A null list is accepted when the count is 0, as there is no name to read.
    tNotificationDispatcher none(nullptr, 0, status);  // no names: nothing matches, no error
    EXPECT_EQ(status.code, 0);
}
