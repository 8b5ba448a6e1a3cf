// The high-level calls on lwIP's loopback, a peer thread writing: the four
// TCP receive modes, the send loop and the UDP receive.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/ipstack/ip/KitStack.h"

// Runs the high-level receive, send and select calls against sockets of one stack that talk to
// each other over loopback. The fixture connects a fresh TCP pair for each test: bytes sent on
// pair.client are received on pair.server, often from a helper thread that pauses between writes
// so that the receive has to wait. The receive mode is a number: 1 for exact, 2 for when
// available, 3 for line and 4 for once. Queued then shows what a receive left behind. Helper
// threads use a status of their own, because the fixture's status and buffer belong to the
// receiving thread.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;
using namespace kitstack;

namespace {

class HighLevel : public ::testing::Test {
protected:
    void SetUp() override {
        // The kit and its clock have to run before Connect makes the socket pair.
        StartKitAndClock();
        pair = Connect(stack);
    }
    void TearDown() override { Close(stack, pair); }

    // Uses a local status because it also runs on peer threads while the main thread's receive
    // fills the fixture's. The assertion needs a void function, and its failure leaves only this
    // helper, not the calling test.
    void Send(const std::string& text) {
        kelerr::Status status;
        ASSERT_EQ(stack.sendto(pair.client, text.data(), static_cast<int>(text.size()), 0, nullptr, 0, status),
                  static_cast<int>(text.size()))
            << status.GetJson();
    }
    // Takes what is waiting with one receive in mode 4, up to 64 bytes, and removes it from the
    // socket. If nothing is queued it waits for its timeout and returns an empty string.
    std::string Queued() {
        char rest[64];
        kelerr::Status status;
        int n = 0;
        stack.recv_tcp_high_level(pair.server, rest, sizeof rest, 4, 1000, &n, status);
        return std::string(rest, n);
    }

    tIpStackFusion stack;
    Pair pair;
    kelerr::Status status;
    char buffer[100] = {};
    // Starts at -1, a value no receive reports, so a test can tell a written 0 from a count left
    // untouched.
    int received = -1;
};

TEST_F(HighLevel, ExactModeReportsWhatArrivedBeforeTheClose) {
    std::thread peer([&] {
        Send("abcdef");
        // The pause lets the receive take the six bytes and go on waiting for the missing four, so
        // the close arrives in the middle of the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kelerr::Status closing;
        stack.close(pair.client, closing);
        // Marks the socket as closed for TearDown, which hands the same pair to Close.
        pair.client = -1;
    });
    stack.recv_tcp_high_level(pair.server, buffer, 10, 1, 5000, &received, status);
    // The thread writes pair.client, so it must have ended before the pair is used again.
    peer.join();
    EXPECT_EQ(received, 6);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrConnectionClosed);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST_F(HighLevel, ExactModeCollectsSeveralWrites) {
    std::thread peer([&] {
        Send("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Send("defg");
    });
    // The writes bring 3 + 4 = 7 bytes and 6 are asked for. The receive has to join both writes,
    // stop inside the second and leave "g" queued.
    stack.recv_tcp_high_level(pair.server, buffer, 6, 1, 5000, &received, status);
    peer.join();
    EXPECT_EQ(received, 6);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
    EXPECT_EQ(Queued(), "g");
}

TEST_F(HighLevel, LineModeTakesOneLineAndLeavesTheRest) {
    struct Case {
        const char* name;
        // In the second case the first write ends in a lone CR. That must not end the line: the
        // receive waits for the LF and still returns four bytes, line end included.
        std::string first, second;
    } cases[] = {{"one write", "ab\r\ncd", ""}, {"CRLF split over two writes", "ab\r", "\ncd"}};
    for (const Case& c : cases) {
        kelerr::Status lineStatus;
        int got = -1;
        std::thread peer([&] {
            Send(c.first);
            if (!c.second.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                Send(c.second);
            }
        });
        stack.recv_tcp_high_level(pair.server, buffer, 100, 3, 5000, &got, lineStatus);
        peer.join();
        EXPECT_EQ(got, 4) << c.name;
        EXPECT_EQ(lineStatus.GetCode(), 0) << c.name << lineStatus.GetJson();
        EXPECT_EQ(std::string(buffer, 4), "ab\r\n") << c.name;
        // Both cases use the same connection, so this also empties it. A leftover "cd" would
        // otherwise open the next case's line.
        EXPECT_EQ(Queued(), "cd") << c.name;
    }
}

TEST_F(HighLevel, LineModeWithoutALineStopsAtTheLength) {
    Send("abcdef");
    // No line end arrives, so the length of 3 ends the receive. That counts as success, and the
    // other three bytes stay queued.
    stack.recv_tcp_high_level(pair.server, buffer, 3, 3, 5000, &received, status);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(Queued(), "def");
}

TEST_F(HighLevel, WhenAvailableModeWaitsForTheWholeLength) {
    std::thread peer([&] {
        Send("ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Send("cde");
    });
    // The first write brings only 2 of the 5 bytes, so the receive has to keep waiting until the
    // second adds the other 3.
    stack.recv_tcp_high_level(pair.server, buffer, 5, 2, 5000, &received, status);
    peer.join();
    EXPECT_EQ(received, 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
}

TEST_F(HighLevel, RequestsAboveTheReceiveBufferFailBeforeAnyWait) {
    int32_t size = 0;
    int length = sizeof size;
    ASSERT_EQ(stack.getsockopt(pair.server, 13, 258, &size, &length, status), 0);
    for (int mode : {2, 3}) {
        kelerr::Status modeStatus;
        int got = -1;
        const auto start = std::chrono::steady_clock::now();
        // One byte more than the option's value is the smallest request above the limit.
        std::string big(static_cast<size_t>(size) + 1, 0);
        // Nothing is ever sent in this test, so a receive that waited could end only by its
        // timeout. The short elapsed time shows that the length is checked first, and got changes
        // from -1 to 0 even on this failure.
        stack.recv_tcp_high_level(pair.server, big.data(), size + 1, mode, 2000, &got, modeStatus);
        EXPECT_EQ(modeStatus.GetCode(), kelvrnipstackErrTooLarge) << mode;
        EXPECT_EQ(got, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << mode;
    }
}

TEST_F(HighLevel, OnceModeAndUnknownModes) {
    // With a timeout of 0 and nothing queued, the call reports a timeout and a count of 0.
    stack.recv_tcp_high_level(pair.server, buffer, 10, 4, 0, &received, status);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrTimeout);

    kelerr::Status untouched;
    received = -1;
    Send("x");
    // An unknown mode sets the count to 0 but reports no error and reads nothing, so the byte sent
    // before is still there afterwards.
    stack.recv_tcp_high_level(pair.server, buffer, 10, 7, 1000, &received, untouched);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(untouched.GetCode(), 0);
    EXPECT_EQ(Queued(), "x");
}

TEST_F(HighLevel, SendLoopAndAnEmptySend) {
    std::string data(200000, 'z');
    int sent = -1;
    // The reader has to run beside the send: once the buffers are full, TCP accepts more only as
    // the receiver drains them.
    std::thread reader([&] {
        std::string got;
        char chunk[4096];
        while (got.size() < data.size()) {
            kelerr::Status readStatus;
            int n = 0;
            stack.recv_tcp_high_level(pair.server, chunk, sizeof chunk, 4, 5000, &n, readStatus);
            // A failed or empty receive ends the loop, so lost data shows up as a mismatch below
            // and not as a thread that never ends.
            if (readStatus.IsFatal() || n <= 0) break;
            got.append(chunk, n);
        }
        EXPECT_EQ(got, data);
    });
    stack.sendto_high_level(pair.client, data.data(), static_cast<int>(data.size()), nullptr, 0, 10000, &sent, status);
    reader.join();
    EXPECT_EQ(sent, static_cast<int>(data.size()));
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    sent = -1;
    stack.sendto_high_level(pair.client, data.data(), 0, nullptr, 0, 1000, &sent, status);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(status.GetCode(), 0);
}

TEST_F(HighLevel, UdpReceiveGivesTheSource) {
    const int receiver = stack.socket(2, 2, 8, status);
    const int sender = stack.socket(2, 2, 8, status);
    // Port 0 lets the stack choose a free port. getsockname then tells which one it chose, and the
    // target address is built from that.
    qvsockaddr any = Ipv4(0);
    ASSERT_EQ(stack.bind(receiver, &any, 16, status), 0);
    ASSERT_EQ(stack.bind(sender, &any, 16, status), 0);
    qvsockaddr bound{}, from{};
    int length = 16;
    stack.getsockname(receiver, &bound, &length, status);
    qvsockaddr to = Ipv4(PortOf(bound));
    int sent = 0;
    stack.sendto_high_level(sender, "hello", 5, &to, 16, 1000, &sent, status);
    // The caller's address must still hold its own family value after the send.
    EXPECT_EQ(to.sa_family, 2);
    int fromLength = 16;
    stack.recv_udp_high_level(receiver, buffer, 100, &from, &fromLength, 2000, &received, status);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
    EXPECT_EQ(received, 5);
    EXPECT_EQ(from.sa_family, 2);

    kelerr::Status empty;
    received = -1;
    stack.recv_udp_high_level(receiver, buffer, 100, &from, &fromLength, 0, &received, empty);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(empty.GetCode(), kelvrnipstackErrTimeout);
    stack.close(receiver, status);
    stack.close(sender, status);
}

TEST_F(HighLevel, SelectKeepsOnlyReadySocketsInOrder) {
    Send("q");
    kelerr::Status selectStatus;
    tDescriptorSet read;
    read.count = 3;
    // Only the server has data to read. Its entry must move from the second place to the first,
    // and both client entries must go.
    read.sockets = {pair.client, pair.server, pair.client};
    const qvtimeval wait{2, 0};
    EXPECT_EQ(stack.select(&read, nullptr, nullptr, &wait, selectStatus), 1);
    EXPECT_EQ(read.count, 1u);
    EXPECT_EQ(read.sockets[0], pair.server);

    // A zero time polls without waiting. The byte sent above is still unread, so the server stays
    // readable, while the idle client gives 0 together with a timeout status.
    const qvtimeval zero{0, 0};
    EXPECT_EQ(stack.select_socket(pair.server, SelectMode::kSelectReadable, &zero, selectStatus), 1);
    EXPECT_EQ(selectStatus.GetCode(), 0);
    EXPECT_EQ(stack.select_socket(pair.client, SelectMode::kSelectReadable, &zero, selectStatus), 0);
    EXPECT_EQ(selectStatus.GetCode(), kelvrnipstackErrTimeout);
}

}  // namespace
