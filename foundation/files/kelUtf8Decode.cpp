/*
 * Decodes one UTF-8 character, accepting its shortest form only. The lead byte fixes the length,
 * the first value bits and the smallest value that length may carry. Each continuation byte then
 * adds six bits, and the range checks follow once the value is complete.
 */
#include "foundation/files/kelUtf8Decode.h"

int DecodeUtf8Char(const unsigned char*& cursor, const unsigned char* end, uint32_t* codePoint) {
    if (!cursor || cursor >= end) return kUtf8End;
    const unsigned char lead = cursor[0];
    int length;
    uint32_t value;
    uint32_t minimum;
    if (lead < 0x80) {
        length = 1, value = lead, minimum = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kUtf8BadLead;
    }
    if (end - cursor < length) return kUtf8BadContinuation;
    for (int i = 1; i < length; ++i) {
        if ((cursor[i] & 0xC0) != 0x80) return kUtf8BadContinuation;
        value = (value << 6) | (cursor[i] & 0x3F);
    }
    // The bytes 0xC0 0x80 assemble to 0, which is below the two-byte minimum of 0x80, so they are
    // refused as overlong.
    if (value < minimum) return kUtf8Overlong;
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return kUtf8OutOfRange;
    if (codePoint) *codePoint = value;
    cursor += length;
    return kUtf8Ok;
}

int DecodeUtf8Char(const char*& cursor, const char* end, uint32_t* codePoint) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
    int result = DecodeUtf8Char(p, reinterpret_cast<const unsigned char*>(end), codePoint);
    cursor = reinterpret_cast<const char*>(p);
    return result;
}
