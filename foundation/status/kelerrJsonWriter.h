#pragma once
// In-place writer of compact JSON text in a status record's buffer.
//
// The buffer holds the text, its NUL, zero bytes and 'J' in its last byte;
// the zero run is the free room. A position is a pointer into the text; a
// writer opens a gap there, writes one member ("key":value, or a bare value
// for a null key) with the comma it needs, and returns the position after
// it, or null when the room is too small. Null positions stay null.
#include <cstddef>
#include <cstdint>

namespace kelerr {

class Status;

using GrowFunction = char* (*)(char* position, Status* status);

// How the growing writers make room: grow(position, status) returns the
// same position in a larger buffer, or null.
struct GrowContext {
    GrowFunction grow = nullptr;
    Status* status = nullptr;
};

}  // namespace kelerr

inline constexpr char kelerrJson_EndMarker = 'J';

// Text-level writers.
char* kelerrJson_AppendString(char* position, const char* key, const char* value);
char* kelerrJson_AppendInt(char* position, const char* key, int value);
char* kelerrJson_AppendUInt(char* position, const char* key, unsigned value);
char* kelerrJson_AppendULong(char* position, const char* key, unsigned long value);
// Writes "key":{} and returns the position after the braces.
char* kelerrJson_AppendObject(char* position, const char* key);
// Writes "key":[] and returns the position after the brackets.
char* kelerrJson_AppendArray(char* position, const char* key);
// Writes a raw JSON value as it is (it must be valid JSON).
char* kelerrJson_AppendRaw(char* position, const char* key, const char* rawJson);

// Growing twins: on lack of room they grow the buffer through the context
// and try again; null only when growing fails.
char* kelerrJson_AppendStringGrow(char* position, const char* key, const char* value,
                                  const kelerr::GrowContext& context);
char* kelerrJson_AppendIntGrow(char* position, const char* key, int value, const kelerr::GrowContext& context);
char* kelerrJson_AppendUIntGrow(char* position, const char* key, unsigned value,
                                const kelerr::GrowContext& context);
char* kelerrJson_AppendULongGrow(char* position, const char* key, unsigned long value,
                                 const kelerr::GrowContext& context);
// Returns the position of the new object's closing brace.
char* kelerrJson_AppendObjectGrow(char* position, const char* key, const kelerr::GrowContext& context);
// Returns the position of the new array's closing bracket.
char* kelerrJson_AppendArrayGrow(char* position, const char* key, const kelerr::GrowContext& context);
char* kelerrJson_AppendRawGrow(char* position, const char* key, const char* rawJson,
                               const kelerr::GrowContext& context);

// The next position: from a nested container's closing bracket to the
// enclosing one's.
char* kelerrJson_NextPosition(char* position);

// Primitives.
// Copies `text` (null: keeps the text already in the buffer) when
// strlen + 1 < size, zeroes the rest and puts 'J' in the last byte. Returns
// the position of the text's last character, or null.
char* kelerrJson_InitBuffer(char* buffer, uint32_t size, const char* text);
size_t kelerrJson_EscapedLength(const char* text);
// Writes the escaped text (no NUL); returns the end.
char* kelerrJson_Escape(char* out, const char* text);
// Writes "key": (escaped) for a non-null key; returns the end.
char* kelerrJson_WriteKey(char* out, const char* key);
// Opens a gap of n bytes (plus a comma where one is needed) at a position;
// returns where the member's bytes go, or null when the room is too small.
char* kelerrJson_OpenSlot(char* position, size_t n);
