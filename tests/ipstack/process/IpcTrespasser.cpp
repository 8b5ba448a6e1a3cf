// Another client's reach into a stack process, run by the tests as another
// user or as a second program of the owner's user. Each mode prints what
// the process answered, one "WORD N" line each, then "done 1" ("done 0"
// when a connection failed), and keeps what it made until its standard
// input closes.
//   kel-ipc-trespasser IPCNAME names SOCKET attach|stranger
//       every call that names a socket, on SOCKET (the owner's): "CALL CODE";
//       then the count of attached clients: "clients CODE"
//   kel-ipc-trespasser IPCNAME requests OWNERPID POLICY attach|stranger
//       every request that is not on a socket, for the whole stack or for
//       the process OWNERPID and its IPsec policy POLICY: "REQUEST CODE"
//       (TestIpcReadWithSharedMem: the bytes it copied)
//   kel-ipc-trespasser IPCNAME hold PORT
//       attaches and binds a UDP socket to 127.0.0.1:PORT: "socket N"
//   kel-ipc-trespasser IPCNAME handoff PORT
//       the same, then ends, leaving its connection to a child made without
//       exec
//   kel-ipc-trespasser IPCNAME park
//       one connection attached and one not, left to a child made without
//       exec; it says "parked 1" and ends. Once its standard input closes,
//       the child attaches the second ("attach CODE") and counts the socket
//       numbers below 64 that the first reaches ("reached N")
//   kel-ipc-trespasser IPCNAME privileged
//       attaches and asks for what Linux reserves to a privileged process:
//       "raw4 CODE", "raw6 CODE", "packet CODE", "bind80 CODE",
//       "bind1023 CODE", "bindtodevice CODE"
//   kel-ipc-trespasser IPCNAME shrink PORT
//       attaches, shrinks its own block to 0 bytes, then sends a datagram to
//       127.0.0.1:PORT from the block and receives one into the block
//   kel-ipc-trespasser IPCNAME sockets
//       attaches and makes UDP sockets until refused: "made N", "refused CODE"
//   kel-ipc-trespasser IPCNAME receives COUNT SIZE
//       COUNT connections, each attached with a UDP socket that nothing is
//       sent to, and a recvfrom(SIZE) whose reply never comes: "ready N"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/SomeIP.h"
#include "ipstack/idl/ThriftOutput.h"
#include "kelvrnipstack.h"

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

struct tConnection {
    explicit tConnection(const std::string& ipcName) : transport(lib::MakeIpcClientTransport(ipcName)) {
        control = std::make_unique<thrift::IpcControlClient>(
            lib::MakeServiceProtocol(transport.protocol, lib::kIpcControlServiceName));
        ip = std::make_unique<thrift::IpStackClient>(
            lib::MakeServiceProtocol(transport.protocol, lib::kIpStackServiceName));
        transport.transport->open();
    }
    thrift::AttachClientOutput Attach() {
        thrift::AttachClientOutput attached;
        control->AttachClient(attached, ::getpid(), false);
        return attached;
    }
    int32_t UdpSocket(uint16_t port) {
        thrift::SocketErr result;
        ip->socket(result, AF_INET, SOCK_DGRAM, 0);
        if (result.retval < 0) return result.retval;
        const int32_t s = result.retval;
        ip->bind(result, s, LoopbackAddress(port));
        return result.retval == 0 ? s : -1;
    }
    static std::string LoopbackAddress(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return std::string(reinterpret_cast<const char*>(&address), sizeof address);
    }

    lib::tIpcClientTransport transport;
    std::unique_ptr<thrift::IpcControlClient> control;
    std::unique_ptr<thrift::IpStackClient> ip;
};

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void AwaitRelease() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, -1) < 0) {
    }
}

// The code a call ended with: the IpcException's, else the reply's status.
void Report(const char* call, const std::function<int32_t()>& run) {
    int32_t code = 0;
    try {
        code = run();
    } catch (const thrift::IpcException& e) {
        code = e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", call, e.what());
        code = 1;
    }
    Say(std::string(call) + " " + std::to_string(code));
}

void Names(tConnection& connection, int32_t s) {
    thrift::IpStackClient& ip = *connection.ip;
    thrift::qvfd_set one;
    one.fd_count = 1;
    one.fd_array = {s};
    thrift::qvfd_set none;
    thrift::qvtimeval zero;
    const std::string address = tConnection::LoopbackAddress(9);
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"getsockname", [&] { thrift::GetSockNameOutput r; ip.getsockname(r, s, 16); return r.sockErr.status.code; }},
        {"getpeername", [&] { thrift::GetPeerNameOutput r; ip.getpeername(r, s, 16); return r.sockErr.status.code; }},
        {"getsockopt", [&] { thrift::GetSockOptOutput r; ip.getsockopt(r, s, 0xfff, 0x1008, 4); return r.sockErr.status.code; }},
        {"setsockopt", [&] { thrift::SocketErr r; ip.setsockopt(r, s, 0xfff, 0x1002, std::string(4, '\0')); return r.status.code; }},
        {"recvfrom", [&] { thrift::RecvFromOutput r; ip.recvfrom(r, s, 64, 0x08, 16); return r.sockErr.status.code; }},
        {"recvfrom_sharedmem", [&] { thrift::RecvFromSharedMemOutput r; ip.recvfrom_sharedmem(r, s, 64, 0x08, 16); return r.sockErr.status.code; }},
        {"recv_udp_high_level", [&] { thrift::RecvUdpHighLevelOutput r; ip.recv_udp_high_level(r, s, 64, 16, 0); return r.status.code; }},
        {"recv_tcp_high_level", [&] { thrift::RecvTcpHighLevelOutput r; ip.recv_tcp_high_level(r, s, 64, 1, 0); return r.status.code; }},
        {"sendto", [&] { thrift::SocketErr r; ip.sendto(r, s, "x", 0, address); return r.status.code; }},
        {"sendto_sharedmem", [&] { thrift::SocketErr r; ip.sendto_sharedmem(r, s, 1, 0, address); return r.status.code; }},
        {"sendto_high_level", [&] { thrift::SendToHighLevelOutput r; ip.sendto_high_level(r, s, 1, address, 0); return r.status.code; }},
        {"select", [&] { thrift::SelectOutput r; ip.select(r, one, none, none, false, zero); return r.sockErr.status.code; }},
        {"connect", [&] { thrift::SocketErr r; ip.connect(r, s, address); return r.status.code; }},
        {"bind", [&] { thrift::SocketErr r; ip.bind(r, s, address); return r.status.code; }},
        {"listen", [&] { thrift::SocketErr r; ip.listen(r, s, 1); return r.status.code; }},
        {"accept", [&] { thrift::AcceptOutput r; ip.accept(r, s, 16); return r.sockErr.status.code; }},
        {"shutdown", [&] { thrift::SocketErr r; ip.shutdown(r, s, 2); return r.status.code; }},
        {"close", [&] { thrift::SocketErr r; ip.close(r, s); return r.status.code; }},
    };
    for (const auto& [call, run] : calls) Report(call, run);
    Report("clients", [&] {
        connection.control->GetNumClientProcesses();
        return 0;
    });
}

// Requests on the whole stack, on another process's record and on
// SOME/IP applications (the process has no engine).
void Requests(tConnection& connection, int64_t ownerPid, int64_t policy) {
    thrift::IpStackClient& ip = *connection.ip;
    thrift::IpcControlClient& control = *connection.control;
    thrift::SomeIPClient someIp(lib::MakeServiceProtocol(connection.transport.protocol, lib::kSomeIpServiceName));
    const std::vector<std::pair<const char*, std::function<int32_t()>>> requests = {
        {"InitializeIpStack", [&] { ip.InitializeIpStack(R"({"vornInterfaces": []})"); return 0; }},
        {"IsIpStackInitialized", [&] { return ip.IsIpStackInitialized() ? 0 : 1; }},
        {"TestIpcWrite", [&] { ip.TestIpcWrite("x"); return 0; }},
        {"TestIpcRead", [&] { std::string r; ip.TestIpcRead(r, 1); return 0; }},
        {"TestIpcWriteWithSharedMem", [&] { ip.TestIpcWriteWithSharedMem(1); return 0; }},
        {"TestIpcReadWithSharedMem", [&] { return ip.TestIpcReadWithSharedMem(1); }},
        {"IpStackGetProperty", [&] { std::string r; ip.IpStackGetProperty(r, 0x6000); return 0; }},
        {"IpStackGetInfo", [&] { thrift::StackInfo r; ip.IpStackGetInfo(r); return 0; }},
        {"NetIfGetProperty", [&] { std::string r; ip.NetIfGetProperty(r, 1, 0x513); return 0; }},
        {"NetIfSetProperty", [&] { ip.NetIfSetProperty(1, 0x507, std::string(1, '\0')); return 0; }},
        {"NetIfAddIPsecPolicy", [&] { ip.NetIfAddIPsecPolicy(1, "10.0.0.1", 1); return 0; }},
        {"NetIfStartIPsecPolicy", [&] { ip.NetIfStartIPsecPolicy(1, policy); return 0; }},
        {"socket", [&] { thrift::SocketErr r; ip.socket(r, AF_INET, SOCK_DGRAM, 0); return r.status.code; }},
        {"inet_addr", [&] { return ip.inet_addr("127.0.0.1") == static_cast<int32_t>(htonl(INADDR_LOOPBACK)) ? 0 : 1; }},
        {"getaddrinfo", [&] { thrift::GetAddrInfoOutput r; ip.getaddrinfo(r, "127.0.0.1", true, "", false, thrift::AddrInfo{}); return r.sockErr.status.code; }},
        {"GetNumClientProcesses", [&] { control.GetNumClientProcesses(); return 0; }},
        {"AttachClientForOwner", [&] { thrift::AttachClientOutput r; control.AttachClient(r, ownerPid, false); return 0; }},
        {"CloseAllClientResourcesOfOwner", [&] { control.CloseAllClientResources(ownerPid); return 0; }},
        {"ConfigureSomeIP", [&] { someIp.ConfigureSomeIP("{}"); return 0; }},
        {"StartSomeIP", [&] { return someIp.StartSomeIP("app") > 0 ? 0 : 1; }},
        {"StopSomeIP", [&] { someIp.StopSomeIP(1); return 0; }},
        {"ShutdownSomeIP", [&] { someIp.ShutdownSomeIP(); return 0; }},
        {"GetOfferedServices", [&] { someIp.GetOfferedServices(1); return 0; }},
        {"DetachClient", [&] { control.DetachClient(); return 0; }},
    };
    for (const auto& [request, run] : requests) Report(request, run);
}

void Hold(tConnection& connection, uint16_t port) {
    connection.Attach();
    Say("socket " + std::to_string(connection.UdpSocket(port)));
}

// Ends this process, leaving its connections to a child that runs `then`
// once its standard input closes. Nothing of the connections is closed or
// detached here.
[[noreturn]] void LeaveToChild(const std::function<void()>& then) {
    const pid_t worker = ::fork();
    if (worker == 0) {
        AwaitRelease();
        then();
        ::_exit(0);
    }
    ::_exit(worker > 0 ? 0 : 1);
}

void Park(const std::string& ipcName) {
    tConnection attached(ipcName);
    attached.Attach();
    tConnection stranger(ipcName);
    Say("parked 1");
    LeaveToChild([&] {
        Report("attach", [&] {
            stranger.Attach();
            return 0;
        });
        int reached = 0;
        for (int32_t s = 0; s < 64; ++s) {
            try {
                thrift::GetSockNameOutput r;
                attached.ip->getsockname(r, s, 16);
                reached += r.sockErr.retval == 0 ? 1 : 0;
            } catch (const thrift::IpcException&) {
                // Not a socket of the connection's record.
            }
        }
        Say("reached " + std::to_string(reached));
    });
}

void Privileged(tConnection& connection) {
    connection.Attach();
    thrift::IpStackClient& ip = *connection.ip;
    const auto socketCode = [&](int32_t domain, int32_t type, int32_t protocol) {
        thrift::SocketErr r;
        ip.socket(r, domain, type, protocol);
        return r.retval >= 0 ? 0 : r.status.code;
    };
    Report("raw4", [&] { return socketCode(QV_AF_INET, QV_SOCK_RAW, QV_IPPROTO_UDP); });
    Report("raw6", [&] { return socketCode(QV_AF_INET6, QV_SOCK_RAW, QV_IPPROTO_UDP); });
    Report("packet", [&] { return socketCode(AF_PACKET, QV_SOCK_RAW, 0); });
    const auto bindCode = [&](int32_t type, uint16_t port) {
        thrift::SocketErr r;
        ip.socket(r, QV_AF_INET, type, 0);
        if (r.retval < 0) return 1;
        ip.bind(r, r.retval, tConnection::LoopbackAddress(port));
        return r.status.code;
    };
    Report("bind80", [&] { return bindCode(QV_SOCK_DGRAM, 80); });
    Report("bind1023", [&] { return bindCode(QV_SOCK_STREAM, 1023); });
    Report("bindtodevice", [&] {
        thrift::SocketErr r;
        ip.socket(r, QV_AF_INET, QV_SOCK_DGRAM, 0);
        if (r.retval < 0) return 1;
        ip.setsockopt(r, r.retval, QV_SOL_SOCKET, QV_SO_BINDTODEVICE, std::string("lo", 3));
        return r.status.code;
    });
}

void Shrink(tConnection& connection, uint16_t port) {
    const thrift::AttachClientOutput attached = connection.Attach();
    const int block = ::shm_open(("/" + attached.sharedMemName).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (block < 0 || ::ftruncate(block, 0) != 0) {
        Say("shrunk 0");
        return;
    }
    ::close(block);
    Say("shrunk 1");
    const int32_t s = connection.UdpSocket(0);
    const std::string to = tConnection::LoopbackAddress(port);
    Report("sendto_sharedmem", [&] {
        thrift::SocketErr r;
        connection.ip->sendto_sharedmem(r, s, 64, 0, to);
        return r.status.code;
    });
    Report("sendto_high_level", [&] {
        thrift::SendToHighLevelOutput r;
        connection.ip->sendto_high_level(r, s, 64, to, 0);
        return r.status.code;
    });
    // A datagram to itself, then its receive into the block.
    thrift::GetSockNameOutput name;
    connection.ip->getsockname(name, s, 16);
    thrift::SocketErr sent;
    connection.ip->sendto(sent, s, std::string(64, 'd'), 0, name.addr);
    Report("recvfrom_sharedmem", [&] {
        thrift::RecvFromSharedMemOutput r;
        connection.ip->recvfrom_sharedmem(r, s, 64, 0, 16);
        return r.sockErr.status.code;
    });
}

void Sockets(tConnection& connection) {
    connection.Attach();
    int made = 0;
    int32_t code = 0;
    for (; made < 2000; ++made) {
        try {
            thrift::SocketErr result;
            connection.ip->socket(result, AF_INET, SOCK_DGRAM, 0);
            if (result.retval < 0) {
                code = result.status.code;
                break;
            }
        } catch (const thrift::IpcException& e) {
            code = e.code;
            break;
        }
    }
    Say("made " + std::to_string(made));
    Say("refused " + std::to_string(code));
}

// Each connection's receive waits in the stack; its reply is never read.
int Receives(const std::string& ipcName, int count, int32_t size, std::vector<std::unique_ptr<tConnection>>& held) {
    for (int i = 0; i < count; ++i) {
        try {
            auto connection = std::make_unique<tConnection>(ipcName);
            connection->Attach();
            const int32_t s = connection->UdpSocket(0);
            if (s < 0) continue;
            connection->ip->send_recvfrom(s, size, 0, 16);
            held.push_back(std::move(connection));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "connection %d: %s\n", i, e.what());
        }
    }
    return static_cast<int>(held.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    lib::DropThriftOutput();
    const std::string ipcName = argv[1];
    const std::string mode = argv[2];
    try {
        std::vector<std::unique_ptr<tConnection>> held;
        if (mode == "names" && argc == 5) {
            tConnection connection(ipcName);
            if (std::strcmp(argv[4], "attach") == 0) connection.Attach();
            Names(connection, std::stoi(argv[3]));
        } else if (mode == "requests" && argc == 6) {
            tConnection connection(ipcName);
            if (std::strcmp(argv[5], "attach") == 0) connection.Attach();
            Requests(connection, std::stoll(argv[3]), std::stoll(argv[4]));
        } else if ((mode == "hold" || mode == "handoff") && argc == 4) {
            held.push_back(std::make_unique<tConnection>(ipcName));
            Hold(*held.back(), static_cast<uint16_t>(std::stoi(argv[3])));
            if (mode == "handoff") LeaveToChild([] {});
        } else if (mode == "park" && argc == 3) {
            Park(ipcName);
        } else if (mode == "privileged" && argc == 3) {
            held.push_back(std::make_unique<tConnection>(ipcName));
            Privileged(*held.back());
        } else if (mode == "shrink" && argc == 4) {
            tConnection connection(ipcName);
            Shrink(connection, static_cast<uint16_t>(std::stoi(argv[3])));
        } else if (mode == "sockets" && argc == 3) {
            held.push_back(std::make_unique<tConnection>(ipcName));
            Sockets(*held.back());
        } else if (mode == "receives" && argc == 5) {
            Say("ready " + std::to_string(Receives(ipcName, std::stoi(argv[3]), std::stoi(argv[4]), held)));
        } else {
            return 2;
        }
        Say("done 1");
        AwaitRelease();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Say("done 0");
        AwaitRelease();
    }
    return 0;
}
