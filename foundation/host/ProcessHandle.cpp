/*
 * Holds a pidfd for one process and polls it to learn whether that process still runs; the handle
 * owns its descriptor alone and closes it.
 */
#include "foundation/host/ProcessHandle.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "foundation/host/HostDescriptor.h"

namespace kelhost {

tProcessHandle::tProcessHandle(uint32_t pid) {
    // pidfd descriptors are close-on-exec.
    if (pid == 0 || pid > INT32_MAX) return;
    m_fd = KeepAboveStandardDescriptors(static_cast<int>(::syscall(SYS_pidfd_open, pid_t(pid), 0)));
    if (m_fd < 0) m_fd = -1;
}

tProcessHandle::~tProcessHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

// The source drops to -1, so its destructor does not close the descriptor a second time.
tProcessHandle::tProcessHandle(tProcessHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

tProcessHandle& tProcessHandle::operator=(tProcessHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool tProcessHandle::Running() const {
    if (m_fd < 0) return false;
    // Readable once the process has ended (a zombie included).
    pollfd ended{m_fd, POLLIN, 0};
    // With a timeout of 0 poll returns at once, and 0 means nothing is readable yet.
    return ::poll(&ended, 1, 0) == 0;
}

}  // namespace kelhost
