#pragma once
// Small validating JSON reader that works on NUL-terminated text in place,
// without building a tree.
#include <cstddef>

enum kelerrJson_Kind : int {
    kelerrJson_KindError = 0,
    kelerrJson_KindNull = 1,
    kelerrJson_KindBool = 2,
    kelerrJson_KindNumber = 3,
    kelerrJson_KindString = 4,
    kelerrJson_KindArray = 5,
    kelerrJson_KindObject = 6,
};

enum kelerrJson_Error : int {
    kelerrJson_ErrNoText = 1,           // null pointer
    kelerrJson_ErrBadString = 2,        // no opening quote, raw control byte, or text ends inside
    kelerrJson_ErrObjectNotClosed = 3,  // text ends inside an object
    kelerrJson_ErrArrayNotClosed = 4,   // text ends inside an array
    kelerrJson_ErrMissingColon = 5,     // member key not followed by ':'
    kelerrJson_ErrMissingSeparator = 6, // neither ',' nor the closing bracket
    kelerrJson_ErrBadEscape = 7,
    kelerrJson_ErrTrailingComma = 8,    // ',' directly before the closing bracket
    kelerrJson_ErrTooDeep = 9,          // nesting deeper than kelerrJson_MaxDepth
};

inline constexpr int kelerrJson_MaxDepth = 256;

struct kelerrJson_Token {
    int kind = kelerrJson_KindError;
    // string: first character after the quote; error: where parsing failed;
    // other values: their first character.
    const char* start = nullptr;
    // string: raw (escaped) characters between the quotes; number: its
    // characters; error: the error code; containers and literals: their characters.
    size_t length = 0;
    // number: has a fraction or an exponent; bool: its value.
    bool flag = false;
};

// Skips white space and parses one value; returns the end, or null on error
// (the token, when given, then describes the error).
const char* kelerrJson_ParseText(const char* text, kelerrJson_Token* token);

// For a position at '{' or '[': the matching closing bracket, or null when
// the text there is not a complete, valid object or array.
const char* kelerrJson_FindEnd(const char* position);
inline char* kelerrJson_FindEnd(char* position) {
    return const_cast<char*>(kelerrJson_FindEnd(static_cast<const char*>(position)));
}

// The value of the first member of the object whose unescaped key equals
// `key`, or null.
const char* kelerrJson_FindMember(const char* objectText, const char* key);
inline char* kelerrJson_FindMember(char* objectText, const char* key) {
    return const_cast<char*>(kelerrJson_FindMember(static_cast<const char*>(objectText), key));
}

// A string value at the position (after white space): its raw content,
// raw length and the end after it. Otherwise the default text, its length
// (0 for null) and a null end. Both outputs may be null.
const char* kelerrJson_GetString(const char* position, const char* defaultText, size_t* length,
                                 const char** end);

// Unescapes raw string content into `out` (room for length + 1 bytes) and
// NUL-terminates it. Returns the position of the NUL, or null on a bad
// escape (the bytes before it are copied).
char* kelerrJson_Unescape(const char* raw, size_t length, char* out);

// A number at the position (after white space) as an int; otherwise the
// default and a null end. `end` may be null.
int kelerrJson_GetInt(const char* position, int defaultValue, const char** end);

// Compares a plain text with raw string content, unescaping on the fly.
bool kelerrJson_KeyEquals(const char* plain, const char* raw, size_t length);

// Array walkers. The first element of the array that starts at the position
// (after white space), or null when no array starts there or it is empty.
const char* kelerrJson_FirstElement(const char* position);
// From the position right after an element: the next element, or null when
// the array ends there or the text is not well formed.
const char* kelerrJson_NextElement(const char* position);
