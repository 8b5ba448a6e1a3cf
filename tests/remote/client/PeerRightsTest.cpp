// The file rights of a peer's user on one thread of the stand-in server:
// taken only where the server may take them, on that thread alone, and
// given back whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "simulation/rpcserver/RpcdPeerRights.h"
#include "support/TestSupport.h"

namespace {

constexpr uid_t kRightsNobody = 65534;
constexpr uid_t kNoSuchUser = 4242424;  // in no user database

bool Readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// How a child process of user `uid` ends after `work`: its exit code, or
// 128 + the signal that ended it.
int EndOfChildAs(uid_t uid, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PeerRights : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another user's rights";
        ::chmod(dir_.path().c_str(), 0755);
        keltest::writeFile(secret_, "root only\n");
        ::chmod(secret_.c_str(), 0600);
    }

    keltest::TempDir dir_;
    const std::string secret_ = dir_.file("secret");
};

// Root's thread takes the user's rights for the scope; another thread of
// the process keeps root's meanwhile; after the scope the thread has
// root's again.
TEST_F(PeerRights, TakenOnTheCallingThreadOnlyAndGivenBack) {
    std::promise<void> taken;
    std::future<bool> other = std::async(std::launch::async, [&, ready = taken.get_future()] {
        ready.wait();
        return Readable(secret_);
    });
    {
        const kelrpcd::tPeerFileRights rights(kelrpcd::tPeer{true, kRightsNobody});
        EXPECT_TRUE(rights.Taken());
        EXPECT_FALSE(Readable(secret_));
        taken.set_value();
        // A thread started before (a thread started now would inherit them).
        EXPECT_TRUE(other.get());
    }
    EXPECT_TRUE(Readable(secret_));
}

// What the server may not take is not taken, and the server serves on: a
// server of an ordinary user (it may not take another user's rights), a
// peer the user database does not know, a peer not known at all.
TEST_F(PeerRights, NotTakenWhereTheServerMayNotTakeThem) {
    struct Case {
        const char* name;
        uid_t server;
        kelrpcd::tPeer peer;
    };
    const Case cases[] = {
        {"a server of an ordinary user", kRightsNobody - 1, {true, kRightsNobody}},
        {"a user the user database does not know", 0, {true, kNoSuchUser}},
        {"an unknown peer", 0, {false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int end = EndOfChildAs(c.server, [&] {
            const bool taken = kelrpcd::tPeerFileRights(c.peer).Taken();
            return taken ? 1 : 0;
        });
        EXPECT_EQ(end, 0);
    }
}

}  // namespace
