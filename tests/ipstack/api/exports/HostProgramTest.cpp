// The host stack in a host program. A thread cancelled inside a call: a
// call that stands for a POSIX cancellation point (receive, accept,
// connect, send, select) ends the thread in its wait; any other call
// completes first; the program lives on, and the next call on the same
// socket from another thread works. A program that closed its standard
// descriptors gets none of them as a socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "ExportTestSupport.h"
#include "kelvrnipstackStatus.h"
#include "support/CancelledCall.h"
#include "support/ClosedStandardDescriptors.h"
#include "support/NetNamespace.h"
#include "support/Wait.h"

namespace exportstest {
namespace {

// A bound UDP socket and a listening TCP socket on the loopback, and the
// host sockets a row adds; all closed at the end.
struct tSockets {
    int64_t udp = -1;
    qvsockaddr udpAddress{};
    int64_t listener = -1;
    qvsockaddr listenerAddress{};
    int64_t stream = -1;  // a row's own TCP socket
    std::vector<int> host;

    tSockets() {
        udp = Bound(QV_SOCK_DGRAM, udpAddress);
        listener = Bound(QV_SOCK_STREAM, listenerAddress);
        if (listener > 0 && qvlisten(listener, 0) != 0) listener = -1;
    }
    ~tSockets() {
        for (const int64_t id : {udp, listener, stream}) {
            if (id > 0) qvclose(id);
        }
        for (const int fd : host) ::close(fd);
    }
    tSockets(const tSockets&) = delete;
    tSockets& operator=(const tSockets&) = delete;

    static int64_t Bound(int32_t type, qvsockaddr& address) {
        const int64_t id = qvsocket(kHostStack, QV_AF_INET, type, 0);
        const qvsockaddr any = Ipv4("127.0.0.1", 0);
        int32_t length = sizeof address;
        if (id <= 0 || qvbind(id, &any, sizeof(sockaddr_in)) != 0 || qvgetsockname(id, &address, &length) != 0)
            return -1;
        return id;
    }

    // A host TCP connection to the listener, not yet accepted; its
    // descriptor is never one of 0-2.
    int Connect() {
        const int made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 10);
        ::close(made);
        host.push_back(fd);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&listenerAddress), sizeof(sockaddr_in));
        return fd;
    }
    bool Datagram() const {
        return qvsendto(udp, "next", 4, 0, &udpAddress, sizeof(sockaddr_in)) == 4;
    }
};

int64_t Receive(int64_t id) {
    char buffer[16];
    return qvrecv(id, buffer, sizeof buffer, 0);
}

int64_t SelectReadable(int64_t id) {
    qvfd_set readable{};
    readable.fd_count = 1;
    readable.fd_array[0] = id;
    return qvselect(1, &readable, nullptr, nullptr, nullptr);
}

int64_t Accept(int64_t id) { return qvaccept(id, nullptr, nullptr); }

// Sends on a TCP connection nobody reads until a send waits (one that
// would block fails).
int64_t SendUntilFull(int64_t id) {
    static const std::vector<char> block(1 << 16, 'x');
    for (;;) {
        if (qvsend(id, block.data(), static_cast<int32_t>(block.size()), 0) < 0) return -1;
    }
}

struct tBlockedRow {
    const char* what;
    std::set<long> waitsIn;  // system calls of the wait
    std::function<void(tSockets&)> prepare;
    std::function<int64_t(tSockets&)> call;
    // The next call on the same socket from this thread, after the
    // cancellation: works.
    std::function<void(tSockets&)> next;
};

class CancelledHostCalls : public ::testing::Test {
protected:
    void SetUp() override { KEL_REQUIRE_NETNS(); }
};

TEST_F(CancelledHostCalls, ACancellationPointEndsTheThreadInItsWait) {
    const auto nothing = [](tSockets&) {};
    const std::vector<tBlockedRow> rows = {
        {"receive", {SYS_recvfrom}, nothing, [](tSockets& s) { return Receive(s.udp); },
         [](tSockets& s) {
             ASSERT_TRUE(s.Datagram());
             EXPECT_EQ(Receive(s.udp), 4);
         }},
        {"select", {SYS_select, SYS_pselect6}, nothing, [](tSockets& s) { return SelectReadable(s.udp); },
         [](tSockets& s) {
             ASSERT_TRUE(s.Datagram());
             EXPECT_EQ(SelectReadable(s.udp), 1);
         }},
        {"accept", {SYS_accept4, SYS_accept}, nothing, [](tSockets& s) { return Accept(s.listener); },
         [](tSockets& s) {
             s.Connect();
             const int64_t accepted = Accept(s.listener);
             EXPECT_GT(accepted, 0) << qvgetlasterrornum();
             if (accepted > 0) {
                 EXPECT_EQ(qvclose(accepted), 0);
             }
         }},
        {"connect to a full listen queue", {SYS_connect},
         [](tSockets& s) {
             s.Connect();
             s.Connect();
             s.stream = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0);
         },
         [](tSockets& s) { return static_cast<int64_t>(qvconnect(s.stream, &s.listenerAddress, sizeof(sockaddr_in))); },
         [](tSockets& s) {
             EXPECT_EQ(qvclose(s.stream), 0) << qvgetlasterrornum();
             s.stream = -1;
         }},
        {"send to a peer that does not read", {SYS_sendto},
         [](tSockets& s) {
             s.stream = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0);
             ASSERT_EQ(qvconnect(s.stream, &s.listenerAddress, sizeof(sockaddr_in)), 0) << qvgetlasterrornum();
         },
         [](tSockets& s) { return SendUntilFull(s.stream); },
         [](tSockets& s) {
             // Acknowledgements still on their way may have freed some
             // room since: the sends take it, then one would block.
             const uint32_t on = 1;
             ASSERT_EQ(qvsetsockopt(s.stream, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on), 0);
             EXPECT_EQ(SendUntilFull(s.stream), -1);
             EXPECT_EQ(qvgetlasterrornum(), -kelvrnipstackErrSocketWouldBlock);
         }},
    };
    for (const tBlockedRow& row : rows) {
        SCOPED_TRACE(row.what);
        tSockets sockets;
        ASSERT_GT(sockets.udp, 0);
        ASSERT_GT(sockets.listener, 0);
        row.prepare(sockets);
        if (HasFatalFailure()) return;
        keltest::tCancelledCall call([&] { return row.call(sockets); });
        const pid_t tid = call.Start();
        ASSERT_TRUE(keltest::waitFor([&] { return row.waitsIn.count(keltest::blockedSyscallOf(tid)) > 0; }))
            << keltest::blockedSyscallOf(tid);
        call.Cancel();
        EXPECT_TRUE(call.Join()) << "the thread ended by its cancellation";
        EXPECT_FALSE(call.Returned()) << call.Result();
        row.next(sockets);
    }
}

struct tPendingRow {
    const char* what;
    std::function<int64_t(tSockets&)> call;
    // Completes first (with `result` when it is not null); else the
    // cancellation ends the thread in the call.
    bool completes;
    std::function<bool(int64_t)> result;
};

TEST_F(CancelledHostCalls, APendingCancellationActsOnlyInACancellationPoint) {
    const auto success = [](int64_t result) { return result == 0; };
    const std::vector<tPendingRow> rows = {
        {"receive", [](tSockets& s) { return Receive(s.udp); }, false, nullptr},
        {"select", [](tSockets& s) { return SelectReadable(s.udp); }, false, nullptr},
        {"accept", [](tSockets& s) { return Accept(s.listener); }, false, nullptr},
        {"send", [](tSockets& s) { return static_cast<int64_t>(s.Datagram()); }, false, nullptr},
        {"socket",
         [](tSockets& s) { return s.stream = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0); },
         true, [](int64_t result) { return result > 0; }},
        {"bind",
         [](tSockets& s) {
             s.stream = qvsocket(kHostStack, QV_AF_INET, QV_SOCK_STREAM, 0);
             const qvsockaddr any = Ipv4("127.0.0.1", 0);
             return static_cast<int64_t>(qvbind(s.stream, &any, sizeof(sockaddr_in)));
         },
         true, success},
        {"address",
         [](tSockets& s) {
             qvsockaddr address{};
             int32_t length = sizeof address;
             return static_cast<int64_t>(qvgetsockname(s.udp, &address, &length));
         },
         true, success},
        {"close",
         [](tSockets& s) {
             const int64_t result = qvclose(s.udp);
             s.udp = -1;
             return result;
         },
         true, success},
        {"a status text",
         [](tSockets&) {
             char text[256] = {};
             return static_cast<int64_t>(qvstrerr_r(kelvrnipstackErrInvalidArgument, text, sizeof text) == text &&
                                         text[0] != '\0');
         },
         true, [](int64_t result) { return result == 1; }},
        {"the last status's text",
         [](tSockets&) {
             char text[256] = {};
             return static_cast<int64_t>(qvgetlasterrorstr(text, sizeof text) == text);
         },
         true, [](int64_t result) { return result == 1; }},
    };
    for (const tPendingRow& row : rows) {
        SCOPED_TRACE(row.what);
        tSockets sockets;
        ASSERT_GT(sockets.udp, 0);
        ASSERT_GT(sockets.listener, 0);
        keltest::tCancelledCall call([&] { return row.call(sockets); });
        EXPECT_TRUE(call.RunWithPendingCancel());
        EXPECT_EQ(call.Returned(), row.completes) << call.Result();
        if (row.completes && row.result) {
            EXPECT_TRUE(row.result(call.Result())) << call.Result();
        }
    }
    // The stack serves this thread still.
    tSockets after;
    ASSERT_GT(after.udp, 0);
    ASSERT_TRUE(after.Datagram());
    EXPECT_EQ(Receive(after.udp), 4);
}

TEST_F(CancelledHostCalls, SocketsStayClearOfClosedStandardDescriptors) {
    const std::string found = keltest::RunWithClosedStandardDescriptors([]() -> std::string {
        tSockets sockets;
        if (sockets.udp <= 0 || sockets.listener <= 0) return "no sockets";
        sockets.Connect();
        const int64_t accepted = Accept(sockets.listener);
        if (accepted <= 0) return "no accepted connection";
        if (!sockets.Datagram() || Receive(sockets.udp) != 4) return "no datagram";
        const std::string inUse = keltest::StandardDescriptorsInUse();
        return qvclose(accepted) == 0 ? inUse : "no close";
    });
    EXPECT_EQ(found, "");
}

}  // namespace
}  // namespace exportstest
