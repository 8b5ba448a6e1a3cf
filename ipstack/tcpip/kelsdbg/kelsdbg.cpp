/*
 * Formats debug text into a stack buffer and passes it to a replaceable writer, and supplies the
 * bounded text routines for building line prefixes. Both hooks are shared by the whole process and
 * called without a null check, so a replacement must be a real function. The text routines return
 * the position of the NUL, so the next call can continue there.
 */
#include "ipstack/tcpip/kelsdbg/kelsdbg.h"

#include <cstdio>
#include <cstring>

namespace {

int PlatformFormat(char* buffer, size_t size, const char* format, va_list args) {
    return std::vsnprintf(buffer, size, format, args);
}

void StandardErrorWrite(const char* text) { std::fputs(text, stderr); }

}  // namespace

extern "C" {

kelsdbg_FormatHookFn kelsdbg_formatHook = &PlatformFormat;
kelsdbg_WriteHookFn kelsdbg_writeHook = &StandardErrorWrite;

void kelsdbg_vprintf(const char* format, va_list args) {
    char buffer[nKELSDBG::kLineBufferSize];
    buffer[0] = '\0';
    kelsdbg_formatHook(buffer, sizeof buffer, format, args);
    // Ends the line even if a replaced format hook left a full buffer unterminated.
    buffer[sizeof buffer - 1] = '\0';
    kelsdbg_writeHook(buffer);
}

void kelsdbg_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    kelsdbg_vprintf(format, args);
    va_end(args);
}

char* kelsdbg_CopyText(char* position, const char* text, size_t spaceLeft) {
    if (spaceLeft == 0) return position;
    char* const last = position + spaceLeft - 1;
    while (position < last && *text != '\0') *position++ = *text++;
    *position = '\0';
    return position;
}

char* kelsdbg_PutField(char* position, size_t spaceLeft, const char* text, size_t width, char fill) {
    if (spaceLeft == 0) return position;
    const size_t length = std::strlen(text);
    if (width == 0) return kelsdbg_CopyText(position, text, spaceLeft);
    // Skips the front: 11 characters in a width of 10 start at text + 1.
    if (length >= width) return kelsdbg_CopyText(position, text + (length - width), spaceLeft);
    char* const last = position + spaceLeft - 1;
    for (size_t i = 0; i < width - length && position < last; ++i) *position++ = fill;
    *position = '\0';
    return kelsdbg_CopyText(position, text, static_cast<size_t>(last - position) + 1);
}

}  // extern "C"
