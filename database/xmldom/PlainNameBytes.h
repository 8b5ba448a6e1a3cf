#pragma once
// Bytes of a plain ASCII XML name: 2 starts (and continues) one, 1 only
// continues one, 0 neither.
#include <array>

namespace kelvorndb::xmlparse {

inline constexpr std::array<unsigned char, 256> kPlainNameBytes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':')
            t[c] = 2;
        else if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            t[c] = 1;
    }
    return t;
}();

}  // namespace kelvorndb::xmlparse
