/*
 * Turns a time-out in seconds into a kind and, for finite ones, a millisecond budget counted from
 * the moment SetSeconds ran. Successive GetRemaining calls share that one budget.
 */
#include "plugin/hwaccess/cTimeout.h"

#include <cmath>

namespace kelvrnpi {

void cTimeout::SetSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kMaxSeconds) {
        m_kind = kInfinite;
        return;
    }
    if (seconds == 0.0) {
        m_kind = kZero;
        return;
    }
    // A tiny value such as 0.0004 s rounds to 0 ms but keeps the finite kind.
    m_kind = kFinite;
    // Halves away from zero: 0.0015 s is 2 ms.
    m_milliseconds = static_cast<int64_t>(std::llround(seconds * 1000.0));
    m_start = std::chrono::steady_clock::now();
}

uint32_t cTimeout::GetRemaining() const {
    switch (m_kind) {
    case kInfinite:
        return kInfiniteRemaining;
    case kZero:
        return 0;
    case kFinite:
        break;
    }
    // Elapsed time is cut to whole milliseconds: 1.9 ms into a 10 ms time-out, 9 remain.
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    if (elapsed >= m_milliseconds) return 0;
    return static_cast<uint32_t>(m_milliseconds - elapsed);
}

}  // namespace kelvrnpi
