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
    m_kind = kFinite;
    const auto ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<uint32_t>(left.count());
}

}  // namespace kelvrnpi
