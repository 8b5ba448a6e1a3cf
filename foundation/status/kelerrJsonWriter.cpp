/*
 * Edits JSON text inside a fixed buffer, inserting members without parsing the whole. It relies on
 * the layout kelerrJson_InitBuffer makes: text, NUL, zero bytes, and an end marker in the last
 * byte, from which the free room is worked out. An append computes the exact size of its member,
 * has kelerrJson_OpenSlot shift the tail and place the comma, then fills the slot. It returns a
 * position for the next append, or null with the text unchanged. The Grow forms then ask a
 * callback for a new position and try again.
 */
#include "foundation/status/kelerrJsonWriter.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of the "key": prefix, 0 for a null key.
size_t KeySize(const char* key) { return key != nullptr ? kelerrJson_EscapedLength(key) + 3 : 0; }

// Writes a member whose value is the `valueSize` bytes of `value`, unquoted.
char* WriteRawMember(char* position, const char* key, const char* value, size_t valueSize) {
    if (position == nullptr) return nullptr;
    const size_t size = KeySize(key) + valueSize;
    char* slot = kelerrJson_OpenSlot(position, size);
    if (slot == nullptr) return nullptr;
    char* out = kelerrJson_WriteKey(slot, key);
    // The slot lies in front of live text, so exactly its bytes are filled and no NUL is added.
    std::memcpy(out, value, valueSize);
    return slot + size;
}

// Can repeat the write because a failed one has changed nothing. Any failure counts as lack of
// room, and the loop ends only on success or when there is no position to go on with.
template <typename Write>
char* WithGrowth(char* position, const kelerr::GrowContext& context, Write write) {
    while (position != nullptr) {
        if (char* end = write(position)) return end;
        if (context.grow == nullptr) return nullptr;
        position = context.grow(position, context.status);
    }
    return nullptr;
}

}  // namespace

// With a null text the content already in the buffer stays and only the space behind it is
// prepared. For size 16 and "{}", the NUL is at 2, zeros fill 3 to 14 and the marker is at 15.
char* kelerrJson_InitBuffer(char* buffer, uint32_t size, const char* text) {
    if (buffer == nullptr || size < 2) return nullptr;
    size_t length;
    if (text != nullptr) {
        length = std::strlen(text);
        if (!(length + 1 < size)) return nullptr;
        std::memmove(buffer, text, length + 1);
    } else {
        length = strnlen(buffer, size);
        // Also refuses a buffer without a NUL, for which strnlen returns `size`.
        if (!(length + 1 < size)) return nullptr;
    }
    // Leftover bytes here would stop the scan for the marker in kelerrJson_OpenSlot.
    std::memset(buffer + length + 1, 0, size - 2 - length);
    buffer[size - 1] = kelerrJson_EndMarker;
    // The last character of "{}" is its closing bracket, so an append at this position adds at the
    // end of the object.
    return length > 0 ? buffer + length - 1 : buffer;
}

// Must agree with kelerrJson_Escape for each byte, since slots are sized by this count before they
// are written. A newline counts 2, byte 0x01 counts 6.
size_t kelerrJson_EscapedLength(const char* text) {
    size_t length = 0;
    if (text == nullptr) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        switch (*p) {
            case '\b': case '\t': case '\n': case '\f': case '\r': case '"': case '\\':
                length += 2;
                break;
            default:
                length += (*p < 0x20 || *p == 0x7F) ? 6 : 1;
                break;
        }
    }
    return length;
}

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact. The result is not NUL-terminated;
// the end is returned instead.
char* kelerrJson_Escape(char* out, const char* text) {
    if (text == nullptr) return out;
    static const char kHex[] = "0123456789abcdef";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        char short_form = 0;
        switch (c) {
            case '\b': short_form = 'b'; break;
            case '\t': short_form = 't'; break;
            case '\n': short_form = 'n'; break;
            case '\f': short_form = 'f'; break;
            case '\r': short_form = 'r'; break;
            case '"': short_form = '"'; break;
            case '\\': short_form = '\\'; break;
            default: break;
        }
        if (short_form != 0) {
            *out++ = '\\';
            *out++ = short_form;
        } else if (c < 0x20 || c == 0x7F) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

// A null key writes nothing, which lets array elements use the same append functions as members.
char* kelerrJson_WriteKey(char* out, const char* key) {
    if (key == nullptr) return out;
    *out++ = '"';
    out = kelerrJson_Escape(out, key);
    *out++ = '"';
    *out++ = ':';
    return out;
}

// Opens n bytes just after an opening bracket, just before a closing one, or else in front of the
// character at `position`. The caller must fill all n bytes; the comma is already written and lies
// outside them.
char* kelerrJson_OpenSlot(char* position, size_t n) {
    if (position == nullptr) return nullptr;
    char* textEnd = position + std::strlen(position);
    char* marker = textEnd + 1;
    while (*marker == '\0') ++marker;
    if (*marker != kelerrJson_EndMarker) return nullptr;
    // For "{}" in 16 bytes this is 15 - 2 - 1 = 12. Using all of it moves the NUL to 14, still in
    // front of the marker.
    const size_t room = static_cast<size_t>(marker - textEnd - 1);

    char* gap = position;
    bool comma = false;
    bool commaFirst = false;  // comma at the start of the gap, else at its end
    const char c = *position;
    if (c == '{' || c == '[') {
        gap = position + 1;
        const char next = position[1];
        comma = !(next == '}' || next == ']' || next == '\0');
    } else if (c == '}' || c == ']') {
        const char* before = position - 1;
        while (IsSpace(*before)) --before;
        // {"a":1} has a '1' before the '}' and needs a comma; {} has the '{' and needs none.
        comma = *before != (c == '}' ? '{' : '[');
        commaFirst = true;
    } else if (c != '\0') {
        // An append in front of existing members returns the position of the comma behind the new
        // one; the next member goes before that comma and brings its own.
        comma = true;
        commaFirst = true;
    }

    const size_t need = n + (comma ? 1 : 0);
    // n is tested by itself too, because n + 1 wraps to 0 for the largest size_t.
    if (n > room || need > room) return nullptr;
    // The extra byte takes the NUL along with the tail.
    std::memmove(gap + need, gap, static_cast<size_t>(textEnd - gap) + 1);
    if (!comma) return gap;
    if (commaFirst) {
        *gap = ',';
        return gap + 1;
    }
    // Putting "b":2 at the '{' of {"a":1} gives {"b":2,"a":1}.
    gap[n] = ',';
    return gap;
}

char* kelerrJson_AppendString(char* position, const char* key, const char* value) {
    if (position == nullptr) return nullptr;
    if (value == nullptr) value = "";
    // The 2 is for the value's quotes: key "a" with value "x" takes 4 + 1 + 2 = 7 bytes.
    const size_t size = KeySize(key) + kelerrJson_EscapedLength(value) + 2;
    char* slot = kelerrJson_OpenSlot(position, size);
    if (slot == nullptr) return nullptr;
    char* out = kelerrJson_WriteKey(slot, key);
    *out++ = '"';
    out = kelerrJson_Escape(out, value);
    *out = '"';
    return slot + size;
}

char* kelerrJson_AppendInt(char* position, const char* key, int value) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%i", value);
    return WriteRawMember(position, key, text, static_cast<size_t>(length));
}

char* kelerrJson_AppendUInt(char* position, const char* key, unsigned value) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%u", value);
    return WriteRawMember(position, key, text, static_cast<size_t>(length));
}

char* kelerrJson_AppendULong(char* position, const char* key, unsigned long value) {
    // Room for the 20 digits of the largest 64-bit value and the NUL.
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%lu", value);
    return WriteRawMember(position, key, text, static_cast<size_t>(length));
}

// Returns the place behind the new braces, for adding siblings; the Grow form returns the '}'
// itself, for filling the object.
char* kelerrJson_AppendObject(char* position, const char* key) { return WriteRawMember(position, key, "{}", 2); }

char* kelerrJson_AppendArray(char* position, const char* key) { return WriteRawMember(position, key, "[]", 2); }

// The text goes in as it is, so it has to be one complete JSON value to keep the result valid.
char* kelerrJson_AppendRaw(char* position, const char* key, const char* rawJson) {
    if (rawJson == nullptr) return nullptr;
    return WriteRawMember(position, key, rawJson, std::strlen(rawJson));
}

char* kelerrJson_AppendStringGrow(char* position, const char* key, const char* value,
                                  const kelerr::GrowContext& context) {
    return WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendString(p, key, value); });
}

char* kelerrJson_AppendIntGrow(char* position, const char* key, int value, const kelerr::GrowContext& context) {
    return WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendInt(p, key, value); });
}

char* kelerrJson_AppendUIntGrow(char* position, const char* key, unsigned value,
                                const kelerr::GrowContext& context) {
    return WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendUInt(p, key, value); });
}

char* kelerrJson_AppendULongGrow(char* position, const char* key, unsigned long value,
                                 const kelerr::GrowContext& context) {
    return WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendULong(p, key, value); });
}

char* kelerrJson_AppendObjectGrow(char* position, const char* key, const kelerr::GrowContext& context) {
    char* end = WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendObject(p, key); });
    // One back from the end is the new '}', so the next append lands inside the object.
    return end != nullptr ? end - 1 : nullptr;
}

char* kelerrJson_AppendArrayGrow(char* position, const char* key, const kelerr::GrowContext& context) {
    char* end = WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendArray(p, key); });
    return end != nullptr ? end - 1 : nullptr;
}

char* kelerrJson_AppendRawGrow(char* position, const char* key, const char* rawJson,
                               const kelerr::GrowContext& context) {
    // Without this test the write would fail on each try and grow would be called until it gave
    // up.
    if (rawJson == nullptr) return nullptr;
    return WithGrowth(position, context, [&](char* p) { return kelerrJson_AppendRaw(p, key, rawJson); });
}

// Steps from the closing bracket of a finished container to what follows it, so that the next
// append goes into the enclosing one.
char* kelerrJson_NextPosition(char* position) { return position != nullptr ? position + 1 : nullptr; }
