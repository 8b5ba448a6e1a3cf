/*
 * Answers whether the kernel reports itself as real-time, reading the system's flag file once and
 * caching the result. Later calls take the lock-free path through gInitialised; callers arriving
 * during the first read wait on the spin lock.
 */
#include "foundation/vbx/core/vbxRealtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "foundation/host/HostDescriptor.h"
#include "foundation/sysroot/kelSysroot.h"
#include "foundation/vbx/core/vbxSleep.h"

namespace kel::vbx {

namespace {
std::atomic<bool> gFlag{false};
std::atomic<bool> gInitialised{false};
// Bit 0 set means the lock is held.
std::atomic<unsigned> gLockWord{0};

void TakeSpinLock() {
    unsigned wait = 0;
    for (;;) {
        unsigned expected = gLockWord.load(std::memory_order_relaxed);
        if (!(expected & 1u) &&
            gLockWord.compare_exchange_weak(expected, expected | 1u, std::memory_order_acquire))
            return;
        // Waits 0 ms at first and 1 ms longer each round, up to 100 ms.
        SleepMilliseconds(wait);
        if (wait < 100) ++wait;
    }
}
}  // namespace

// A file that cannot be opened, is empty or starts with anything but '1' counts as false.
bool ReadRealTimeFlag(const char* path) {
    const int fd = KeepAboveStandardDescriptors(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) return false;
    char byte = 0;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 1 && byte == '1';
}

bool IsRealTimeKernel() {
    if (gInitialised.load(std::memory_order_acquire)) return gFlag.load(std::memory_order_relaxed);
    TakeSpinLock();
    // Another thread may have finished the read while this one waited for the lock.
    if (!gInitialised.load(std::memory_order_relaxed)) {
        const std::string path = kelsysroot::Resolve("/sys/kernel/realtime");
        gFlag.store(ReadRealTimeFlag(path.c_str()), std::memory_order_relaxed);
        // Stored after gFlag with release order, so a thread that sees true here also sees the
        // flag's final value.
        gInitialised.store(true, std::memory_order_release);
    }
    gLockWord.exchange(0, std::memory_order_release);
    return gFlag.load(std::memory_order_relaxed);
}

}  // namespace kel::vbx
