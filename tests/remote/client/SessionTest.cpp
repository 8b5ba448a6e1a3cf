// Sessions: local names, handle numbering and wrap-around, disconnecting,
// the version check, and RPC failures as status codes.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "RemoteClientFixture.h"
#include "remote/client/SessionTable.h"
#include "remote/rpc/RpcBinding.h"
#include "support/Wait.h"
#include "support/WireOracle.h"

namespace {

using remotetest::RemoteClientFixture;

class Sessions : public RemoteClientFixture {
protected:
    void SetUp() override {
        RemoteClientFixture::SetUp();
        nVORNRAPIC100::SetNextSessionHandle(nVORNRAPIC100::kFirstRemoteHandle);
    }
};

TEST_F(Sessions, LocalNamesGiveHandleOneWithoutTraffic) {
    // Nothing listens on 127.0.0.1:3580: a lookup would fail the connect.
    const char* const names[] = {"localhost", "127.0.0.1", nullptr, ""};
    for (const char* name : names) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        uint32_t handle = 0;
        EXPECT_EQ(qvcConnect(name, &handle), 0);
        EXPECT_EQ(handle, qvcLocalHandle);
    }
    EXPECT_EQ(qvcConnect("localhost", nullptr), kelvornErrRemoteCall);
}

TEST_F(Sessions, OtherSpellingsAreRemoteHosts) {
    keltest::ShortTimeouts timeouts;
    const std::string tooLong(128, 'h');
    const char* const names[] = {"LOCALHOST", "localhost.", tooLong.c_str()};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        uint32_t handle = 0xABCD;
        EXPECT_EQ(qvcConnect(name, &handle), kelvornErrRemoteCall);
        EXPECT_EQ(handle, 0xABCDu);
    }
}

TEST_F(Sessions, HandlesCountUpAndNeverGoBack) {
    StartServer();
    EXPECT_EQ(Connect(), 2u);
    EXPECT_EQ(Connect(), 3u);
    EXPECT_EQ(qvcDisconnect(2), 0);
    m_handles.erase(m_handles.begin());
    EXPECT_EQ(Connect(), 4u);
}

TEST_F(Sessions, CounterWrapsToTwoSkippingHandlesInUse) {
    StartServer();
    EXPECT_EQ(Connect(), 2u);
    EXPECT_EQ(Connect(), 3u);
    nVORNRAPIC100::SetNextSessionHandle(0xFFFFFFFE);
    EXPECT_EQ(Connect(), 0xFFFFFFFEu);
    EXPECT_EQ(Connect(), 0xFFFFFFFFu);
    EXPECT_EQ(Connect(), 4u);
    // Every session still answers.
    for (const uint32_t handle : m_handles) {
        uint32_t major = 0, minor = 0, update = 0;
        EXPECT_EQ(qvcCheckVersion(handle, &major, &minor, &update), 0) << handle;
        EXPECT_EQ(major, qvcVersionMajor);
    }
}

TEST_F(Sessions, DisconnectingUnknownOrLocalHandlesGivesZero) {
    EXPECT_EQ(qvcDisconnect(77), 0);
    EXPECT_EQ(qvcDisconnect(qvcLocalHandle), 0);
    EXPECT_EQ(qvcDisconnect(0), kelvornErrRemoteCall);
    char path[512] = {};
    EXPECT_EQ(qvcGetVornPath(qvcLocalHandle, qvcPathKind_Vorn, sizeof path, path), 0);
    // A disconnected handle is unknown from then on.
    StartServer();
    const uint32_t handle = Connect();
    EXPECT_EQ(qvcDisconnect(handle), 0);
    m_handles.clear();
    EXPECT_EQ(qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path), kelvornErrRemoteCall);
    EXPECT_EQ(qvcDisconnect(handle), 0);
}

TEST_F(Sessions, ServerOfAnotherVersionIsRefused) {
    StartServer({"--version", "23.9"});
    uint32_t handle = 0xABCD;
    EXPECT_EQ(qvcConnect(m_server->address().c_str(), &handle), kelvornErrRemoteVersion);
    EXPECT_EQ(handle, 0xABCDu);
    // A different update number is accepted; on a session the numbers are
    // returned as the server gives them.
    StartServer({"--version", "22.8"});
    EXPECT_EQ(qvcConnect(m_server->address().c_str(), &handle), kelvornErrRemoteVersion);
    StartServer();
    const uint32_t remote = Connect();
    uint32_t major = 0, minor = 0, update = 9;
    EXPECT_EQ(qvcCheckVersion(remote, &major, &minor, &update), 0);
    EXPECT_EQ(major, 23u);
    EXPECT_EQ(minor, 8u);
    EXPECT_EQ(update, 0u);
    EXPECT_EQ(qvcCheckVersion(remote, nullptr, &minor, &update), kelvornErrRemoteCall);
}

TEST_F(Sessions, LookupAnswerWithPortKeyConnectsWithoutPortFails) {
    StartServer({"--lookup-port-key"});
    EXPECT_GE(Connect(), 2u);
    StartServer({"--lookup-no-port"});
    uint32_t handle = 0xABCD;
    EXPECT_EQ(qvcConnect(m_server->address().c_str(), &handle), kelvornErrRemoteCall);
    EXPECT_EQ(handle, 0xABCDu);
}

// A server that closed the connection after the connect's version call
// (it ended, or restarted): the next call connects again and succeeds.
TEST_F(Sessions, ACallAfterTheServerClosedTheConnectionConnectsAgain) {
    keltest::ShortTimeouts timeouts;
    StartServer({"--close-after", "1"});
    const uint32_t handle = Connect();
    const nVORNRAPIC100::tSessionOwner session = nVORNRAPIC100::FindSession(handle);
    ASSERT_TRUE(session);
    pollfd entry{session->Binding()->socket, POLLRDHUP, 0};
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);  // the server's end has arrived
    char path[512] = {};
    EXPECT_EQ(qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path), 0);
    EXPECT_NE(path[0], '\0');
}

// Every fault of the server after the connect's version call fails the
// call with kelvornErrRemoteCall. Where every later reply is faulty too, a
// byte output stays untouched.
TEST_F(Sessions, EveryRpcFailureGivesTheRemoteCallStatus) {
    keltest::ShortTimeouts timeouts(800);
    struct tFault {
        std::vector<std::string> switches;
        bool laterRepliesFail;
    };
    const tFault faults[] = {
        {{"--fault", "1745"}, true},  {{"--fault", "5"}, true},     {{"--short-body"}, true},
        {{"--delay", "2000"}, true},  {{"--header-version", "3"}, false},
        {{"--array-overflow"}, false},  // only replies with arrays are faulty
    };
    for (const tFault& fault : faults) {
        SCOPED_TRACE(fault.switches[0]);
        std::vector<std::string> switches = {"--faults-after", "1"};
        switches.insert(switches.end(), fault.switches.begin(), fault.switches.end());
        StartServer(switches);
        const uint32_t handle = Connect();
        char path[512] = {};
        EXPECT_EQ(qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path), kelvornErrRemoteCall);
        if (fault.laterRepliesFail) {
            uint8_t passed = 0xAA;
            EXPECT_EQ(qvcStopSelfTest(handle, 0x0100DEAD, &passed), kelvornErrRemoteCall);
            EXPECT_EQ(passed, 0xAA);
        }
        EXPECT_EQ(qvcDisconnect(handle), 0);
        m_handles.clear();
    }
}

TEST_F(Sessions, ServerGoneGivesTheRemoteCallStatus) {
    keltest::ShortTimeouts timeouts;
    StartServer();
    const uint32_t handle = Connect();
    m_server->stop();
    uint32_t system = 0;
    EXPECT_EQ(qvcSystemOpen(handle, &system), kelvornErrRemoteCall);
    EXPECT_EQ(qvcSystemOpen(handle, &system), kelvornErrRemoteCall);
    // The next server on that address serves the same session again.
    StartServer();
    char path[512] = {};
    EXPECT_EQ(qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path), 0);
}

TEST_F(Sessions, NullTextsFailWithoutTraffic) {
    // The connection closes after the second call: had a null text made a
    // call, the last call here would fail.
    StartServer({"--close-after", "2"});
    const uint32_t handle = Connect();
    uint32_t ref = 0;
    uint8_t open = 0;
    char signature[16] = {};
    EXPECT_EQ(qvcdbOpenDatabase(handle, nullptr, &ref), kelvornErrNullPointer);
    EXPECT_EQ(qvcdbFindObject(handle, 1, qvClassCluster, nullptr, &ref), kelvornErrNullPointer);
    EXPECT_EQ(qvcGetFileSignature64(handle, 1, 0, nullptr, signature, sizeof signature), kelvornErrNullPointer);
    EXPECT_EQ(qvcdbIsDatabaseOpen(handle, nullptr, &open), kelvornErrNullPointer);
    char path[512] = {};
    EXPECT_EQ(qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path), 0);
}

// A server answering a byte output with 7: the caller gets exactly 1.
TEST_F(Sessions, ByteOutputsAreExactlyZeroOrOne) {
    const nlohmann::json script = {
        {"replies",
         {{{"out", {{"major", 23}, {"minor", 8}, {"update", 0}}}},
          {{"out", {{"Passed", 7}}}},
          {{"out", {{"isOpen", 2}}}},
          {{"out", {{"Passed", 0}}}},
          {{"out", {{"Passed", 9}}}, {"status", -5}}}}};
    keltest::WireOracle oracle(script);
    uint32_t handle = 0;
    ASSERT_EQ(qvcConnect(oracle.address().c_str(), &handle), 0);
    Track(handle);
    uint8_t passed = 0xAA;
    EXPECT_EQ(qvcStopSelfTest(handle, 1, &passed), 0);
    EXPECT_EQ(passed, 1);
    uint8_t open = 0xAA;
    EXPECT_EQ(qvcdbIsDatabaseOpen(handle, "alias", &open), 0);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(qvcStopSelfTest(handle, 1, &passed), 0);
    EXPECT_EQ(passed, 0);
    // A failing operation leaves the byte as it was.
    passed = 0xAA;
    EXPECT_EQ(qvcStopSelfTest(handle, 1, &passed), -5);
    EXPECT_EQ(passed, 0xAA);
    // The alias goes without its NUL.
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2]["fields"]["aliasLength"], 5);
    EXPECT_EQ(requests[2]["fields"]["aliasName"], keltest::toHex("alias", 5));
}

// Disconnecting while another thread's call runs on the session: the call
// completes and the binding is freed once (AddressSanitizer watches).
TEST_F(Sessions, DisconnectDuringACallLetsTheCallFinish) {
    StartServer({"--faults-after", "1", "--delay", "1500"});
    const uint32_t handle = Connect();
    m_handles.clear();
    std::atomic<pid_t> caller{0};
    std::atomic<tApiStatus> status{1};
    char path[512] = {};
    std::thread call([&] {
        caller = keltest::currentThreadId();
        status = qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path);
    });
    EXPECT_TRUE(keltest::waitFor([&] { return caller.load() != 0; }));
    // Waiting for the delayed reply, the call holds the session.
    const auto waitingForTheReply = [&] {
        const long call = keltest::blockedSyscallOf(caller.load());
        return call == SYS_recvfrom || call == SYS_poll || call == SYS_ppoll;
    };
    EXPECT_TRUE(keltest::waitFor(waitingForTheReply));
    EXPECT_EQ(qvcDisconnect(handle), 0);
    call.join();
    EXPECT_EQ(status.load(), 0);
    EXPECT_NE(std::string(path).find("/kel-vorn/"), std::string::npos);
    EXPECT_EQ(qvcGetVornPath(handle, qvcPathKind_Vorn, sizeof path, path), kelvornErrRemoteCall);
}

}  // namespace
