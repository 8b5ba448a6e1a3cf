// Conversions of StringBase values between wide text, locale bytes and UTF-8.
#include <cstring>

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxIConv.h"
#include "foundation/vbx/core/vbxMemory.h"
#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/core/vbxUtf8.h"

namespace kel::vbx {

namespace {

constexpr const char* kLocaleCharset = "";

// Frees a buffer unless released.
template <typename T>
class BufferGuard {
public:
    // The guard owns p until release hands it on. Release it only when nothing afterwards can
    // throw; the conversions pass it straight to the noexcept Adopt.
    explicit BufferGuard(T* p) : p_(p) {}
    ~BufferGuard() { SafeFree(p_); }
    // A copied guard would free the same buffer twice.
    BufferGuard(const BufferGuard&) = delete;
    BufferGuard& operator=(const BufferGuard&) = delete;
    T* get() const { return p_; }
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_;
};

// Room for count characters plus the NUL, so count 0 still gives a writable block.
template <typename T>
T* AllocateChars(uint32_t count) {
    return static_cast<T*>(SafeMalloc(CheckedByteCount(CheckedPlusOne(count), sizeof(T))));
}

// Locale bytes to a new wide string with capacity n.
WideString LocalToWide(const char* bytes, uint32_t n) {
    if (n != 0 && !bytes) KEL_VBX_THROW(exception::InvalidArgument);
    if (n == 0) return WideString();
    // One wide character per input byte is the upper limit assumed here: a two-byte character in
    // the input gives length 1 with capacity 2. The output end leaves out the terminator's slot,
    // so the NUL has a place even when all n characters are used.
    BufferGuard<wchar_t> buffer(AllocateChars<wchar_t>(n));
    wchar_t* outEnd = buffer.get() + n;
    const uint32_t length = IConvToWide(bytes, bytes + n, kLocaleCharset, buffer.get(), outEnd);
    buffer.get()[length] = L'\0';
    return WideString::Adopt(buffer.release(), length, n);
}

uint32_t LocalTextLength(const char* text) {
    return text ? CheckedSize32(std::strlen(text)) : 0;
}

}  // namespace

template <>
WideString WideString::FromLocalText(const char* text) {
    return LocalToWide(text, LocalTextLength(text));
}

// Takes over the converted buffer instead of copying its characters.
template <>
WideString::StringBase(const char* bytes, uint32_t n) : StringBase(LocalToWide(bytes, n)) {}

template <>
WideString& WideString::AssignLocalText(const char* bytes, uint32_t n) {
    *this = LocalToWide(bytes, n);
    return *this;
}

template <>
WideString& WideString::operator=(const char* text) {
    return AssignLocalText(text, LocalTextLength(text));
}

template <>
WideString& WideString::AppendLocalText(const char* bytes, uint32_t n) {
    // Null adds nothing here even with a nonzero n, whereas AssignLocalText throws InvalidArgument
    // for that case.
    if (!bytes || n == 0) return *this;
    // Converting into a separate buffer leaves our content untouched when
    // the conversion throws.
    WideString tail = LocalToWide(bytes, n);
    return AppendRange(tail, 0, tail.Length());
}

template <>
WideString& WideString::AppendLocalText(const char* text) {
    return AppendLocalText(text, LocalTextLength(text));
}

// Passes the stored length, so characters after an embedded NUL are converted too; FromLocalText
// stops at the first NUL.
template <>
WideString WideString::FromNarrow(const NarrowString& narrow) {
    return LocalToWide(narrow.Begin(), narrow.Length());
}

template <>
WideString WideString::FromUtf8Bytes(const NarrowString& narrow) {
    // The measuring pass also validates, so malformed input throws before anything is allocated.
    // The bytes 61 C3 A9 measure as 2 characters, and the second pass fills exactly those.
    const uint32_t length = Utf8Length(narrow.Begin(), narrow.End());
    BufferGuard<wchar_t> buffer(AllocateChars<wchar_t>(length));
    const uint32_t written = Utf8ToWide(narrow.Begin(), narrow.End(), buffer.get(),
                                        buffer.get() + length);
    buffer.get()[written] = L'\0';
    return WideString::Adopt(buffer.release(), written, length);
}

NarrowString ToLocalBytes(const WideString& wide) {
    // Reserves 4 bytes for each wide character, so 3 characters get 12 bytes. The result keeps
    // that capacity even when fewer bytes are written.
    const uint32_t capacity = CheckedByteCount(wide.Length(), 4);
    if (capacity == 0) return NarrowString();
    BufferGuard<char> buffer(AllocateChars<char>(capacity));
    char* outEnd = buffer.get() + capacity;
    const uint32_t length =
        IConvFromWide(wide.Begin(), wide.End(), kLocaleCharset, buffer.get(), outEnd);
    buffer.get()[length] = '\0';
    return NarrowString::Adopt(buffer.release(), length, capacity);
}

NarrowString ToUtf8Bytes(const WideString& wide) {
    // Utf8SizeAll counts 1 byte for a value that cannot be encoded, matching the '?' that
    // WideToUtf8 writes, so the buffer fits exactly.
    const uint32_t size = CheckedSize32(Utf8SizeAll(wide.Begin(), wide.End()));
    BufferGuard<char> buffer(AllocateChars<char>(size));
    const uint32_t written = WideToUtf8(wide.Begin(), wide.End(), buffer.get(), buffer.get() + size);
    buffer.get()[written] = '\0';
    return NarrowString::Adopt(buffer.release(), written, size);
}

template <>
NarrowString NarrowString::FromWide(const WideString& wide) {
    return ToUtf8Bytes(wide);
}

}  // namespace kel::vbx
