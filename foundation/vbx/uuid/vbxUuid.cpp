/*
 * Builds UUIDs from a clock, a sequence number and six node bytes. UuidCreate takes the first two
 * from UuidNextTimestamp, which keeps one process-wide state behind a mutex, then has
 * UuidNodeFromMacs choose the node. The wall clock is read once, on the first call; later
 * timestamps add a fixed offset to the monotonic clock, so changes of the system time do not reach
 * them.
 */
#include "foundation/vbx/uuid/vbxUuid.h"

#include <sched.h>

#include <cstdlib>
#include <mutex>

#include "foundation/vbx/core/vbxAbsTime.h"
#include "foundation/vbx/uuid/vbxUuidNodeSource.h"

namespace kel::vbx {

namespace {

constexpr uint64_t kClockScale = 1000000000;
constexpr uint32_t kTickNs = 100;
// 1601-01-01 is 9561628800 s before 1904-01-01.
constexpr int64_t k1601To1904Seconds = 9561628800;
// 100-ns intervals from 1582-10-15 (the UUID epoch) to 1601-01-01.
constexpr uint64_t k1582To1601Ticks = 5748192000000000ull;

// Shared by every caller; all of it is used under `lock`.
struct GeneratorState {
    std::mutex lock;
    bool started = false;
    int64_t clockOffset = 0;  // 100-ns ticks since 1601 minus monotonic ticks
    uint64_t lastTimestamp = 0;
    uint16_t clockSequence = 0;
};

GeneratorState& State() {
    static GeneratorState state;
    return state;
}

uint64_t Ticks() { return MonotonicTicks(kClockScale, kTickNs); }

void Start(GeneratorState& state) {
    AbsTime now;
    AbsTimeNow(now);
    now.seconds += k1601To1904Seconds;
    // Scales seconds to 100-ns units, so `seconds` holds a tick count from here on.
    AbsTimeMultiply(now, AbsTime{0, 10000000});
    state.clockOffset = now.seconds - static_cast<int64_t>(Ticks());
    state.clockSequence =
        static_cast<uint16_t>(((std::rand() << 8) | (std::rand() & 0xFF)) & 0x3FFF);
    // One tick behind the present, so the first timestamp neither waits nor moves the clock
    // sequence.
    state.lastTimestamp = Ticks() + static_cast<uint64_t>(state.clockOffset) - 1;
    state.started = true;
}

}  // namespace

void UuidNextTimestamp(uint64_t& timestamp, uint16_t& clockSequence) {
    GeneratorState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.started) Start(state);
    timestamp = Ticks() + static_cast<uint64_t>(state.clockOffset);
    // Waits only while the clock has not moved; the lock stays held, so other callers queue
    // behind.
    while (timestamp == state.lastTimestamp) {
        sched_yield();
        timestamp = Ticks() + static_cast<uint64_t>(state.clockOffset);
    }
    // A step backwards changes the sequence instead of waiting; 14 bits are kept, so 0x3FFF is
    // followed by 0.
    if (timestamp < state.lastTimestamp)
        state.clockSequence = static_cast<uint16_t>((state.clockSequence + 1) & 0x3FFF);
    state.lastTimestamp = timestamp;
    clockSequence = state.clockSequence;
}

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

bool ParseMacText(const WideString& text, uint8_t node[6]) {
    if (text.Length() != 17) return false;
    uint8_t bytes[6];
    for (uint32_t i = 0; i < 6; ++i) {
        // Pair 2 has its digits at 6 and 7 and its colon at 5.
        const uint32_t at = i * 3;
        if (i > 0 && text.At(at - 1) != L':') return false;
        const int high = HexValue(text.At(at));
        const int low = HexValue(text.At(at + 1));
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // Copied only after all six pairs parsed, so a rejected text leaves the caller's bytes alone.
    for (int i = 0; i < 6; ++i) node[i] = bytes[i];
    return true;
}

void UuidNodeFromMacs(const std::vector<WideString>& macs, uint8_t node[6]) {
    for (const WideString& mac : macs) {
        if (mac.EqualsNoCase(L"00:00:00:00:00:00")) continue;
        if (ParseMacText(mac, node)) return;
        break;
    }
    for (int i = 0; i < 6; ++i) node[i] = static_cast<uint8_t>(std::rand());
    node[0] |= 0x80;
}

void UuidCreate(Uuid& out) {
    uint64_t timestamp;
    uint16_t clockSequence;
    UuidNextTimestamp(timestamp, clockSequence);
    const uint64_t t = timestamp + k1582To1601Ticks;
    out.timeLow = static_cast<uint32_t>(t);
    out.timeMid = static_cast<uint16_t>(t >> 32);
    out.timeHiAndVersion = static_cast<uint16_t>(((t >> 48) & 0x0FFF) | 0x1000);
    // The sequence has 14 bits, so its high part is at most 0x3F and leaves room for the variant
    // bits: 0x3FFF gives 0xBF, then 0xFF.
    out.clockSeqHiAndReserved = static_cast<uint8_t>((clockSequence >> 8) | 0x80);
    out.clockSeqLow = static_cast<uint8_t>(clockSequence);
    UuidNodeFromMacs(AdapterMacTexts(), out.node);
}

Uuid NewTimeBasedGuid() {
    Uuid uuid;
    UuidCreate(uuid);
    return uuid;
}

}  // namespace kel::vbx
