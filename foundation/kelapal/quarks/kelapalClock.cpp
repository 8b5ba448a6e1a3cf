/*
 * Reads the monotonic clock, converts between time units and sleeps until a stopwatch reaches a
 * duration. SleepUntilDeadline ties these together: it brings the elapsed time and the wanted
 * duration to one unit, sleeps for the difference and measures again. ConvertTime and GetElapsed
 * stop at the largest uint64_t value instead of wrapping.
 */
#include "foundation/kelapal/quarks/kelapalClock.h"

#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>

namespace nKELAPAL000 {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Factor between unit index i and i + 1.
constexpr uint64_t StepFactor(uint32_t index) {
    return index < static_cast<uint32_t>(tTimeUnit::seconds) ? 1000 : 60;
}

std::once_flag g_clockInit;
uint64_t g_clockScale = 0;

}  // namespace

uint64_t ConvertTime(uint64_t value, tTimeUnit from, tTimeUnit to) {
    uint32_t index = static_cast<uint32_t>(from);
    const uint32_t target = static_cast<uint32_t>(to);
    // 2 minutes to milliseconds: index 5 multiplies by 60 to 120, index 4 by 1000 to 120000. The
    // limit is tested by division, since the product itself could wrap.
    while (index > target) {  // to a finer unit
        const uint64_t factor = StepFactor(index - 1);
        value = value > kMax / factor ? kMax : value * factor;
        --index;
    }
    while (index < target) {  // to a coarser unit
        value /= StepFactor(index);
        ++index;
    }
    return value;
}

void InitClockScale() {
    // CLOCK_MONOTONIC reads in nanoseconds: unit index 1, scale 1.
    std::call_once(g_clockInit, [] { g_clockScale = 1; });
}

tTimeUnit GetClockUnit() { return tTimeUnit::nanoseconds; }

uint64_t GetClockScale() {
    InitClockScale();
    return g_clockScale;
}

uint64_t GetMonotonicNanoseconds() {
    InitClockScale();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t GetElapsed(const tStopwatch& stopwatch) {
    uint64_t elapsed = stopwatch.accumulated;
    if (stopwatch.running) {
        const uint64_t now = GetMonotonicNanoseconds();
        // A reading not past the start adds nothing; the unsigned subtraction would otherwise wrap
        // to a huge value.
        if (now > stopwatch.startReading) {
            const uint64_t running = now - stopwatch.startReading;
            elapsed = running > kMax - elapsed ? kMax : elapsed + running;
        }
    }
    return elapsed;
}

void SleepUntilDeadline(const tDeadline& deadline) {
    InitClockScale();
    const tTimeUnit clockUnit = GetClockUnit();
    // The finer of the two units, so neither side is cut.
    const tTimeUnit common = static_cast<uint32_t>(deadline.duration.unit) < static_cast<uint32_t>(clockUnit)
                                 ? deadline.duration.unit
                                 : clockUnit;
    const uint64_t duration = ConvertTime(deadline.duration.value, deadline.duration.unit, common);
    // The stopwatch must be running or already past the duration, otherwise elapsed never grows
    // and the loop does not end.
    for (;;) {
        const uint64_t elapsed = ConvertTime(GetElapsed(deadline.stopwatch), clockUnit, common);
        if (elapsed >= duration) return;
        const uint64_t remainingNs = ConvertTime(duration - elapsed, common, tTimeUnit::nanoseconds);
        // Cut to whole milliseconds: 2500000 ns sleeps 2 ms, and the loop covers the rest with
        // zero-length sleeps.
        const uint64_t ms = remainingNs / 1000000ull;
        timespec request{};
        request.tv_sec = static_cast<time_t>(ms / 1000);
        request.tv_nsec = static_cast<long>((ms % 1000) * 1000000ull);
        // After a signal only the remaining time is slept, not the full request again.
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
}

}  // namespace nKELAPAL000
