/*
 * Converts between 1904-based Q64.64 instants, the system clocks and local calendar time.
 * AbsTimeToInt128 and AbsTimeFromInt128 place the seconds in the high 64 bits and the fraction in
 * the low 64, so one signed number carries the whole instant; AbsTimeMultiply goes in and out
 * through them. The calendar conversions move by kUnixEpochSeconds to reach time_t and throw
 * OutOfRange when the result does not fit. MonotonicTicks stands apart: it reads a different clock
 * and returns a plain tick count.
 */
#include "foundation/vbx/core/vbxAbsTime.h"

#include <climits>
#include <limits>

#include "foundation/host/HostDescriptor.h"
#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx {

using u128 = unsigned __int128;

const AbsTime kAbsTimeMin{0, std::numeric_limits<int64_t>::min()};
const AbsTime kAbsTimeMax{std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::max()};
const AbsTime kAbsTimeUnixEpoch{0, kUnixEpochSeconds};

// The fraction counts upwards even for negative instants: -0.5 s is seconds -1 with fraction 2^63,
// which combines to -2^63.
__int128 AbsTimeToInt128(const AbsTime& t) {
    const u128 bits = (static_cast<u128>(static_cast<uint64_t>(t.seconds)) << 64) | t.fraction;
    return static_cast<__int128>(bits);
}

AbsTime AbsTimeFromInt128(__int128 value) {
    const u128 bits = static_cast<u128>(value);
    return AbsTime{static_cast<uint64_t>(bits), static_cast<int64_t>(static_cast<uint64_t>(bits >> 64))};
}

void AbsTimeNow(AbsTime& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double fraction = static_cast<double>(now.tv_nsec) / 1e9;
    // tv_nsec is below 10^9, so the product stays under 2^64 and the cast fits. A double holds 53
    // significant bits, so the lowest bits of the fraction carry no information.
    out.fraction = static_cast<uint64_t>(fraction * 18446744073709551616.0);
    out.seconds = static_cast<int64_t>(now.tv_sec) + kUnixEpochSeconds;
}

void AbsTimeToTm(std::tm& out, const AbsTime& t, bool nearest) {
    // Unix time: whole seconds truncated toward zero, and the distance of the
    // instant from them in units of 2^-64 s.
    const __int128 floorSeconds = static_cast<__int128>(t.seconds) - kUnixEpochSeconds;
    const bool negative = floorSeconds < 0;
    __int128 second = floorSeconds;
    uint64_t remainder = t.fraction;
    // Turns the floor form into truncation toward zero. For -1.25 s the floor is -2 with a
    // fraction of 0.75; second becomes -1 and remainder 0.25.
    if (negative && t.fraction != 0) {
        second += 1;
        remainder = 0 - t.fraction;  // 2^64 - fraction
    }
    if (nearest) {
        constexpr uint64_t kHalf = 1ull << 63;
        // Rounding moves away from zero on the instant's own side, with ties to even: 2.5 gives 2,
        // 3.5 gives 4 and -1.5 gives -2.
        if (remainder > kHalf || (remainder == kHalf && second % 2 != 0))
            second += negative ? -1 : 1;
    }
    // Seconds close to the int64_t minimum fall below time_t's range after the epoch shift, so the
    // sum is kept in 128 bits and tested before it is narrowed.
    if (second < std::numeric_limits<time_t>::min() || second > std::numeric_limits<time_t>::max())
        KEL_VBX_THROW(exception::OutOfRange);
    const time_t value = static_cast<time_t>(second);
    if (!LocalTimeAboveStandard(&value, &out)) KEL_VBX_THROW(exception::OutOfRange);
}

void LocalDateTimeToAbsTime(AbsTime& out, const std::tm& tm) {
    // mktime normalises the record it is given, so it works on a copy and the caller's stays as it
    // was.
    std::tm copy = tm;
    const time_t result = mktime(&copy);
    if (result <= 0) KEL_VBX_THROW(exception::OutOfRange);
    // Keeps the addition of the epoch offset below from overflowing int64_t.
    if (result > std::numeric_limits<int64_t>::max() - kUnixEpochSeconds)
        KEL_VBX_THROW(exception::OutOfRange);
    out.seconds = static_cast<int64_t>(result) + kUnixEpochSeconds;
    out.fraction = 0;
}

void AbsTimeMultiply(AbsTime& a, const AbsTime& b) {
    const __int128 x = AbsTimeToInt128(a);
    const __int128 y = AbsTimeToInt128(b);
    const bool negate = (x < 0) != (y < 0);
    // Adding 1 before negating and again afterwards gives the magnitude even for the smallest
    // 128-bit value, whose direct negation would overflow.
    const u128 mx = x < 0 ? static_cast<u128>(-(x + 1)) + 1 : static_cast<u128>(x);
    const u128 my = y < 0 ? static_cast<u128>(-(y + 1)) + 1 : static_cast<u128>(y);
    const uint64_t x0 = static_cast<uint64_t>(mx), x1 = static_cast<uint64_t>(mx >> 64);
    const uint64_t y0 = static_cast<uint64_t>(my), y1 = static_cast<uint64_t>(my >> 64);
    // 256-bit product in four 64-bit limbs r[0] (low) .. r[3].
    const u128 p00 = static_cast<u128>(x0) * y0;
    const u128 p01 = static_cast<u128>(x0) * y1;
    const u128 p10 = static_cast<u128>(x1) * y0;
    const u128 p11 = static_cast<u128>(x1) * y1;
    uint64_t r0 = static_cast<uint64_t>(p00);
    // Sums three values below 2^64, so it cannot overflow 128 bits; its upper half is the carry
    // into the next limb.
    u128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    uint64_t r1 = static_cast<uint64_t>(mid);
    u128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<uint64_t>(p11);
    uint64_t r2 = static_cast<uint64_t>(high);
    // Bits 64..191 of the product, rounded by bit 63.
    u128 result = (static_cast<u128>(r2) << 64) | r1;
    // Rounds the magnitude before the sign is restored, so an exact half moves away from zero: 0.5
    // s times 2^-64 s gives one unit of 2^-64, and with one operand negated minus one unit.
    if (r0 >> 63) ++result;
    __int128 signedResult = static_cast<__int128>(result);
    if (negate) signedResult = static_cast<__int128>(u128{0} - result);
    a = AbsTimeFromInt128(signedResult);
}

uint64_t MonotonicTicks(uint64_t scale, uint32_t tickNs) {
    if (scale == 0 || tickNs == 0) return 0;
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    const u128 ns = static_cast<u128>(now.tv_sec) * 1000000000u + static_cast<u128>(now.tv_nsec);
    uint64_t factor;
    // The listed cases equal 10^9 / tickNs; the default truncates that quotient, so 300 gives
    // 3333333.
    switch (tickNs) {
        case 100: factor = 10000000; break;
        case 1000: factor = 1000000; break;
        case 1000000: factor = 1000; break;
        case 1000000000: factor = 1; break;
        default: factor = 1000000000u / tickNs; break;
    }
    // Multiplying before dividing in 128 bits keeps the precision: 5 s with tickNs 100 and scale
    // 10^9 gives 50000000.
    return static_cast<uint64_t>(ns * factor / scale);
}

}  // namespace kel::vbx
