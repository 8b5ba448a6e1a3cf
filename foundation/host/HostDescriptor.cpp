#include "foundation/host/HostDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int KeepAboveStandardDescriptors(int fd) noexcept {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0) errno = error;
    return moved;
}
