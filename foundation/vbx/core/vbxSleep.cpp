/*
 * Waits by repeating a relative sleep with the time left.
 */
#include "foundation/vbx/core/vbxSleep.h"

#include <cerrno>
#include <ctime>

namespace kel::vbx {

void SleepMilliseconds(unsigned ms) {
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec remaining{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) request = remaining;
}

}  // namespace kel::vbx
