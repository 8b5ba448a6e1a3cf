/*
 * Implements the narrow and wide strings over one heap block tracked by begin, end and capacity
 * pointers. Constructors allocate an exact fit through InitCopy; later changes go through
 * ApplyCapacityRule, which fits the block to the content, or Grow, which leaves room for more
 * appends. Neither resizing helper writes a terminator, so code that sets a new length must place
 * the NUL itself. A moved-from string holds three null pointers, and Begin then yields a static
 * empty character.
 */
#include "foundation/vbx/core/vbxString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxMemory.h"

namespace kel::vbx {

namespace {

uint32_t TextLength(const char* text) { return text ? CheckedSize32(std::strlen(text)) : 0; }
uint32_t TextLength(const wchar_t* text) { return text ? CheckedSize32(std::wcslen(text)) : 0; }

// toupper expects a value in the unsigned char range, so a negative char has to be converted
// first.
int UpperCase(char c) { return std::toupper(static_cast<unsigned char>(c)); }
wchar_t UpperCase(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }

// Bytes compare as unsigned, so 0xC3 sorts after 'z' even where char is signed.
int Unfolded(char c) { return static_cast<unsigned char>(c); }
wchar_t Unfolded(wchar_t c) { return c; }

// Result of two differing characters: the byte difference for narrow text,
// the sign of the comparison for wide text (whose difference may not fit).
int CharDifference(int a, int b) { return a - b; }
int CharDifference(wchar_t a, wchar_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The first differing folded character decides; if there is none, the shorter range sorts first:
// "abc" against "abcde" gives 3 - 5 = -2. The subtraction runs in 64 bits because two 32-bit
// lengths can differ by more than an int holds.
template <typename C, typename Fold>
int CompareRanges(const C* a, uint32_t la, const C* b, uint32_t lb, Fold fold) {
    const uint32_t common = la < lb ? la : lb;
    for (uint32_t i = 0; i < common; ++i) {
        auto ca = fold(a[i]);
        auto cb = fold(b[i]);
        if (ca != cb) return CharDifference(ca, cb);
    }
    return CheckedInt(static_cast<int64_t>(la) - static_cast<int64_t>(lb));
}

}  // namespace

template <typename C, typename O, typename W>
const C* StringBase<C, O, W>::Empty() noexcept {
    static const C zero{};
    return &zero;
}

// Allocates n + 1 characters, so even an empty string owns a block. Null is accepted only with n =
// 0, and memcpy is then skipped because it must not be given a null pointer.
template <typename C, typename O, typename W>
void StringBase<C, O, W>::InitCopy(const C* chars, uint32_t n) {
    if (n != 0 && !chars) KEL_VBX_THROW(exception::InvalidArgument);
    const uint32_t bytes = CheckedByteCount(CheckedPlusOne(n), sizeof(C));
    begin_ = static_cast<C*>(SafeMalloc(bytes));
    if (n) std::memcpy(begin_, chars, static_cast<size_t>(n) * sizeof(C));
    begin_[n] = C{};
    end_ = begin_ + n;
    cap_ = end_;
}

template <typename C, typename O, typename W>
StringBase<C, O, W>::StringBase() {
    InitCopy(nullptr, 0);
}

template <typename C, typename O, typename W>
StringBase<C, O, W>::StringBase(const C* text) {
    InitCopy(text, TextLength(text));
}

template <typename C, typename O, typename W>
StringBase<C, O, W>::StringBase(const C* chars, uint32_t n) {
    InitCopy(chars, n);
}

template <typename C, typename O, typename W>
StringBase<C, O, W>::StringBase(const StringBase& other) {
    InitCopy(other.Begin(), other.Length());
}

// Takes the block over without copying; clearing the source keeps its destructor from freeing the
// same block.
template <typename C, typename O, typename W>
StringBase<C, O, W>::StringBase(StringBase&& other) noexcept
    : begin_(other.begin_), end_(other.end_), cap_(other.cap_) {
    other.begin_ = other.end_ = other.cap_ = nullptr;
}

template <typename C, typename O, typename W>
StringBase<C, O, W>& StringBase<C, O, W>::operator=(const StringBase& other) {
    if (this != &other) Assign(other.Begin(), other.Length());
    return *this;
}

template <typename C, typename O, typename W>
StringBase<C, O, W>& StringBase<C, O, W>::operator=(StringBase&& other) noexcept {
    // Without this check a self-move would release its own content.
    if (this != &other) {
        Release();
        begin_ = other.begin_;
        end_ = other.end_;
        cap_ = other.cap_;
        other.begin_ = other.end_ = other.cap_ = nullptr;
    }
    return *this;
}

template <typename C, typename O, typename W>
StringBase<C, O, W>& StringBase<C, O, W>::operator=(const C* text) {
    return Assign(text, TextLength(text));
}

template <typename C, typename O, typename W>
StringBase<C, O, W>::~StringBase() {
    Release();
}

template <typename C, typename O, typename W>
void StringBase<C, O, W>::Release() noexcept {
    SafeFree(begin_);
    begin_ = end_ = cap_ = nullptr;
}

// Starts from the NoBuffer constructor because the default one allocates and could throw out of a
// noexcept function.
template <typename C, typename O, typename W>
StringBase<C, O, W> StringBase<C, O, W>::Adopt(C* buffer, uint32_t length,
                                               uint32_t capacity) noexcept {
    StringBase s{NoBuffer{}};
    s.begin_ = buffer;
    s.end_ = buffer + length;
    s.cap_ = buffer + capacity;
    return s;
}

template <typename C, typename O, typename W>
StringBase<C, O, W> StringBase<C, O, W>::Fill(uint32_t n, C ch) {
    StringBase s;
    s.Grow(n);
    for (uint32_t i = 0; i < n; ++i) s.begin_[i] = ch;
    s.end_ = s.begin_ + n;
    *s.end_ = C{};
    return s;
}

template <typename C, typename O, typename W>
StringBase<C, O, W> StringBase<C, O, W>::Concat(const StringBase& a, const StringBase& b) {
    StringBase s(a);
    s.AppendRange(b, 0, b.Length());
    return s;
}

// Keeps the block while length <= capacity <= 2 * length. With capacity 20, length 10 keeps it,
// while length 9 reallocates down to 9. Length 0 keeps only a block of capacity 0.
template <typename C, typename O, typename W>
void StringBase<C, O, W>::ApplyCapacityRule(uint32_t length) {
    const uint64_t capacity = Capacity();
    if (begin_ && capacity >= length && capacity <= 2ull * length) return;
    const uint32_t bytes = CheckedByteCount(CheckedPlusOne(length), sizeof(C));
    const uint32_t kept = Length() < length ? Length() : length;
    begin_ = static_cast<C*>(SafeRealloc(begin_, bytes));
    end_ = begin_ + kept;
    cap_ = begin_ + length;
}

// Asks for twice the length first: newLength 10 requests 21 characters, giving capacity 20, so
// repeated appends seldom reallocate. If the doubled size passes 32 bits of bytes or realloc
// fails, the old block is still intact and exactly newLength + 1 characters are requested. The
// string's length stays as it was.
template <typename C, typename O, typename W>
void StringBase<C, O, W>::Grow(uint32_t newLength) {
    if (begin_ && newLength <= Capacity()) return;
    const uint32_t exact = CheckedPlusOne(newLength);
    const uint32_t length = Length();
    const uint64_t doubled = 2ull * newLength + 1;
    C* grown = nullptr;
    uint32_t capacity = newLength;
    if (doubled * sizeof(C) <= 0xFFFFFFFFull) {
        // std::realloc reports failure as null, which makes the fallback possible; it requires
        // that SafeMalloc blocks come from the C heap.
        grown = static_cast<C*>(std::realloc(begin_, doubled * sizeof(C)));
        if (grown) capacity = static_cast<uint32_t>(doubled - 1);
    }
    if (!grown) grown = static_cast<C*>(SafeRealloc(begin_, CheckedByteCount(exact, sizeof(C))));
    begin_ = grown;
    end_ = begin_ + length;
    cap_ = begin_ + capacity;
}

template <typename C, typename O, typename W>
StringBase<C, O, W>& StringBase<C, O, W>::Assign(const C* chars, uint32_t n) {
    if (n != 0 && !chars) KEL_VBX_THROW(exception::InvalidArgument);
    if (begin_ && chars >= begin_ && chars <= end_) {
        if (chars == begin_ && n == Length()) return *this;
        // Source inside our own buffer: it may move while we resize.
        const uint64_t offset = static_cast<uint64_t>(chars - begin_);
        // The range must end within the content: for "abcdef", offset 2 with n = 3 gives "cde",
        // while n = 5 throws.
        if (offset + n > Length()) KEL_VBX_THROW(exception::OutOfRange);
        StringBase copy(chars, n);
        return Assign(copy.Begin(), copy.Length());
    }
    // Checked before anything changes, so an oversized n leaves the content as it was.
    CheckedByteCount(CheckedPlusOne(n), sizeof(C));
    ApplyCapacityRule(n);
    if (n) std::memcpy(begin_, chars, static_cast<size_t>(n) * sizeof(C));
    end_ = begin_ + n;
    *end_ = C{};
    return *this;
}

template <typename C, typename O, typename W>
StringBase<C, O, W>& StringBase<C, O, W>::AppendRange(const StringBase& other, uint32_t offset,
                                                      uint32_t n) {
    const uint32_t otherLength = other.Length();
    // The clip ignores offset: with 5 characters, offset 2 and n = kNpos give n = 5, more than the
    // 3 left, and the next line throws.
    if (n > otherLength) n = otherLength;
    if (offset > otherLength || n > otherLength - offset) KEL_VBX_THROW(exception::OutOfRange);
    if (n == 0) return *this;
    const uint32_t length = Length();
    const uint32_t newLength = CheckedSize32(static_cast<uint64_t>(length) + n);
    CheckedByteCount(CheckedPlusOne(newLength), sizeof(C));
    const bool self = &other == this;
    Grow(newLength);
    // Formed only after Grow, which may have moved the block when a string is appended to itself.
    const C* source = (self ? begin_ : other.begin_) + offset;
    std::memmove(begin_ + length, source, static_cast<size_t>(n) * sizeof(C));
    end_ = begin_ + newLength;
    *end_ = C{};
    return *this;
}

template <typename C, typename O, typename W>
StringBase<C, O, W> StringBase<C, O, W>::Substr(uint32_t pos, uint32_t n) const {
    const uint32_t length = Length();
    if (pos > length) KEL_VBX_THROW(exception::OutOfRange);
    if (n != kNpos) {
        // Called only for its overflow check. kNpos is exempt because it means "the rest".
        CheckedSize32(static_cast<uint64_t>(pos) + n);
        if (n > length - pos) n = length - pos;
    } else {
        n = length - pos;
    }
    return StringBase(Begin() + pos, n);
}

template <typename C, typename O, typename W>
StringBase<C, O, W>& StringBase<C, O, W>::Erase(uint32_t pos, uint32_t n, bool shrink) {
    const uint32_t length = Length();
    if (pos > length) KEL_VBX_THROW(exception::OutOfRange2, "String offset out of range");
    const uint32_t count = n < length - pos ? n : length - pos;
    if (count) {
        // The extra 1 carries the NUL along: erasing 2 characters at 1 from "abcdef" moves 4,
        // "def" and the terminator.
        std::memmove(begin_ + pos, begin_ + pos + count,
                     static_cast<size_t>(length - pos - count + 1) * sizeof(C));
        end_ -= count;
    }
    if (shrink) ApplyCapacityRule(Length());
    return *this;
}

template <typename C, typename O, typename W>
uint32_t StringBase<C, O, W>::Find(C ch, uint32_t from) const {
    const uint32_t length = Length();
    for (uint32_t i = from; i < length; ++i)
        if (begin_[i] == ch) return i;
    return kNpos;
}

// An empty text matches at from, up to and including the length. Testing n against length - from
// first avoids a sum that could wrap.
template <typename C, typename O, typename W>
uint32_t StringBase<C, O, W>::Find(const StringBase& text, uint32_t from) const {
    const uint32_t length = Length();
    const uint32_t n = text.Length();
    if (from > length || n > length - from) return kNpos;
    for (uint32_t i = from; i + n <= length; ++i) {
        if (n == 0 || std::memcmp(begin_ + i, text.Begin(), static_cast<size_t>(n) * sizeof(C)) == 0)
            return i;
    }
    return kNpos;
}

// Walks backwards from the clamped start. The index is unsigned, so 0 is tested before the
// decrement, and an empty string returns early because length - 1 would wrap.
template <typename C, typename O, typename W>
uint32_t StringBase<C, O, W>::FindLastOf(const StringBase& set, uint32_t before) const {
    const uint32_t length = Length();
    if (length == 0) return kNpos;
    uint32_t i = before < length - 1 ? before : length - 1;
    for (;;) {
        if (set.Find(begin_[i]) != kNpos) return i;
        if (i == 0) return kNpos;
        --i;
    }
}

template <typename C, typename O, typename W>
int StringBase<C, O, W>::Compare(const StringBase& other) const {
    return CompareRanges(Begin(), Length(), other.Begin(), other.Length(),
                         [](C c) { return Unfolded(c); });
}

template <typename C, typename O, typename W>
int StringBase<C, O, W>::CompareNoCase(const StringBase& other) const {
    return CompareRanges(Begin(), Length(), other.Begin(), other.Length(),
                         [](C c) { return UpperCase(c); });
}

// Reads both sides in step, treating our end as a NUL, so text is not read past its terminator.
// Unlike the StringBase overload, a prefix gives a character difference: narrow "abc" against
// "ABCDE" yields 0 - 'D' = -68, not -2.
template <typename C, typename O, typename W>
int StringBase<C, O, W>::CompareNoCase(const C* text) const {
    const C* own = Begin();
    const uint32_t length = Length();
    const C* theirs = text ? text : Empty();
    for (uint64_t i = 0;; ++i) {
        auto a = UpperCase(i < length ? own[i] : C{});
        auto b = UpperCase(theirs[i]);
        if (a != b || a == decltype(a){}) return CharDifference(a, b);
    }
}

// The header declares these instantiations extern, so the members are emitted here for both forms.
// A new member's body must stand above these lines to be included.
template class StringBase<char, wchar_t, wchar_t>;
template class StringBase<wchar_t, char, wchar_t>;

// Narrow named constructors.
template <>
NarrowString NarrowString::FromCString(const char* text) {
    return NarrowString(text);
}

template <>
NarrowString NarrowString::FromUtf8(const char* text) {
    return NarrowString(text);
}

template <>
WideString WideString::FromWide(const wchar_t* text) {
    return WideString(text);
}

}  // namespace kel::vbx
