#pragma once
// The translator record shared with the translator-manager library, the
// locale word and translation flags, and the allocation callback through
// which translators hand out their texts.
#include <cstddef>
#include <cstdint>

namespace kelerr {
class Status;
}

namespace kelxlator {

// (pointer, size, context, status): size 0 frees and returns null.
using ReallocCallback = void* (*)(void* pointer, size_t size, void* context, kelerr::Status* status);

// The callback this library passes. Without a status a plain reallocation;
// with one that holds an error, null; a failure sets -52000.
void* reallocCallback(void* pointer, size_t size, void* context, kelerr::Status* status);

// Locale word: language in bits 0-7, development environment in bits 8-11.
inline constexpr uint32_t LanguageOf(uint32_t locale) { return locale & 0xFFu; }
inline constexpr uint32_t EnvironmentOf(uint32_t locale) { return (locale >> 8) & 0xFu; }
inline constexpr uint32_t MakeLocale(uint32_t language, uint32_t environment) {
    return (language & 0xFFu) | ((environment & 0xFu) << 8);
}

// Translation flags.
inline constexpr uint32_t kFlagStatic = 1;
inline constexpr uint32_t kFlagDynamic = 2;
inline constexpr uint32_t kFlagDebug = 4;
inline constexpr uint32_t kFlagNested = 8;

}  // namespace kelxlator

extern "C" {

// A translator; its private data follows the record in the same block.
struct kelxlator_Xlator {
    uint64_t size;  // 32
    void (*destroy)(kelxlator_Xlator* self);
    // Description of a code, or null.
    char* (*getStaticDesc)(kelxlator_Xlator* self, int32_t code, uint32_t locale, kelxlator::ReallocCallback alloc,
                           void* context, kelerr::Status* status);
    // Report of a status detail in the named format, or null.
    char* (*getDynamicDesc)(kelxlator_Xlator* self, const char* json, uint32_t locale, const char* format,
                            kelxlator::ReallocCallback alloc, void* context, kelerr::Status* status);
};

}  // extern "C"

static_assert(sizeof(kelxlator_Xlator) == 32);

namespace kelxlator {

// Copies `length` bytes and a NUL into a block from the callback; null when
// the callback fails.
char* CopyText(const char* text, size_t length, ReallocCallback alloc, void* context, kelerr::Status* status);

}  // namespace kelxlator
