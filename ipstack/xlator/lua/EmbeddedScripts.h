#pragma once
// The script modules embedded in the library at build time.
#include <cstddef>
#include <span>

namespace kelxlatorlua {

struct EmbeddedModule {
    const char* fileName;  // "wzlator.lua"
    const char* text;
    size_t length;
};

// In the order in which the host preloads them.
std::span<const EmbeddedModule> EmbeddedModules();

}  // namespace kelxlatorlua
