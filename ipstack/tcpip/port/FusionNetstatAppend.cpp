/*
 * Builds a text of unknown length piece by piece, growing one heap block to the exact size for
 * each piece.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ipstack/tcpip/port/FusionPort.h"

extern "C" bool FusionNetstatAppend(char** text, const char* format, ...) {
    char piece[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, 255, format, args);
    va_end(args);
    const size_t pieceLength = std::strlen(piece);
    const size_t oldLength = *text != nullptr ? std::strlen(*text) : 0;
    // With a null *text this allocates a new block. On failure the old block stays valid and still
    // belongs to the caller, so *text is assigned only after the check.
    char* grown = static_cast<char*>(std::realloc(*text, oldLength + pieceLength + 1));
    if (grown == nullptr) return false;
    std::memcpy(grown + oldLength, piece, pieceLength + 1);
    *text = grown;
    return true;
}
