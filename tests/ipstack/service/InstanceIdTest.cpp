// Stack instance identifiers of the service object: hand-out order,
// releases and who may release, and reclaiming from holders that ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/host/ProcessStart.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/service/tIpcServerIpStackMgr.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "support/IdleProcesses.h"

namespace {

using nKELVRNIPSTACKS_23_8::tIpcServerIpStackMgr;
using nKELVRNIPSTACKS_23_8::tPeerCredentials;

tPeerCredentials Peer(pid_t pid, uid_t uid) {
    tPeerCredentials peer;
    peer.known = true;
    peer.pid = pid;
    peer.uid = uid;
    return peer;
}

const tPeerCredentials kRoot = Peer(1, 0);

// Holders are alive unless listed as ended; probes are counted; start
// times are not read.
class tProbedService : public tIpcServerIpStackMgr {
public:
    std::set<int64_t> ended;
    std::map<int64_t, int> probes;
    uint64_t ProcessStartOf(int64_t) override { return 0; }
    bool IsProcessAlive(int64_t pid, uint64_t) override {
        ++probes[pid];
        return ended.count(pid) == 0;
    }
};

// A child that has ended and is not reaped yet; Reap(child) ends it.
pid_t ZombieChild() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    return child;
}
void Reap(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
}

// A child that has ended and been reaped.
pid_t ReapedChild() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(InstanceIds, LastReleasedComesBackFirstAndADoubleReleasePushesOnce) {
    tProbedService service;
    EXPECT_EQ(service.GetUnusedStackInstanceId(500, kRoot), 1);
    EXPECT_EQ(service.GetUnusedStackInstanceId(500, kRoot), 2);
    EXPECT_EQ(service.GetUnusedStackInstanceId(501, kRoot), 3);
    service.ReleaseStackInstanceId(2, kRoot);
    service.ReleaseStackInstanceId(2, kRoot);
    service.ReleaseStackInstanceId(0, kRoot);
    service.ReleaseStackInstanceId(999, kRoot);
    EXPECT_EQ(service.GetUnusedStackInstanceId(502, kRoot), 2);
    EXPECT_EQ(service.GetUnusedStackInstanceId(502, kRoot), 4);
    EXPECT_TRUE(service.probes.empty());
}

TEST(InstanceIds, OnlyTheHolderOrRootMayRelease) {
    tProbedService service;
    ASSERT_EQ(service.GetUnusedStackInstanceId(700, kRoot), 1);
    const struct {
        const char* who;
        tPeerCredentials peer;
        bool honoured;
    } rows[] = {
        {"another process of another user", Peer(701, 1000), false},
        {"an unknown peer", tPeerCredentials{}, false},
        {"the holder itself", Peer(700, 1000), true},
        {"root", Peer(999, 0), true},
    };
    for (const auto& row : rows) {
        int32_t code = 0;
        try {
            service.ReleaseStackInstanceId(1, row.peer);
        } catch (const kelerr::ExceptionBase& e) {
            code = e.GetCode();
            EXPECT_EQ(nlohmann::json::parse(e.what())["component"], "kelvrnipstackd") << row.who;
        }
        EXPECT_EQ(code, row.honoured ? 0 : kelvrnipstackErrInternal) << row.who;
        // Released: the next request gets 1 again; refused: 1 is still held.
        const uint16_t next = service.GetUnusedStackInstanceId(700, kRoot);
        EXPECT_EQ(next, row.honoured ? 1 : 2) << row.who;
        if (!row.honoured) service.ReleaseStackInstanceId(next, kRoot);
    }
}

TEST(InstanceIds, OnlyTheProcessItselfOrRootMayTakeOne) {
    tProbedService service;
    const struct {
        const char* who;
        int64_t holder;
        tPeerCredentials peer;
        bool honoured;
    } rows[] = {
        {"another user for a process that never ends", 1, Peer(701, 1000), false},
        {"another user for another process", 702, Peer(701, 1000), false},
        {"an unknown peer for itself", 0, tPeerCredentials{}, false},
        {"a process for itself", 701, Peer(701, 1000), true},
        {"root for a process that never ends", 1, Peer(999, 0), true},
    };
    uint16_t expected = 1;
    for (const auto& row : rows) {
        int32_t code = 0;
        try {
            EXPECT_EQ(service.GetUnusedStackInstanceId(row.holder, row.peer), expected) << row.who;
            ++expected;
        } catch (const kelerr::ExceptionBase& e) {
            code = e.GetCode();
            EXPECT_EQ(nlohmann::json::parse(e.what())["component"], "kelvrnipstackd") << row.who;
        }
        EXPECT_EQ(code, row.honoured ? 0 : kelvrnipstackErrInternal) << row.who;
    }
    // A refusal took nothing: the next identifier follows the honoured ones.
    EXPECT_EQ(service.GetUnusedStackInstanceId(703, kRoot), expected);
}

// Start times as a table; every process listed runs.
class tStartedService : public tIpcServerIpStackMgr {
public:
    std::map<int64_t, uint64_t> starts;
    uint64_t ProcessStartOf(int64_t pid) override { return starts.count(pid) != 0 ? starts[pid] : 0; }
    bool IsProcessAlive(int64_t pid, uint64_t start) override { return ProcessStartOf(pid) == start; }
};

tPeerCredentials Started(tPeerCredentials peer, uint64_t start) {
    peer.start = start;
    return peer;
}

// A connection is its process's as it ran when the connection was made:
// one left behind by a process of another user whose id root's program
// has now takes and gives back nothing for that program.
TEST(InstanceIds, AConnectionLeftUnderAnIdTakesAndGivesBackNothingForTheIdsNextProcess) {
    tStartedService service;
    service.starts[800] = 50;
    const tPeerCredentials root = Started(Peer(800, 0), 50);
    ASSERT_EQ(service.GetUnusedStackInstanceId(800, root), 1);
    const struct {
        const char* who;
        tPeerCredentials peer;
        bool honoured;
    } rows[] = {
        {"a connection of another user's process that had the id", Started(Peer(800, 1000), 40), false},
        {"the same made by the process that runs under the id now", Started(Peer(800, 1000), 50), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.who);
        EXPECT_EQ(keltest::ThrownCode([&] { service.ReleaseStackInstanceId(1, row.peer); }),
                  row.honoured ? 0 : kelvrnipstackErrInternal);
        EXPECT_EQ(keltest::ThrownCode([&] { service.GetUnusedStackInstanceId(800, row.peer); }),
                  row.honoured ? 0 : kelvrnipstackErrInternal);
        // Taken by root's program (refused) or by the peer (honoured).
        EXPECT_EQ(service.GetUnusedStackInstanceId(800, root), 2);
        service.ReleaseStackInstanceId(2, root);
    }
}

// A process whose start cannot be read (a /proc of another pid namespace)
// is not told apart from a later one under its id: another user's such
// process takes and gives back nothing; root's may, as root may for any.
TEST(InstanceIds, AnotherUsersProcessWhoseStartCannotBeReadTakesAndGivesBackNothing) {
    tStartedService service;
    constexpr int64_t kPid = 810;
    service.starts[kPid] = kelhost::kStartUnread;
    const tPeerCredentials root = Started(Peer(kPid, 0), kelhost::kStartUnread);
    const tPeerCredentials user = Started(Peer(kPid, 1000), kelhost::kStartUnread);
    ASSERT_EQ(service.GetUnusedStackInstanceId(kPid, root), 1);
    const struct {
        const char* who;
        tPeerCredentials peer;
        bool honoured;
    } rows[] = {
        {"another user's process under the id", user, false},
        {"root's process under the id", root, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.who);
        EXPECT_EQ(keltest::ThrownCode([&] { service.ReleaseStackInstanceId(1, row.peer); }),
                  row.honoured ? 0 : kelvrnipstackErrInternal);
        EXPECT_EQ(keltest::ThrownCode([&] { service.GetUnusedStackInstanceId(kPid, row.peer); }),
                  row.honoured ? 0 : kelvrnipstackErrInternal);
    }
}

TEST(InstanceIds, WhenAllAreTakenTheLowestOfAnEndedHolderIsReclaimed) {
    tProbedService service;
    for (uint32_t i = 1; i <= 65535; ++i) {
        // Holder of 7 is process 1007; the rest belong to four processes.
        const int64_t holder = i == 7 ? 1007 : 2000 + i % 4;
        ASSERT_EQ(service.GetUnusedStackInstanceId(holder, kRoot), i);
    }

    // Every holder runs: nothing changes.
    service.probes.clear();
    EXPECT_EQ(keltest::ThrownCode([&] { service.GetUnusedStackInstanceId(9000, kRoot); }), kelvrnipstackErrInternal);
    EXPECT_EQ(service.probes.size(), 5u);
    for (const auto& [pid, count] : service.probes) EXPECT_EQ(count, 1) << pid;

    service.ended = {1007};
    service.probes.clear();
    EXPECT_EQ(service.GetUnusedStackInstanceId(9000, kRoot), 7);
    EXPECT_EQ(service.probes.size(), 5u);
    // 7 now names 9000, which runs: nothing else to reclaim.
    EXPECT_EQ(keltest::ThrownCode([&] { service.GetUnusedStackInstanceId(9001, kRoot); }), kelvrnipstackErrInternal);
    EXPECT_EQ(keltest::ThrownCode([&] { service.ReleaseStackInstanceId(7, Peer(1007, 1000)); }),
              kelvrnipstackErrInternal);
    service.ReleaseStackInstanceId(7, Peer(9000, 1000));
    EXPECT_EQ(service.GetUnusedStackInstanceId(9002, kRoot), 7);
}

// Holders are known by their process id and start time: once every
// identifier is taken, one whose holder's id the system handed on to
// another process is reclaimed as one whose holder ended.
TEST(InstanceIds, AnIdentifierWhoseHoldersIdWasHandedOnIsReclaimed) {
    enum class eHolder { kRuns, kIdHandedOn, kEnded };
    const struct {
        const char* what;
        eHolder holder;
        bool reclaimed;
    } cases[] = {
        {"its holder runs", eHolder::kRuns, false},
        {"its holder's id names a process that started later", eHolder::kIdHandedOn, true},
        {"its holder ended", eHolder::kEnded, true},
    };
    tIpcServerIpStackMgr service;
    keltest::IdleProcesses idle;
    std::vector<pid_t> holders;
    for (const auto& c : cases) {
        holders.push_back(idle.Start());
        ASSERT_GT(holders.back(), 0) << c.what;
        ASSERT_EQ(service.GetUnusedStackInstanceId(holders.back(), kRoot), holders.size()) << c.what;
    }
    const int64_t self = ::getpid();
    uint32_t id = static_cast<uint32_t>(holders.size());
    while (++id <= 65535)
        if (service.GetUnusedStackInstanceId(self, kRoot) != id) break;
    ASSERT_GT(id, 65535u) << "fresh identifier " << id;

    std::vector<uint16_t> reclaimed;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].reclaimed) reclaimed.push_back(static_cast<uint16_t>(i + 1));
        if (cases[i].holder == eHolder::kEnded) keltest::IdleProcesses::End(idle.pids[i]);
        if (cases[i].holder != eHolder::kIdHandedOn) continue;
        const pid_t again = idle.HandOn(i);
        if (const char* why = keltest::IdleProcesses::HandOnRefusal(again)) GTEST_SKIP() << why;
        ASSERT_EQ(again, holders[i]) << cases[i].what;
    }
    std::vector<uint16_t> got;
    EXPECT_EQ(keltest::ThrownCode([&] {
                  for (size_t i = 0; i < std::size(cases); ++i)
                      got.push_back(service.GetUnusedStackInstanceId(self, kRoot));
              }),
              kelvrnipstackErrInternal);
    EXPECT_EQ(got, reclaimed);
}

TEST(InstanceIds, OnlyAMissingOrEndedProcessCountsAsEnded) {
    tIpcServerIpStackMgr service;
    const pid_t zombie = ZombieChild();
    keltest::IdleProcesses idle;
    const pid_t mainThreadEnded = idle.StartWithMainThreadEnded();
    ASSERT_GT(mainThreadEnded, 0) << "no child whose main thread alone ended";
    const uint64_t started = service.ProcessStartOf(::getpid());
    ASSERT_NE(started, 0u);
    EXPECT_LE(service.ProcessStartOf(1), started);
    const struct {
        const char* what;
        int64_t pid;
        uint64_t start;
        bool alive;
    } rows[] = {
        {"this process", ::getpid(), started, true},
        {"this process, its start not known", ::getpid(), 0, true},
        {"this process's id under another start time (a reused id)", ::getpid(), started + 1, false},
        {"a reaped child", ReapedChild(), 0, false},
        {"an ended child not yet reaped", zombie, 0, false},
        {"a child whose main thread alone ended", mainThreadEnded, service.ProcessStartOf(mainThreadEnded), true},
        {"pid 0 (a process group)", 0, 0, true},
        {"a negative pid", -1, 0, true},
        {"beyond int", int64_t{INT_MAX} + 2, 0, true},
        {"init", 1, service.ProcessStartOf(1), true},
    };
    for (const auto& row : rows) EXPECT_EQ(service.IsProcessAlive(row.pid, row.start), row.alive) << row.what;
    Reap(zombie);
}

}  // namespace

namespace {

// Users other than root and this process's own.
constexpr uid_t kUserA = 60001;
constexpr uid_t kUserB = 60002;

// How many identifiers `pid` of `uid` takes before it is refused (at most
// `most` tries); a refusal is -13000.
size_t TakeUntilRefused(tIpcServerIpStackMgr& service, int64_t pid, uid_t uid, size_t most = 70000) {
    size_t taken = 0;
    for (; taken < most; ++taken) {
        try {
            service.GetUnusedStackInstanceId(pid, Peer(static_cast<pid_t>(pid), uid));
        } catch (const kelerr::ExceptionBase& e) {
            EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
            break;
        }
    }
    return taken;
}

TEST(InstanceIdQuota, AnotherUserIsHeldPerProcessAndPerUserAndRootIsNot) {
    if (::geteuid() == kUserA || ::geteuid() == kUserB) GTEST_SKIP() << "runs as one of the test's other users";
    tProbedService service;
    const struct {
        const char* who;
        int64_t pid;
        uid_t uid;
        size_t taken;
    } rows[] = {
        {"a process of A", 10001, kUserA, nKELVRNIPSTACKS_23_8::kIdsPerProcess},
        {"a second process of A", 10002, kUserA, nKELVRNIPSTACKS_23_8::kIdsPerProcess},
        {"a third process of A", 10003, kUserA, nKELVRNIPSTACKS_23_8::kIdsPerProcess},
        {"a fourth process of A", 10004, kUserA, nKELVRNIPSTACKS_23_8::kIdsPerUser - 3 * nKELVRNIPSTACKS_23_8::kIdsPerProcess},
        {"a fifth process of A", 10005, kUserA, 0},
        {"a process of B", 20001, kUserB, nKELVRNIPSTACKS_23_8::kIdsPerProcess},
    };
    for (const auto& row : rows) EXPECT_EQ(TakeUntilRefused(service, row.pid, row.uid), row.taken) << row.who;
    // Root takes for itself and for others without a quota.
    EXPECT_EQ(TakeUntilRefused(service, 1, 0, 2000), 2000u);

    // A's processes that ended give their identifiers back to A's next.
    service.ended = {10001, 10002};
    EXPECT_EQ(TakeUntilRefused(service, 10006, kUserA), nKELVRNIPSTACKS_23_8::kIdsPerProcess);
    EXPECT_EQ(TakeUntilRefused(service, 10007, kUserA), nKELVRNIPSTACKS_23_8::kIdsPerProcess);
    EXPECT_EQ(TakeUntilRefused(service, 10008, kUserA), 0u);
    // An identifier given back counts no longer.
    const uint16_t given = service.GetUnusedStackInstanceId(20002, Peer(20002, kUserB));
    service.ReleaseStackInstanceId(given, Peer(20002, kUserB));
    EXPECT_EQ(TakeUntilRefused(service, 20002, kUserB), nKELVRNIPSTACKS_23_8::kIdsPerProcess);
}

TEST(InstanceIdQuota, OtherUsersTogetherLeaveTheReserveToRoot) {
    tProbedService service;
    const size_t users = nKELVRNIPSTACKS_23_8::kIdsForOtherUsers / nKELVRNIPSTACKS_23_8::kIdsPerUser + 1;
    size_t taken = 0;
    int64_t pid = 100000;
    for (size_t user = 0; user < users; ++user) {
        const uid_t uid = static_cast<uid_t>(61000 + user);
        if (uid == ::geteuid()) continue;
        for (size_t process = 0; process < 4; ++process) taken += TakeUntilRefused(service, ++pid, uid);
    }
    EXPECT_EQ(taken, nKELVRNIPSTACKS_23_8::kIdsForOtherUsers);
    EXPECT_EQ(TakeUntilRefused(service, ++pid, 62000), 0u);
    // Root finds every identifier left.
    EXPECT_EQ(TakeUntilRefused(service, 1, 0), nKELVRNIPSTACKS_23_8::kIdsReserved);
}

}  // namespace
