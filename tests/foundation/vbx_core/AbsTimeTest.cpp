// Absolute time: conversions checked against Python's datetime and big
// integers, rounding rules, fixed-point product and clocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vbx/core/vbxAbsTime.h"
#include "foundation/vbx/core/vbxException.h"
#include "support/TestSupport.h"

namespace vbx = kel::vbx;
namespace vx = kel::vbx::exception;
using kel::vbx::AbsTime;

namespace {

// Sets TZ for the scope and re-reads it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        env_.emplace("TZ", std::string(zone));
        tzset();
    }
    ~ScopedTimeZone() {
        // The variable must be restored before tzset reads it. A plain member would be destroyed
        // only after this body, and the C library would keep the old zone; hence the optional.
        env_.reset();
        tzset();
    }

private:
    std::optional<keltest::ScopedEnv> env_;
};

// Runs a Python program with /usr/bin/python3 and returns its output lines.
std::vector<std::string> RunPython(const std::string& program) {
    keltest::TempDir dir;
    const std::string script = dir.file("oracle.py");
    keltest::writeFile(script, program);
    int status = -1;
    const std::string out = keltest::runCommand("/usr/bin/python3 " + script, &status);
    // A failed script does not stop the caller here. Callers therefore assert the number of lines
    // before they index into them.
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Puts the date, time, weekday and day of the year into one comparable text. The daylight saving
// flag is left out, so a difference there goes unnoticed.
std::string TmText(const std::tm& tm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %d %d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday);
    return buf;
}

std::string I128Text(__int128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    // The lowest 128-bit value has no positive counterpart, so negating it directly would
    // overflow. Adding 1 first gives 2^127 - 1 after negation, and the missing 1 is added back in
    // unsigned arithmetic.
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : v;
    std::string s;
    while (m) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    return negative ? "-" + s : s;
}

}  // namespace

TEST(AbsTimeConstants, EpochMinimumAndMaximum) {
    EXPECT_EQ(vbx::kAbsTimeUnixEpoch.seconds, 2082844800);
    EXPECT_EQ(vbx::kAbsTimeUnixEpoch.fraction, 0u);
    EXPECT_EQ(vbx::kAbsTimeMin.seconds, INT64_MIN);
    EXPECT_EQ(vbx::kAbsTimeMin.fraction, 0u);
    EXPECT_EQ(vbx::kAbsTimeMax.seconds, INT64_MAX);
    EXPECT_EQ(vbx::kAbsTimeMax.fraction, UINT64_MAX);
    // -0.25 s is seconds -1 and fraction 0.75.
    const AbsTime quarter = vbx::AbsTimeFromInt128(-(static_cast<__int128>(1) << 62));
    EXPECT_EQ(quarter.seconds, -1);
    // The 128-bit form counts units of 2^-64 s, so the low word of -2^62 is 2^64 - 2^62 = 3 *
    // 2^62.
    EXPECT_EQ(quarter.fraction, 3ull << 62);
}

TEST(AbsTimeToTm, RoundingToTheNearestSecond) {
    ScopedTimeZone utc("UTC");
    const uint64_t half = 1ull << 63;
    // Without nearest, the time is cut toward 1970: -2 plus a half is -1.5 and gives -1. With
    // nearest, an exact half goes to the even second, so 1.5 and 2.5 both give 2, and -1.5 and
    // -2.5 both give -2. One fraction unit above or below the half decides the direction again.
    struct Case {
        int64_t unixSeconds;  // seconds part relative to 1970
        uint64_t fraction;
        bool nearest;
        int64_t expectedUnix;
    } cases[] = {
        {0, 0, false, 0},         {1, half, false, 1},      {1, half, true, 2},
        {2, half, false, 2},      {2, half, true, 2},       {2, half + 1, true, 3},
        {2, half - 1, true, 2},   {-2, half, false, -1},    {-2, half, true, -2},
        {-3, half, true, -2},     {-3, half - 1, true, -3}, {-3, half + 1, true, -2},
        {-1, UINT64_MAX, false, 0}, {-1, UINT64_MAX, true, 0},
    };
    for (const auto& c : cases) {
        // The fraction comes first in the initialiser and the seconds second; swapping them would
        // still compile for many values.
        const AbsTime t{c.fraction, c.unixSeconds + vbx::kUnixEpochSeconds};
        std::tm got{};
        vbx::AbsTimeToTm(got, t, c.nearest);
        const time_t expected = static_cast<time_t>(c.expectedUnix);
        std::tm want{};
        // gmtime_r can serve as the reference for a local time conversion only because the zone is
        // set to UTC above.
        gmtime_r(&expected, &want);
        EXPECT_EQ(TmText(got), TmText(want)) << c.unixSeconds << " + " << c.fraction << (c.nearest ? " nearest" : "");
    }
    std::tm epoch{};
    vbx::AbsTimeToTm(epoch, vbx::kAbsTimeUnixEpoch, false);
    EXPECT_EQ(TmText(epoch), "1970-01-01 00:00:00 4 0");
}

TEST(AbsTimeToTm, CalendarAgreesWithPythonInAZoneWithDaylightSaving) {
    ScopedTimeZone berlin("Europe/Berlin");
    // The fixed seed repeats the same instants on each run, so a failure can be reproduced.
    std::mt19937_64 random(20240501);
    std::uniform_int_distribution<int64_t> range(-8000000000LL, 7000000000LL);  // ~1716 to ~2191
    // The chosen instants lie around 1970, on 29 February 2000 and at the changes of the clocks in
    // 2024. 1711846799 is 01:59:59 in Berlin, and one second later it is 03:00:00.
    std::vector<int64_t> instants = {0, 1, -1, 951782400, 1711846800, 1711846799, 1729990800};
    for (int i = 0; i < 200; ++i) instants.push_back(range(random));

    std::string program =
        "import datetime, zoneinfo\n"
        "z = zoneinfo.ZoneInfo('Europe/Berlin')\n"
        "e = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)\n"
        "for s in [";
    for (int64_t s : instants) program += std::to_string(s) + ",";
    // The script converts Python's weekday, where Monday is 0, and its day of the year, which
    // starts at 1, to the tm convention of Sunday as 0 and a first day of 0.
    program +=
        "]:\n"
        "    s += 1 if s < 0 else 0  # a fraction truncates toward zero\n"
        "    d = (e + datetime.timedelta(seconds=s)).astimezone(z)\n"
        "    print('%04d-%02d-%02d %02d:%02d:%02d %d %d' % (d.year, d.month, d.day, d.hour,"
        " d.minute, d.second, (d.weekday() + 1) % 7, d.timetuple().tm_yday - 1))\n";
    const std::vector<std::string> expected = RunPython(program);
    ASSERT_EQ(expected.size(), instants.size());
    for (size_t i = 0; i < instants.size(); ++i) {
        std::tm got{};
        // The tiny fraction matters for negative instants: -1 plus a little is cut to 0, which the
        // script imitates by adding 1. Instants from 0 upwards keep their second.
        vbx::AbsTimeToTm(got, AbsTime{0x1234, instants[i] + vbx::kUnixEpochSeconds}, false);
        EXPECT_EQ(TmText(got), expected[i]) << "unix " << instants[i];
    }
}

TEST(AbsTimeToTm, UnrepresentableInstantsThrow) {
    ScopedTimeZone utc("UTC");
    std::tm tm{};
    // Both limits lie about 292 billion years away, far more than the int in tm_year can hold.
    EXPECT_THROW(vbx::AbsTimeToTm(tm, vbx::kAbsTimeMax, false), vx::OutOfRange);
    EXPECT_THROW(vbx::AbsTimeToTm(tm, vbx::kAbsTimeMin, true), vx::OutOfRange);
}

TEST(LocalDateTimeToAbsTime, AgreesWithPythonAndRefusesEarlyDates) {
    ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        int year, month, day, hour, minute, second;
    } cases[] = {
        {2000, 2, 29, 12, 34, 56}, {2024, 7, 1, 0, 0, 0}, {2024, 12, 31, 23, 59, 59},
        {1970, 1, 1, 2, 0, 0},     {2100, 3, 1, 6, 7, 8},
    };
    std::string program =
        "import datetime, zoneinfo\n"
        "z = zoneinfo.ZoneInfo('Europe/Berlin')\n";
    for (const auto& c : cases) {
        char line[160];
        // The script adds the epoch offset as a literal, so a wrong constant in the header cannot
        // cancel itself out. The case at 02:00 on 1 January 1970 is 01:00 UTC and thus 3600
        // seconds after the epoch, just inside the accepted range.
        std::snprintf(line, sizeof line,
                      "print(int(datetime.datetime(%d,%d,%d,%d,%d,%d,tzinfo=z).timestamp()) + 2082844800)\n",
                      c.year, c.month, c.day, c.hour, c.minute, c.second);
        program += line;
    }
    const std::vector<std::string> expected = RunPython(program);
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        // A negative flag leaves it to the conversion to find out whether daylight saving applies;
        // the July case would otherwise risk being an hour off.
        tm.tm_isdst = -1;
        // The values of 99 make sure that both fields are really overwritten, the fraction with
        // zero.
        AbsTime t{99, 99};
        vbx::LocalDateTimeToAbsTime(t, tm);
        EXPECT_EQ(std::to_string(t.seconds), expected[i]) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(t.fraction, 0u);
        // Converting back catches a wrong zone offset, which would show in the hour or the day.
        std::tm back{};
        vbx::AbsTimeToTm(back, t, false);
        EXPECT_EQ(back.tm_mday, c.day);
        EXPECT_EQ(back.tm_hour, c.hour);
    }

    std::tm unnormalised{};
    unnormalised.tm_year = 124;
    unnormalised.tm_mon = 0;
    unnormalised.tm_mday = 32;  // 1 February
    unnormalised.tm_isdst = -1;
    AbsTime t;
    vbx::LocalDateTimeToAbsTime(t, unnormalised);
    // The C library's mktime normalises its argument in place, so a conversion built on it has to
    // work on a copy.
    EXPECT_EQ(unnormalised.tm_mday, 32) << "the caller's record is left as it was";
    EXPECT_EQ(unnormalised.tm_mon, 0);

    std::tm early{};
    early.tm_year = 60;
    early.tm_mday = 1;
    early.tm_isdst = -1;
    EXPECT_THROW(vbx::LocalDateTimeToAbsTime(t, early), vx::OutOfRange);
    // This zone nests inside the Berlin one. Locals are destroyed in reverse order, so Berlin is
    // put back first and the original zone last.
    ScopedTimeZone utc("UTC");
    std::tm epoch{};
    epoch.tm_year = 70;
    epoch.tm_mday = 1;
    EXPECT_THROW(vbx::LocalDateTimeToAbsTime(t, epoch), vx::OutOfRange) << "the epoch itself";
    // One second after the epoch is the first whole second accepted, so the limit itself is
    // excluded.
    epoch.tm_sec = 1;
    vbx::LocalDateTimeToAbsTime(t, epoch);
    EXPECT_EQ(t.seconds, vbx::kUnixEpochSeconds + 1);
}

TEST(AbsTimeMultiply, MatchesExactBigIntegerProduct) {
    // This is 1.0 in the 128-bit form, whose upper 64 bits hold the whole seconds and whose lower
    // 64 bits hold the fraction.
    const __int128 one = static_cast<__int128>(1) << 64;
    std::vector<std::pair<__int128, __int128>> pairs = {
        {one + one / 2, 2 * one},            // 1.5 * 2
        {-(one / 4), 4 * one},               // -0.25 * 4
        {1, one / 2},                        // 2^-64 * 0.5: the half rounds up
        {1, one / 2 - 1},                    // just below the half: rounds to 0
        {-1, one / 2},                       // negative half
        {-(3 * one), -(7 * one)},            // both negative
        {123456789 * one + 987654321, 10000000 * one},
    };
    std::mt19937_64 random(7);
    for (int i = 0; i < 40; ++i) {
        // The whole parts are limited to 32 bits here and 16 bits below. Their product stays near
        // 2^46 seconds at most and cannot overflow the signed 64-bit seconds.
        const __int128 a = (static_cast<__int128>(static_cast<int32_t>(random())) << 64) | random();
        const __int128 b = (static_cast<__int128>(static_cast<int16_t>(random())) << 64) | random();
        pairs.emplace_back(a, b);
    }
    // The rule to match: multiply the magnitudes, add half a unit, shift by 64 and put the sign
    // back. A half is thus rounded away from zero: 1 times 2^63 gives 1, -1 times 2^63 gives -1,
    // and 1 times 2^63 - 1 gives 0. The mask keeps the magnitude within 128 bits.
    std::string program = "def q(a, b):\n"
                          "    n = (a < 0) != (b < 0)\n"
                          "    m = (abs(a) * abs(b) + (1 << 63)) >> 64\n"
                          "    m &= (1 << 128) - 1\n"
                          "    return -m if n else m\n";
    for (const auto& [a, b] : pairs) program += "print(q(" + I128Text(a) + ", " + I128Text(b) + "))\n";
    const std::vector<std::string> expected = RunPython(program);
    ASSERT_EQ(expected.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        AbsTime a = vbx::AbsTimeFromInt128(pairs[i].first);
        // The product replaces the first operand, so a fresh value is built for each pair.
        vbx::AbsTimeMultiply(a, vbx::AbsTimeFromInt128(pairs[i].second));
        EXPECT_EQ(I128Text(vbx::AbsTimeToInt128(a)), expected[i]) << "pair " << i;
    }
}

TEST(AbsTimeClocks, NowAndMonotonicTicks) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    AbsTime now;
    vbx::AbsTimeNow(now);
    clock_gettime(CLOCK_REALTIME, &after);
    // The reading must lie between two readings of the same clock. Only whole seconds are
    // compared, so the fraction is not checked here.
    EXPECT_GE(now.seconds, before.tv_sec + vbx::kUnixEpochSeconds);
    EXPECT_LE(now.seconds, after.tv_sec + vbx::kUnixEpochSeconds);

    struct Case {
        uint64_t scale;
        uint32_t tick;
        uint64_t divisor;  // nanoseconds per result unit
    } cases[] = {
        {1000000000, 100, 100},      {1000000000, 1000, 1000},
        {1000000000, 1000000, 1000000}, {1000000000, 1000000000, 1000000000},
        {1000000000, 250, 250},      {1000, 1000000000, 1000},
    };
    // In each case the divisor is scale * tick / 10^9: a scale of 1000 with a tick of 10^9 gives
    // 1000 ns per unit. Dividing the readings before and after the call by it gives bounds that
    // hold however long the call takes.
    for (const auto& c : cases) {
        clock_gettime(CLOCK_MONOTONIC, &before);
        const uint64_t ticks = vbx::MonotonicTicks(c.scale, c.tick);
        clock_gettime(CLOCK_MONOTONIC, &after);
        const auto ns = [](const timespec& t) {
            return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
        };
        EXPECT_GE(ticks, ns(before) / c.divisor) << c.tick;
        EXPECT_LE(ticks, ns(after) / c.divisor) << c.tick;
    }
    // A zero scale or tick has no meaningful unit and must answer 0.
    EXPECT_EQ(vbx::MonotonicTicks(0, 100), 0u);
    EXPECT_EQ(vbx::MonotonicTicks(1000000000, 0), 0u);
}
