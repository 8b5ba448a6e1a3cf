/*
 * Holds one wide text buffer per object and frees it on destruction. Apart from the attaching
 * constructor, each way of building a holder copies its source into a new buffer, converting
 * narrow text to wide characters first. A failed allocation throws std::bad_alloc, so a null
 * pointer means no text rather than lack of memory.
 */
#include "foundation/comruntime/kelBStr.h"

#include <new>

#include "foundation/vbx/core/vbxWideBuffer.h"

using kel::vbx::WideString;

namespace {
wchar_t* CheckedAlloc(const wchar_t* text, uint32_t n) {
    wchar_t* p = kel::vbx::WideBufferAllocLen(text, n);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

wchar_t* CkelBStr::AllocCopy(const wchar_t* text) {
    if (!text) return nullptr;
    wchar_t* p = kel::vbx::WideBufferAlloc(text);
    if (!p) throw std::bad_alloc();
    return p;
}

// Copies a held buffer whole, by its stored count.
wchar_t* CkelBStr::CopyBuffer(const wchar_t* buffer) {
    if (!buffer) return nullptr;
    return CheckedAlloc(buffer, kel::vbx::WideBufferLength(buffer));
}

CkelBStr::CkelBStr(const CkelBStr& other) : str_(CopyBuffer(other.str_)) {}

// With attach the pointer must come from the WideBuffer allocator, because Empty() later hands it
// to WideBufferFree.
CkelBStr::CkelBStr(wchar_t* text, bool attach) : str_(attach ? text : AllocCopy(text)) {}

CkelBStr::CkelBStr(const wchar_t* text) : str_(AllocCopy(text)) {}

CkelBStr::CkelBStr(const char* localText) {
    if (!localText) return;
    const WideString wide = WideString::FromLocalText(localText);
    str_ = CheckedAlloc(wide.c_str(), wide.Length());
}

CkelBStr::CkelBStr(const WideString& text) : str_(CheckedAlloc(text.c_str(), text.Length())) {}

CkelBStr CkelBStr::FromUtf8(const char* utf8) {
    CkelBStr result;
    if (!utf8) return result;
    const WideString wide = WideString::FromUtf8Bytes(kel::vbx::NarrowString::FromUtf8(utf8));
    result.str_ = CheckedAlloc(wide.c_str(), wide.Length());
    return result;
}

CkelBStr::~CkelBStr() { Empty(); }

CkelBStr& CkelBStr::operator=(const CkelBStr& other) {
    if (this == &other) return *this;
    // Copying comes before Empty(), so a throwing allocation leaves the old text in place.
    wchar_t* copy = CopyBuffer(other.str_);
    Empty();
    str_ = copy;
    return *this;
}

void CkelBStr::Empty() {
    kel::vbx::WideBufferFree(str_);
    str_ = nullptr;
}

wchar_t* CkelBStr::Detach() {
    // Clearing str_ keeps the destructor from freeing a buffer the caller now owns.
    wchar_t* p = str_;
    str_ = nullptr;
    return p;
}
