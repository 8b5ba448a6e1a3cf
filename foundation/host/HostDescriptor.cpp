#include "foundation/host/HostDescriptor.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/host/StandardPlaceholder.h"

int KeepAboveStandardDescriptors(int fd) noexcept {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    // Closed unless the host put a file of its own there meanwhile.
    struct stat original {};
    struct stat copy {};
    if (moved < 0 || (::fstat(moved, &copy) == 0 && ::fstat(fd, &original) == 0 && original.st_dev == copy.st_dev &&
                      original.st_ino == copy.st_ino)) {
        ::close(fd);
    }
    if (moved < 0) errno = error;
    return moved;
}

namespace {

// This library's live guards, for a fork; the placeholders themselves are
// shared with the other libraries' copies of this code.
struct tGuards {
    std::mutex mutex;
    tStandardDescriptorsHeld* first = nullptr;
};

// An object, not a leaked allocation: a library unloaded with dlclose
// takes it along (and its fork handlers).
constinit tGuards g_guards;

// A fork takes the lock first, so that a child never inherits it held, nor
// a guard half made.
void LockForFork() { g_guards.mutex.lock(); }
void UnlockAfterFork() { g_guards.mutex.unlock(); }

// Closing is a cancellation point; a guard cannot unwind.
class tCancellationOff {
public:
    tCancellationOff() noexcept { ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_state); }
    ~tCancellationOff() { ::pthread_setcancelstate(m_state, nullptr); }
    tCancellationOff(const tCancellationOff&) = delete;
    tCancellationOff& operator=(const tCancellationOff&) = delete;

private:
    int m_state = 0;
};

// Signals wait while a guard holds or lets go: a handler's guard, of this
// library or another, never meets the placeholders half made or half closed
// by its own thread, nor this library's lock held by it.
class tSignalsBlocked {
public:
    tSignalsBlocked() noexcept {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &m_previous);
    }
    ~tSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    tSignalsBlocked(const tSignalsBlocked&) = delete;
    tSignalsBlocked& operator=(const tSignalsBlocked&) = delete;

private:
    sigset_t m_previous{};
};

}  // namespace

// The guards alive, linked without thread-local storage: a library with
// static TLS soon failed to load again after dlclose.
struct tGuardChain {
    static void Add(tStandardDescriptorsHeld& guard, tGuards& guards) {
        guard.m_next = guards.first;
        if (guard.m_next != nullptr) guard.m_next->m_previous = &guard;
        guards.first = &guard;
    }
    static void Remove(tStandardDescriptorsHeld& guard, tGuards& guards) {
        if (guard.m_previous != nullptr) guard.m_previous->m_next = guard.m_next;
        else guards.first = guard.m_next;
        if (guard.m_next != nullptr) guard.m_next->m_previous = guard.m_previous;
    }
    // The child has only the forking thread: the others' guards end there,
    // without touching the placeholders it shares with its parent; the
    // forking thread's hold placeholders of the child's own.
    static void RenewInChild(tGuards& guards) {
        const pthread_t self = ::pthread_self();
        for (tStandardDescriptorsHeld* guard = guards.first; guard != nullptr;) {
            tStandardDescriptorsHeld* const next = guard->m_next;
            standard_placeholder::DropInherited(guard->m_held);
            if (::pthread_equal(guard->m_owner, self) == 0) Remove(*guard, guards);
            guard = next;
        }
        standard_placeholder::CloseInherited();
        for (tStandardDescriptorsHeld* guard = guards.first; guard != nullptr; guard = guard->m_next) {
            standard_placeholder::HoldAll(guard->m_held);
        }
    }
};

namespace {

void ResetInChild() {
    {
        const tCancellationOff cancellationOff;
        tGuardChain::RenewInChild(g_guards);
    }
    g_guards.mutex.unlock();
}

// Registered when the library loads, before any other initialiser of the
// library runs: a first guard made while another thread forks cannot leave
// the child a registration half done, and as a fork prepares with the
// handlers registered last first, this lock is taken after the others.
// Threads take it inside theirs (a settings lock held while a file opens).
__attribute__((constructor(101))) void RegisterForkHandlers() {
    ::pthread_atfork(LockForFork, UnlockAfterFork, ResetInChild);
}

}  // namespace

tStandardDescriptorsHeld::tStandardDescriptorsHeld() noexcept : m_owner(::pthread_self()) {
    const tSignalsBlocked signalsBlocked;
    const std::lock_guard<std::mutex> lock(g_guards.mutex);
    const tCancellationOff cancellationOff;
    standard_placeholder::HoldAll(m_held);
    tGuardChain::Add(*this, g_guards);
}

tStandardDescriptorsHeld::~tStandardDescriptorsHeld() {
    const tSignalsBlocked signalsBlocked;
    const std::lock_guard<std::mutex> lock(g_guards.mutex);
    const tCancellationOff cancellationOff;
    tGuardChain::Remove(*this, g_guards);
    standard_placeholder::ReleaseAll(m_held);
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
