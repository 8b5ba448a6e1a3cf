// CAN payload, type-code, timing, queue and address rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "plugin/frames/CanFrameRules.h"

using namespace kelvrnpi;

namespace {

// The CAN FD lengths as an independent tool lists them (DLC 0-15).
std::set<uint32_t> OracleCanFdLengths() {
    // An empty set stands for "no oracle": it is the result when the pipe can't be opened and when
    // Python or its module is missing.
    std::set<uint32_t> lengths;
    // Error output is dropped, so a failed import prints nothing here and shows up as a set
    // without lengths.
    FILE* pipe = popen("/usr/bin/python3 -c \"import can.util as u; print(' '.join(str(u.dlc2len(i)) for i in range(16)))\" 2>/dev/null", "r");
    if (pipe == nullptr) {
        return lengths;
    }
    unsigned value = 0;
    // Stops at the end of the output and also at the first text that is no number.
    while (fscanf(pipe, "%u", &value) == 1) {
        lengths.insert(value);
    }
    pclose(pipe);
    return lengths;
}

}  // namespace

TEST(CanFdLength, MatchesIndependentDlcTable) {
    const std::set<uint32_t> oracle = OracleCanFdLengths();
    // The 16 codes give 16 different lengths (0 to 8, 12, 16, 20, 24, 32, 48, 64), so any other
    // size means that the tool did not deliver its table.
    if (oracle.size() != 16) {
        GTEST_SKIP() << "python3-can is not available as /usr/bin/python3";
    }
    // Runs past 64 so that lengths above the longest CAN FD payload are checked as refused too.
    for (uint32_t length = 0; length <= 70; ++length) {
        EXPECT_EQ(IsCanFdPayloadLength(length), oracle.count(length) == 1) << "length " << length;
    }
}

TEST(CanPayloadCheck, DependsOnIoModeAndApplicationProtocol) {
    struct Case { uint32_t ioMode; uint32_t app; uint32_t length; bool allowed; };
    // Lengths come in pairs on both sides of a limit: 8 and 9 for classic CAN, 1785 and 1786 for
    // J1939. 1785 is 255 packets of 7 bytes, the most a J1939 transport message holds.
    const Case cases[] = {
        {kCanIoModeCanFd, 0, 10, false}, {kCanIoModeCanFd, 0, 12, true},
        {kCanIoModeCanFdBrs, 0, 64, true}, {kCanIoModeCanFdBrs, 0, 65, false},
        {kCanIoModeCanFd, kApplicationProtocolJ1939, 100, false},  // FD rule wins
        {kCanIoModeCan, 0, 8, true}, {kCanIoModeCan, 0, 9, false},
        {kCanIoModeCan, kApplicationProtocolJ1939, 1785, true},
        {kCanIoModeCan, kApplicationProtocolJ1939, 1786, false},
        {7, 0, 12, true},  // unknown modes other than 0 take the FD rule
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCanPayloadLengthAllowed(c.ioMode, c.app, c.length), c.allowed)
            << "mode " << c.ioMode << " app " << c.app << " length " << c.length;
    }
}

TEST(CanTypeCode, FollowsIoModeIsoModeAndJ1939) {
    struct Case { uint32_t ioMode; uint32_t isoMode; uint32_t app; uint8_t candidate; uint8_t type; };
    // The candidate follows from the I/O mode alone. The final type becomes 0x00 when the ISO mode
    // is not 0, and 0xC0 for J1939 whatever the candidate: mode CanFdBrs has candidate 0x18 in its
    // three rows but ends as 0x18, 0x00 and 0xC0.
    const Case cases[] = {
        {kCanIoModeCan, 0, 0, 8, 0x00},
        {kCanIoModeCanFd, 0, 0, 0x10, 0x10},
        {kCanIoModeCanFdBrs, 0, 0, 0x18, 0x18},
        {kCanIoModeCanFdBrs, 1, 0, 0x18, 0x00},
        {kCanIoModeCanFd, 2, 0, 0x10, 0x00},
        {kCanIoModeCan, 0, kApplicationProtocolJ1939, 8, 0xC0},
        {kCanIoModeCanFdBrs, 0, kApplicationProtocolJ1939, 0x18, 0xC0},
        {5, 0, 0, 0, 0x00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanTypeCandidate(c.ioMode), c.candidate) << "mode " << c.ioMode;
        EXPECT_EQ(CanTypeCode(c.ioMode, c.isoMode, c.app), c.type) << "mode " << c.ioMode << " iso " << c.isoMode;
    }
}

TEST(CanTiming, CyclicAndRemoteFlags) {
    struct Case { uint32_t type; bool cyclic; bool remote; };
    const Case cases[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, false, true}, {4, true, false}};
    for (const auto& c : cases) {
        // A fresh status for each row, so an error from one type can't show up in the next.
        cEnsStatus status;
        const tCanTiming t = DecodeCanTiming(c.type, status);
        EXPECT_TRUE(status.IsEmpty()) << c.type;
        EXPECT_EQ(t.cyclic, c.cyclic) << c.type;
        EXPECT_EQ(t.remote, c.remote) << c.type;
    }
    cEnsStatus status;
    // 5 is the first value after the known types 0 to 4; it must give a fatal internal error, not
    // a default timing.
    DecodeCanTiming(5, status);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

TEST(DefaultQueueLength, HoldsFourHundredMillisecondsAndAtLeast64) {
    struct Case { double period; uint32_t length; };
    // The length is 0.4 s divided by the period, at least 64: 0.002 gives 200, while 0.01 gives 40
    // and is raised to 64. Periods shorter than 0.0005 fall back to 64, so 0.0004 does not give
    // 1000. Zero, negative and NaN periods take 64 as well.
    const Case cases[] = {{0.002, 200}, {0.01, 64}, {0.0, 64}, {0.0004, 64}, {0.0005, 800},
                          {0.001, 400}, {-1.0, 64}, {std::nan(""), 64}, {1e9, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultQueueLength(c.period), c.length) << "period " << c.period;
    }
}

TEST(CanAddress, OutputWordsCarryTimingFlagsAndCandidate) {
    struct Case { tCanTiming timing; uint32_t word0; };
    // The top bit is set for cyclic or remote timing and the bit below it for remote, so remote
    // alone gives the same word as cyclic and remote together.
    const Case cases[] = {{{false, false}, 0x123u}, {{true, false}, 0x80000123u},
                          {{true, true}, 0xC0000123u}, {{false, true}, 0xC0000123u}};
    for (const auto& c : cases) {
        const auto words = CanOutputAddress(0x123, c.timing, 0x18);
        EXPECT_EQ(words[0], c.word0);
        EXPECT_EQ(words[1], 0x18u);
    }
}

TEST(CanAddress, InputWordsCarryMultiplexerFilter) {
    tMultiplexerFilter filter{true, 1, 12, 4};
    struct Case { const char* name; bool applies; bool j1939; int64_t mux; bool created; uint32_t w1; uint32_t w2; };
    // Word 1 holds the filter's 12 in its lowest bits and its 4 from bit 8, or from bit 16 in the
    // J1939 layout: 0x9000040C against 0x9004000C. A negative multiplexer value adds 0x40000000,
    // and an object made for signals 0x20000000 on top. Word 2 keeps the low 16 bits of the value,
    // so 0x12345 becomes 0x2345.
    const Case cases[] = {
        {"no filter use", false, false, 3, false, 0, 0},
        {"mux value", true, false, 0x12345, false, 0x80000000u | (1u << 28) | (4u << 8) | 12u, 0x2345},
        {"no mux value", true, false, -1, false, 0xC0000000u | (1u << 28) | (4u << 8) | 12u, 0},
        {"made for signals", true, false, -1, true, 0xE0000000u | (1u << 28) | (4u << 8) | 12u, 0},
        {"j1939 layout", true, true, 2, false, 0x80000000u | (1u << 28) | (4u << 16) | 12u, 2},
    };
    for (const auto& c : cases) {
        const auto words = CanInputAddress(0x7FF, c.applies, filter, c.j1939, c.mux, c.created);
        EXPECT_EQ(words[0], 0x7FFu) << c.name;
        EXPECT_EQ(words[1], c.w1) << c.name;
        EXPECT_EQ(words[2], c.w2) << c.name;
    }
    // A filter that was never set leaves words 1 and 2 at 0.
    const auto unset = CanInputAddress(0x7FF, true, tMultiplexerFilter{}, false, 3, false);
    EXPECT_EQ(unset[1], 0u);
    EXPECT_EQ(unset[2], 0u);
}

TEST(ResizedQueueLength, KeepsTablesAtOneAndQueuesAtLeastEight) {
    // Bytes divided by element size: 2400 / 24 is 100. 100 / 24 is 4 and is raised to 8.
    EXPECT_EQ(ResizedQueueLength(2400, 24, 1), 100u);
    EXPECT_EQ(ResizedQueueLength(100, 24, 1), 8u);
    // Kind 2 stays at one element although 240000 / 24 would be 10000.
    EXPECT_EQ(ResizedQueueLength(240000, 24, 2), 1u);
    EXPECT_EQ(ResizedQueueLength(8000, 80, 9), 100u);
    // An element size of 0 must not be divided by; the minimum of 8 is the answer.
    EXPECT_EQ(ResizedQueueLength(8000, 0, 1), 8u);
}
