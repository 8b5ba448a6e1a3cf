// A second program on a stack another program created: it opens the stack
// by name, makes the same blocking call on the same socket on <waiters>
// threads of its own (1 when not given) and, on the
// command read from a FIFO, closes or shuts down the call's socket or
// clears the stack on its main thread. Lines on standard output:
// "blocking <thread id>" once a call is about to start, "event <result>
// <status>" after the command, "call <result> <status>" when a call
// returned. Killed, it says no more.
//
//   blocked-call-program <stack> <call> <fifo> [<waiters>]
//
// Calls: connect-tcp (to the peer's listener whose accept queue is full),
// accept-tcp, recv-tcp, recvfrom-tcp, send-tcp, sendto-tcp, select-tcp (on
// a connection to the peer's server that never sends nor reads),
// recv-udp, recvfrom-udp, select-udp (on a bound socket nobody sends to).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvrnipstack.h"
#include "ipstack/e2e/BlockedCallPorts.h"

namespace {

qvsockaddr Ipv4(const char* address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = QV_AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address, &in.sin_addr);
    qvsockaddr out;
    std::memcpy(&out, &in, sizeof out);
    return out;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Outcome(const char* what, int64_t result) {
    return std::string(what) + " " + std::to_string(result) + " " + std::to_string(qvgetlasterrornum());
}

bool Connected(int64_t s, uint16_t port) {
    const qvsockaddr peer = Ipv4(blockedcall::kPeer, port);
    return qvconnect(s, &peer, sizeof peer) == 0;
}

bool Bound(int64_t s, uint16_t port) {
    const qvsockaddr own = Ipv4("0.0.0.0", port);
    return qvbind(s, &own, sizeof own) == 0;
}

int64_t SelectOn(int64_t s) {
    qvfd_set reads{};
    reads.fd_count = 1;
    reads.fd_array[0] = s;
    return qvselect(0, &reads, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const std::string call = argv[2];
    const int waiters = argc == 5 ? std::stoi(argv[4]) : 1;
    qvIpStackRef_t stack = 0;
    if (qvIpStackOpen(argv[1], &stack) != 0) {
        Say(Outcome("open", -1));
        return 1;
    }
    const bool tcp = call.size() > 4 && call.compare(call.size() - 4, 4, "-tcp") == 0;
    const int64_t s = qvsocket(stack, QV_AF_INET, tcp ? QV_SOCK_STREAM : QV_SOCK_DGRAM, 0);
    if (s <= 0) {
        Say(Outcome("socket", s));
        return 1;
    }
    bool ready = true;
    if (call == "accept-tcp") {
        ready = Bound(s, blockedcall::kListenPort) && qvlisten(s, 1) == 0;
    } else if (tcp && call != "connect-tcp") {
        ready = Connected(s, blockedcall::kQuietPort);
    } else if (!tcp) {
        ready = Bound(s, blockedcall::kUdpPort);
    }
    if (!ready) {
        Say(Outcome("setup", -1));
        return 1;
    }

    std::vector<std::thread> callers;
    for (int i = 0; i < waiters; ++i) callers.emplace_back([&] {
        std::vector<char> buffer(4 << 20, 'x');
        Say("blocking " + std::to_string(::syscall(SYS_gettid)));
        int64_t result = -2;
        qvsockaddr from[2] = {};
        int32_t fromLength = sizeof from;
        const int32_t size = static_cast<int32_t>(buffer.size());
        if (call == "connect-tcp") {
            const qvsockaddr full = Ipv4(blockedcall::kPeer, blockedcall::kFullQueuePort);
            result = qvconnect(s, &full, sizeof full);
        } else if (call == "accept-tcp") {
            result = qvaccept(s, nullptr, nullptr);
        } else if (call == "recv-tcp" || call == "recv-udp") {
            result = qvrecv(s, buffer.data(), 64, 0);
        } else if (call == "recvfrom-tcp" || call == "recvfrom-udp") {
            result = qvrecvfrom(s, buffer.data(), 64, 0, from, &fromLength);
        } else if (call == "send-tcp") {
            result = qvsend(s, buffer.data(), size, 0);
        } else if (call == "sendto-tcp") {
            result = qvsendto(s, buffer.data(), size, 0, nullptr, 0);
        } else if (call == "select-tcp" || call == "select-udp") {
            result = SelectOn(s);
        }
        Say(Outcome("call", result));
    });

    std::ifstream fifo(argv[3]);
    std::string event;
    fifo >> event;
    int64_t result = -2;
    if (event == "close") {
        result = qvclose(s);
    } else if (event == "shutdown") {
        result = qvshutdown(s, QV_SHUT_RDWR);
    } else if (event == "shutdown-close") {
        // What the shut-down alone does not end, the close then does.
        result = qvshutdown(s, QV_SHUT_RDWR);
        Say(Outcome("event", result));
        result = qvclose(s);
    } else if (event == "clear") {
        result = qvIpStackClear(stack);
    }
    Say(Outcome("event", result));
    for (std::thread& caller : callers) caller.join();
    return 0;
}
