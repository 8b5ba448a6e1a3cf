#pragma once
// Reads of the public API's properties into status words: a non-zero API
// status (a warning included) is recorded as an error of the expert, and
// the value is 0 (empty text) unless the read held no error.
#include <cstdint>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvornsae {

uint32_t ReadU32(uint32_t ref, uint32_t propertyId, cEnsStatus& status);
// A text of at most `size` bytes (NUL included), as wide text.
std::wstring ReadText(uint32_t ref, uint32_t propertyId, uint32_t size, cEnsStatus& status);
// `count` u32 values; all 0 when the read fails.
void ReadU32Array(uint32_t ref, uint32_t propertyId, uint32_t count, uint32_t* values, cEnsStatus& status);

// UTF-8 to wide text; invalid bytes become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// Lowercase hexadecimal without prefix or padding.
std::wstring HexText(uint32_t value);

// Stores `value` into `field` when the read held no error and it differs;
// true when stored.
template <class T>
bool StoreWhenChanged(const cEnsStatus& read, T& field, const T& value) {
    if (read.IsFatal() || field == value) return false;
    field = value;
    return true;
}

// Assigns a text only when it differs (exactly); true when it did.
inline bool AssignText(std::wstring& field, const std::wstring& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace kelvornsae
