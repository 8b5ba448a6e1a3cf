// CkelBStr ownership and copies.
#include <gtest/gtest.h>
#include <locale.h>

#include <cwchar>

#include "foundation/comruntime/kelBStr.h"
#include "foundation/vbx/core/vbxWideBuffer.h"

using kel::vbx::WideString;

namespace {
// Compares the stored length with wcslen as well as the characters, so a buffer with text behind
// an embedded NUL does not pass as equal. A null pointer never matches.
bool SameText(const wchar_t* p, const wchar_t* expected) {
    return p && kel::vbx::WideBufferLength(p) == std::wcslen(expected) && std::wcscmp(p, expected) == 0;
}
}  // namespace

TEST(CkelBStr, ConstructionForms) {
    // Null input of any form, a copy of an empty holder included, must give a null pointer and not
    // an empty text.
    const CkelBStr empty;
    EXPECT_EQ(empty.Get(), nullptr);
    const CkelBStr nullCopy(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(nullCopy.Get(), nullptr);
    const CkelBStr nullLocal(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullLocal.Get(), nullptr);
    EXPECT_EQ(CkelBStr::FromUtf8(nullptr).Get(), nullptr);
    EXPECT_EQ(CkelBStr(empty).Get(), nullptr);

    const wchar_t* text = L"device \x20AC";
    const CkelBStr copied(text);
    EXPECT_TRUE(SameText(copied.Get(), text));
    EXPECT_NE(copied.Get(), text);

    wchar_t* owned = CkelBStr::AllocCopy(L"mine");
    // With true the holder takes over the pointer itself. With false it must make its own copy, or
    // two holders would hold one buffer.
    CkelBStr attached(owned, true);
    EXPECT_EQ(attached.Get(), owned);
    CkelBStr notAttached(owned, false);
    EXPECT_NE(notAttached.Get(), owned);
    EXPECT_TRUE(SameText(notAttached.Get(), L"mine"));

    const CkelBStr fromString(WideString::FromWide(L"wide"));
    EXPECT_TRUE(SameText(fromString.Get(), L"wide"));
    // The bytes C3 A9 are one character, U+00E9, so five bytes become three wide characters.
    const CkelBStr fromUtf8 = CkelBStr::FromUtf8("\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(SameText(fromUtf8.Get(), L"\xE9t\xE9"));
    EXPECT_EQ(CkelBStr::AllocCopy(nullptr), nullptr);
}

TEST(CkelBStr, FromLocaleText) {
    locale_t cp1252 = newlocale(LC_ALL_MASK, "en_US.cp1252", nullptr);
    ASSERT_NE(cp1252, nullptr) << "locale en_US.cp1252 is not installed";
    // The narrow constructor converts by the calling thread's locale, so cp1252 is set just around
    // it; there 0x80 is the euro sign, U+20AC.
    locale_t previous = uselocale(cp1252);
    const CkelBStr text("\xE9\x80");
    uselocale(previous);
    freelocale(cp1252);
    EXPECT_TRUE(SameText(text.Get(), L"\xE9\x20AC"));
}

TEST(CkelBStr, CopiesAreIndependentAndDetachHandsOver) {
    CkelBStr a(L"alpha");
    CkelBStr b(a);
    EXPECT_NE(a.Get(), b.Get());
    a = b;  // a holder assigned a copy of itself
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_TRUE(SameText(a.Get(), L"alpha"));
    b.Empty();
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_TRUE(SameText(a.Get(), L"alpha"));

    CkelBStr& same = a;
    a = same;  // self-assignment keeps the text
    EXPECT_TRUE(SameText(a.Get(), L"alpha"));
    a = b;     // null source
    EXPECT_EQ(a.Get(), nullptr);

    CkelBStr c(L"gamma");
    wchar_t* taken = c.Detach();
    EXPECT_EQ(c.Get(), nullptr);
    EXPECT_TRUE(SameText(taken, L"gamma"));
    // After Detach the buffer belongs to the caller, who has to free it.
    kel::vbx::WideBufferFree(taken);
    c.Free();

    // Address() as an out-parameter.
    CkelBStr out;
    *out.Address() = CkelBStr::AllocCopy(L"filled");
    EXPECT_TRUE(SameText(out.Get(), L"filled"));

    // Embedded NULs survive copies of held texts.
    const wchar_t chars[] = {L'a', L'\0', L'b'};
    // The length is passed because the array has no terminator, and counting up to the first NUL
    // would give 1 instead of 3.
    CkelBStr embedded(WideString(chars, 3));
    CkelBStr copy(embedded);
    EXPECT_EQ(kel::vbx::WideBufferLength(copy.Get()), 3u);
    EXPECT_EQ(copy.Get()[2], L'b');
}
