// Failures of a server thread end the process with exit code 1 and the
// status in the stack's status file; transient accept failures do not.
#include <cerrno>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ipstack/proxy/AcceptFailure.h"
#include "ipstack/proxy/ProxyProcess.h"
#include "ipstack/shared/ProcessFailure.h"
#include "ipstack/proxy/tProxyServer.h"
#include "ipstack/shared/utilities.h"
#include "ipstack/stack/OsStack.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"

using namespace nKELVRNIPSTACK_23_8;
using namespace proxytest;

namespace {

// The child process sets this name and the parent looks up the status file by it, so both have to
// use the same constant.
constexpr char kStackName[] = "proxy:test";

class ProcessEnd : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        // Forked without a new start: the child keeps this fixture's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    // The code line of the status file.
    std::string StatusCode() {
        // If the file is missing, the line stays empty and the comparison with a numeric code
        // fails, so a child that exits without writing a status is noticed.
        std::ifstream in(nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath(kStackName));
        std::string line;
        std::getline(in, line);
        return line;
    }
    keltest::TempDir tmp;
    // Has to follow `tmp`, whose path it reads during construction. The forked child inherits the
    // variable, so parent and child agree on the folder.
    keltest::ScopedEnv tmpdir{"TMPDIR", tmp.path()};
};

TEST_F(ProcessEnd, ListenAddressThatNeverAppearsEndsTheProcessWithTimeout) {
    // The block runs in a forked child. The constructor returns while the server's thread works
    // on, so the sleep gives that thread time to end the process. Reaching _Exit(0) means it did
    // not, and exit code 0 then fails the expected 1.
    EXPECT_EXIT(
        {
            nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(kStackName);
            SetProxyAddressWait(200);
            tSocketApi host = MakeHostSocketApi();
            tProxyServer server(TcpEntry(Direction::outbound, "10.66.0.1", FreePort(), "127.0.0.1", 9), host, host);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(StatusCode(), std::to_string(kelvrnipstackErrTimeout));
}

TEST_F(ProcessEnd, PortInUseEndsTheProcessWithTheBindStatus) {
    // The child occupies the port itself through `taken`, which stays open during the sleep, so
    // the proxy's bind meets a port that is certainly in use.
    EXPECT_EXIT(
        {
            nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(kStackName);
            uint16_t port = 0;
            Fd taken = HostBound(SOCK_STREAM, &port);
            tSocketApi host = MakeHostSocketApi();
            tProxyServer server(TcpEntry(Direction::outbound, "127.0.0.1", port, "127.0.0.1", 9), host, host);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    // EADDRINUSE as the host error rule gives it.
    EXPECT_EQ(StatusCode(), std::to_string(kelvrnipstackErrSocketFirst - 49));
}

// The host table with accept failing first with the given errno values.
tSocketApi FailingAccepts(std::vector<int> failures) {
    tSocketApi api = MakeHostSocketApi();
    // The list is shared because the table and its accept function may be copied. With a vector
    // captured by value each copy would replay the failures from the start; this way each failure
    // is reported once.
    auto pending = std::make_shared<std::vector<int>>(std::move(failures));
    // Saved before the entry is replaced, so that the new function can pass on to the real accept
    // once the list is empty. With {ECONNABORTED, EBADF} the first two calls fail and the third is
    // real.
    auto accept = api.accept;
    api.accept = [pending, accept](int64_t s, qvsockaddr* peer, int32_t* length, kelerr::Status& status) -> int64_t {
        if (pending->empty()) return accept(s, peer, length, status);
        // HostError builds the status from errno, so errno is set as a failed system call would
        // leave it.
        errno = pending->front();
        pending->erase(pending->begin());
        nKELVRNIPSTACK_LIB_23_8::OsStack::HostError(status, OSSTACK_ERRNO_LOCATION());
        return -1;
    };
    return api;
}

// Covers both ways of going on: EMFILE is retried after a pause, the other two at once. The fourth
// accept is the real one.
TEST_F(ProcessEnd, TransientAcceptFailuresKeepTheServerAccepting) {
    uint16_t destinationPort = 0;
    Fd destination = HostBound(SOCK_STREAM, &destinationPort);
    const uint16_t port = FreePort();
    tProxyServer server(TcpEntry(Direction::outbound, "127.0.0.1", port, "127.0.0.1", destinationPort),
                        FailingAccepts({ECONNABORTED, EMFILE, ENOBUFS}), MakeHostSocketApi());
    Fd client = HostConnect(port);
    // The client's connect proves little, since the kernel completes it from the listen backlog.
    // Only a connection arriving at the destination shows that the proxy accepted after the
    // failures.
    ASSERT_TRUE(Readable(destination.fd, 5000));
    // Id 1 shows that the three failed accepts used up no connection ids.
    EXPECT_EQ(server.GetConnectionIds(), (std::vector<uint64_t>{1}));
}

// No client is needed, because the injected failures return without calling the real accept. The
// first is survived and the second, EBADF, ends the process.
TEST_F(ProcessEnd, OtherAcceptFailuresEndTheProcessWithTheirStatus) {
    EXPECT_EXIT(
        {
            nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(kStackName);
            tProxyServer server(TcpEntry(Direction::outbound, "127.0.0.1", FreePort(), "127.0.0.1", 9),
                                FailingAccepts({ECONNABORTED, EBADF}), MakeHostSocketApi());
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(StatusCode(), std::to_string(kelvrnipstackErrInternal));
}

// Checks the classification without a server, for statuses made from a host errno and for codes as
// the kit reports them. Both sources have to agree: an aborted connection is retried whether it
// comes as ECONNABORTED or as the kit's code.
TEST(AcceptFailure, TransientFailuresStartTheNextTurn) {
    struct Case {
        int hostErrno;      // 0: a kit code
        int32_t kitCode;
        tAcceptFailure expected;
    } cases[] = {
        {ECONNABORTED, 0, tAcceptFailure::retry},
        {ECONNRESET, 0, tAcceptFailure::retry},
        {EAGAIN, 0, tAcceptFailure::retry},
        {ENOBUFS, 0, tAcceptFailure::retry},
        {EMFILE, 0, tAcceptFailure::retryAfterPause},
        {ENFILE, 0, tAcceptFailure::retryAfterPause},
        {EBADF, 0, tAcceptFailure::fatal},
        {EINVAL, 0, tAcceptFailure::fatal},
        {0, kelvrnipstackErrSocketFirst - 54, tAcceptFailure::retry},   // kit: aborted
        {0, kelvrnipstackErrSocketFirst - 56, tAcceptFailure::retry},   // kit: no buffers
        {0, kelvrnipstackErrSocketFirst - 24, tAcceptFailure::retryAfterPause},
        {0, kelvrnipstackErrSocketFirst - 9, tAcceptFailure::fatal},    // kit: bad descriptor
        {0, kelvrnipstackErrInternal, tAcceptFailure::fatal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostErrno != 0 ? "errno " + std::to_string(c.hostErrno) : "code " + std::to_string(c.kitCode));
        kelerr::Status status;
        if (c.hostErrno != 0) {
            // Set directly before HostError reads it, since a library call in between, such as
            // those building the trace text, could change errno.
            errno = c.hostErrno;
            nKELVRNIPSTACK_LIB_23_8::OsStack::HostError(status, OSSTACK_ERRNO_LOCATION());
        } else {
            status.SetCode(c.kitCode);
        }
        EXPECT_EQ(ClassifyAcceptFailure(status), c.expected) << status.GetJson();
    }
}

}  // namespace
