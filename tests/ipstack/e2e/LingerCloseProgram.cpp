// A second program on a stack another program created: it connects to the
// peer's server at <port>, sets the linger {1, <seconds>}, sends until the
// connection takes no more ("filled <bytes>"), and then, on the command
// read from a FIFO, clears its stack handle ("clear"), closes its socket
// itself, lingering ("close", after the line "closing"), or just returns,
// leaving its connection to the stack to go with it ("exit"). Lines on
// standard output: "filled <bytes>", "event <result> <status>".
//
//   linger-close-program <stack> <port> <seconds> <fifo>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kelvrnipstack.h"
#include "ipstack/e2e/BlockedCallPorts.h"

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Outcome(const char* what, int64_t result) {
    return std::string(what) + " " + std::to_string(result) + " " + std::to_string(qvgetlasterrornum());
}

bool SetFlag(int64_t s, int option, int32_t value) {
    return qvsetsockopt(s, QV_SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    qvIpStackRef_t stack = 0;
    if (qvIpStackOpen(argv[1], &stack) != 0) {
        Say(Outcome("open", -1));
        return 1;
    }
    const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    sockaddr_in in{};
    in.sin_family = QV_AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(std::stoi(argv[2])));
    inet_pton(AF_INET, blockedcall::kPeer, &in.sin_addr);
    qvsockaddr peer;
    std::memcpy(&peer, &in, sizeof peer);
    const int32_t linger[2] = {1, std::stoi(argv[3])};
    // A failed step names itself: "socket", "connect", "linger" or "nonblock".
    const char* failed = s <= 0                                    ? "socket"
                         : qvconnect(s, &peer, sizeof peer) != 0 ? "connect"
                         : qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_LINGER, linger, sizeof linger) != 0 ? "linger"
                         : !SetFlag(s, QV_SO_NONBLOCK, 1)         ? "nonblock"
                                                                  : nullptr;
    if (failed != nullptr) {
        Say(Outcome((std::string("setup ") + failed).c_str(), -1));
        return 1;
    }
    // The peer does not read: the stack is left holding what it could not
    // send.
    const std::vector<char> chunk(16384, 'l');
    int64_t filled = 0;
    for (;;) {
        const int32_t sent = qvsend(s, chunk.data(), static_cast<int32_t>(chunk.size()), 0);
        if (sent <= 0) break;
        filled += sent;
    }
    if (filled == 0 || !SetFlag(s, QV_SO_NONBLOCK, 0)) {
        Say(Outcome("fill", -1));
        return 1;
    }
    Say("filled " + std::to_string(filled));

    std::ifstream fifo(argv[4]);
    std::string event;
    fifo >> event;
    if (event == "clear") {
        Say(Outcome("event", qvIpStackClear(stack)));
    } else if (event == "close") {
        Say("closing");
        Say(Outcome("event", qvclose(s)));
    } else {
        Say(Outcome("event", 0));
    }
    return 0;
}
