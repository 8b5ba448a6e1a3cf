// High-level TCP transfers in region-sized chunks, against a peer socket
// of the test over loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "IpcClientFixture.h"

namespace ipctest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;


// Runs each high-level transfer over a real loopback connection, the stack's end in stackSocket
// and the test's end in peer. Connect must come first; after the transfer, Requests reads from the
// fake's call log how the client split it into chunks.
class ChunkedTransferTest : public FakeStackTest {
protected:
    // A TCP connection from a socket of the stack to a socket of the test.
    void Connect() {
        StartInitialised();
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero, so bind picks a free one. getsockname then writes it back into
        // address, which is what the stack's socket connects to.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        kelerr::Status status;
        stackSocket = ip().socket(kInet, kStream, 0, status);
        ASSERT_GE(stackSocket, 0) << status.GetJson();
        qvsockaddr target{};
        std::memcpy(&target, &address, sizeof target);
        // This can finish before accept is called on the same thread, because the listening
        // socket's backlog completes the connection.
        ASSERT_EQ(ip().connect(stackSocket, &target, sizeof address, status), 0) << status.GetJson();
        peer = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        // peer is -1 when Connect never got that far or the test has already closed it, so no
        // descriptor is closed twice.
        if (peer >= 0) ::close(peer);
    }

    // Sizes and time-outs of the requests of one method, in order.
    std::vector<std::pair<long, long>> Requests(const std::string& method, const char* sizeKey) {
        std::vector<std::pair<long, long>> requests;
        // Each logged call gives one pair, size first and time-out second. std::stol throws if a
        // value is not a number, which fails the test.
        for (const std::string& line : fake->Calls(method))
            requests.emplace_back(std::stol(LogValue(line, sizeKey)), std::stol(LogValue(line, "timeoutMs")));
        return requests;
    }

    int stackSocket = -1;
    int peer = -1;
};

std::string Pattern(size_t size) {
    std::string data(size, '\0');
    // i * 131 alone would repeat every 256 bytes. Adding i / 4096 shifts the pattern from page to
    // page: byte 0 is 0, byte 4096 is 1.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + i / 4096);
    return data;
}

TEST_F(ChunkedTransferTest, SendOfTwoAndAHalfRegionsGoesOutInThreeChunks) {
    // -1 must reach every request unchanged, while a finite time-out is one budget that the chunks
    // share.
    for (const int timeoutMs : {-1, 20000}) {
        SCOPED_TRACE(timeoutMs);
        Connect();
        const long region = static_cast<long>(this->region());
        // With a region of 1000 bytes this is 2500, sent as 1000, 1000 and 500.
        const std::string data = Pattern(static_cast<size_t>(region * 5 / 2));
        std::string arrived;
        // The peer has to drain while the send runs: once the socket buffers fill up, a send with
        // nobody reading would wait.
        std::thread reader([&] {
            std::vector<char> buffer(1 << 16);
            while (arrived.size() < data.size()) {
                const ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                arrived.append(buffer.data(), static_cast<size_t>(n));
            }
        });
        kelerr::Status status;
        int sent = 0;
        ip().sendto_high_level(stackSocket, data.data(), static_cast<int>(data.size()), nullptr, 0, timeoutMs, &sent,
                               status);
        // arrived is shared without a lock, so it is read only after the join.
        reader.join();
        EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
        EXPECT_EQ(sent, static_cast<int>(data.size()));
        EXPECT_TRUE(arrived == data);
        const auto requests = Requests("sendto_high_level", "size");
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].first, region);
        EXPECT_EQ(requests[1].first, region);
        EXPECT_EQ(requests[2].first, region / 2);
        for (size_t i = 0; i < requests.size(); ++i) {
            if (timeoutMs == -1) {
                EXPECT_EQ(requests[i].second, -1);
            } else {
                // The first request may carry at most the whole time-out, and each later one no
                // more than the request before it.
                EXPECT_LE(requests[i].second, i == 0 ? timeoutMs : requests[i - 1].second);
                EXPECT_GE(requests[i].second, 0);
            }
        }
        ::close(peer);
        // Keeps TearDown from closing this descriptor again if the next pass fails before its
        // accept.
        peer = -1;
        connection.reset();
        fake.reset();
    }
}

TEST_F(ChunkedTransferTest, ReceiveStopsAtTheFirstShortChunk) {
    Connect();
    const std::string data = Pattern(100);
    ASSERT_EQ(::send(peer, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    // Room for two regions, yet the 100 bytes that arrive fill only part of the first chunk, so no
    // second request follows.
    const int length = static_cast<int>(region() * 2);
    std::vector<char> buffer(static_cast<size_t>(length));
    kelerr::Status status;
    int received = 0;
    ip().recv_tcp_high_level(stackSocket, buffer.data(), length, 4, 5000, &received, status);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();
    EXPECT_EQ(received, 100);
    EXPECT_EQ(std::string(buffer.data(), 100), data);
    const auto requests = Requests("recv_tcp_high_level", "len");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, static_cast<long>(region()));
    EXPECT_LE(requests[0].second, 5000);
    // The lower bound allows up to a second to pass before the request is made.
    EXPECT_GE(requests[0].second, 4000);
}

TEST_F(ChunkedTransferTest, ModeOneReceiveFillsRegionSizedChunksInOrder) {
    Connect();
    const long region = static_cast<long>(this->region());
    const std::string data = Pattern(static_cast<size_t>(region + 100));
    // Shutting down the sending side after the last byte ends the second chunk at 100 bytes; with
    // time-out -1 the receive would otherwise keep waiting.
    std::thread writer([&] {
        size_t done = 0;
        while (done < data.size()) {
            // send may take only part of the data, so done advances by what it accepted.
            const ssize_t n = ::send(peer, data.data() + done, data.size() - done, 0);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::shutdown(peer, SHUT_WR);
    });
    const int length = static_cast<int>(region * 3);
    std::vector<char> buffer(static_cast<size_t>(length));
    kelerr::Status status;
    int received = 0;
    ip().recv_tcp_high_level(stackSocket, buffer.data(), length, 1, -1, &received, status);
    writer.join();
    // The peer closed before the whole length arrived.
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrConnectionClosed) << status.GetJson();
    // The bytes that came before the close are still counted and delivered, although the status is
    // an error.
    EXPECT_EQ(received, static_cast<int>(data.size()));
    EXPECT_TRUE(std::string(buffer.data(), data.size()) == data);
    const auto requests = Requests("recv_tcp_high_level", "len");
    // Three regions were asked for, but the close during the second chunk ends the loop before a
    // third request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first, region);
    EXPECT_EQ(requests[1].first, region);
    EXPECT_EQ(requests[0].second, -1);
    EXPECT_EQ(requests[1].second, -1);
}

}  // namespace
}  // namespace ipctest
