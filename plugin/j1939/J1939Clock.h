#pragma once
// The one monotonic millisecond clock of the J1939 stack, read by every
// stopwatch, queue cycle and address claim. Tests replace its source.
#include <cstdint>

namespace qvJ1939 {

using tClockSource = uint64_t (*)();

// Milliseconds on the monotonic clock (or the replaced source).
uint64_t NowMs();
// Replaces the clock for the whole process; null restores CLOCK_MONOTONIC.
void SetClockSource(tClockSource source);

// Start time, accumulated time and a running flag. A stopwatch that is not
// running never expires.
class cStopwatch {
public:
    void Reset() {
        m_start = 0;
        m_accumulated = 0;
        m_running = false;
    }
    // Restarts the measurement at now.
    void Restart() {
        Reset();
        Start();
    }
    void Start() {
        m_start = NowMs();
        m_running = true;
    }
    // Stops and clears, so that the next Start measures afresh.
    void Stop() { Reset(); }
    bool IsRunning() const { return m_running; }
    uint64_t ElapsedMs() const { return m_accumulated + (m_running ? NowMs() - m_start : 0); }
    // Running and elapsed at or above `seconds`.
    bool ReachedSeconds(double seconds) const {
        return m_running && static_cast<double>(ElapsedMs()) >= 1000.0 * seconds;
    }
    // Running and elapsed above `seconds`.
    bool BeyondSeconds(double seconds) const {
        return m_running && static_cast<double>(ElapsedMs()) > 1000.0 * seconds;
    }
    // Elapsed below `seconds` (a stopped stopwatch counts 0).
    bool BelowSeconds(double seconds) const { return static_cast<double>(ElapsedMs()) < 1000.0 * seconds; }

private:
    uint64_t m_start = 0;
    uint64_t m_accumulated = 0;
    bool m_running = false;
};

// Sleeps on the real clock, resuming after signals.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace qvJ1939
