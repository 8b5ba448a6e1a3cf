// Conversions through the thread's locale character set, checked against
// glibc's iconv and mbstowcs under fixed locales.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vbx/core/vbxCLocale.h"
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxIConv.h"
#include "foundation/vbx/core/vbxString.h"
#include "ScopedLocale.h"

namespace vbx = kel::vbx;
namespace vx = kel::vbx::exception;
using kel::vbx::NarrowString;
using kel::vbx::WideString;

namespace {
// Converts text between bytes and wide characters, first through the calling thread's locale and
// then with character sets named in the call, and compares the results with fixed texts. A
// ScopedLocale has to be in place before a locale conversion runs, because the conversion takes
// its character set from the thread. Input that cannot be converted shows up as '?' instead of
// failing, while an unknown character set throws. The Str helpers copy by length, so comparisons
// do not stop at a NUL. The last test checks that character classes from the C locale ignore the
// thread's setting.
std::wstring Str(const WideString& s) { return std::wstring(s.Begin(), s.Length()); }
std::string Str(const NarrowString& s) { return std::string(s.Begin(), s.Length()); }

// What the thread's locale makes of convertible text, by the C library.
std::wstring Mbstowcs(const char* text) {
    // Room for one wide character per input byte plus the terminator; resize later drops what was
    // not used.
    std::wstring out(std::strlen(text) + 1, L'\0');
    const size_t n = std::mbstowcs(out.data(), text, out.size());
    if (n == static_cast<size_t>(-1)) return L"<invalid>";
    out.resize(n);
    return out;
}
}  // namespace

TEST(LocaleText, ToWideUnderDifferentLocales) {
    struct Case {
        const char* locale;
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"en_US.cp1252", "caf\xE9 \x80", L"caf\xE9 \x20AC"},
        {"en_US.cp1252", "a\x81z", L"a?z"},  // 0x81 is unassigned in cp1252
        {"C", "caf\xE9", L"caf?"},
        {"C", "plain", L"plain"},
        {"C.UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", L"caf\xE9 \x20AC"},
        {"C.UTF-8", "a\xFF" "b", L"a?b"},
        {"C.UTF-8", "a\xE2\x82", L"a??"},  // truncated sequence at the end
    };
    for (const auto& c : cases) {
        // Lives for one iteration, so the earlier locale is back before the next row switches
        // again.
        ScopedLocale locale(c.locale);
        const WideString wide = WideString::FromLocalText(c.bytes.c_str());
        EXPECT_EQ(Str(wide), c.expected) << c.locale << " " << c.bytes;
        // Capacity follows the input, not the result: the nine UTF-8 bytes of the euro row make
        // only six characters but still reserve nine.
        EXPECT_EQ(wide.Capacity(), c.bytes.size()) << "one character per input byte";
        // mbstowcs fails the whole text at the first bad sequence, so it can only confirm rows
        // without a replacement character.
        if (c.expected.find(L'?') == std::wstring::npos) {
            EXPECT_EQ(Str(wide), Mbstowcs(c.bytes.c_str())) << c.locale << " " << c.bytes;
        }
        const NarrowString narrow(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(Str(WideString::FromNarrow(narrow)), c.expected);
        EXPECT_EQ(Str(WideString(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))), c.expected);
    }
}

// 0xD800 is a surrogate, which has no UTF-8 form, so it becomes '?' and the k after it still
// converts.
TEST(LocaleText, FromWideUnderDifferentLocales) {
    struct Case {
        const char* locale;
        std::wstring wide;
        std::string expected;
    } cases[] = {
        {"en_US.cp1252", L"caf\xE9 \x20AC", "caf\xE9 \x80"},
        {"en_US.cp1252", L"\x4E2D" L"x", "?x"},
        {"C", L"caf\xE9", "caf?"},
        {"C.UTF-8", L"\x4E2D\x20AC", "\xE4\xB8\xAD\xE2\x82\xAC"},
        {"C.UTF-8", std::wstring(1, static_cast<wchar_t>(0xD800)) + L"k", "?k"},
    };
    for (const auto& c : cases) {
        ScopedLocale locale(c.locale);
        const WideString wide(c.wide.data(), static_cast<uint32_t>(c.wide.size()));
        const NarrowString narrow = vbx::ToLocalBytes(wide);
        EXPECT_EQ(Str(narrow), c.expected) << c.locale;
        // Four bytes are reserved for a wide character whatever the locale: the two characters of
        // the UTF-8 row use six bytes out of eight.
        EXPECT_EQ(narrow.Capacity(), 4 * c.wide.size());
        EXPECT_EQ(narrow.c_str()[narrow.Length()], '\0');
    }
    ScopedLocale locale("C");
    EXPECT_TRUE(vbx::ToLocalBytes(WideString()).IsEmpty());
}

TEST(LocaleText, AssignAndAppend) {
    ScopedLocale locale("en_US.cp1252");
    WideString s = WideString::FromLocalText(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s = "\xE9t\xE9";
    EXPECT_EQ(Str(s), L"\xE9t\xE9");
    s.AppendLocalText(" \x80");
    EXPECT_EQ(Str(s), L"\xE9t\xE9 \x20AC");
    // Null, empty and zero-length appends must all leave the text alone, even when the pointer has
    // characters behind it.
    s.AppendLocalText(nullptr);
    s.AppendLocalText("");
    s.AppendLocalText("xyz", 0);
    EXPECT_EQ(Str(s), L"\xE9t\xE9 \x20AC");
    s.AppendLocalText("xyz", 2);
    EXPECT_EQ(Str(s), L"\xE9t\xE9 \x20ACxy");
    s.AssignLocalText("\x80", 1);
    EXPECT_EQ(Str(s), L"\x20AC");
    // The cast selects the assignment from narrow text, where null means empty.
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

// The end pointer works both ways: it goes in as the end of the output room and comes back as the
// end of what was written. It therefore has to be set again before another conversion uses the
// buffer.
TEST(IConv, ExplicitCharsetsRoomAndFailures) {
    const char latin1[] = "\xE9\xE8z";
    wchar_t out[8];
    wchar_t* outEnd = out + 8;
    EXPECT_EQ(vbx::IConvToWide(latin1, latin1 + 3, "ISO-8859-1", out, outEnd), 3u);
    EXPECT_EQ(outEnd, out + 3);
    EXPECT_EQ(std::wstring(out, 3), L"\xE9\xE8z");

    // Output room ends the conversion.
    outEnd = out + 2;
    // Two characters of room stop the conversion after two of the three input bytes, without an
    // exception.
    EXPECT_EQ(vbx::IConvToWide(latin1, latin1 + 3, "ISO-8859-1", out, outEnd), 2u);

    const wchar_t wide[] = L"\x20AC\xE9?";
    char bytes[8];
    char* bytesEnd = bytes + 8;
    EXPECT_EQ(vbx::IConvFromWide(wide, wide + 3, "ISO-8859-15", bytes, bytesEnd), 3u);
    EXPECT_EQ(std::string(bytes, bytesEnd), "\xA4\xE9?");
    bytesEnd = bytes + 8;
    EXPECT_EQ(vbx::IConvFromWide(wide, wide + 3, "ASCII", bytes, bytesEnd), 3u);
    // Only the first two are replacements, for the euro sign and the accented letter; the third is
    // the question mark from the input.
    EXPECT_EQ(std::string(bytes, bytesEnd), "???");

    bytesEnd = bytes + 8;
    outEnd = out + 8;
    EXPECT_THROW(vbx::IConvFromWide(wide, wide + 3, "NO-SUCH-CHARSET", bytes, bytesEnd), vx::InvalidLocale);
    EXPECT_THROW(vbx::IConvToWide(latin1, latin1 + 3, "NO-SUCH-CHARSET", out, outEnd), vx::InvalidLocale);
    EXPECT_EQ(vbx::ConversionOutputBound(latin1, latin1 + 3), 3u);
}

// The thread runs under cp1252, where 0xE9 is a letter. The C locale object must still call it not
// alphanumeric and leave it unchanged by ToUpper.
TEST(CLocale, ClassesDoNotFollowTheThreadLocale) {
    ScopedLocale locale("en_US.cp1252");
    const std::locale& c = vbx::GetCLocale();
    EXPECT_EQ(c.name(), "C");
    EXPECT_TRUE(vbx::IsAlnum(c, 'a'));
    EXPECT_TRUE(vbx::IsDigit(c, '7'));
    EXPECT_FALSE(vbx::IsDigit(c, 'a'));
    EXPECT_TRUE(vbx::IsSpace(c, '\t'));
    EXPECT_FALSE(vbx::IsAlnum(c, '\xE9'));
    EXPECT_EQ(vbx::ToUpper(c, 'q'), 'Q');
    EXPECT_EQ(vbx::ToUpper(c, '\xE9'), '\xE9');
    // CopyCLocale builds a std::locale in raw storage, so the array needs the type's size and
    // alignment, and the object has to be destroyed by hand below.
    alignas(std::locale) unsigned char storage[sizeof(std::locale)];
    vbx::CopyCLocale(reinterpret_cast<std::locale*>(storage));
    auto* copy = std::launder(reinterpret_cast<std::locale*>(storage));
    EXPECT_TRUE(*copy == c);
    copy->~locale();
}
