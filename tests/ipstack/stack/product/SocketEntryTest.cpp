// New socket entries of the product client: a refused socket uses no id,
// and a socket whose entry cannot be built is closed again at the stack.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "ProductStackFixture.h"
#include "ipstack/ipc/FakeStackProcess.h"
#include "ipstack/socket/tSocketList.h"

namespace producttest {
namespace {

using SocketEntryTest = ProductStackTest;

// A product client whose entries fail to build while `failEntries` is set.
class tEntryFailingClient : public tVornStackClient {
public:
    using tVornStackClient::tVornStackClient;
    // While this is false the client builds entries as the product client does, so one test can
    // switch between working and failing calls.
    std::atomic<bool> failEntries{false};

protected:
    // The throw comes before the base class builds anything, at a point where the stack has
    // already opened its socket.
    tSocketRef MakeSocketEntry(int64_t stackSocket) override {
        if (failEntries) throw std::bad_alloc();
        return tVornStackClient::MakeSocketEntry(stackSocket);
    }
};

// The number the stack gave a new socket, as logged text that compares directly with the "s" of a
// logged close.
std::string StackSocketOf(const std::string& logLine) { return ipctest::LogValue(logLine, "result"); }

TEST_F(SocketEntryTest, RefusedSocketGivesIdMinusOneAndUsesNoId) {
    auto client = Started();
    kelerr::Status status;
    tSocketRef first = client->socket(2, 2, 0, status);
    ASSERT_EQ(status.GetCode(), 0) << status.GetJson();
    EXPECT_EQ(first->stackHandle, client->GetHandle());
    EXPECT_GE(first->stackSocket, 0);
    EXPECT_TRUE(first.client() != nullptr && !first.IsExclusive()) << "returned held shared";

    kelerr::Status refusedStatus;
    // The refusal does not throw: the caller gets an entry with both numbers at -1 and the reason
    // in its status.
    tSocketRef refused = client->socket(12345, 2, 0, refusedStatus);
    EXPECT_EQ(refused->socketId, -1);
    EXPECT_EQ(refused->stackSocket, -1);
    EXPECT_LT(refusedStatus.GetCode(), 0) << "the reply's status reaches the caller";

    tSocketRef next = client->socket(2, 2, 0, status);
    // Had the refused socket taken an id, this one would be two above the first.
    EXPECT_EQ(next->socketId, first->socketId + 1);
    for (tSocketRef* socket : {&first, &next}) EXPECT_EQ(client->close(*socket, status), 0);
    Close(*client);
}

TEST_F(SocketEntryTest, SocketWhoseEntryFailsIsClosedAgain) {
    auto owned = std::make_unique<tEntryFailingClient>(1, FreshStackName());
    tEntryFailingClient& client = *owned;
    WriteFakeSettings(client.GetIpcName());
    client.StartStackProcess("{}");
    const std::string ipcName = client.GetIpcName();

    // socket
    client.failEntries = true;
    kelerr::Status status;
    // The caller gets no entry to close, so the client itself has to close the stack's socket.
    EXPECT_THROW(client.socket(2, 1, 0, status), std::bad_alloc);
    std::vector<std::string> made = FakeCalls(ipcName, "socket");
    ASSERT_EQ(made.size(), 1u);
    std::vector<std::string> closed = FakeCalls(ipcName, "close");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(ipctest::LogValue(closed[0], "s"), StackSocketOf(made[0]));

    // accept: a listening socket of the stack, a host client connecting to it
    client.failEntries = false;
    tSocketRef listening = client.socket(2, 1, 0, status);
    qvsockaddr loopback{};
    loopback.sa_family = 2;
    // Bytes 0 and 1 stay zero, so the stack picks a free port; bytes 2 to 5 spell 127.0.0.1.
    loopback.sa_data[2] = 127;
    loopback.sa_data[5] = 1;
    ASSERT_EQ(client.bind(listening, &loopback, 16, status), 0);
    ASSERT_EQ(client.listen(listening, 1, status), 0);
    qvsockaddr bound{};
    int length = sizeof bound;
    ASSERT_EQ(client.getsockname(listening, &bound, &length, status), 0);
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both sides hold the port in network byte order, so the two bytes are copied without a swap.
    std::memcpy(&to.sin_port, bound.sa_data, 2);
    // The listen backlog completes the connection, so this blocking call returns before accept
    // runs on the same thread.
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    client.failEntries = true;
    EXPECT_THROW(client.accept(listening, nullptr, nullptr, status), std::bad_alloc);
    const std::vector<std::string> accepted = FakeCalls(ipcName, "accept");
    ASSERT_EQ(accepted.size(), 1u);
    closed = FakeCalls(ipcName, "close");
    // The log keeps the close from the socket part above, so the one made by accept is at index 1.
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_NE(ipctest::LogValue(closed[1], "s"), ipctest::LogValue(accepted[0], "s")) << "not the listening socket";
    char byte = 0;
    // Zero means the other end closed; if the accepted socket were still open, this call would
    // block.
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0) << "the accepted connection was closed";
    ::close(peer);
    // The failed accept is told by the exception alone and leaves the status at 0.
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    client.failEntries = false;
    EXPECT_EQ(client.close(listening, status), 0);
    Close(client);
}

}  // namespace
}  // namespace producttest
