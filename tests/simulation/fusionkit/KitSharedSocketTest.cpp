// Several threads on one kit socket, as on Linux: two threads sending on
// one TCP connection both send all they give; two threads receiving share
// the stream without a byte lost or read twice; senders waiting on one
// socket all wait until a close or shut-down ends them, and a non-blocking
// send meanwhile would block rather than fail. A thread cancelled in a
// receive, holding the socket's turn or waiting for it, ends once its
// receive returned, and the socket serves the next call; one cancelled in
// a close that lingers ends once the socket is closed.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/CancelledCall.h"
#include "support/Wait.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

extern "C" {
#include "lwip/api.h"
#include "lwip/priv/sockets_priv.h"
}

using namespace kittest;

namespace {

class KitSharedSocket : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

constexpr size_t kBytesPerThread = 2u << 20;

// Sends `total` bytes of `value` in blocking sends of `chunk`; the kit error
// of the first failed send, 0 when all went.
int SendAll(int s, uint8_t value, size_t total, size_t chunk) {
    const std::vector<uint8_t> buffer(chunk, value);
    for (size_t sent = 0; sent < total;) {
        int err = 0;
        const int n = fnsSendTo(s, buffer.data(), static_cast<int>(std::min(chunk, total - sent)), 0, nullptr, 0, &err);
        if (n <= 0) return err != 0 ? err : -1;
        sent += static_cast<size_t>(n);
    }
    return 0;
}

// Receives in small pieces until the stream ends, counting each byte value.
void CountUntilEnd(int s, std::vector<size_t>& counts, int& error) {
    counts.assign(256, 0);
    uint8_t buffer[97];
    for (;;) {
        int err = 0;
        const int n = fnsRecvFromTo(s, buffer, sizeof buffer, 0, nullptr, nullptr, nullptr, nullptr, &err);
        if (n <= 0) {
            error = err;
            return;
        }
        for (int i = 0; i < n; ++i) ++counts[buffer[i]];
    }
}

// Whether a write waits in lwIP on the connection of `s`.
bool WriteWaits(int s) {
    const int state = os_critical();
    const lwip_sock* sock = lwip_socket_dbg_get_socket(s);
    const bool writing = sock != nullptr && sock->conn != nullptr && sock->conn->state == NETCONN_WRITE;
    os_normal(state);
    return writing;
}

void EndStream(int s) {
    int err = 0;
    EXPECT_EQ(fnsShutdown(s, FNS_SHUT_WR, &err), 0) << err;
}

TEST_F(KitSharedSocket, TwoThreadsSendingOnOneConnectionBothSendEverything) {
    Listener listener = Listen();
    TcpPair pair = Connect(listener);
    std::vector<size_t> counts;
    int receiveError = -1;
    std::thread receiver([&] { CountUntilEnd(pair.server, counts, receiveError); });
    int sendErrors[2] = {-1, -1};
    std::thread first([&] { sendErrors[0] = SendAll(pair.client, 'a', kBytesPerThread, 65536); });
    std::thread second([&] { sendErrors[1] = SendAll(pair.client, 'b', kBytesPerThread, 65536); });
    first.join();
    second.join();
    EndStream(pair.client);
    receiver.join();
    EXPECT_EQ(sendErrors[0], 0) << "a send failed while the other thread sent";
    EXPECT_EQ(sendErrors[1], 0) << "a send failed while the other thread sent";
    EXPECT_EQ(receiveError, 0);
    EXPECT_EQ(counts['a'], kBytesPerThread);
    EXPECT_EQ(counts['b'], kBytesPerThread);
    CloseAll({pair.client, pair.server, listener.fd});
}

TEST_F(KitSharedSocket, TwoThreadsReceivingOnOneConnectionShareTheStreamExactly) {
    Listener listener = Listen();
    TcpPair pair = Connect(listener);
    std::vector<size_t> counts[2];
    int receiveErrors[2] = {-1, -1};
    std::thread firstReceiver([&] { CountUntilEnd(pair.server, counts[0], receiveErrors[0]); });
    std::thread secondReceiver([&] { CountUntilEnd(pair.server, counts[1], receiveErrors[1]); });
    // Every byte value in turn, so a byte read twice or lost shows in the
    // sums of the counts.
    std::vector<uint8_t> pattern(4u << 20);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i % 251);
    for (size_t sent = 0; sent < pattern.size();) {
        int err = 0;
        const int n = fnsSendTo(pair.client, pattern.data() + sent, static_cast<int>(std::min<size_t>(8192, pattern.size() - sent)), 0,
                                nullptr, 0, &err);
        ASSERT_GT(n, 0) << err;
        sent += static_cast<size_t>(n);
    }
    EndStream(pair.client);
    firstReceiver.join();
    secondReceiver.join();
    EXPECT_EQ(receiveErrors[0], 0);
    EXPECT_EQ(receiveErrors[1], 0);
    for (size_t value = 0; value < 256; ++value) {
        const size_t expected = value < 251 ? pattern.size() / 251 + (value < pattern.size() % 251 ? 1 : 0) : 0;
        ASSERT_EQ(counts[0][value] + counts[1][value], expected) << "byte value " << value;
    }
    CloseAll({pair.client, pair.server, listener.fd});
}

TEST_F(KitSharedSocket, SendersWaitingOnOneSocketAllWaitUntilTheSocketEnds) {
    const char* const ends[] = {"close", "shutdown"};
    for (const std::string end : ends) {
        SCOPED_TRACE(end);
        Listener listener = Listen();
        TcpPair pair = Connect(listener);  // the server end never reads
        constexpr int kSenders = 3;
        std::atomic<pid_t> tids[kSenders] = {};
        std::atomic<bool> returned[kSenders] = {};
        int errors[kSenders] = {};
        std::vector<std::thread> senders;
        for (int i = 0; i < kSenders; ++i) {
            senders.emplace_back([&, i] {
                tids[i] = keltest::currentThreadId();
                errors[i] = SendAll(pair.client, 'x', 64u << 20, 1u << 20);
                returned[i] = true;
            });
        }
        // A write waits in lwIP for room, and each other sender waits as
        // well, or has already returned (the fault).
        ASSERT_TRUE(keltest::waitFor([&] {
            if (!WriteWaits(pair.client)) return false;
            for (int i = 0; i < kSenders; ++i) {
                if (!returned[i] && (tids[i] == 0 || keltest::blockedSyscallOf(tids[i]) != SYS_futex)) return false;
            }
            return true;
        }));
        for (int i = 0; i < kSenders; ++i) {
            EXPECT_FALSE(returned[i]) << "sender " << i << " gave up with kit error " << errors[i]
                                      << " while the connection was open";
        }
        // A send that must not wait finds the socket busy, as a full send
        // buffer is on Linux.
        int err = 0;
        const char byte = 'y';
        EXPECT_EQ(fnsSendTo(pair.client, &byte, 1, FNS_MSG_DONTWAIT, nullptr, 0, &err), -1);
        EXPECT_EQ(err, FNS_EAGAIN);

        if (end == "close") {
            EXPECT_EQ(fnsClose(pair.client, &err), 0) << err;
        } else {
            EXPECT_EQ(fnsShutdown(pair.client, FNS_SHUT_RDWR, &err), 0) << err;
        }
        for (std::thread& sender : senders) sender.join();
        for (int i = 0; i < kSenders; ++i) {
            EXPECT_NE(errors[i], 0) << "sender " << i;
            EXPECT_NE(errors[i], FNS_EINPROGRESS) << "sender " << i;
        }
        CloseAll({end == "close" ? -1 : pair.client, pair.server, listener.fd});
    }
}

// Sends one byte on `s`.
void SendByte(int s, char byte) {
    int err = 0;
    EXPECT_EQ(fnsSendTo(s, &byte, 1, 0, nullptr, 0, &err), 1) << err;
}

// One blocking receive of a byte on `s`: the byte, or minus the kit error.
int64_t ReceiveByte(int s) {
    char byte = 0;
    int err = 0;
    const int n = fnsRecvFromTo(s, &byte, 1, 0, nullptr, nullptr, nullptr, nullptr, &err);
    return n == 1 ? byte : -err;
}

TEST_F(KitSharedSocket, AThreadCancelledInAReceiveEndsOnceItReturnedAndTheSocketServesOn) {
    const struct {
        const char* what;
        bool cancelHolder;  // the receive waiting in lwIP with the turn
        bool cancelWaiter;  // the receive waiting for the turn
    } rows[] = {
        {"the receive holding the turn", true, false},
        {"the receive waiting for its turn", false, true},
        {"both", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Listener listener = Listen();
        TcpPair pair = Connect(listener);
        keltest::tCancelledCall holder([&] { return ReceiveByte(pair.server); });
        keltest::tCancelledCall waiter([&] { return ReceiveByte(pair.server); });
        const pid_t holderTid = holder.Start();
        ASSERT_TRUE(keltest::waitUntilBlockedIn(holderTid, SYS_futex));
        const pid_t waiterTid = waiter.Start();
        ASSERT_TRUE(keltest::waitUntilBlockedIn(waiterTid, SYS_futex));
        if (row.cancelHolder) holder.Cancel();
        if (row.cancelWaiter) waiter.Cancel();
        SendByte(pair.client, 'a');
        SendByte(pair.client, 'b');
        EXPECT_EQ(holder.Join(), row.cancelHolder);
        EXPECT_EQ(waiter.Join(), row.cancelWaiter);
        EXPECT_TRUE(holder.Returned() && waiter.Returned()) << "a receive was cut short";
        EXPECT_EQ(holder.Result() + waiter.Result(), 'a' + 'b');
        // The turn is free and lwIP whole: the next receive gets its byte.
        SendByte(pair.client, 'c');
        EXPECT_EQ(ReceiveByte(pair.server), 'c');
        CloseAll({pair.client, pair.server, listener.fd});
    }
}

}  // namespace

namespace {

// Fills the connection of `s` until a send would wait: the peer's window
// and the socket's own queue are full.
void FillConnection(int s) {
    const std::vector<char> block(65536, 'f');
    for (;;) {
        int err = 0;
        if (fnsSendTo(s, block.data(), static_cast<int>(block.size()), FNS_MSG_DONTWAIT, nullptr, 0, &err) <= 0) {
            EXPECT_EQ(err, FNS_EAGAIN);
            return;
        }
    }
}

// Reads `s` until its stream ends (true) or a receive fails (false).
bool ReadsToTheEnd(int s) {
    std::vector<char> buffer(65536);
    for (;;) {
        int err = 0;
        const int n = fnsRecvFromTo(s, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr, nullptr,
                                    nullptr, &err);
        if (n <= 0) return n == 0;
    }
}

}  // namespace

// A close that lingers until the peer took what is queued: a thread
// cancelled meanwhile ends once the socket is closed, not with the socket
// left open.
TEST_F(KitSharedSocket, AThreadCancelledInALingeringCloseEndsOnceTheSocketIsClosed) {
    Listener listener = Listen();
    TcpPair pair = Connect(listener);
    FillConnection(pair.client);
    int err = 0;
    const int linger[2] = {1, 3600};
    ASSERT_EQ(fnsSetSockOpt(pair.client, FNS_SOL_SOCKET, FNS_SO_LINGER, linger, sizeof(linger), &err), 0) << err;
    keltest::tCancelledCall closer([&] {
        int closeErr = 0;
        return static_cast<int64_t>(fnsClose(pair.client, &closeErr));
    });
    ASSERT_TRUE(keltest::waitUntilBlockedIn(closer.Start(), SYS_clock_nanosleep)) << "the close does not linger";
    closer.Cancel();
    bool ended = false;
    std::thread reader([&] { ended = ReadsToTheEnd(pair.server); });
    EXPECT_TRUE(closer.Join());
    EXPECT_TRUE(closer.Returned()) << "the close was cut short";
    if (!closer.Returned()) {
        EXPECT_EQ(fnsClose(pair.client, &err), 0) << "the socket was left open";
    } else {
        EXPECT_EQ(closer.Result(), 0);
    }
    reader.join();
    EXPECT_TRUE(ended) << "the stream did not end in order";
    CloseAll({pair.server, listener.fd});
}
