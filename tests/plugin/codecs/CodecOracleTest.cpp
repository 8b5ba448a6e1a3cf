// Random layouts and values against canmatrix as an independent reader and
// writer of the same bit layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "plugin/codecs/SerializerClasses.h"
#include "support/TestSupport.h"

namespace kelvrnpi {
namespace {

// Checks the codecs on random layouts, once against canmatrix and once against a bit mask built
// from the numbering rule. The first test encodes 1500 random values, passes layouts, values and
// encoded bytes to a Python script in one text file, and reads two tokens per case back in the
// same order. It compares the codec's bytes with the script's and then decodes the script's
// payload with the codec. A case fills only the number field that fits its data type. The second
// test needs no script: it writes a small value over random bytes and checks that the bits outside
// the mask keep their state. Both generators have fixed seeds, so a failing case comes up again.
struct tOracleCase {
    tSignalLayout layout;
    std::string value;  // as written for the oracle
    double number = 0;  // for floats
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    std::vector<uint8_t> ours;
};

// Two digits per byte and no separators, so a payload stays one token in the space-separated case
// file.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

// %a writes the double in hexadecimal floating point, which loses no bits on the way to the
// script.
std::string FloatHex(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}

// A random layout that fits the payload, in either byte order.
tSignalLayout RandomLayout(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> pick(0, 99);
    tSignalLayout l;
    l.payloadLength = pick(rng) < 70 ? 8 : 64;
    // About 15 in 100 layouts are floats; the rest split evenly between signed (0) and unsigned
    // (1).
    l.dataType = pick(rng) < 15 ? 2 : (pick(rng) < 50 ? 0 : 1);
    l.byteOrder = pick(rng) < 50 ? 0 : 1;
    if (l.dataType == 2) {
        l.numBits = pick(rng) < 50 ? 32 : 64;
    } else {
        // Favour the special widths and the edges.
        static const uint32_t widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 53, 63, 64};
        l.numBits = pick(rng) < 50 ? widths[pick(rng) % 16] : 1 + pick(rng) % 64;
    }
    const uint32_t totalBits = l.payloadLength * 8;
    // Draws start bits until the field fits. The loop ends because each width up to 64 has a
    // fitting place even in 8 bytes: 64 bits fit at start 0 in little-endian order and at start 56
    // in big-endian order.
    for (;;) {
        l.startBit = std::uniform_int_distribution<uint32_t>(0, totalBits - 1)(rng);
        // Clears the low three bits, so start 13 becomes 8.
        if (pick(rng) < 30) l.startBit &= ~7u;  // aligned often
        if (FitsInPayload(l)) return l;  // wide fields may span nine bytes
    }
}

void RandomValue(std::mt19937_64& rng, tOracleCase& c) {
    const uint32_t n = c.layout.numBits;
    if (c.layout.dataType == 2) {
        std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
        const int exponent = std::uniform_int_distribution<int>(-60, 60)(rng);
        double v = std::ldexp(mantissa(rng), exponent);
        // Rounded to float first, so a 32-bit field can hold the value exactly and the comparisons
        // can ask for equality.
        if (n == 32) v = static_cast<float>(v);
        c.number = v;
        c.value = FloatHex(v);
        return;
    }
    const uint64_t bits = rng();
    // Shifting a 64-bit one by 64 is undefined, so the full width has its own case.
    const uint64_t mask = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    uint64_t u = bits & mask;
    if (c.layout.dataType == 1) {
        c.unsignedInteger = u;
        c.value = std::to_string(u);
        return;
    }
    // Extends the sign from bit n - 1. With n = 4, u = 10 (binary 1010) has its top bit set and
    // becomes -6.
    if (n < 64 && (u >> (n - 1)) & 1) u |= ~mask;
    c.integer = static_cast<int64_t>(u);
    c.value = std::to_string(c.integer);
}

TEST(CodecOracle, MatchesCanmatrixOnRandomLayoutsAndValues) {
    std::mt19937_64 rng(20261214);
    std::vector<tOracleCase> cases(1500);
    keltest::TempDir dir;
    std::ostringstream input;
    for (auto& c : cases) {
        c.layout = RandomLayout(rng);
        RandomValue(rng, c);
        auto codec = SelectSignalSerializer(c.layout);
        ASSERT_NE(codec, nullptr);
        // Eight spare bytes follow the payload, as behind a frame image; they are cut off again
        // before the bytes are written out.
        c.ours.assign(c.layout.payloadLength + 8, 0);
        // Values beyond 2^53 are not doubles: they go in as raw bytes.
        if (c.layout.dataType == 2) {
            codec->SetValue(c.ours.data(), c.number);
        } else if (c.layout.dataType == 1) {
            // The cast can round integers wider than 53 bits, which is why the byte comparison
            // below leaves those widths out.
            codec->SetValue(c.ours.data(), static_cast<double>(c.unsignedInteger));
        } else {
            codec->SetValue(c.ours.data(), static_cast<double>(c.integer));
        }
        c.ours.resize(c.layout.payloadLength);
        input << c.layout.startBit << ' ' << c.layout.numBits << ' ' << c.layout.byteOrder << ' '
              << c.layout.dataType << ' ' << c.layout.payloadLength << ' ' << c.value << ' ' << Hex(c.ours) << '\n';
    }
    keltest::writeFile(dir.file("cases.txt"), input.str());
    int status = 0;
    const std::string output = keltest::runCommand("/usr/bin/python3 " KEL_SOURCE_DIR
                                                   "/tests/plugin/codecs/codec_oracle.py " +
                                                   dir.file("cases.txt"), &status);
    // Stops here when the script fails, with its output as the message, since there would be no
    // results to match to the cases.
    ASSERT_EQ(status, 0) << output;
    std::istringstream lines(output);
    for (auto& c : cases) {
        std::string theirs, decoded;
        // A missing token ends the test, because each later case depends on its place in the
        // output.
        ASSERT_TRUE(lines >> theirs >> decoded) << "oracle output ends early";
        SCOPED_TRACE(testing::Message() << "start " << c.layout.startBit << " bits " << c.layout.numBits
                                        << " order " << c.layout.byteOrder << " type " << c.layout.dataType
                                        << " length " << c.layout.payloadLength << " value " << c.value);
        auto codec = SelectSignalSerializer(c.layout);
        // A double holds integers of up to 53 bits exactly, and the float values were already
        // chosen to fit their width.
        const bool exactDouble = c.layout.dataType == 2 || c.layout.numBits <= 53;
        if (exactDouble) {
            // Written through SetValue: the bytes must be canmatrix's.
            EXPECT_EQ(Hex(c.ours), theirs);
        }
        // Reading canmatrix's payload gives back the value.
        std::vector<uint8_t> payload(c.layout.payloadLength + 8, 0);
        for (size_t i = 0; i < theirs.size() / 2; ++i) {
            payload[i] = static_cast<uint8_t>(std::stoul(theirs.substr(2 * i, 2), nullptr, 16));
        }
        if (c.layout.dataType == 2) {
            EXPECT_EQ(codec->GetValue(payload.data()), c.number);
            EXPECT_EQ(std::strtod(decoded.c_str(), nullptr), c.number);
        } else if (c.layout.dataType == 1) {
            // GetRaw returns all 64 bits, so this check is exact at any width. GetValue returns a
            // double and is compared with the same rounded cast.
            EXPECT_EQ(static_cast<uint64_t>(codec->GetRaw(payload.data())), c.unsignedInteger);
            EXPECT_EQ(codec->GetValue(payload.data()), static_cast<double>(c.unsignedInteger));
            if (exactDouble) {
                EXPECT_EQ(std::stoull(decoded), c.unsignedInteger);
            }
        } else {
            EXPECT_EQ(codec->GetRaw(payload.data()), c.integer);
            EXPECT_EQ(codec->GetValue(payload.data()), static_cast<double>(c.integer));
            if (exactDouble) {
                EXPECT_EQ(std::stoll(decoded), c.integer);
            }
        }
    }
}

// Writing a signal changes exactly its own bits, whatever stood around it.
TEST(CodecOracle, WritesTouchOnlyTheSignalsBits) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const tSignalLayout l = RandomLayout(rng);
        auto codec = SelectSignalSerializer(l);
        ASSERT_NE(codec, nullptr);
        std::vector<uint8_t> ones(l.payloadLength + 8, 0);
        std::vector<uint8_t> background(l.payloadLength + 8);
        for (auto& b : background) b = static_cast<uint8_t>(rng());
        // The signal's bit mask from the numbering rule, walked bit by bit.
        std::vector<uint8_t> mask(l.payloadLength + 8, 0);
        // Starts at the least significant bit and walks upwards; at each byte's end, little-endian
        // goes to the next byte and big-endian to the one before. Big-endian start 12 with 10 bits
        // marks 0xF0 in byte 1 and 0x3F in byte 0. The index is signed because it steps to -1
        // after a big-endian field that fills byte 0 to its top bit.
        int64_t byte = l.startBit / 8, bit = l.startBit % 8;
        for (uint32_t k = 0; k < l.numBits; ++k) {
            mask[byte] |= static_cast<uint8_t>(1u << bit);
            if (++bit == 8) {
                bit = 0;
                byte += l.byteOrder == 0 ? 1 : -1;
            }
        }
        std::vector<uint8_t> written = background;
        // A signed one-bit field holds only 0 and -1, so 1.0 would not read back. 1.5 is exact in
        // both float widths.
        const double value = l.dataType == 2 ? 1.5 : (l.dataType == 0 && l.numBits == 1 ? -1.0 : 1.0);
        codec->SetValue(written.data(), value);
        // The loop includes the eight spare bytes, whose mask is zero, so a write behind the
        // payload fails too.
        for (size_t b = 0; b < written.size(); ++b) {
            ASSERT_EQ(written[b] & ~mask[b], background[b] & ~mask[b])
                << "byte " << b << " start " << l.startBit << " bits " << l.numBits << " order " << l.byteOrder;
        }
        // Reading back over the random background also shows that neighbouring bits do not leak
        // into the value.
        EXPECT_EQ(codec->GetValue(written.data()), value);
    }
}

}  // namespace
}  // namespace kelvrnpi
