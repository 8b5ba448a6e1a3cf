#pragma once
// Text of a public status code, from the error-text folder of the current
// message language.
#include <cstdint>

namespace nVORNAPI120 {

// Folder kind of the error texts for a message locale name ("de..." German,
// "fr..." French, "ja..." Japanese, anything else or none English).
int ErrorTextFolderKind(const char* localeName);

// Writes the text into `buffer`, cut to `size` - 1 characters; the empty
// text when none is found. Nothing happens for a null buffer or size 0.
void StatusToString(int32_t code, uint32_t size, char* buffer) noexcept;

}  // namespace nVORNAPI120
