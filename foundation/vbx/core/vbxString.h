#pragma once
// kel::vbx::StringBase: a NUL-terminated character array with 32-bit lengths,
// in a narrow form (bytes: UTF-8 or the locale's encoding) and a wide form
// (32-bit wchar_t). Failures are thrown as kel::vbx exceptions.
#include <cstdint>
#include <type_traits>

namespace kel::vbx {

// "Not found" / "up to the end" marker for positions and counts.
inline constexpr uint32_t kNpos = 0xFFFFFFFFu;

template <typename C, typename O, typename W>
class StringBase {
public:
    using CharType = C;
    // The string of the other form (wide for narrow, narrow for wide).
    using Other = StringBase<O, C, W>;
    static constexpr bool kWide = std::is_same_v<C, wchar_t>;

    // Empty string (a one-character buffer holding the NUL).
    StringBase();
    // Copy of a NUL-terminated text; null counts as empty.
    explicit StringBase(const C* text);
    // Copy of n characters; n = 0xFFFFFFFF throws OutOfRange.
    StringBase(const C* chars, uint32_t n);
    StringBase(const StringBase& other);
    // The source is left without a buffer (it may only be destroyed or
    // assigned to).
    StringBase(StringBase&& other) noexcept;
    StringBase& operator=(const StringBase& other);
    StringBase& operator=(StringBase&& other) noexcept;
    // Replaces the content with a NUL-terminated text (null gives empty).
    StringBase& operator=(const C* text);
    ~StringBase();

    // Members of one form only: they are defined (explicitly specialised,
    // below) for that form alone, so using one on the other form fails to
    // link. (No requires-clauses: clang cannot specialise constrained members.)

    // Narrow form: copies of a NUL-terminated text (null gives empty).
    static StringBase FromCString(const char* text);
    static StringBase FromUtf8(const char* text);
    // Narrow form: UTF-8 of a wide string.
    static StringBase FromWide(const Other& wide);

    // Wide form: copy of a NUL-terminated wide text (null gives empty).
    static StringBase FromWide(const wchar_t* text);
    // Wide form from bytes in the locale's character set.
    static StringBase FromLocalText(const char* text);
    StringBase(const O* bytes, uint32_t n);
    StringBase& AssignLocalText(const char* bytes, uint32_t n);
    StringBase& operator=(const O* text);
    StringBase& AppendLocalText(const char* text);
    StringBase& AppendLocalText(const char* bytes, uint32_t n);
    // Wide form from a narrow string: locale bytes / UTF-8 bytes.
    static StringBase FromNarrow(const Other& narrow);
    static StringBase FromUtf8Bytes(const Other& narrow);

    // n copies of one character.
    static StringBase Fill(uint32_t n, C ch);
    // a followed by b.
    static StringBase Concat(const StringBase& a, const StringBase& b);

    const C* Begin() const { return begin_ ? begin_ : Empty(); }
    const C* End() const { return begin_ ? end_ : Empty(); }
    const C* c_str() const { return Begin(); }
    // No bounds check.
    C At(uint32_t i) const { return begin_[i]; }
    uint32_t Length() const { return static_cast<uint32_t>(end_ - begin_); }
    bool IsEmpty() const { return end_ == begin_; }
    // Characters the buffer holds without the terminator.
    uint32_t Capacity() const { return static_cast<uint32_t>(cap_ - begin_); }

    // The n characters from pos (pos at most the length); n = kNpos or an n
    // beyond the end takes the rest; pos + n overflowing 32 bits throws.
    StringBase Substr(uint32_t pos, uint32_t n = kNpos) const;

    // Replaces the content with n characters (capacity rule applies).
    StringBase& Assign(const C* chars, uint32_t n);
    // Appends n characters of other starting at offset; n is clipped to
    // other's length first and offset + n must not pass its end.
    StringBase& AppendRange(const StringBase& other, uint32_t offset, uint32_t n);
    StringBase& Append(const StringBase& other) { return AppendRange(other, 0, other.Length()); }
    // Removes min(n, length - pos) characters at pos; pos beyond the length
    // throws OutOfRange2. With shrink the capacity rule applies.
    StringBase& Erase(uint32_t pos, uint32_t n = kNpos, bool shrink = false);

    // First occurrence at or after from, else kNpos.
    uint32_t Find(C ch, uint32_t from = 0) const;
    uint32_t Find(const StringBase& text, uint32_t from = 0) const;
    // Last character at or before `before` (clamped to the last) that is in
    // set, else kNpos.
    uint32_t FindLastOf(const StringBase& set, uint32_t before = kNpos) const;

    // <0, 0, >0. The case-insensitive forms upper-case each character
    // (towupper for wide, toupper for narrow); when one string runs out first
    // the result is the difference of the lengths.
    int Compare(const StringBase& other) const;
    int CompareNoCase(const StringBase& other) const;
    bool EqualsNoCase(const StringBase& other) const { return CompareNoCase(other) == 0; }
    bool DiffersNoCase(const StringBase& other) const { return CompareNoCase(other) != 0; }
    // Against a NUL-terminated text (null counts as empty); stops at the first
    // NUL of either side.
    int CompareNoCase(const C* text) const;
    bool EqualsNoCase(const C* text) const { return CompareNoCase(text) == 0; }
    bool DiffersNoCase(const C* text) const { return CompareNoCase(text) != 0; }
    // CompareNoCase(a, b) < 0: the key order of the library's maps.
    static bool LessNoCase(const StringBase& a, const StringBase& b) {
        return a.CompareNoCase(b) < 0;
    }

    bool operator==(const StringBase& other) const { return Compare(other) == 0; }
    bool operator<(const StringBase& other) const { return Compare(other) < 0; }

    // Adopts a buffer of capacity + 1 characters allocated with SafeMalloc,
    // holding length characters followed by a NUL. Used by the conversions.
    static StringBase Adopt(C* buffer, uint32_t length, uint32_t capacity) noexcept;

private:
    struct NoBuffer {};
    explicit StringBase(NoBuffer) noexcept {}
    static const C* Empty() noexcept;
    void InitCopy(const C* chars, uint32_t n);
    // Reallocates to exactly length + 1 characters if the capacity is below
    // length or above twice it.
    void ApplyCapacityRule(uint32_t length);
    // Makes room for newLength characters, growing geometrically.
    void Grow(uint32_t newLength);
    void Release() noexcept;

    C* begin_ = nullptr;
    C* end_ = nullptr;
    C* cap_ = nullptr;
};

using NarrowString = StringBase<char, wchar_t, wchar_t>;
using WideString = StringBase<wchar_t, char, wchar_t>;

// Wide text to a narrow string: locale bytes / UTF-8 bytes.
NarrowString ToLocalBytes(const WideString& wide);
NarrowString ToUtf8Bytes(const WideString& wide);

// Form-specific members, defined once for their form.
template <> NarrowString NarrowString::FromCString(const char* text);
template <> NarrowString NarrowString::FromUtf8(const char* text);
template <> NarrowString NarrowString::FromWide(const WideString& wide);
template <> WideString WideString::FromWide(const wchar_t* text);
template <> WideString WideString::FromLocalText(const char* text);
template <> WideString::StringBase(const char* bytes, uint32_t n);
template <> WideString& WideString::AssignLocalText(const char* bytes, uint32_t n);
template <> WideString& WideString::operator=(const char* text);
template <> WideString& WideString::AppendLocalText(const char* text);
template <> WideString& WideString::AppendLocalText(const char* bytes, uint32_t n);
template <> WideString WideString::FromNarrow(const NarrowString& narrow);
template <> WideString WideString::FromUtf8Bytes(const NarrowString& narrow);

extern template class StringBase<char, wchar_t, wchar_t>;
extern template class StringBase<wchar_t, char, wchar_t>;

}  // namespace kel::vbx
