#include "ipstack/idl/IpcEndpoint.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nKELVRNIPSTACK_LIB_23_8 {

bool IsEndpointNameUsable(const std::string& endpointName) {
    return endpointName.size() <= kMaxEndpointNameLength;
}

std::string AbstractSocketPath(const std::string& endpointName) {
    std::string path(1, '\0');
    path += endpointName;
    if (IsEndpointNameUsable(endpointName)) {
        path.resize(kSocketPathSize, '\0');
    } else if (path.size() <= kSocketPathSize) {
        path.resize(kSocketPathSize + 1, '\0');
    }
    return path;
}

bool IsEndpointServed(const std::string& endpointName) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

}  // namespace nKELVRNIPSTACK_LIB_23_8
