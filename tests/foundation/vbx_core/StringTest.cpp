// Narrow and wide StringBase: construction, sizes, search, editing and
// comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxString.h"
#include "ScopedLocale.h"

using kel::vbx::kNpos;
using kel::vbx::NarrowString;
using kel::vbx::WideString;
namespace vx = kel::vbx::exception;

namespace {
// Exercises the narrow and wide strings from construction through search and editing to
// comparison, mostly with small tables of positions, lengths and expected results. The rules
// checked throughout are that lengths are 32-bit, that the buffer ends in a terminator not counted
// in the length, and that a position equal to the length is valid while one beyond it throws in
// Substr and Erase. Searches report kNpos instead of throwing. The Str helpers copy by length, so
// embedded NULs take part in the comparison.
std::string Str(const NarrowString& s) { return std::string(s.Begin(), s.Length()); }
std::wstring Str(const WideString& s) { return std::wstring(s.Begin(), s.Length()); }
}  // namespace

// Null is accepted as empty text by the factories, and c_str() still points at a terminator even
// with a capacity of 0.
TEST(StringConstruction, NullAndEmptyTextsGiveEmptyTerminatedStrings) {
    const NarrowString narrowNull = NarrowString::FromCString(nullptr);
    const NarrowString narrowUtf8Null = NarrowString::FromUtf8(nullptr);
    const WideString wideNull = WideString::FromWide(nullptr);
    const WideString wideDefault;
    for (const NarrowString* s : {&narrowNull, &narrowUtf8Null}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->Length(), 0u);
        EXPECT_EQ(s->c_str()[0], '\0');
        EXPECT_EQ(s->Capacity(), 0u);
    }
    for (const WideString* s : {&wideNull, &wideDefault}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->c_str()[0], L'\0');
    }
}

TEST(StringConstruction, CopiesBytesIncludingEmbeddedNul) {
    const char bytes[] = {'a', '\0', 'b'};
    const NarrowString s(bytes, 3);
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(Str(s), std::string(bytes, 3));
    EXPECT_EQ(s.c_str()[3], '\0');
    const NarrowString copy(s);
    EXPECT_EQ(Str(copy), Str(s));
    // The copy must have a buffer of its own, so editing one string cannot change the other.
    EXPECT_NE(copy.c_str(), s.c_str());
    EXPECT_EQ(Str(NarrowString::Fill(4, 'x')), "xxxx");
    EXPECT_EQ(Str(WideString::Fill(2, L'\x20AC')), L"\x20AC\x20AC");
}

// The arrays hold only four elements, so the size has to be refused before any text is read. For
// the wide case, 0x40000001 characters of 4 bytes need 0x100000004 bytes.
TEST(StringSizes, LengthsThatDoNotFit32BitsThrowOutOfRange) {
    const char text[] = "abc";
    const wchar_t wtext[] = L"abc";
    // n + 1 does not fit.
    EXPECT_THROW(NarrowString(text, 0xFFFFFFFFu), vx::OutOfRange);
    // (n + 1) * 4 bytes does not fit.
    EXPECT_THROW(WideString(wtext, 0x40000000u), vx::OutOfRange);
    // pos + n overflows; kNpos itself means "to the end".
    const NarrowString s = NarrowString::FromCString("hello");
    // 2 + 0xFFFFFFFE is exactly 2^32 and overflows. From position 1 the sum is 0xFFFFFFFF, which
    // fits, so the length is simply clipped to the end.
    EXPECT_THROW(s.Substr(2, 0xFFFFFFFEu), vx::OutOfRange);
    EXPECT_EQ(Str(s.Substr(1, 0xFFFFFFFEu)), "ello");
    EXPECT_EQ(Str(s.Substr(1, kNpos)), "ello");
}

// Position 5 equals the length and gives an empty string; position 6 throws. A length that runs
// past the end is cut, so (3, 100) gives the last two characters.
TEST(StringSizes, SubstringClipsAndChecksPosition) {
    const NarrowString s = NarrowString::FromCString("hello");
    struct Case {
        uint32_t pos, n;
        const char* expected;
    } cases[] = {
        {0, kNpos, "hello"}, {1, 3, "ell"}, {3, 100, "lo"}, {5, 1, ""}, {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(s.Substr(c.pos, c.n)), c.expected) << c.pos << "," << c.n;
    EXPECT_THROW(s.Substr(6, 1), vx::OutOfRange);
}

// A start beyond the end finds nothing and does not throw. Empty text matches at the start
// position itself as long as that is within the length, so 2 gives 2 but 6 gives kNpos.
TEST(StringSearch, FindByteTextAndLastOf) {
    const NarrowString s = NarrowString::FromCString("a.b.c");
    const NarrowString dot = NarrowString::FromCString(".");
    struct ByteCase {
        char ch;
        uint32_t from, expected;
    } bytes[] = {{'.', 0, 1}, {'.', 2, 3}, {'.', 4, kNpos}, {'a', 5, kNpos}, {'a', 99, kNpos},
                 {'z', 0, kNpos}};
    for (const auto& c : bytes) EXPECT_EQ(s.Find(c.ch, c.from), c.expected) << c.ch << c.from;

    struct TextCase {
        const char* text;
        uint32_t from, expected;
    } texts[] = {{"b.c", 0, 2}, {"b.c", 3, kNpos}, {".c", 0, 3}, {"a.b.c.", 0, kNpos},
                 {"", 2, 2},    {"", 6, kNpos}};
    for (const auto& c : texts)
        EXPECT_EQ(s.Find(NarrowString::FromCString(c.text), c.from), c.expected) << c.text;

    // The bound is inclusive: with dots at 1 and 3, a bound of 3 still finds 3, and 2 falls back
    // to 1. At 0 only the letter a is looked at, so nothing is found.
    struct LastCase {
        uint32_t before, expected;
    } lasts[] = {{kNpos, 3}, {4, 3}, {3, 3}, {2, 1}, {0, kNpos}};
    for (const auto& c : lasts) EXPECT_EQ(s.FindLastOf(dot, c.before), c.expected) << c.before;
    // An empty string has no last index to start from, which must not wrap around.
    EXPECT_EQ(NarrowString().FindLastOf(dot), kNpos);
}

// The buffer is kept while it is large enough and no more than twice the new length; otherwise a
// buffer of exactly the new length replaces it.
TEST(StringEditing, AssignAppliesCapacityRule) {
    NarrowString s = NarrowString::FromCString("0123456789");
    ASSERT_EQ(s.Capacity(), 10u);
    s.Assign("abcdef", 6);  // 10 <= 2 * 6: kept
    EXPECT_EQ(Str(s), "abcdef");
    EXPECT_EQ(s.Capacity(), 10u);
    s.Assign("ab", 2);  // 10 > 2 * 2: shrunk to fit
    EXPECT_EQ(Str(s), "ab");
    EXPECT_EQ(s.Capacity(), 2u);
    s.Assign("abcdefghijkl", 12);  // too small: grown to fit
    EXPECT_EQ(s.Capacity(), 12u);
    s.Assign(nullptr, 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.c_str()[0], '\0');
}

// The source pointer lies inside the buffer being overwritten, so the characters must be moved or
// copied before that buffer is changed or released.
TEST(StringEditing, AssignFromOwnBufferKeepsTheRightCharacters) {
    WideString s = WideString::FromWide(L"hello world");
    s.Assign(s.c_str(), s.Length());
    EXPECT_EQ(Str(s), L"hello world");
    // Here the capacity rule asks for a new buffer, since 11 > 2 * 5, while the source still
    // points into the old one.
    s.Assign(s.c_str() + 6, 5);
    EXPECT_EQ(Str(s), L"world");
    const auto& self = s;
    s = self;
    EXPECT_EQ(Str(s), L"world");
}

// AppendRange first clips n to the whole source length and then checks offset + n, unlike Substr,
// which clips to what remains after the position.
TEST(StringEditing, AppendGrowsAndAllowsSelfAppend) {
    NarrowString s = NarrowString::FromCString("ab");
    const NarrowString tail = NarrowString::FromCString("cdef");
    s.AppendRange(tail, 0, 2);
    EXPECT_EQ(Str(s), "abcd");
    s.AppendRange(tail, 1, 3);
    EXPECT_EQ(Str(s), "abcddef");
    s.AppendRange(tail, 0, 99);  // n is clipped to the whole length
    EXPECT_EQ(Str(s), "abcddefcdef");
    // After clipping n to 4, offset 2 + 4 passes the end: refused, nothing lost.
    EXPECT_THROW(s.AppendRange(tail, 2, 99), vx::OutOfRange);
    EXPECT_EQ(Str(s), "abcddefcdef");

    // Appending to itself many times exercises reallocation while the
    // source is the string's own buffer.
    WideString w = WideString::FromWide(L"xy");
    std::wstring expected = L"xy";
    // Twelve doublings take 2 characters to 8192, so the buffer has to grow repeatedly.
    for (int i = 0; i < 12; ++i) {
        w.Append(w);
        expected += expected;
    }
    EXPECT_EQ(Str(w), expected);
    EXPECT_GE(w.Capacity(), w.Length());
    EXPECT_EQ(w.c_str()[w.Length()], L'\0');

    EXPECT_EQ(Str(WideString::Concat(WideString::FromWide(L"ab"), WideString::FromWide(L"cd"))),
              L"abcd");
}

// Position 5 is the end of the text, where erasing is allowed and removes nothing.
TEST(StringEditing, EraseRemovesUpToTheEndAndChecksPosition) {
    struct Case {
        uint32_t pos, n;
        const wchar_t* expected;
    } cases[] = {
        {0, 2, L"cde"}, {1, kNpos, L"a"}, {3, 99, L"abc"}, {5, 1, L"abcde"}, {2, 0, L"abcde"},
    };
    for (const auto& c : cases) {
        WideString s = WideString::FromWide(L"abcde");
        s.Erase(c.pos, c.n);
        EXPECT_EQ(Str(s), c.expected) << c.pos << "," << c.n;
        EXPECT_EQ(s.c_str()[s.Length()], L'\0');
    }
    WideString s = WideString::FromWide(L"abcde");
    try {
        s.Erase(6, 1);
        FAIL() << "no exception";
    } catch (const vx::OutOfRange2& e) {
        EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
        EXPECT_EQ(e.GetErrorCode(), 0x8ABC7007u);
    }
    // The position is checked before anything moves, so a refused erase leaves the text whole.
    EXPECT_EQ(Str(s), L"abcde");
}

// The third argument asks for the same capacity rule as Assign.
TEST(StringEditing, EraseWithShrinkAppliesCapacityRule) {
    WideString s = WideString::FromWide(L"0123456789");
    s.Erase(0, 4, true);  // 10 <= 2 * 6: kept
    EXPECT_EQ(s.Capacity(), 10u);
    s.Erase(0, 3, true);  // 10 > 2 * 3: shrunk
    EXPECT_EQ(Str(s), L"789");
    EXPECT_EQ(s.Capacity(), 3u);
    // Without the shrink request even an emptied string keeps its buffer of 3.
    s.Erase(0, 3, false);
    EXPECT_EQ(s.Capacity(), 3u);
}

// L"abc" against L"ABCD" shows the two orders disagreeing: exactly, 'a' is above 'A' and decides
// at once; without case the first three match and the shorter text comes first.
TEST(StringCompare, WideComparisonsWithAndWithoutCase) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int exact;   // sign of Compare
        int noCase;  // sign of CompareNoCase
    } cases[] = {
        {L"abc", L"abc", 0, 0},       {L"abc", L"ABC", 1, 0},
        {L"abc", L"ABCD", 1, -1},     {L"abcd", L"abc", 1, 1},
        {L"", L"", 0, 0},             {L"", L"a", -1, -1},
        {L"a", L"b", -1, -1},         {L"\x7FFFFFFF", L"\x1", 1, 1},
    };
    // Reduces a result to -1, 0 or 1, because the table fixes only the direction, not the size.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        const WideString a = WideString::FromWide(c.a);
        const WideString b = WideString::FromWide(c.b);
        // c refers to the array element itself, so the pointer difference is the row number.
        EXPECT_EQ(sign(a.Compare(b)), c.exact) << "case " << &c - cases;
        const int noCase = c.noCase;
        EXPECT_EQ(sign(a.CompareNoCase(b)), noCase) << "case " << &c - cases;
        EXPECT_EQ(a.EqualsNoCase(b), noCase == 0);
        EXPECT_EQ(a.DiffersNoCase(b), noCase != 0);
        EXPECT_EQ(sign(a.CompareNoCase(c.b)), noCase);
        EXPECT_EQ(a.EqualsNoCase(c.b), noCase == 0);
    }
    // When the common part matches, the result is the difference in length: 3 - 5 = -2.
    EXPECT_EQ(WideString::FromWide(L"abc").CompareNoCase(WideString::FromWide(L"ABCDE")), -2);
    // A null pointer compares as empty text, equal to an empty string and different from any
    // other.
    EXPECT_TRUE(WideString().EqualsNoCase(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(WideString::FromWide(L"x").DiffersNoCase(static_cast<const wchar_t*>(nullptr)));
}

// The same two strings differ under "C", which pairs no case outside ASCII, and match under
// "C.UTF-8". The inner block restores the thread's locale before the second one is set.
TEST(StringCompare, NoCaseFollowsTheThreadLocale) {
    const WideString lower = WideString::FromWide(L"\xE9t\xE9");
    const WideString upper = WideString::FromWide(L"\xC9T\xC9");
    {
        ScopedLocale c("C");
        EXPECT_NE(lower.CompareNoCase(upper), 0);
    }
    ScopedLocale utf8("C.UTF-8");
    EXPECT_EQ(lower.CompareNoCase(upper), 0);
    EXPECT_TRUE(lower.EqualsNoCase(L"\xC9T\xC9"));
}

// Against a plain pointer, comparison ends at the string's first NUL, so the stored a, NUL, b
// equals L"A" and sorts before L"Ab" although its length is 3.
TEST(StringCompare, NulTerminatedTextStopsAtFirstNul) {
    const wchar_t chars[] = {L'a', L'\0', L'b'};
    const WideString embedded(chars, 3);
    EXPECT_TRUE(embedded.EqualsNoCase(L"A"));
    EXPECT_LT(embedded.CompareNoCase(L"Ab"), 0);
    EXPECT_GT(WideString::FromWide(L"ab").CompareNoCase(L"A"), 0);
}

// Exact values are checked here, not just signs: the difference of the first unequal bytes after
// folding, or of the lengths, as in 1 - 2 = -1 for "a" and "AB". Only ASCII letters fold, so 0xE9
// and 0xC9 stay 32 apart. LessNoCase has to be true exactly where the result is negative, or the
// order and the comparison would disagree.
TEST(StringCompare, NarrowNoCaseIsTheMapKeyOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
        int noCase;
    } cases[] = {
        {"eth0", "ETH1", true, '0' - '1'},
        {"Wlan", "wlan", false, 0},
        {"a", "AB", true, -1},
        {"b", "A", false, 'B' - 'A'},
        {"\xE9", "\xC9", false, 0xE9 - 0xC9},  // bytes above 0x7F compare as unsigned
    };
    for (const auto& c : cases) {
        const NarrowString a = NarrowString::FromCString(c.a);
        const NarrowString b = NarrowString::FromCString(c.b);
        EXPECT_EQ(NarrowString::LessNoCase(a, b), c.less) << c.a << " " << c.b;
        EXPECT_EQ(a.CompareNoCase(b), c.noCase) << c.a << " " << c.b;
    }
}
