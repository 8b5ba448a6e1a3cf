#pragma once
// Length-prefixed wide buffers: a 32-bit character count, the characters and
// a NUL wchar_t in one block; callers hold a pointer to the first character.
#include <cstdint>

namespace kel::vbx {

// Copy of a NUL-terminated wide text; null gives null. A text longer than
// 32 bits throws OutOfRange; lack of memory gives null.
wchar_t* WideBufferAlloc(const wchar_t* text);
// Block for n characters; copies n characters and the NUL from text when it
// is not null. Any failure (n = 0xFFFFFFFF, a block above 32 bits, no memory)
// gives null.
wchar_t* WideBufferAllocLen(const wchar_t* text, uint32_t n) noexcept;
// Frees a block from WideBufferAlloc / WideBufferAllocLen; null is ignored.
void WideBufferFree(wchar_t* p) noexcept;
// The character count stored before p (0 for null).
uint32_t WideBufferLength(const wchar_t* p) noexcept;

}  // namespace kel::vbx
