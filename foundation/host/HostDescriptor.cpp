#include "foundation/host/HostDescriptor.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

int KeepAboveStandardDescriptors(int fd) noexcept {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0) errno = error;
    return moved;
}

namespace {

constexpr int kStandardCount = STDERR_FILENO + 1;

// The placeholders held, by standard descriptor; each an object of its own
// (a sealed memory file), known by its device and inode.
struct tPlaceholders {
    std::mutex mutex;
    tStandardDescriptorsHeld* guards = nullptr;
    dev_t device[kStandardCount] = {};
    ino_t inode[kStandardCount] = {};
    bool held[kStandardCount] = {};
};

// An object, not a leaked allocation: a library unloaded with dlclose
// takes it along (and its fork handlers).
constinit tPlaceholders g_placeholders;

void ReleaseHeld(tPlaceholders& placeholders);

// A fork takes the lock first, so that a child never inherits it held.
void LockForFork() { g_placeholders.mutex.lock(); }
void UnlockAfterFork() { g_placeholders.mutex.unlock(); }
}  // namespace

// The guards alive, linked without thread-local storage: a library with
// static TLS soon failed to load again after dlclose.
struct tGuardChain {
    static void Add(tStandardDescriptorsHeld& guard, tPlaceholders& placeholders) {
        guard.m_next = placeholders.guards;
        if (guard.m_next != nullptr) guard.m_next->m_previous = &guard;
        placeholders.guards = &guard;
    }
    static void Remove(tStandardDescriptorsHeld& guard, tPlaceholders& placeholders) {
        if (guard.m_previous != nullptr) guard.m_previous->m_next = guard.m_next;
        else placeholders.guards = guard.m_next;
        if (guard.m_next != nullptr) guard.m_next->m_previous = guard.m_previous;
    }
    // The child has only the forking thread: the others' guards end there.
    static void KeepOnlyThisThread(tPlaceholders& placeholders) {
        const pthread_t self = ::pthread_self();
        for (tStandardDescriptorsHeld* guard = placeholders.guards; guard != nullptr;) {
            tStandardDescriptorsHeld* const next = guard->m_next;
            if (::pthread_equal(guard->m_owner, self) == 0) Remove(*guard, placeholders);
            guard = next;
        }
    }
};

namespace {

void ResetInChild() {
    tGuardChain::KeepOnlyThisThread(g_placeholders);
    if (g_placeholders.guards == nullptr) ReleaseHeld(g_placeholders);
    g_placeholders.mutex.unlock();
}

// Registered when the library loads, before any other initialiser of the
// library runs: a first guard made while another thread forks cannot leave
// the child a registration half done, and as a fork prepares with the
// handlers registered last first, this lock is taken after the others.
// Threads take it inside theirs (a settings lock held while a file opens).
__attribute__((constructor(101))) void RegisterForkHandlers() {
    ::pthread_atfork(LockForFork, UnlockAfterFork, ResetInChild);
}

// Fills the lowest free standard descriptor; false when none was free.
bool FillLowest(tPlaceholders& placeholders) {
    const int fd = ::memfd_create("kel-standard-placeholder", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    struct stat status {};
    if (fd >= kStandardCount || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK) != 0 ||
        ::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    placeholders.device[fd] = status.st_dev;
    placeholders.inode[fd] = status.st_ino;
    placeholders.held[fd] = true;
    return true;
}

// Closes the placeholders that are still its own; the host's 0-2 are closed
// again. Called with the lock held; close is no cancellation point here (a
// guard's end cannot unwind).
void ReleaseHeld(tPlaceholders& placeholders) {
    const int error = errno;
    int cancelState = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    for (int standard = 0; standard < kStandardCount; ++standard) {
        if (!placeholders.held[standard]) continue;
        placeholders.held[standard] = false;
        // The host may have put a descriptor of its own there meanwhile
        // (one without seals answers -1).
        struct stat status {};
        if (::fstat(standard, &status) != 0 || status.st_dev != placeholders.device[standard] ||
            status.st_ino != placeholders.inode[standard]) {
            continue;
        }
        const int seals = ::fcntl(standard, F_GET_SEALS);
        if (seals >= 0 && (seals & F_SEAL_WRITE) != 0) ::close(standard);
    }
    ::pthread_setcancelstate(cancelState, nullptr);
    errno = error;
}

}  // namespace

tStandardDescriptorsHeld::tStandardDescriptorsHeld() noexcept : m_owner(::pthread_self()) {
    tPlaceholders& placeholders = g_placeholders;
    const std::lock_guard<std::mutex> lock(placeholders.mutex);
    tGuardChain::Add(*this, placeholders);
    const int error = errno;
    bool anyFree = false;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        anyFree = anyFree || ::fcntl(standard, F_GETFD) == -1;
    }
    while (anyFree && FillLowest(placeholders)) {
    }
    errno = error;
}

tStandardDescriptorsHeld::~tStandardDescriptorsHeld() {
    tPlaceholders& placeholders = g_placeholders;
    const std::lock_guard<std::mutex> lock(placeholders.mutex);
    tGuardChain::Remove(*this, placeholders);
    if (placeholders.guards == nullptr) ReleaseHeld(placeholders);
}

std::FILE* OpenStreamAboveStandard(const char* path, const char* mode) noexcept {
    const tStandardDescriptorsHeld held;
    return std::fopen(path, mode);
}

DIR* OpenFolderAboveStandard(const char* path) noexcept {
    const tStandardDescriptorsHeld held;
    return ::opendir(path);
}

std::tm* LocalTimeAboveStandard(const std::time_t* time, std::tm* local) noexcept {
    const tStandardDescriptorsHeld held;
    return ::localtime_r(time, local);
}
