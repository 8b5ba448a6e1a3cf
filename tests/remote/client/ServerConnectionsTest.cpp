// How many connections the stand-in server serves at once: another user
// holds only so many while root is still served, and a connection whose
// thread cannot start is closed while the server serves on.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientOfUser.h"
#include "RemoteClientFixture.h"
#include "remote/stubs/RemoteStubs.h"
#include "simulation/rpcserver/RpcdConnections.h"
#include "support/WireOracle.h"

namespace {

// A user no other test runs processes as: the server's real user when its
// threads are counted against a limit.
constexpr uid_t kCountedUser = 64011;
// Tasks the server may have under that limit (its main thread and a few).
constexpr rlim_t kServerTasks = 4;
// Long enough for a server that serves on; a dead one never gets there.
constexpr auto kServedAgainWithin = std::chrono::seconds(30);

// Whether a call over the binding's connection is answered.
bool Served(tRpcBinding* binding) {
    uint32_t major = 0, minor = 0, update = 0;
    return keltest::raisedCode([&] { kelvornRemote::GetVersion(binding, &major, &minor, &update); }) == 0;
}

class ServerConnections : public remotetest::RemoteClientFixture {
protected:
    void SetUp() override {
        remotetest::RemoteClientFixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run clients and the server as other users";
    }

    // A binding straight to the server's RPC port (no endpoint lookup).
    std::unique_ptr<keltest::Binding> Direct() const {
        return std::make_unique<keltest::Binding>(keltest::interfaceBindingText(m_server->address()) + "[" +
                                                  std::to_string(m_server->rpcPort()) + "]");
    }

    // Whether a new connection is served before the bound.
    bool ServedAgain() const {
        const auto until = std::chrono::steady_clock::now() + kServedAgainWithin;
        while (std::chrono::steady_clock::now() < until)
            if (Served(Direct()->get())) return true;
        return false;
    }
};

// A child of user `uid` that opens `count` connections and holds them
// until the scope ends; ServedCount() is how many of them were served.
class HeldConnections {
public:
    HeldConnections(uid_t uid, size_t count, const std::function<std::unique_ptr<keltest::Binding>()>& connect) {
        int served[2], release[2];
        if (::pipe(served) != 0 || ::pipe(release) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(served[0]);
            ::close(release[1]);
            int32_t countServed = -1;
            if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
                std::vector<std::unique_ptr<keltest::Binding>> held;
                countServed = 0;
                for (size_t i = 0; i < count; ++i) {
                    held.push_back(connect());
                    if (Served(held.back()->get())) ++countServed;
                }
                [[maybe_unused]] const ssize_t told = ::write(served[1], &countServed, sizeof countServed);
                char byte = 0;
                [[maybe_unused]] const ssize_t released = ::read(release[0], &byte, 1);
            } else {
                [[maybe_unused]] const ssize_t told = ::write(served[1], &countServed, sizeof countServed);
            }
            ::_exit(0);
        }
        ::close(served[1]);
        ::close(release[0]);
        release_ = release[1];
        if (::read(served[0], &served_, sizeof served_) != sizeof served_) served_ = -2;
        ::close(served[0]);
    }
    ~HeldConnections() { Release(); }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    int32_t ServedCount() const { return served_; }
    // Ends the child and its connections.
    void Release() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
    int32_t served_ = -1;
};

// Another user's flood is served up to the bound; root is served meanwhile,
// and the user again once its connections ended.
TEST_F(ServerConnections, AnotherUserHoldsOnlySoManyWhileRootIsServed) {
    keltest::ShortTimeouts timeouts;
    StartServer();
    constexpr size_t kBound = kelrpcd::kConnectionsPerUser;
    HeldConnections flood(remotetest::kNobody, kBound + 8, [this] { return Direct(); });
    EXPECT_EQ(flood.ServedCount(), static_cast<int32_t>(kBound));
    EXPECT_TRUE(Served(Direct()->get())) << "root is refused while another user floods";
    const auto anotherUsersCall = [](tRpcBinding* binding) { return Served(binding) ? int32_t{0} : int32_t{-1}; };
    EXPECT_NE(remotetest::AnswerOfAConnectionOf(remotetest::kNobody, m_server->address(), false, anotherUsersCall), 0)
        << "the user is served beyond the bound";
    flood.Release();
    const auto until = std::chrono::steady_clock::now() + kServedAgainWithin;
    int32_t again = -1;
    while (again != 0 && std::chrono::steady_clock::now() < until)
        again = remotetest::AnswerOfAConnectionOf(remotetest::kNobody, m_server->address(), false, anotherUsersCall);
    EXPECT_EQ(again, 0) << "the user stays refused after its connections ended";
}

// A server that may start only a few threads: the connection that gets
// none is closed, the server lives on and serves a new connection once a
// served one ended.
TEST_F(ServerConnections, AConnectionWithoutAThreadIsClosedAndTheServerServesOn) {
    keltest::ShortTimeouts timeouts;
    m_server = std::make_unique<keltest::RpcdProcess>(std::vector<std::string>{}, keltest::serverAddress(), [] {
        // Counted as a user of its own: root's user is not limited, nor
        // is a process that may raise or pass limits.
        const rlimit tasks{kServerTasks, kServerTasks};
        if (::setrlimit(RLIMIT_NPROC, &tasks) != 0 || ::prctl(PR_CAPBSET_DROP, CAP_SYS_RESOURCE) != 0 ||
            ::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN) != 0 || ::setresuid(kCountedUser, 0, 0) != 0)
            ::_exit(126);
    });
    std::vector<std::unique_ptr<keltest::Binding>> held;
    bool refused = false;
    for (rlim_t i = 0; i < 2 * kServerTasks && !refused; ++i) {
        held.push_back(Direct());
        refused = !Served(held.back()->get());
    }
    ASSERT_TRUE(refused) << "every connection got a thread";
    ASSERT_GE(held.size(), 2u) << "no connection got a thread";
    held.erase(held.begin());
    EXPECT_TRUE(ServedAgain()) << "the server ended or serves no more";
}

}  // namespace
