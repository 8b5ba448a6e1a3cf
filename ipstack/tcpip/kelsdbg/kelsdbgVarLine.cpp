// Line printing with the prefix pieces; the only user of the deliverable's
// component name, so programs that print no prefixed line need not define it.
#include <algorithm>
#include <cstring>

#include "ipstack/tcpip/kelsdbg/kelsdbg.h"

namespace {

using PrefixPiece = char* (*)(char* position, size_t spaceLeft, const kelsdbg_VarLine& line);

char* OpenBracket(char* position, size_t spaceLeft, const kelsdbg_VarLine&) {
    return kelsdbg_CopyText(position, "[", spaceLeft);
}

char* ComponentField(char* position, size_t spaceLeft, const kelsdbg_VarLine&) {
    return kelsdbg_PutField(position, spaceLeft, kelsdbg_componentName, nKELSDBG::kComponentWidth, ' ');
}

char* Bar(char* position, size_t spaceLeft, const kelsdbg_VarLine&) {
    return kelsdbg_CopyText(position, "|", spaceLeft);
}

char* FileField(char* position, size_t spaceLeft, const kelsdbg_VarLine& line) {
    // A null file becomes 32 blanks, so the columns after it stay aligned; a longer path keeps its
    // last 32 characters, the end with the file name.
    return kelsdbg_PutField(position, spaceLeft, line.file != nullptr ? line.file : "", nKELSDBG::kFileWidth, ' ');
}

// Decimal digits by repeated division: 0 gives no digits, so the field is
// all zeros; numbers above 9999 keep their last four digits.
char* LineField(char* position, size_t spaceLeft, const kelsdbg_VarLine& line) {
    // A 32-bit value has at most 10 decimal digits, so 16 bytes always hold them.
    char reversed[16];
    size_t count = 0;
    uint32_t value = static_cast<uint32_t>(line.line);
    // The lowest digit comes out first: 42 is stored as "24" and turned round below, and PutField
    // then pads it to "0042".
    while (value != 0 && count < sizeof reversed) {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    char digits[sizeof reversed + 1];
    for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    digits[count] = '\0';
    return kelsdbg_PutField(position, spaceLeft, digits, nKELSDBG::kLineWidth, '0');
}

char* CloseBracket(char* position, size_t spaceLeft, const kelsdbg_VarLine&) {
    return kelsdbg_CopyText(position, "] ", spaceLeft);
}

// The order here is the layout of the prefix, and the null entry stops the loop in vprintf. The
// pieces add up to 1 + 10 + 1 + 32 + 1 + 4 + 2 = 51 characters, which leaves 461 of the 512 bytes
// for the message and its NUL.
constexpr PrefixPiece kPrefixPieces[] = {&OpenBracket, &ComponentField, &Bar, &FileField,
                                         &Bar,         &LineField,      &CloseBracket, nullptr};

}  // namespace

void kelsdbg_VarLine::printf(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void kelsdbg_VarLine::vprintf(const char* format, va_list args) const {
    const char* const lineSuffix = suffix != nullptr ? suffix : "";
    // The cap of 511 keeps the index of the cut below from going under 0.
    const size_t suffixLength = std::min(std::strlen(lineSuffix), nKELSDBG::kLineBufferSize - 1);
    char buffer[nKELSDBG::kLineBufferSize];
    buffer[0] = '\0';
    char* position = buffer;
    for (const PrefixPiece* piece = kPrefixPieces; *piece != nullptr; ++piece) {
        position = (*piece)(position, sizeof buffer - static_cast<size_t>(position - buffer), *this);
    }
    kelsdbg_formatHook(position, sizeof buffer - static_cast<size_t>(position - buffer), format, args);
    buffer[sizeof buffer - 1] = '\0';
    // Cuts a long message so that the suffix still fits: with a suffix of one character the NUL
    // lands at index 510, the suffix replaces it and the final NUL is at 511. A shorter message is
    // not affected.
    buffer[sizeof buffer - 1 - suffixLength] = '\0';
    char* const end = buffer + std::strlen(buffer);
    kelsdbg_CopyText(end, lineSuffix, sizeof buffer - static_cast<size_t>(end - buffer));
    kelsdbg_writeHook(buffer);
}
