// The UTF-8 codec, checked against fixed sequences and against glibc's iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/core/vbxUtf8.h"

namespace vbx = kel::vbx;
namespace vx = kel::vbx::exception;
using kel::vbx::NarrowString;
using kel::vbx::WideString;

namespace {

// glibc's own conversion, as an independent reference.
std::string IconvBytes(const char* to, const char* from, const void* data, size_t size) {
    // A failed open or conversion returns a marker text, which cannot equal a real result, so the
    // comparison in the caller fails visibly.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<open failed>";
    // The widest growth is one ASCII byte to a four-byte wchar_t, so eight bytes for each input
    // byte plus 16 leave iconv enough room to finish in a single call.
    std::string out(size * 8 + 16, '\0');
    char* in = const_cast<char*>(static_cast<const char*>(data));
    size_t inLeft = size;
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return "<conversion failed>";
    // iconv lowers outLeft by what it wrote. Cutting by that length rather than at a NUL matters
    // for WCHAR_T output, which is full of zero bytes.
    out.resize(out.size() - outLeft);
    return out;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    // The unsigned type keeps 0xC3 from being sign-extended and printed as FFFFFFC3. Two digits, a
    // space and the terminator fill buf exactly.
    for (unsigned char b : bytes) {
        snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

}  // namespace

// The accepted rows sit on the edges where a sequence grows by a byte, such as 0x7FF in two bytes
// and 0x800 in three. The rejected rows include the same values in a longer form than needed: E0
// 9F BF would also be 0x7FF, and so must throw. One literal is split before "A" because the
// compiler would otherwise read that letter as another hex digit.
TEST(Utf8Decode, SequencesAndRejections) {
    struct Case {
        std::string bytes;
        std::optional<uint32_t> value;  // nullopt: InvalidSequence
    } cases[] = {
        {"A", 0x41},
        {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},
        {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},
        {"\xED\xA0\x80", 0xD800},  // surrogates are accepted
        {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\xF4\x90\x80\x80", 0x110000},
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF},
        {"\xF8\x88\x80\x80\x80", 0x200000},  // five-byte form, as the encoder writes it
        {"\xFB\xBF\xBF\xBF\xBF", 0x3FFFFFF},
        {"\xFC\x84\x80\x80\x80\x80", 0x4000000},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF},
        {"\xC0\x80", std::nullopt},  // overlong
        {"\xC1\xBF", std::nullopt},
        {"\xE0\x80\x80", std::nullopt},
        {"\xE0\x9F\xBF", std::nullopt},
        {"\xF0\x8F\xBF\xBF", std::nullopt},
        {"\xF8\x87\xBF\xBF\xBF", std::nullopt},
        {"\xFC\x83\xBF\xBF\xBF\xBF", std::nullopt},
        {"\x80", std::nullopt},  // continuation byte as lead
        {"\xBF", std::nullopt},
        {"\xFE", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xC3" "A", std::nullopt},  // lead without continuation
        {std::string("\xE2\x82\0", 3), std::nullopt},  // a NUL ends the check
    };
    for (const auto& c : cases) {
        const char* begin = c.bytes.data();
        const char* end = begin + c.bytes.size();
        wchar_t out = 0;
        if (c.value) {
            // The return value is the number of bytes consumed, so a valid row has to use up its
            // whole input.
            EXPECT_EQ(vbx::Utf8DecodeChar(out, begin, end, false), static_cast<int>(c.bytes.size()))
                << Hex(c.bytes);
            EXPECT_EQ(static_cast<uint32_t>(out), *c.value) << Hex(c.bytes);
            // Utf8Length applies the same checks as the decoder: it counts one character where
            // decoding succeeds and throws where decoding throws.
            EXPECT_EQ(vbx::Utf8Length(begin, end), 1u);
        } else {
            EXPECT_THROW(vbx::Utf8DecodeChar(out, begin, end, false), vx::InvalidSequence)
                << Hex(c.bytes);
            EXPECT_THROW(vbx::Utf8Length(begin, end), vx::InvalidSequence) << Hex(c.bytes);
        }
    }
}

TEST(Utf8Decode, LengthAndTruncatedRanges) {
    // The characters take 1, 2, 3 and 4 bytes, so sequences end at offsets 1, 3, 6 and 10. The
    // cuts below that must throw are the offsets in between.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    EXPECT_EQ(vbx::Utf8Length(text.data(), text.data() + text.size()), 4u);
    EXPECT_EQ(vbx::Utf8Length(nullptr, nullptr), 0u);
    // Every cut inside a sequence is refused, never read past.
    for (size_t cut : {2u, 4u, 5u, 7u, 8u, 9u})
        EXPECT_THROW(vbx::Utf8Length(text.data(), text.data() + cut), vx::InvalidSequence) << cut;
    // A prefix that ends on a sequence boundary is valid, and so is the empty one.
    for (size_t cut : {0u, 1u, 3u, 6u})
        EXPECT_NO_THROW(vbx::Utf8Length(text.data(), text.data() + cut)) << cut;
}

TEST(Utf8Decode, GuardedDecodingChecksOutput) {
    const std::string text = "abc";
    const char* b = text.data();
    const char* e = b + text.size();
    wchar_t out[3];
    // A missing output and a reversed output range are argument errors, while an output that is
    // merely too short is a BufferOverflow.
    EXPECT_THROW(vbx::Utf8ToWide(b, e, nullptr, nullptr), vx::InvalidArgument);
    EXPECT_THROW(vbx::Utf8ToWide(b, e, out + 2, out), vx::InvalidArgument);
    EXPECT_THROW(vbx::Utf8ToWide(b, e, out, out + 2), vx::BufferOverflow);
    EXPECT_EQ(vbx::Utf8ToWide(b, e, out, out + 3), 3u);
    EXPECT_EQ(std::wstring(out, 3), L"abc");
    const char* position = b;
    // Unlike Utf8ToWide, the range form does not throw when the output is full. It returns the two
    // characters written and leaves position on the first byte not yet decoded, so a caller can go
    // on from there.
    EXPECT_EQ(vbx::Utf8DecodeRange(position, e, out, out + 2), 2u);
    EXPECT_EQ(position, b + 2);
}

TEST(Utf8Encode, SequencesAndSubstitution) {
    struct Case {
        uint32_t value;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x80000000, "?"},
        {0xFFFFFFFF, "?"},
    };
    for (const auto& c : cases) {
        // The last two values turn negative in glibc's signed 32-bit wchar_t. They must still be
        // seen as beyond 0x7FFFFFFF and written as "?".
        const wchar_t wide[1] = {static_cast<wchar_t>(c.value)};
        char out[8];
        EXPECT_EQ(vbx::WideToUtf8(wide, wide + 1, out, out + sizeof out), c.bytes.size()) << std::hex << c.value;
        EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << std::hex << c.value;
        // The size calculation has to count the one-byte substitute too, or a buffer sized from it
        // would not match what is written.
        EXPECT_EQ(vbx::Utf8SizeAll(wide, wide + 1), c.bytes.size());
        // Every encodable value decodes back to itself.
        if (c.bytes != "?") {
            wchar_t back = 0;
            vbx::Utf8DecodeChar(back, c.bytes.data(), c.bytes.data() + c.bytes.size(), false);
            EXPECT_EQ(static_cast<uint32_t>(back), c.value);
        }
    }
    char out[4];
    // Without substitution a value that has no encoding gives -1, and a sequence that does not fit
    // gives -2. Null pointers with the last argument true still yield the length, 3 for the euro
    // sign.
    EXPECT_EQ(vbx::Utf8EncodeChar(out, out + 4, 0x80000000u, false), -1);
    EXPECT_EQ(vbx::Utf8EncodeChar(out, out + 2, 0x20AC, false), -2);
    EXPECT_EQ(vbx::Utf8EncodeChar(nullptr, nullptr, 0x20AC, true), 3);
}

TEST(Utf8Encode, GuardedEncodingAndBudgets) {
    const wchar_t euro[] = L"\x20AC";
    // The marks show that a sequence which does not fit leaves no partial bytes behind: the euro
    // sign needs three bytes and only two are available.
    char out[2] = {'x', 'x'};
    EXPECT_THROW(vbx::WideToUtf8(euro, euro + 1, out, out + 2), vx::BufferOverflow);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(out[1], 'x');
    EXPECT_THROW(vbx::WideToUtf8(euro, euro + 1, nullptr, nullptr), vx::InvalidArgument);

    const wchar_t text[] = L"a\xE9\x20AC";  // 1 + 2 + 3 bytes
    // The budget is spent in whole sequences, whose running totals here are 1, 3 and 6. A budget
    // of 5 therefore yields 3, since the euro sign would take it to 6.
    EXPECT_EQ(vbx::Utf8Size(text, text + 3, 6), 6u);
    EXPECT_EQ(vbx::Utf8Size(text, text + 3, 5), 3u);
    EXPECT_EQ(vbx::Utf8Size(text, text + 3, 0), 0u);
    EXPECT_EQ(vbx::Utf8Size(nullptr, nullptr, 10), 0u);
    // Encoding stops at the first sequence that does not fit.
    char buffer[4];
    const wchar_t* position = text;
    // "a" and the accented letter use three of the four bytes. The euro sign needs three more, so
    // position stays on it, ready for the next call.
    EXPECT_EQ(vbx::Utf8EncodeRange(position, text + 3, buffer, buffer + 4), 3u);
    EXPECT_EQ(position, text + 2);
}

TEST(Utf8Codec, AgreesWithIconvOverTheUnicodeRange) {
    std::vector<wchar_t> chars;
    // Values below 0x800 are all tried and later ones in steps of 97, which keeps the run short.
    // The last step ends 55 short of 0x10FFFF, which is why that value is added after the loop.
    for (uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
        // iconv refuses surrogates, whereas this codec encodes them, so they can't be part of a
        // comparison between the two.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        chars.push_back(static_cast<wchar_t>(cp));
    }
    chars.push_back(0x10FFFF);
    const WideString wide(chars.data(), static_cast<uint32_t>(chars.size()));
    const NarrowString utf8 = vbx::ToUtf8Bytes(wide);
    const std::string reference =
        IconvBytes("UTF-8", "WCHAR_T", chars.data(), chars.size() * sizeof(wchar_t));
    ASSERT_EQ(std::string(utf8.Begin(), utf8.Length()), reference);
    // The converted string must be allocated at exactly its length, with no spare room. The same
    // is asked of the way back.
    EXPECT_EQ(utf8.Capacity(), utf8.Length());

    const WideString back = WideString::FromUtf8Bytes(utf8);
    ASSERT_EQ(back.Length(), chars.size());
    EXPECT_EQ(std::wstring(back.Begin(), back.Length()), std::wstring(chars.begin(), chars.end()));
    EXPECT_EQ(back.Capacity(), back.Length());
    // The way back has already been compared with the input. This confirms that iconv also reads
    // the bytes as the same number of characters.
    const std::string wideReference = IconvBytes("WCHAR_T", "UTF-8", reference.data(), reference.size());
    EXPECT_EQ(wideReference.size(), chars.size() * sizeof(wchar_t));
}

TEST(Utf8Strings, ConversionsOfStrings) {
    const WideString wide = WideString::FromWide(L"\xC5ngstr\xF6m \x20AC");
    const NarrowString utf8 = NarrowString::FromWide(wide);
    EXPECT_STREQ(utf8.c_str(), "\xC3\x85ngstr\xC3\xB6m \xE2\x82\xAC");
    EXPECT_TRUE(WideString::FromUtf8Bytes(utf8) == wide);
    EXPECT_TRUE(WideString::FromUtf8Bytes(NarrowString()).IsEmpty());
    EXPECT_TRUE(vbx::ToUtf8Bytes(WideString()).IsEmpty());
    // A valid start does not help: the overlong C0 80 after "ok" makes the whole conversion throw
    // instead of returning a shortened string.
    EXPECT_THROW(WideString::FromUtf8Bytes(NarrowString::FromCString("ok\xC0\x80")), vx::InvalidSequence);
}
