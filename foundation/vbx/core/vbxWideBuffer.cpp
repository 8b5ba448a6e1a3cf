/*
 * Allocates, measures and frees wide texts whose character count sits in the four bytes before the
 * pointer callers hold. Freeing and measuring step back over that count, so they take only
 * pointers made here.
 */
#include "foundation/vbx/core/vbxWideBuffer.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "foundation/vbx/core/vbxMemory.h"

namespace kel::vbx {

static_assert(sizeof(wchar_t) == 4 && sizeof(uint32_t) == 4);

wchar_t* WideBufferAlloc(const wchar_t* text) {
    if (!text) return nullptr;
    return WideBufferAllocLen(text, CheckedSize32(std::wcslen(text)));
}

wchar_t* WideBufferAllocLen(const wchar_t* text, uint32_t n) noexcept {
    if (n == 0xFFFFFFFFu) return nullptr;
    // Four bytes for the count and four for the NUL: three characters take 20 bytes.
    const uint64_t bytes = 4ull * n + 8;
    if (bytes > 0xFFFFFFFFull) return nullptr;
    auto* block = static_cast<uint32_t*>(std::malloc(bytes));
    if (!block) return nullptr;
    block[0] = n;
    auto* chars = reinterpret_cast<wchar_t*>(block + 1);
    // Without text the characters and the NUL stay unset, so the caller must write both.
    if (text) {
        std::memcpy(chars, text, static_cast<size_t>(n) * sizeof(wchar_t));
        chars[n] = L'\0';
    }
    return chars;
}

void WideBufferFree(wchar_t* p) noexcept {
    if (p) std::free(reinterpret_cast<uint32_t*>(p) - 1);
}

uint32_t WideBufferLength(const wchar_t* p) noexcept {
    return p ? *(reinterpret_cast<const uint32_t*>(p) - 1) : 0;
}

}  // namespace kel::vbx
