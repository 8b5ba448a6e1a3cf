// Bit placement, rounding, overflow and unsupported operations of the codecs.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/codecs/SerializerClasses.h"

namespace kelvrnpi {
namespace {

// Frame data with room behind the payload, as a frame image has.
using tBytes = std::array<uint8_t, 24>;

tSignalSerializerPtr Codec(uint32_t sb, uint32_t n, uint32_t bo, uint32_t t, uint32_t len = 8) {
    auto c = SelectSignalSerializer(tSignalLayout{sb, n, bo, t, len});
    EXPECT_NE(c, nullptr) << "no codec for start " << sb << " bits " << n;
    return c;
}

TEST(CodecLayout, AlignedWordsTakeTheirBytesInByteOrder) {
    tBytes p{0x11, 0x22, 0x34, 0x12};
    EXPECT_EQ(Codec(16, 16, 0, 1)->GetValue(p.data()), 0x1234);  // byte 2 least significant
    EXPECT_EQ(Codec(8, 16, 1, 1)->GetValue(p.data()), 0x1122);   // byte 0 high, byte 1 low
    tBytes q{};
    Codec(8, 16, 1, 1)->SetValue(q.data(), 0xABCD);
    EXPECT_EQ(q[0], 0xAB);
    EXPECT_EQ(q[1], 0xCD);
    Codec(24, 32, 1, 0)->SetValue(q.data(), -2);  // bytes 0-3 big-endian
    EXPECT_EQ(q[0], 0xFF);
    EXPECT_EQ(q[3], 0xFE);
    EXPECT_EQ(Codec(24, 32, 1, 0)->GetValue(q.data()), -2.0);
    EXPECT_EQ(Codec(24, 32, 1, 1)->GetValue(q.data()), 4294967294.0);  // unsigned twin reads unsigned
}

TEST(CodecLayout, ShortWindowsMoveInsideThePayload) {
    // 10-bit little-endian field at bit 3 of a 2-byte payload: window not moved.
    auto shortLe = Codec(3, 10, 0, 1, 2);
    EXPECT_EQ(shortLe->GetByteIndex(), 0u);
    EXPECT_EQ(shortLe->GetBitOffset(), 3u);
    tBytes p{};
    shortLe->SetValue(p.data(), 0x3FF);
    EXPECT_EQ(p[0], 0xF8);
    EXPECT_EQ(p[1], 0x1F);

    // 6-bit field at bit 53 of an 8-byte payload: window bytes 4-7, offset 21.
    auto moved = Codec(53, 6, 0, 1, 8);
    EXPECT_EQ(moved->GetByteIndex(), 4u);
    EXPECT_EQ(moved->GetBitOffset(), 21u);
    tBytes q{};
    q[6] = 0xE0;  // bits 53-55 of the signal's low bits
    q[7] = 0x07;  // bits 56-58
    EXPECT_EQ(moved->GetValue(q.data()), 63.0);

    // 10-bit big-endian field at bit 12: window bytes 0-3, index 3, offset 20.
    auto mot = Codec(12, 10, 1, 1, 8);
    EXPECT_EQ(mot->GetByteIndex(), 3u);
    EXPECT_EQ(mot->GetBitOffset(), 20u);
    tBytes r{};
    mot->SetValue(r.data(), 0x3FF);
    EXPECT_EQ(r[1], 0xF0);  // four least significant bits at bits 4-7 of byte 1
    EXPECT_EQ(r[0], 0x3F);  // six most significant bits at bits 0-5 of byte 0
    EXPECT_EQ(r[2], 0x00);
}

TEST(CodecLayout, SignedFieldsExtendTheirSign) {
    tBytes p{0xF0};
    EXPECT_EQ(Codec(4, 4, 0, 0)->GetValue(p.data()), -1.0);     // ByteUnaligned
    EXPECT_EQ(Codec(4, 4, 0, 1)->GetValue(p.data()), 15.0);
    EXPECT_EQ(Codec(7, 1, 0, 0)->GetValue(p.data()), -1.0);     // one signed bit
    EXPECT_EQ(Codec(7, 1, 0, 1)->GetValue(p.data()), 1.0);
    EXPECT_EQ(Codec(3, 1, 0, 0)->GetValue(p.data()), 0.0);

    tBytes q{};
    auto crossing = Codec(6, 4, 0, 0);  // bits 6-9: a Short codec
    crossing->SetValue(q.data(), -1);
    EXPECT_EQ(q[0], 0xC0);
    EXPECT_EQ(q[1], 0x03);
    EXPECT_EQ(crossing->GetValue(q.data()), -1.0);
    EXPECT_EQ(crossing->GetRaw(q.data()), -1);
}

TEST(CodecLayout, IntegerWritesRoundHalfAwayFromZero) {
    const struct { double in; double out; } cases[] = {
        {2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.4, 0}, {0.49999999999999994, 0}, {126.5, 127},
    };
    auto byteSigned = Codec(8, 8, 0, 0);
    auto full = Codec(0, 40, 0, 0);
    for (const auto& c : cases) {
        tBytes p{};
        byteSigned->SetValue(p.data(), c.in);
        EXPECT_EQ(byteSigned->GetValue(p.data()), c.out) << c.in;
        full->SetValue(p.data(), c.in);
        EXPECT_EQ(full->GetValue(p.data()), c.out) << c.in;
    }
    // Odd integers above 2^52 stay exact (adding 0.5 would round them to even).
    tBytes p{};
    Codec(0, 64, 0, 1)->SetValue(p.data(), 4503599627370497.0);
    EXPECT_EQ(Codec(0, 64, 0, 1)->GetRaw(p.data()), 4503599627370497);
}

TEST(CodecLayout, OverflowWrapsExceptOnTheGeneralPath) {
    const struct {
        uint32_t sb, n, t;
        double in, out;
    } cases[] = {
        {8, 8, 1, 300, 44},                           // byte-aligned: modulo 256
        {0, 40, 1, 300, 300},                         // Full: fits
        {0, 36, 1, std::ldexp(1.0, 40), std::ldexp(1.0, 36) - 1},  // Full unsigned saturates
        {0, 40, 1, -5, 0},
        {0, 40, 0, -std::ldexp(1.0, 40), -std::ldexp(1.0, 39)},   // Full signed saturates
        {0, 40, 0, std::ldexp(1.0, 40), std::ldexp(1.0, 39) - 1},
        {3, 4, 1, 17, 1},                             // ByteUnaligned keeps the low bits
        {6, 4, 1, 17, 1},                             // Short keeps the low bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.n << " value " << c.in);
        tBytes p{};
        auto codec = Codec(c.sb, c.n, 0, c.t);
        codec->SetValue(p.data(), c.in);
        EXPECT_EQ(codec->GetValue(p.data()), c.out);
    }
}

TEST(CodecLayout, SixtyFourBitUnsignedKeepsItsPattern) {
    auto u64 = Codec(0, 64, 0, 1);
    tBytes p{};
    const double big = std::ldexp(1.0, 63) + 2048;
    u64->SetValue(p.data(), big);
    EXPECT_EQ(static_cast<uint64_t>(u64->GetRaw(p.data())), (uint64_t{1} << 63) + 2048);
    EXPECT_EQ(u64->GetValue(p.data()), big);
    // 2^64 and above have no 64-bit pattern: they saturate to all ones
    // instead of wrapping to 0.
    for (double v : {std::ldexp(1.0, 64), 1e30, std::numeric_limits<double>::infinity()}) {
        tBytes q{};
        u64->SetValue(q.data(), v);
        EXPECT_EQ(static_cast<uint64_t>(u64->GetRaw(q.data())), ~uint64_t{0}) << v;
    }
    // Negative values keep their two's-complement pattern (modulo 2^64).
    u64->SetValue(p.data(), -1.0);
    EXPECT_EQ(static_cast<uint64_t>(u64->GetRaw(p.data())), ~uint64_t{0});
}

TEST(CodecLayout, NonFiniteAndHugeValuesAreDefined) {
    // NaN has no integer: every integer codec leaves the payload unchanged.
    const tSignalLayout layouts[] = {
        {8, 8, 0, 0, 8}, {8, 16, 0, 1, 8}, {24, 32, 1, 1, 8}, {3, 1, 0, 1, 8},
        {2, 4, 0, 0, 8}, {6, 10, 0, 1, 8}, {4, 40, 0, 0, 8}, {0, 64, 0, 1, 8},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(testing::Message() << "start " << l.startBit << " bits " << l.numBits);
        tBytes p;
        p.fill(0xA5);
        const tBytes before = p;
        auto codec = SelectSignalSerializer(l);
        ASSERT_NE(codec, nullptr);
        codec->SetValue(p.data(), std::nan(""));
        EXPECT_EQ(p, before);
    }
    // Values beyond the 32-bit conversion saturate there before the low
    // bits are kept, instead of being undefined.
    tBytes p{};
    auto u16 = Codec(0, 16, 0, 1);
    u16->SetValue(p.data(), 1e12);
    EXPECT_EQ(u16->GetValue(p.data()), 65535.0);  // low 16 bits of 2^31 - 1
    u16->SetValue(p.data(), -1e12);
    EXPECT_EQ(u16->GetValue(p.data()), 0.0);  // low 16 bits of -2^31
    auto s64 = Codec(0, 64, 0, 0);
    s64->SetValue(p.data(), 1e300);
    EXPECT_EQ(s64->GetRaw(p.data()), std::numeric_limits<int64_t>::max());
    s64->SetValue(p.data(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(s64->GetRaw(p.data()), std::numeric_limits<int64_t>::min());
}

TEST(CodecLayout, FloatsKeepTheBitsAroundThem) {
    // A double at bit offset 3 spans nine bytes.
    tBytes p;
    p.fill(0xFF);
    auto d = Codec(3, 64, 0, 2, 16);
    d->SetValue(p.data(), -1234.5678);
    EXPECT_EQ(d->GetValue(p.data()), -1234.5678);
    EXPECT_EQ(p[0] & 0x07, 0x07);
    EXPECT_EQ(p[8] & 0xF8, 0xF8);
    EXPECT_EQ(p[9], 0xFF);

    tBytes q{};
    const float f = 3.25f;
    std::memcpy(q.data() + 4, &f, 4);
    EXPECT_EQ(Codec(32, 32, 0, 2)->GetValue(q.data()), 3.25);
    EXPECT_EQ(Codec(32, 16, 0, 2)->GetValue(q.data()), 0.0);  // no 16-bit float
    auto odd = Codec(32, 16, 0, 2);
    q[4] = q[5] = 0xFF;
    odd->SetValue(q.data(), 7.0);
    EXPECT_EQ(q[4], 0);
    EXPECT_EQ(q[5], 0);
    const auto fBytes = std::bit_cast<std::array<uint8_t, 4>>(f);
    EXPECT_EQ(q[6], fBytes[2]);  // outside the signal: unchanged
}

TEST(CodecLayout, GeneralPathStopsAtThePayloadEnd) {
    // 48 bits from byte 3 of a 6-byte payload: only bytes 3-5 exist.
    auto edge = SelectSignalSerializer(tSignalLayout{24, 24 + 9, 0, 1, 6});
    EXPECT_EQ(edge, nullptr);  // does not fit: refused
    // A fitting wide signal reads only up to the payload's end and never
    // writes behind it.
    auto wide = SelectSignalSerializer(tSignalLayout{24, 40, 0, 1, 8});
    ASSERT_NE(wide, nullptr);
    tBytes p;
    p.fill(0x5A);
    wide->SetValue(p.data(), 0);
    EXPECT_EQ(p[2], 0x5A);
    EXPECT_EQ(p[8], 0x5A);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(p[i], 0) << i;
}

TEST(CodecLayout, BytesAreCopiedAsTheyStand) {
    tBytes p{0x10, 0x21, 0x32, 0x43, 0x54};
    auto arr = Codec(8, 24, 0, 3);
    uint8_t out[3] = {};
    arr->GetBytes(p.data(), out);
    EXPECT_EQ(out[0], 0x21);
    EXPECT_EQ(out[2], 0x43);
    const tBytes before = p;
    arr->SetValue(p.data(), 99.0);
    EXPECT_EQ(p, before);
    EXPECT_THROW(arr->GetValue(p.data()), nZOVURA000::cExceptionBase);
    const uint8_t in[3] = {1, 2, 3};
    arr->SetBytes(in, p.data());
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[3], 3);
    EXPECT_EQ(p[4], 0x54);

    // Big-endian words copy the bytes ending at the signal's least
    // significant byte, without swapping.
    uint8_t w[4] = {};
    Codec(24, 32, 1, 1)->GetBytes(p.data(), w);
    EXPECT_EQ(w[0], p[0]);
    EXPECT_EQ(w[3], p[3]);
    uint8_t s[2] = {};
    Codec(23, 16, 1, 1)->GetBytes(p.data(), s);  // Short big-endian: bytes 1-2
    EXPECT_EQ(s[0], p[1]);
    EXPECT_EQ(s[1], p[2]);
}

TEST(CodecLayout, UnsupportedOperationsThrowAnInternalError) {
    tBytes p{};
    uint8_t buf[8];
    auto expectInternal = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal);
            EXPECT_EQ(e.GetStatus().GetComponent(), 9u);
            EXPECT_EQ(e.GetStatus().GetFileId(), 24u);
        }
    };
    expectInternal([&] { Codec(0, 32, 0, 2)->GetRaw(p.data()); });
    expectInternal([&] { Codec(3, 32, 0, 2)->GetRaw(p.data()); });
    expectInternal([&] { Codec(0, 16, 0, 3)->GetRaw(p.data()); });
    expectInternal([&] { Codec(3, 32, 0, 2)->GetBytes(p.data(), buf); });
    expectInternal([&] { Codec(3, 1, 0, 1)->GetBytes(p.data(), buf); });
    expectInternal([&] { Codec(3, 1, 0, 0)->SetBytes(buf, p.data()); });
    expectInternal([&] { Codec(2, 4, 0, 1)->GetBytes(p.data(), buf); });
    expectInternal([&] { Codec(2, 4, 0, 0)->SetBytes(buf, p.data()); });
}

}  // namespace
}  // namespace kelvrnpi
