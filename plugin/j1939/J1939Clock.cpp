/*
 * Serves time through one atomic function pointer shared by the process, while sleeping bypasses
 * it and takes real time.
 */
#include "plugin/j1939/J1939Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace qvJ1939 {

namespace {

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

std::atomic<tClockSource> g_source{&MonotonicMs};

}  // namespace

uint64_t NowMs() { return g_source.load(std::memory_order_acquire)(); }

void SetClockSource(tClockSource source) {
    g_source.store(source != nullptr ? source : &MonotonicMs, std::memory_order_release);
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // nanosleep writes the remaining time back into left, so a signal does not restart the full
    // wait; other errors end it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace qvJ1939
