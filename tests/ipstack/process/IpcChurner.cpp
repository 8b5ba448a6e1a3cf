// Another user's connection churn on a stack process, run by the tests, in
// a loop until its standard input closes (or by the alarm its parent set):
//   kel-ipc-churner STACKNAME open      opens the stack by its name through
//       the client library and clears it again
//   kel-ipc-churner STACKNAME connect   connects to the stack process's
//       socket and closes the connection again
//   kel-ipc-churner STACKNAME frame     the same, with the first bytes of a
//       frame sent before the close
//   kel-ipc-churner STACKNAME hold      opens the stack once and holds it
// Prints "opened N" once N opens (connections) have succeeded, for N = 1,
// 100 and every further 100, and "failed N" for N = 1 and every further
// 100 failed ones.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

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

int32_t ConnectAndClose(const std::string& path, bool beginFrame) {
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
    int32_t code = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
    // The length of a frame whose body never comes.
    const unsigned char header[2] = {0, 0};
    if (code == 0 && beginFrame && ::send(descriptor, header, sizeof header, MSG_NOSIGNAL) < 0) code = errno;
    ::close(descriptor);
    return code;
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
    if (mode != "open" && mode != "connect" && mode != "frame") return 2;
    const std::string path =
        nKELVRNIPSTACK_LIB_23_8::AbstractSocketPath("kelvrnipstack:" + nKELVRNIPSTACK_LIB_23_8::LowerCasedStackName(stackName));
    long opened = 0;
    long failed = 0;
    while (!InputClosed()) {
        const int32_t code = mode == "open" ? OpenAndClear(stackName) : ConnectAndClose(path, mode == "frame");
        long& count = code == 0 ? opened : failed;
        if (++count == 1 || count % 100 == 0) {
            std::printf("%s %ld\n", code == 0 ? "opened" : "failed", count);
            std::fflush(stdout);
        }
    }
    return 0;
}
