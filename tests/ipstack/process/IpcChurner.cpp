// Another user's connection churn on a stack process, run by the tests, in
// a loop until its standard input closes (or by the alarm its parent set):
//   kel-ipc-churner STACKNAME open      opens the stack by its name through
//       the client library and clears it again
//   kel-ipc-churner STACKNAME connect   connects to the stack process's
//       socket and closes the connection again
//   kel-ipc-churner STACKNAME frame     the same, with the first bytes of a
//       frame sent before the close
//   kel-ipc-churner STACKNAME linger    connects as fast as it can, holds
//       each connection for kLingerMs and closes it, with at most
//       kLingering connections at a time
//   kel-ipc-churner STACKNAME linger-frame   the same, with the first bytes
//       of a frame sent right after each connect
//   kel-ipc-churner STACKNAME hold      opens the stack once and holds it
//   kel-ipc-churner STACKNAME tcp       opens the stack once and makes TCP
//       rounds on its loopback (LoopbackRound), each leaving a closed
//       connection behind
// Prints "opened N" once N opens (connections) have succeeded, for N = 1,
// every 10 up to 100 and every 100 from there, and "failed N CODE" for
// the same N of failed ones, with the last one's code. (A loop prints little:
// nobody reads its output while it churns.)
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "LoopbackRound.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/shared/StackName.h"
#include "kelvrnipstack.h"

namespace {

bool InputClosed() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

int32_t OpenAndClear(const std::string& stackName) {
    qvIpStackRef_t stack{};
    const int32_t code = qvIpStackOpen(stackName.c_str(), &stack);
    if (code == 0) qvIpStackClear(stack);
    return code;
}

// How long a lingering connection stays before its close, and how many a
// loop holds at most: four loops stay below the per-user connection bound.
constexpr auto kLingerTime = std::chrono::milliseconds(30);
constexpr size_t kLingering = 48;

// Connects; with `beginFrame` sends a frame's first bytes. The connected
// descriptor, or -errno.
int Connect(const std::string& path, bool beginFrame) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return errno;
    // A connect waiting in a full listen queue gives up in time to see the
    // input close.
    const timeval wait{0, 200000};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::min(path.size(), sizeof address.sun_path));
    int code = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
    // The length of a frame whose body never comes.
    const unsigned char header[2] = {0, 0};
    if (code == 0 && beginFrame && ::send(descriptor, header, sizeof header, MSG_NOSIGNAL) < 0) code = errno;
    if (code == 0) return descriptor;
    ::close(descriptor);
    return -code;
}

int32_t ConnectAndClose(const std::string& path, bool beginFrame) {
    const int descriptor = Connect(path, beginFrame);
    if (descriptor < 0) return -descriptor;
    ::close(descriptor);
    return 0;
}

// The connections a lingering loop holds, oldest first.
class tLingering {
public:
    ~tLingering() {
        for (const auto& held : m_held) ::close(held.descriptor);
    }
    int32_t ConnectNext(const std::string& path, bool beginFrame) {
        CloseDue();
        if (m_held.size() >= kLingering) {
            std::this_thread::sleep_until(m_held.front().due);
            CloseDue();
        }
        const int descriptor = Connect(path, beginFrame);
        if (descriptor < 0) return -descriptor;
        m_held.push_back({descriptor, std::chrono::steady_clock::now() + kLingerTime});
        return 0;
    }

private:
    struct tHeld {
        int descriptor;
        std::chrono::steady_clock::time_point due;
    };
    void CloseDue() {
        const auto now = std::chrono::steady_clock::now();
        while (!m_held.empty() && m_held.front().due <= now) {
            ::close(m_held.front().descriptor);
            m_held.pop_front();
        }
    }
    std::deque<tHeld> m_held;
};

// Counts an open or connection of result `code`.
void Count(long& opened, long& failed, int32_t code) {
    long& count = code == 0 ? opened : failed;
    ++count;
    if (count != 1 && count % (count < 100 ? 10 : 100) != 0) return;
    if (code == 0)
        std::printf("opened %ld\n", count);
    else
        std::printf("failed %ld %d\n", count, code);
    std::fflush(stdout);
}

int ChurnTcp(const std::string& stackName) {
    qvIpStackRef_t stack{};
    if (qvIpStackOpen(stackName.c_str(), &stack) != 0) {
        std::printf("failed 1 %d\n", qvgetlasterrornum());
        return 1;
    }
    long rounds = 0;
    long failed = 0;
    while (!InputClosed()) {
        Count(rounds, failed, processtest::LoopbackRound(stack));
    }
    return qvIpStackClear(stack) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string stackName = argv[1];
    const std::string mode = argv[2];
    if (mode == "hold") {
        qvIpStackRef_t stack{};
        const int32_t code = qvIpStackOpen(stackName.c_str(), &stack);
        std::printf(code == 0 ? "opened 1\n" : "failed 1 %d\n", code);
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        while (::poll(&input, 1, -1) < 0) {
        }
        return code == 0 && qvIpStackClear(stack) == 0 ? 0 : 1;
    }
    if (mode == "tcp") return ChurnTcp(stackName);
    const bool linger = mode == "linger" || mode == "linger-frame";
    const bool beginFrame = mode == "frame" || mode == "linger-frame";
    if (mode != "open" && mode != "connect" && !beginFrame && !linger) return 2;
    const std::string path =
        nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath("kelvrnipstack:" + nKELVRNIPSTACK_LIB_23_8::LowerCasedStackName(stackName));
    long opened = 0;
    long failed = 0;
    tLingering lingering;
    while (!InputClosed()) {
        const int32_t code = mode == "open" ? OpenAndClear(stackName)
                             : linger       ? lingering.ConnectNext(path, beginFrame)
                                            : ConnectAndClose(path, beginFrame);
        Count(opened, failed, code);
    }
    return 0;
}
