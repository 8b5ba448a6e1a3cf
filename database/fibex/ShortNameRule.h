#pragma once
// The SHORT-NAME rule the FIBEX reader takes names by, and the writer
// writes them by: 1 to 128 ASCII letters, digits or '_' (a leading digit
// is allowed).
#include <cstddef>
#include <string_view>

namespace kelvornfx {

inline constexpr std::size_t kMaxShortNameLength = 128;

inline bool isValidShortName(std::string_view name) {
    if (name.empty() || name.size() > kMaxShortNameLength) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace kelvornfx
