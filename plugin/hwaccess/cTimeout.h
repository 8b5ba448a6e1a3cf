#pragma once
// A time-out given in seconds: infinite, zero (do not wait) or finite: a
// whole number of milliseconds from its start on the monotonic clock.
#include <chrono>
#include <cstdint>

namespace kelvrnpi {

class cTimeout {
public:
    enum tKind : uint32_t { kInfinite = 0, kZero = 1, kFinite = 2 };
    static constexpr uint32_t kInfiniteRemaining = 0xFFFFFFFFu;
    // Longest finite time-out in seconds.
    static constexpr double kMaxSeconds = 4294967.295;

    cTimeout() = default;
    explicit cTimeout(double seconds) { SetSeconds(seconds); }

    // Not finite, negative or above kMaxSeconds: infinite; 0: zero.
    void SetSeconds(double seconds);
    tKind GetKind() const { return m_kind; }
    // Milliseconds left: all ones for infinite, 0 for zero; for a finite one
    // its milliseconds minus the whole milliseconds elapsed, 0 once they are
    // all used.
    uint32_t GetRemaining() const;
    bool IsExpired() const { return m_kind != kInfinite && GetRemaining() == 0; }

private:
    tKind m_kind = kInfinite;
    std::chrono::steady_clock::time_point m_start{};
    int64_t m_milliseconds = 0;
};

}  // namespace kelvrnpi
