/*
 * Turns an endpoint name into its padded abstract socket path and finds out whether anything
 * listens there, either by connecting or by reading the kernel's socket table, which opens no
 * connection to the server. Both ways need the same padding, because in an abstract address the
 * trailing NUL bytes are part of the name.
 */
#include "ipstack/idl/IpcEndpoint.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "foundation/host/HostDescriptor.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

bool IsEndpointNameUsable(const std::string& endpointName) {
    return endpointName.size() <= kMaxEndpointNameLength;
}

std::string AbstractSocketPath(const std::string& endpointName) {
    std::string path(1, '\0');
    path += endpointName;
    if (IsEndpointNameUsable(endpointName)) {
        // A name of 20 characters makes 21 bytes here and gets 87 more NUL bytes.
        path.resize(kSocketPathSize, '\0');
    } else if (path.size() <= kSocketPathSize) {
        // A name of 107 characters makes exactly 108 bytes, which would still fit the address; the
        // extra byte makes it too long.
        path.resize(kSocketPathSize + 1, '\0');
    }
    return path;
}

bool IsEndpointServed(const std::string& endpointName) {
    const int fd = KeepAboveStandardDescriptors(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Without a descriptor nothing is known about the server, so it counts as served.
    if (fd == -1) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = AbstractSocketPath(endpointName);
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1 &&
                         (errno == ECONNREFUSED || errno == ENOENT || errno == EINTR);
    ::close(fd);
    return !refused;
}

void PauseMilliseconds(int milliseconds) {
    timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back into its argument, so each retry sleeps only the
    // rest.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool IsAbstractPathListening(const std::string& path) {
    // Lines: Num RefCount Protocol Flags Type St Inode Path; the path shows
    // each NUL byte as '@'.
    constexpr unsigned long kAcceptingConnections = 0x10000;
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '\0', '@');
    std::ifstream table;
    {
        const tStandardDescriptorsHeld held;
        table.open("/proc/net/unix");
    }
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, references, protocol, flags, type, state, inode;
        if (!(fields >> num >> references >> protocol >> flags >> type >> state >> inode)) continue;
        std::string rest;
        std::getline(fields, rest);
        // The rest of the line starts with the separating space, hence the comparison from 1; a
        // socket without a path leaves less than two characters.
        if (rest.size() < 2 || rest.compare(1, std::string::npos, shown) != 0) continue;
        // Accepted connections show their listener's path too; only the flag tells them apart.
        if ((std::strtoul(flags.c_str(), nullptr, 16) & kAcceptingConnections) != 0) return true;
    }
    return false;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
