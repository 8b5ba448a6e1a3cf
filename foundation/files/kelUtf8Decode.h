#pragma once
// Strict decoding of one UTF-8 character (at most four bytes, up to 0x10FFFF,
// no surrogates, no overlong forms).
#include <cstdint>

// Results of DecodeUtf8Char.
enum : int {
    kUtf8Ok = 0,
    kUtf8End = 1,               // the cursor is at the end of the text
    kUtf8BadLead = 2,           // a byte that cannot start a character
    kUtf8BadContinuation = 3,   // a continuation byte is wrong or missing
    kUtf8Overlong = 4,          // a shorter form could hold the value
    kUtf8OutOfRange = 5,        // a surrogate (0xD800-0xDFFF) or above 0x10FFFF
};

// Decodes the character at `cursor` (bytes up to `end`, exclusive) into
// *codePoint and moves the cursor past it. On any result but kUtf8Ok the
// cursor stays where it was.
int DecodeUtf8Char(const char*& cursor, const char* end, uint32_t* codePoint);
int DecodeUtf8Char(const unsigned char*& cursor, const unsigned char* end, uint32_t* codePoint);
