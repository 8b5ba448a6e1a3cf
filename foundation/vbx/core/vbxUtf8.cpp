/*
 * Converts between UTF-8 bytes and wide characters, including the five- and six-byte forms for
 * values up to 0x7FFFFFFF. Single-character functions do the coding; the range functions loop over
 * them and move the caller's position, and the outer functions throw if input is left over.
 * Decoding throws on malformed bytes, while encoding replaces values it cannot represent with '?'.
 * The measuring functions use the same single-character code, so their sizes match what is later
 * written.
 */
#include "foundation/vbx/core/vbxUtf8.h"

#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxMemory.h"

namespace kel::vbx {

namespace {

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

struct LeadForm {
    int length;           // total bytes
    unsigned char mask;   // value bits of the lead byte
    unsigned char minB1;  // smallest second byte when the lead is the lowest
                          // of its form (rejects overlong encodings)
    unsigned char lowestLead;
};

}  // namespace

// Returns the number of bytes used. With measureOnly the sequence is still fully validated, but
// out is left alone.
int Utf8DecodeChar(wchar_t& out, const char* p, const char* end, bool measureOnly) {
    if (!p || p >= end) KEL_VBX_THROW(exception::InvalidSequence);
    const auto b0 = static_cast<unsigned char>(p[0]);
    if (b0 < 0x80) {
        if (!measureOnly) out = static_cast<wchar_t>(b0);
        return 1;
    }
    LeadForm form{};
    if (b0 <= 0xDF) {
        // Rejects stray continuation bytes 0x80 to 0xBF, and 0xC0 and 0xC1, which could only start
        // overlong forms.
        if (b0 < 0xC2) KEL_VBX_THROW(exception::InvalidSequence);
        form = {2, 0x1F, 0x80, 0xC2};
    } else if (b0 <= 0xEF) {
        form = {3, 0x0F, 0xA0, 0xE0};
    } else if (b0 <= 0xF7) {
        form = {4, 0x07, 0x90, 0xF0};
    } else if (b0 <= 0xFB) {
        // Five-byte forms, as the encoder writes them for 0x200000 to 0x3FFFFFF.
        form = {5, 0x03, 0x88, 0xF8};
    } else if (b0 <= 0xFD) {
        form = {6, 0x01, 0x84, 0xFC};
    } else {
        KEL_VBX_THROW(exception::InvalidSequence);
    }
    // E2 82 AC runs 0x2, then 0x82, then 0x20AC, each continuation byte adding six bits.
    uint32_t value = b0 & form.mask;
    for (int i = 1; i < form.length; ++i) {
        if (p + i >= end) KEL_VBX_THROW(exception::InvalidSequence);
        const auto b = static_cast<unsigned char>(p[i]);
        if (!IsContinuation(b)) KEL_VBX_THROW(exception::InvalidSequence);
        // E0 9F BF would give 0x7FF, which fits in two bytes, so E0 needs a second byte of at
        // least A0.
        if (i == 1 && b0 == form.lowestLead && b < form.minB1)
            KEL_VBX_THROW(exception::InvalidSequence);
        value = (value << 6) | (b & 0x3Fu);
    }
    if (!measureOnly) out = static_cast<wchar_t>(value);
    return form.length;
}

uint32_t Utf8Length(const char* begin, const char* end) {
    if (!begin) return 0;
    uint64_t count = 0;
    wchar_t ignored;
    for (const char* p = begin; p != end && p < end; ++count)
        p += Utf8DecodeChar(ignored, p, end, true);
    return CheckedSize32(count);
}

// Stops when the input ends or the output is full; the caller tells which from position. If
// decoding throws, position still points at the start of the bad sequence.
uint32_t Utf8DecodeRange(const char*& position, const char* end, wchar_t* outBegin,
                         wchar_t* outEnd) {
    wchar_t* out = outBegin;
    while (position < end && out < outEnd) {
        position += Utf8DecodeChar(*out, position, end, false);
        ++out;
    }
    return static_cast<uint32_t>(out - outBegin);
}

uint32_t Utf8ToWide(const char* begin, const char* end, wchar_t* outBegin, wchar_t* outEnd) {
    if (!outBegin || outEnd < outBegin) KEL_VBX_THROW(exception::InvalidArgument);
    const char* position = begin;
    const uint32_t written = begin ? Utf8DecodeRange(position, end, outBegin, outEnd) : 0;
    // Input left over means the output filled up first.
    if (begin && position < end) KEL_VBX_THROW(exception::BufferOverflow);
    return written;
}

// Returns -1 for a value above 0x7FFFFFFF and -2 when there is no room; neither writes anything.
int Utf8EncodeChar(char* out, const char* outEnd, uint32_t value, bool measureOnly) {
    int length;
    if (value < 0x80) length = 1;
    else if (value < 0x800) length = 2;
    else if (value < 0x10000) length = 3;
    else if (value < 0x200000) length = 4;
    else if (value < 0x4000000) length = 5;
    else if (value <= 0x7FFFFFFF) length = 6;
    else return -1;
    // Must come before the room check, since measuring callers pass null pointers.
    if (measureOnly) return length;
    if (!out || outEnd - out < length) return -2;
    if (length == 1) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Fills from the last byte, leaving the lead's bits in value: 0x20AC writes AC, then 82, and
    // the remaining 2 joins 0xE0 as E2.
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | value);
    return length;
}

// Counts whole characters only: with a budget of 4, two three-byte characters give 3.
uint64_t Utf8Size(const wchar_t* begin, const wchar_t* end, uint64_t budget) {
    if (!begin) return 0;
    uint64_t total = 0;
    for (const wchar_t* p = begin; p < end; ++p) {
        const int n = Utf8EncodeChar(nullptr, nullptr, static_cast<uint32_t>(*p), true);
        const uint64_t size = n < 0 ? 1 : static_cast<uint64_t>(n);
        if (total + size > budget) break;
        total += size;
    }
    return total;
}

uint64_t Utf8SizeAll(const wchar_t* begin, const wchar_t* end) {
    return Utf8Size(begin, end, UINT64_MAX);
}

uint32_t Utf8EncodeRange(const wchar_t*& position, const wchar_t* end, char* outBegin,
                         char* outEnd) {
    char* out = outBegin;
    while (position < end) {
        int n = Utf8EncodeChar(out, outEnd, static_cast<uint32_t>(*position), false);
        if (n == -1) {
            // The encoder returns -1 before it looks at the space, so room for the '?' is tested
            // here.
            if (out >= outEnd) break;
            *out = '?';
            n = 1;
        } else if (n == -2) {
            break;
        }
        out += n;
        // Reached only after a write, so on a full buffer position stays at the first character
        // not written.
        ++position;
    }
    return static_cast<uint32_t>(out - outBegin);
}

uint32_t WideToUtf8(const wchar_t* begin, const wchar_t* end, char* outBegin, char* outEnd) {
    if (!outBegin || outEnd < outBegin) KEL_VBX_THROW(exception::InvalidArgument);
    if (!begin) return 0;
    const wchar_t* position = begin;
    const uint32_t written = Utf8EncodeRange(position, end, outBegin, outEnd);
    if (position < end) KEL_VBX_THROW(exception::BufferOverflow);
    return written;
}

}  // namespace kel::vbx
