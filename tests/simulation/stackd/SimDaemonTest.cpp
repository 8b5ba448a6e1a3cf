// The stand-in daemon's stack instance ids: once no fresh id is left, an id
// whose holder ended is handed on; a holder is known by its process id and
// its process's start time, so an id the system handed on to another
// process does not keep the holder's instance id.
#include "simulation/stackd/tSimDaemon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/IdleProcesses.h"
#include "support/NoFreeDescriptors.h"

namespace {

constexpr int32_t kIds = 65535;

TEST(SimDaemonTest, AnIdIsHandedOnOnceTheProcessThatHeldItEnded) {
    enum class eHolder { kRuns, kIdHandedOn, kEnded };
    struct tCase {
        const char* what;
        eHolder holder;
        bool handedOn;
        bool unread = false;  // its start time could not be read when it took the id
    };
    const tCase cases[] = {
        {"its holder runs", eHolder::kRuns, false},
        {"its holder runs, unread when it took the id", eHolder::kRuns, false, true},
        {"its holder's process id names a process that started later", eHolder::kIdHandedOn, true},
        {"its holder ended", eHolder::kEnded, true},
    };
    kelsim::stackd::tSimDaemon daemon("", 0);
    keltest::IdleProcesses idle;
    std::vector<pid_t> holders;
    for (const tCase& c : cases) {
        holders.push_back(idle.Start());
        ASSERT_GT(holders.back(), 0) << c.what;
        int16_t id = 0;
        {
            // A daemon out of descriptors cannot read the holder's start time.
            std::optional<keltest::NoFreeDescriptors> full;
            if (c.unread) {
                ASSERT_TRUE(full.emplace().ok) << c.what;
            }
            id = daemon.GetUnusedStackInstanceId(holders.back());
        }
        ASSERT_EQ(id, int16_t(holders.size())) << c.what;
    }
    const int64_t self = ::getpid();
    int32_t id = int32_t(holders.size());
    while (++id <= kIds)
        if (daemon.GetUnusedStackInstanceId(self) != int16_t(id)) break;
    ASSERT_GT(id, kIds) << "fresh id " << id;

    std::vector<int16_t> handedOn;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].handedOn) handedOn.push_back(int16_t(i + 1));
        if (cases[i].holder == eHolder::kEnded) keltest::IdleProcesses::End(idle.pids[i]);
        if (cases[i].holder != eHolder::kIdHandedOn) continue;
        const pid_t again = idle.HandOn(i);
        if (const char* why = keltest::IdleProcesses::HandOnRefusal(again)) GTEST_SKIP() << why;
        ASSERT_EQ(again, holders[i]) << cases[i].what;
    }
    std::vector<int16_t> got;
    try {
        for (size_t i = 0; i < std::size(cases); ++i) got.push_back(daemon.GetUnusedStackInstanceId(self));
    } catch (const thrift::IpcException&) {
    }
    EXPECT_EQ(got, handedOn);
}

}  // namespace
