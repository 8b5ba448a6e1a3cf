/*
 * Derives and validates FlexRay bus parameters. A cluster record is first completed with its
 * segment starts, then checked for ranges and for segments that exactly fill the cycle, and then
 * turned into timing quantities and node parameters. The check reads the dynamic-segment start
 * that completion stores, so that order matters. Lengths within the cycle are in macroticks, while
 * the timing quantities are in microseconds.
 */
#include "plugin/interfaces/FlexRayRecords.h"

#include <algorithm>
#include <cmath>

#include "kelvornStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint64_t kRate10M = 10000000;
constexpr uint64_t kRate5M = 5000000;
constexpr uint64_t kRate2M5 = 2500000;
constexpr double kSlow = 0.9985;
constexpr double kFast = 1.0015;
constexpr double kDeviation = 0.0015;
constexpr uint32_t kMaxPayload = 254;
constexpr uint32_t kMaxSlot = 2047;

// Bits of a frame on the wire besides its payload and transmission start
// sequence: frame start sequence, 5 header and 3 trailer bytes of 10 bits,
// frame end sequence; then the channel idle delimiter before the slot ends.
constexpr uint64_t kFrameOverheadBits = 1 + 80 + 2;
constexpr uint64_t kChannelIdleDelimiterBits = 11;
constexpr uint32_t kMinNit = 2;

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// Whether a static frame of the static payload length, sent from the action
// point, ends with its channel idle delimiter inside its static slot at the
// baud code's bit rate (100 ns a bit at 10 Mbit/s).
bool StaticFrameFitsItsSlot(const tFlexRayClusterRecord& r) {
    // Both tests protect the arithmetic below: the first keeps the unsigned subtraction from
    // wrapping, the second bounds the shift. An unknown baud code is thus reported as a static
    // frame error.
    if (r.actPtOff >= r.statSlot || r.baudCode > 2) return false;
    // With tssTx 10 and 32 payload bytes this is 10 + 83 + 320 + 11 = 424 bits, or 42400 ns at
    // code 0. At 1 µs per macrotick the slot then needs at least 43 macroticks after the action
    // point.
    const uint64_t bits = r.tssTx + kFrameOverheadBits + 10ull * r.payldLenSt + kChannelIdleDelimiterBits;
    const uint64_t frameNs = bits * (100ull << r.baudCode);
    // Nanoseconds of the slot after the action point: macroticks times the
    // cycle's microseconds over its macroticks.
    return frameNs * r.macroPerCycle <= uint64_t{r.statSlot - r.actPtOff} * r.cycle * 1000;
}

// Doubles into u32 without undefined conversions: negative and not-a-number
// give 0, values above the range the largest u32.
uint32_t ToU32(double value) {
    // Written as a negated comparison because comparisons with NaN are false; `value <= 0.0` would
    // let NaN reach the cast.
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}
}  // namespace

// `code` is left unwritten for an unsupported rate. Each step up in code doubles the bit time,
// which the static frame check uses as a shift.
bool FlexRayBaudCode(uint64_t baudRate, uint32_t* code) {
    switch (baudRate) {
    case kRate10M: *code = 0; return true;
    case kRate5M: *code = 1; return true;
    case kRate2M5: *code = 2; return true;
    default: return false;
    }
}

void SetFlexRayWakeupDefaults(tFlexRayClusterRecord& record, uint64_t baudRate) {
    // The 10 Mbit/s values are also the fallback for any rate other than 2.5 or 5 Mbit/s.
    uint32_t values[5] = {59, 45, 301, 180, 60};
    if (baudRate == kRate2M5) {
        const uint32_t slow[5] = {14, 10, 76, 45, 15};
        std::copy(slow, slow + 5, values);
    } else if (baudRate == kRate5M) {
        const uint32_t middle[5] = {29, 22, 151, 90, 30};
        std::copy(middle, middle + 5, values);
    }
    record.wakeSymRxIdl = values[0];
    record.wakeSymRxLow = values[1];
    record.wakeSymRxWin = values[2];
    record.wakeSymTxIdl = values[3];
    record.wakeSymTxLow = values[4];
}

// Example: 60 static slots of 50 end at 3000; action points 5 and 3 move the dynamic start to
// 3002; 100 minislots of 8 end at 3802; a symbol window of 10 puts nitStart at 3812.
void CompleteFlexRayClusterRecord(tFlexRayClusterRecord& r) {
    uint64_t dynSegStart = uint64_t{r.statSlot} * r.numStatSlt;
    if (r.numMinislt != 0 && r.actPtOff >= r.minislotActPt) dynSegStart += r.actPtOff - r.minislotActPt;
    r.dynSegStart = static_cast<uint32_t>(dynSegStart);
    const uint32_t symWinStart = r.dynSegStart + r.numMinislt * r.minislot;
    r.nitStart = symWinStart + r.symWin;
    // Without a symbol window its start is stored as 0, while nitStart still follows the end of
    // the dynamic segment.
    r.symWinStart = r.symWin == 0 ? 0 : symWinStart;
    r.payldLenMax = std::max(r.payldLenSt, r.payldLenDynMax);
}

// Returns at the first failure, so the order decides which status the user sees. The cycle and
// macrotick ranges come before the static frame check, which multiplies by both.
int32_t CheckFlexRayCluster(const tFlexRayClusterRecord& r) {
    if (!InRange(r.channels, 1, 3)) return kelvornErrFlexRayChannels;
    if (!InRange(r.cycle, 10, 16000)) return kelvornErrFlexRayCycle;
    if (!InRange(r.macroPerCycle, 10, 16000)) return kelvornErrFlexRayMacroPerCycle;
    if (!InRange(r.numStatSlt, 2, 1023)) return kelvornErrFlexRayNumStatSlt;
    if (!InRange(r.statSlot, 4, 661)) return kelvornErrFlexRayStatSlot;
    if (r.payldLenSt > kMaxPayload) return kelvornErrFlexRayPayldLenSt;
    if (r.payldLenDynMax > kMaxPayload) return kelvornErrFlexRayPayldLenDynMax;
    if (uint64_t{r.numStatSlt} * r.statSlot > r.macroPerCycle) return kelvornErrFlexRayStaticSegment;
    if (!StaticFrameFitsItsSlot(r)) return kelvornErrFlexRayStaticFrame;
    // Recomputed in 64 bits so that huge minislot counts cannot wrap around and seem to fit. With
    // no minislots it is simply dynSegStart.
    const uint64_t dynamicEnd = uint64_t{r.dynSegStart} + uint64_t{r.numMinislt} * r.minislot;
    if (r.numMinislt != 0) {
        if (r.minislot < 2) return kelvornErrFlexRayMinislot;
        if (dynamicEnd > r.macroPerCycle) return kelvornErrFlexRayDynamicSegment;
        // Static and dynamic slots are numbered in one sequence, so their sum is limited, not each
        // count alone.
        if (uint64_t{r.numStatSlt} + r.numMinislt > kMaxSlot) return kelvornErrFlexRayNumMinislt;
    }
    // The symbol window and the network idle time close the cycle.
    const uint64_t symbolWindowEnd = dynamicEnd + r.symWin;
    if (symbolWindowEnd > r.macroPerCycle) return kelvornErrFlexRaySymWin;
    // The idle time must fill the rest exactly: in a cycle of 5000 macroticks with the symbol
    // window ending at 3812, only 1188 passes.
    if (r.nit < kMinNit || symbolWindowEnd + r.nit != r.macroPerCycle) return kelvornErrFlexRayNIT;
    return 0;
}

tFlexRayTiming ComputeFlexRayTiming(const tFlexRayClusterRecord& r, uint64_t baudRate) {
    tFlexRayTiming t{};
    t.samplePeriod = 1e6 / (8.0 * static_cast<double>(baudRate));
    // Two samples at 10 Mbit/s and one at 5 both give a microtick of 0.025 µs; 2.5 Mbit/s gives
    // 0.05 µs.
    t.samplesPerMicrotick = baudRate == kRate10M ? 2 : 1;
    t.microtick = t.samplePeriod * t.samplesPerMicrotick;
    t.macrotick = r.macroPerCycle != 0 ? static_cast<double>(r.cycle) / r.macroPerCycle : 0.0;
    t.microPerMacro = t.macrotick / t.microtick;
    t.microticksPerCycle = ToU32(r.cycle / t.microtick + 0.5);
    // Doubles f until a macrotick times f reaches 40, stopping at 80, 40 or 20 for 10, 5 and 2.5
    // Mbit/s. At 10 Mbit/s a 2 µs macrotick stops at 20, giving a precision of 0.05 µs; the
    // microtick is the lower bound.
    double f = baudRate == kRate2M5 || baudRate == kRate5M ? 5.0 : 10.0;
    const int doublings = baudRate == kRate2M5 ? 2 : 3;
    for (int i = 0; i < doublings; ++i) {
        f *= 2.0;
        if (t.macrotick * f >= 40.0) break;
    }
    t.precision = std::max(t.microtick, 1.0 / f);
    return t;
}

tFlexRayNodeRecord ComputeFlexRayNodeRecord(const tFlexRayClusterRecord& r, uint64_t baudRate) {
    const tFlexRayTiming t = ComputeFlexRayTiming(r, baudRate);
    const double s = t.samplePeriod;
    const double uT = t.microtick;
    const double mT = t.macrotick;
    const double ratio = t.microPerMacro;
    const double p = t.precision;
    tFlexRayNodeRecord n{};
    n.acceptedStartupRange = ToU32(std::ceil(((20.0 * r.clstDriftDmp + 34.0) * p + 2.0 * p * kFast) / (kSlow * uT)));
    n.clusterDriftDamping = r.clstDriftDmp;
    // Rounded to the nearest microtick: tssTx 10 at 10 Mbit/s gives 103 / 2 + 0.5, so 52.
    const uint32_t d = ToU32((8.0 * r.tssTx + 23.0) / t.samplesPerMicrotick + 0.5);
    n.decodingCorrection = d;
    if (r.numMinislt != 0) {
        // Counts back from the last minislot by the length of the longest dynamic frame. If that
        // frame does not fit, the result is negative and ToU32 makes it 0, the same value as with
        // no dynamic segment.
        const double latest = std::floor(
            (static_cast<double>(r.numMinislt) - r.dynSlotIdlPh) -
            8.0 * s * (r.tssTx + 10.0 * r.payldLenDynMax + 83.0) / (mT * r.minislot * kSlow));
        n.latestTxStart = ToU32(latest);
    }
    n.latestTxStartCopy = n.latestTxStart;
    // Rounded up so the limit is not below the computed drift: 200000 microticks per cycle give
    // 600.9, so 601, and a listen timeout of 2 * 200601 = 401202.
    n.maxDrift = ToU32(std::ceil(2.0 * t.microticksPerCycle * kDeviation / kSlow));
    n.listenTimeout = 2 * (t.microticksPerCycle + n.maxDrift);
    // The correction is split into whole macroticks rounded up and the microticks by which that
    // overshoots. With d = 52 and 40 microticks per macrotick, this adds 2 and the micro offset is
    // 40 - 12 = 28, since 2 * 40 - 28 = 52.
    n.macroInitialOffsetA = r.actPtOff + ToU32(std::ceil(d / ratio));
    n.macroInitialOffsetB = n.macroInitialOffsetA;
    n.microInitialOffsetA = ToU32(ratio - std::fmod(static_cast<double>(d), ratio));
    n.microInitialOffsetB = ToU32(ratio - std::fmod(0.0 + d, ratio));
    n.offsetCorrectionOut = ToU32(std::floor((r.actPtOff * mT * kFast + 2.5) / (uT * kSlow)));
    n.rateCorrectionOut = n.maxDrift;
    n.samplesPerMicrotick = t.samplesPerMicrotick;
    return n;
}

}  // namespace kelvrnpi
