#pragma once
// Dotted version numbers: the FIBEX version of a document and other
// version texts of a file.
#include <cstdint>

namespace kelvornfx {

struct FibexVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t revision = 0;
    std::uint32_t fourth = 0;

    // True when any part is below the same part of `other`.
    bool IsLower(const FibexVersion& other) const;
};

// Files below this version have no PDUs and number bits the old way.
inline constexpr FibexVersion kFibexVersion3{3, 0, 0, 0};

// The "VERSION" attribute of "fx:FIBEX": up to four '.'-separated parts
// (text after a fourth '.' is ignored); a missing or empty part is 0; a
// non-empty part must begin with a decimal number that fits 32 bits.
bool ParseFibexVersion(const char* text, FibexVersion& version);

// Lenient reading of other version texts ("2.1-beta" gives 2.1.0.0): digit
// runs separated by dots; anything else ends the parse. Always true.
bool ParseVersionText(const char* text, FibexVersion& version);

}  // namespace kelvornfx
