// The port task's life: sessions share one stack per port, the stack keeps
// running for the sessions that remain, the last session takes the stack and
// its threads with it, and clearing a session ends a read that waits forever.
#include <dirent.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "J1939SessionFixture.h"
#include "kelvornProperties.h"
#include "support/Wait.h"

namespace j1939e2e {
namespace {

constexpr uint64_t kShortName = 0x0000000000A00031ull;

// Threads of this process named like the stacks' reader and writer.
int StackThreads() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "kelvrnpi") ++count;
    }
    closedir(tasks);
    return count;
}

class J1939Lifecycle : public J1939SessionFixture {};

TEST_F(J1939Lifecycle, TheStackRunsOnForTheSessionThatRemains) {
    // The first session holds the stack's only driver object (and, being
    // subordinate, leaves the interface running when it goes); the second
    // sends 8-byte frames without one but answers for its address.
    const uint32_t first = Open(":subordinate_j1939:", "", "", "CAN2", qvMode_FrameInStream);
    ASSERT_NE(first, 0u);
    ASSERT_EQ(qvStart(first, 0), 0);
    const uint32_t second = OpenFrames("Short", "CAN2", qvMode_FrameOutQueued);
    ASSERT_NE(second, 0u);
    Claim(second, kShortName, 0x31);
    ASSERT_EQ(Close(first), 0);

    const uint32_t listener = Open(":memory:", "", "", "CAN1", qvMode_FrameInStream);
    const uint32_t requester = Open(":memory:", "", "", "CAN1", qvMode_FrameOutStream);
    ASSERT_NE(listener, 0u);
    ASSERT_NE(requester, 0u);
    ASSERT_EQ(qvStart(listener, 0), 0);
    Write(requester, {Frame29(0x18EAFF22u, {0x00, 0xEE, 0x00})});
    std::vector<uint8_t> name(8);
    for (int i = 0; i < 8; ++i) name[i] = static_cast<uint8_t>(kShortName >> (8 * i));
    bool answered = false;
    keltest::waitFor([&] {
        for (const tRecord& r : ReadRecords(listener, 1, std::chrono::milliseconds(10)))
            answered = answered || ((r.identifier & 0x1FFFFFFFu) == 0x18EEFF31u && r.payload == name);
        return answered;
    });
    EXPECT_TRUE(answered) << "no address claimed in answer to the request";

    // A session that comes later gets a working stack as well.
    const uint32_t later = OpenJ1939("CAN2", qvMode_FrameInStream);
    const uint32_t sender = OpenFrames("Long", "CAN1", qvMode_FrameOutQueued);
    ASSERT_NE(later, 0u);
    ASSERT_NE(sender, 0u);
    ASSERT_EQ(qvStart(later, 0), 0);
    Write(sender, {J1939Message(0x18FEF121u, Counting(20))});
    const auto received = ReadRecords(later, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, Counting(20));
}

TEST_F(J1939Lifecycle, TheLastSessionOfAPortTakesTheStackAndItsThreads) {
    // A thread names itself once it runs: counts are awaited.
    int seen = 0;
    const auto threadsAre = [&seen](int count) {
        return keltest::waitFor([&] { return (seen = StackThreads()) == count; });
    };
    ASSERT_TRUE(threadsAre(0)) << seen << " stack threads before any J1939 session";
    const uint32_t a = OpenJ1939("CAN1", qvMode_FrameInStream);
    const uint32_t b = OpenJ1939("CAN1", qvMode_FrameOutStream);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_TRUE(threadsAre(2)) << seen << ": one stack for the port, a reader and a writer";
    const uint32_t c = OpenJ1939("CAN2", qvMode_FrameInStream);
    ASSERT_NE(c, 0u);
    EXPECT_TRUE(threadsAre(4)) << seen;
    ASSERT_EQ(Close(a), 0);
    EXPECT_TRUE(threadsAre(4)) << seen;
    ASSERT_EQ(Close(c), 0);
    EXPECT_TRUE(threadsAre(2)) << seen;
    ASSERT_EQ(Close(b), 0);
    EXPECT_EQ(StackThreads(), 0) << "threads left behind";
}

TEST_F(J1939Lifecycle, ClearingASessionEndsAReadThatWaitsForever) {
    const uint32_t input = OpenJ1939("CAN2", qvMode_FrameInStream);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    std::atomic<bool> done{false};
    std::atomic<pid_t> readerThread{0};
    uint32_t bytes = 1;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(4096);
        readerThread = keltest::currentThreadId();
        qvReadFrame(input, buffer.data(), static_cast<uint32_t>(buffer.size()), -1.0, &bytes);
        done = true;
    });
    // The read waits inside the session (polling, it sleeps between polls)
    // before the session is cleared.
    EXPECT_TRUE(keltest::waitFor([&] { return readerThread.load() != 0; }));
    EXPECT_TRUE(keltest::waitUntilBlockedIn(readerThread.load(), SYS_clock_nanosleep)) << "the read does not wait";
    EXPECT_FALSE(done.load()) << "the read returned without data";
    const tApiStatus cleared = Close(input);
    const bool ended = keltest::waitFor([&] { return done.load(); });
    if (!ended) std::abort();  // a reader left behind would outlive the session
    reader.join();
    EXPECT_GE(cleared, 0) << e2etest::StatusText(cleared);
    EXPECT_EQ(bytes, 0u);
}

}  // namespace
}  // namespace j1939e2e
