// A local user's attack on a stack process, run by the tests as another
// user: it opens connections and readies each for a call whose reply it
// never reads, prints "ready N" (N the connections readied), sends the calls
// all at once, prints "sent M" once every send has ended (M the calls that
// got out on connections the server did not end meanwhile), then
// "closed K" whenever the server has closed K of those, and ends when its
// standard input closes (or by the alarm its parent set). A send may block
// until the server reads it or ends its connection: "ready" does not wait
// for the sends, and no send waits for another.
//   kel-ipc-attacker IPCNAME test-read COUNT SIZE   TestIpcRead(SIZE), unattached
//   kel-ipc-attacker IPCNAME sendto COUNT SIZE      attaches, connects a kit TCP
//       socket to a listener on 127.0.0.1 that never accepts, sends SIZE bytes
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <thrift/transport/TSocket.h>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/ThriftOutput.h"

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

struct tConnection {
    lib::tIpcClientTransport transport;
    std::unique_ptr<thrift::IpcControlClient> control;
    std::unique_ptr<thrift::IpStackClient> ip;
    // The kit socket the call sends on (sendto).
    int32_t sender = -1;
    bool sent = false;
};

std::string LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

// Readies the connection for its call: for sendto, a kit TCP socket
// connected to a listener that never accepts.
bool Prepare(tConnection& connection, const std::string& mode, int index) {
    if (mode == "test-read") return true;
    if (mode != "sendto") return false;
    thrift::AttachClientOutput attached;
    connection.control->AttachClient(attached, ::getpid(), false);
    thrift::SocketErr result;
    connection.ip->socket(result, AF_INET, SOCK_STREAM, 0);
    const int32_t listener = result.retval;
    const std::string address = LoopbackAddress(static_cast<uint16_t>(4100 + index));
    connection.ip->bind(result, listener, address);
    if (result.retval != 0) {
        std::fprintf(stderr, "bind %d: %d %s\n", listener, result.status.code, result.status.json.c_str());
        return false;
    }
    connection.ip->listen(result, listener, 1);
    connection.ip->socket(result, AF_INET, SOCK_STREAM, 0);
    connection.sender = result.retval;
    connection.ip->connect(result, connection.sender, address);
    if (result.retval != 0) {
        std::fprintf(stderr, "connect %d: %d %s\n", connection.sender, result.status.code, result.status.json.c_str());
        return false;
    }
    return true;
}

// Sends the call whose reply is never read.
void SendCall(tConnection& connection, const std::string& mode, int32_t size) {
    if (mode == "test-read") {
        connection.ip->send_TestIpcRead(size);
    } else {
        connection.ip->send_sendto(connection.sender, std::string(static_cast<size_t>(size), 's'), 0, "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string ipcName = argv[1];
    const std::string mode = argv[2];
    const int count = std::stoi(argv[3]);
    const int32_t size = std::stoi(argv[4]);
    lib::DropThriftOutput();
    std::vector<tConnection> connections;
    for (int i = 0; i < count; ++i) {
        tConnection connection{lib::MakeIpcClientTransport(ipcName), nullptr, nullptr};
        connection.control = std::make_unique<thrift::IpcControlClient>(
            lib::MakeServiceProtocol(connection.transport.protocol, lib::kIpcControlServiceName));
        connection.ip = std::make_unique<thrift::IpStackClient>(
            lib::MakeServiceProtocol(connection.transport.protocol, lib::kIpStackServiceName));
        try {
            connection.transport.transport->open();
            if (!Prepare(connection, mode, i)) continue;
        } catch (const std::exception& e) {
            // The server ended this one; the next may still be readied.
            std::fprintf(stderr, "connection %d: %s\n", i, e.what());
            continue;
        }
        connections.push_back(std::move(connection));
    }
    std::printf("ready %zu\n", connections.size());
    std::fflush(stdout);
    {
        std::vector<std::jthread> senders;
        for (size_t i = 0; i < connections.size(); ++i) {
            senders.emplace_back([&connections, &mode, size, i] {
                try {
                    SendCall(connections[i], mode, size);
                    connections[i].sent = true;
                } catch (const std::exception& e) {
                    // The server ended this one before it took the call.
                    std::fprintf(stderr, "connection %zu: %s\n", i, e.what());
                }
            });
        }
    }
    std::erase_if(connections, [](const tConnection& connection) { return !connection.sent; });
    std::printf("sent %zu\n", connections.size());
    std::fflush(stdout);
    std::vector<pollfd> polled;
    polled.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
    for (tConnection& connection : connections) polled.push_back(pollfd{connection.transport.socket->getSocketFD(), POLLRDHUP, 0});
    int closed = 0;
    for (;;) {
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;
        if (polled[0].revents != 0) break;
        int now = 0;
        for (size_t i = 1; i < polled.size(); ++i) {
            if ((polled[i].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) polled[i].fd = -1;
            if (polled[i].fd < 0) ++now;
        }
        if (now != closed) {
            closed = now;
            std::printf("closed %d\n", closed);
            std::fflush(stdout);
        }
    }
    return 0;
}
