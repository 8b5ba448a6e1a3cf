// The bits a signal occupies, cross-checked against canmatrix's frame layout
// (an independent implementation of DBC bit numbering), and the bit map.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "database/layout/CBoolMap.h"
#include "database/layout/SignalBitWalk.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

namespace {

struct WalkCase {
    int bytes;
    int start;  // least significant bit, byte-wise numbering
    int length;
    bool motorola;
};

// Our walk as MSB-first positions (byte * 8 + 7 - bit), the numbering of
// canmatrix's layout; empty when a bit falls outside the payload.
std::vector<int> ourBits(const WalkCase& c) {
    std::vector<int> bits;
    // The callback receives only bits inside the payload; the return value tells whether any bit
    // fell outside.
    const bool outside = walkSignalBits(c.start, c.length, c.motorola, c.bytes * 8, [&](int64_t bit) {
        // Reverses the bit order within each byte and keeps the byte: bit 0 becomes 7, bit 8
        // becomes 15 and bit 15 becomes 8.
        bits.push_back(static_cast<int>(bit / 8 * 8 + 7 - bit % 8));
    });
    if (outside) return {};
    // The walk starts at the least significant bit, while canmatrix's layout is listed by
    // ascending position.
    std::sort(bits.begin(), bits.end());
    return bits;
}

// Reads cases separated by semicolons and prints one line of occupied positions for each, in input
// order, which is how the test pairs them again. The piece after the last semicolon is blank and
// skipped. The start bit is passed as the least significant bit for both byte orders, matching
// WalkCase.
const char* kCanmatrixLayout = R"(
import sys
import canmatrix.canmatrix as cm
for line in sys.stdin.read().split(';'):
    if not line.strip():
        continue
    nbytes, start, size, motorola = map(int, line.split())
    frame = cm.Frame('F', size=nbytes)
    signal = cm.Signal('S', size=size, is_little_endian=not motorola)
    signal.set_startbit(start, bitNumbering=1, startLittle=True)
    frame.add_signal(signal)
    print(' '.join(str(i) for i, used in enumerate(frame.get_frame_layout()) if used))
)";

TEST(BitWalkTest, MotorolaAndIntelWalksMatchCanmatrix) {
    std::vector<WalkCase> cases;
    for (int bytes : {1, 2, 8})
        for (int start = 0; start < bytes * 8; start += 3)
            for (int length : {1, 4, 8, 9, 12, 16})
                for (bool motorola : {false, true}) {
                    WalkCase c{bytes, start, length, motorola};
                    if (!ourBits(c).empty()) cases.push_back(c);  // canmatrix handles signals inside the payload
                }
    // Keeps the comparison from passing on a nearly empty list, should the filter above reject too
    // much.
    ASSERT_GT(cases.size(), 100u);

    keltest::TempDir dir;
    const std::string script = dir.file("layout.py");
    keltest::writeFile(script, kCanmatrixLayout);
    std::ostringstream input;
    for (const WalkCase& c : cases) input << c.bytes << ' ' << c.start << ' ' << c.length << ' ' << c.motorola << ';';
    const std::string inputFile = dir.file("cases.txt");
    keltest::writeFile(inputFile, input.str());
    int status = -1;
    const std::string output =
        keltest::runCommand(std::string(KEL_PYTHON3) + " " + script + " < " + inputFile + " 2>/dev/null", &status);
    // A missing interpreter or module skips the comparison instead of failing it.
    if (status != 0) GTEST_SKIP() << "canmatrix is not available to " << KEL_PYTHON3;

    std::istringstream lines(output);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line) && n < cases.size()) {
        std::vector<int> theirs;
        std::istringstream words(line);
        for (int bit; words >> bit;) theirs.push_back(bit);
        const WalkCase& c = cases[n++];
        EXPECT_EQ(ourBits(c), theirs) << "bytes " << c.bytes << " start " << c.start << " length " << c.length
                                      << (c.motorola ? " Motorola" : " Intel");
    }
    // Catches a script that stopped early, since the loop compares only the lines it received.
    EXPECT_EQ(n, cases.size());
}

// A Motorola walk climbs to the top bit of its byte and goes on at bit 0 of the byte before; an
// Intel walk just counts upward. So 16 bits from bit 8 fill byte 1, then byte 0, while 16 bits
// from bit 0 run out in front of the payload. The rows with length 0x7FFFFFFF would take about two
// billion steps if walked bit by bit, and their start plus length exceeds 32 bits.
TEST(BitWalkTest, WalksLeavingThePayload) {
    struct Case {
        int64_t start, length;
        bool motorola;
        int64_t bitCount;
        // Expected in walk order, not sorted, so the order of the callbacks is checked too.
        std::vector<int64_t> inside;
        bool outside;
    } cases[] = {
        {0, 16, true, 16, {0, 1, 2, 3, 4, 5, 6, 7}, true},
        {8, 16, true, 16, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, false},
        {-2, 4, false, 8, {0, 1}, true},
        {30, 4, true, 16, {}, true},  // above the payload in a byte of its own
        {38, 20, true, 16, {8, 9}, true},  // 38-39, bytes 3 and 2, then 8-9
        {0, 0, false, 8, {}, false},
        {4, 0x7FFFFFFF, false, 8, {4, 5, 6, 7}, true},
        {0x7FFFFF00, 0x7FFFFFFF, true, 16, {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, true},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> inside;
        const bool outside = walkSignalBits(c.start, c.length, c.motorola, c.bitCount,
                                            [&](int64_t bit) { inside.push_back(bit); });
        EXPECT_EQ(inside, c.inside) << c.start << "/" << c.length;
        EXPECT_EQ(outside, c.outside) << c.start << "/" << c.length;
    }
}

TEST(BitWalkTest, BoolMapSetsTestsAndClears) {
    CBoolMap map(40);
    EXPECT_EQ(map.size(), 40);
    // Both ends of the map, and the pair on either side of a 32-bit boundary.
    for (int64_t bit : {0, 31, 32, 39}) map.set(bit);
    // Setting a bit past either end is ignored; the scan from -2 to 44 shows that neither call
    // marked another bit.
    map.set(40);
    map.set(-1);
    std::vector<int64_t> set;
    for (int64_t bit = -2; bit < 45; ++bit)
        if (map.test(bit)) set.push_back(bit);
    EXPECT_EQ(set, (std::vector<int64_t>{0, 31, 32, 39}));
    map.clear();
    EXPECT_FALSE(map.test(31));
    // A negative size gives an empty map, in which even bit 0 is out of range.
    CBoolMap empty(-5);
    EXPECT_EQ(empty.size(), 0);
    empty.set(0);
    EXPECT_FALSE(empty.test(0));
}

}  // namespace
