/*
 * Builds the table of socket functions through which a binding reaches the system. Many entries
 * pass straight through with the system's result and errno, while socket creation, the wait, the
 * mode switch and the host lookup adapt arguments or results. The default table is built on first
 * use and handed out by reference, so an entry replaced there shows up in later copies, not in
 * earlier ones.
 */
#include "remote/rpc/RpcSocketFunctions.h"

#include "foundation/host/HostDescriptor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int waitForEvents(int fd, short events, short* revents, int timeoutMs) {
    pollfd entry{fd, events, 0};
    const int result = ::poll(&entry, 1, timeoutMs);
    // After a time-out this stores 0, so the caller does not see events left from an earlier wait.
    if (revents != nullptr) *revents = entry.revents;
    return result;
}

int lookupFirstIpv4(const char* host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int failed = 0;
    {
        // The resolver opens its files and sockets.
        const tStandardDescriptorsHeld held;
        failed = ::getaddrinfo(host, nullptr, &hints, &found);
    }
    // A failed lookup leaves *address untouched. On success the address is copied out before the
    // list that holds it is freed.
    if (failed != 0 || found == nullptr) return -1;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return 0;
}

}  // namespace

tRpcSocketFunctions kelrpc_system_socket_functions() {
    tRpcSocketFunctions table;
    table.socket = [](int domain, int type, int protocol) {
        // Setting SOCK_CLOEXEC in the creating call leaves no gap before a separate fcntl in which
        // another thread's exec could inherit the socket.
        return KeepAboveStandardDescriptors(::socket(domain, type | SOCK_CLOEXEC, protocol));
    };
    table.connect = [](int fd, const sockaddr* address, socklen_t length) { return ::connect(fd, address, length); };
    table.send = [](int fd, const void* data, size_t length, int flags) { return ::send(fd, data, length, flags); };
    table.recv = [](int fd, void* data, size_t length, int flags) { return ::recv(fd, data, length, flags); };
    table.shutdown = [](int fd, int how) { return ::shutdown(fd, how); };
    table.close = [](int fd) { return ::close(fd); };
    table.wait = waitForEvents;
    table.setsockopt = [](int fd, int level, int name, const void* value, socklen_t length) {
        return ::setsockopt(fd, level, name, value, length);
    };
    table.getsockopt = [](int fd, int level, int name, void* value, socklen_t* length) {
        return ::getsockopt(fd, level, name, value, length);
    };
    table.getpeername = [](int fd, sockaddr* address, socklen_t* length) { return ::getpeername(fd, address, length); };
    table.setNonBlocking = [](int fd, bool nonBlocking) {
        // FIONBIO takes the address of an int, so the bool cannot be passed directly.
        int on = nonBlocking ? 1 : 0;
        return ::ioctl(fd, FIONBIO, &on);
    };
    table.lookupHost = lookupFirstIpv4;
    table.parseAddress = [](const char* text, in_addr* address) { return ::inet_aton(text, address); };
    table.hostToNetwork16 = [](uint16_t value) { return htons(value); };
    return table;
}

tRpcSocketFunctions& kelrpc_default_socket_functions() {
    static tRpcSocketFunctions table = kelrpc_system_socket_functions();
    return table;
}
