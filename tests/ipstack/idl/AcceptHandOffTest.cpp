// The hand-off of an accepted connection from the serve loop to its
// thread: the connection's first read waits until the server accepts again
// or closes, so that the serve loop has let go of the connection first.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "IpcTestServer.h"
#include "ipstack/idl/IpcTransport.h"

using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TTransport;
using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Long enough for a read of a byte already received to return on any load.
constexpr std::chrono::milliseconds kReadWindow{200};

// A client of `name` that has sent the byte 'x'.
tIpcClientTransport ConnectAndSend(const std::string& name) {
    tIpcClientTransport client = MakeIpcClientTransport(name);
    client.socket->open();
    const uint8_t byte = 'x';
    client.socket->write(&byte, 1);
    return client;
}

std::future<uint8_t> ReadOneByte(const std::shared_ptr<TTransport>& connection) {
    return std::async(std::launch::async, [connection] {
        uint8_t byte = 0;
        connection->read(&byte, 1);
        return byte;
    });
}

// Its connections are not interrupted when it closes: a read that waits
// for the hand-off then reads what came.
struct tHandOffServer {
    explicit tHandOffServer(const std::string& tag)
        : name(ipctest::UniqueEndpointName(tag)), socket(MakeServedIpcServerSocket(name)) {
        socket->setInterruptableChildren(false);
        socket->listen();
    }
    ~tHandOffServer() { socket->close(); }

    std::string name;
    std::shared_ptr<TServerSocket> socket;
};

}  // namespace

TEST(IpcAcceptHandOff, TheFirstReadWaitsUntilTheServerAcceptsAgain) {
    tHandOffServer server("hand-off-accept");
    const tIpcClientTransport first = ConnectAndSend(server.name);
    const std::shared_ptr<TTransport> accepted = server.socket->accept();
    std::future<uint8_t> read = ReadOneByte(accepted);
    EXPECT_EQ(read.wait_for(kReadWindow), std::future_status::timeout) << "read while the serve loop held it";

    std::future<std::shared_ptr<TTransport>> next =
        std::async(std::launch::async, [&server] { return server.socket->accept(); });
    EXPECT_EQ(read.get(), 'x');
    const tIpcClientTransport second = ConnectAndSend(server.name);
    EXPECT_NE(next.get(), nullptr);
}

TEST(IpcAcceptHandOff, ClosingTheServerReleasesAWaitingRead) {
    tHandOffServer server("hand-off-close");
    const tIpcClientTransport client = ConnectAndSend(server.name);
    const std::shared_ptr<TTransport> accepted = server.socket->accept();
    std::future<uint8_t> read = ReadOneByte(accepted);
    EXPECT_EQ(read.wait_for(kReadWindow), std::future_status::timeout) << "read while the serve loop held it";
    server.socket->close();
    EXPECT_EQ(read.get(), 'x');
}
