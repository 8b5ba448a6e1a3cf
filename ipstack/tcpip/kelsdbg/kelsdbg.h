#pragma once
// kelsdbg: debug printing into a 512-byte line buffer handed to a write hook
// (stderr by default), optionally behind a "[component|file|line] " prefix.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

// vsnprintf-shaped formatter and line writer of this deliverable.
using kelsdbg_FormatHookFn = int (*)(char* buffer, size_t size, const char* format, va_list args);
using kelsdbg_WriteHookFn = void (*)(const char* text);
extern kelsdbg_FormatHookFn kelsdbg_formatHook;
extern kelsdbg_WriteHookFn kelsdbg_writeHook;

// Formats without prefix; the text is cut at 511 characters.
void kelsdbg_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void kelsdbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `text` right-aligned in `width` characters filled with `fill` on
// the left (width 0: the whole text; a longer text keeps its last `width`
// characters). Stops at `spaceLeft`, always terminating. Returns the
// position of the NUL.
char* kelsdbg_PutField(char* position, size_t spaceLeft, const char* text, size_t width, char fill);
// Copies `text` up to its NUL or until `spaceLeft` is used up (then the
// last byte of the space is the NUL). Returns the position of the NUL.
char* kelsdbg_CopyText(char* position, const char* text, size_t spaceLeft);

// The deliverable's name without "lib" ("kelvrntcpip"), shown in line
// prefixes. Defined by each deliverable that prints kelsdbg_VarLine lines.
extern const char kelsdbg_componentName[];
}

// One line with the prefix "[component|file|line] " and `suffix` at its end.
struct kelsdbg_VarLine {
    const char* file;
    int32_t line;
    const char* suffix;

    void printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args) const __attribute__((format(printf, 2, 0)));
};

namespace nKELSDBG {
inline constexpr size_t kLineBufferSize = 512;
inline constexpr size_t kComponentWidth = 10;
inline constexpr size_t kFileWidth = 32;
inline constexpr size_t kLineWidth = 4;
}  // namespace nKELSDBG
