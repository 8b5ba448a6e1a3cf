#pragma once
// Whole numbers read from file text, checked against the type they go into.
// Every reader converts its number fields here: a value is taken exactly or
// refused with the reason, never wrapped or cut.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>

namespace kelvorndb {

enum class NumberText {
    Ok,
    Empty,       // nothing but blanks
    Malformed,   // not a whole number: a fraction, a stray character
    OutOfRange,  // a whole number the type cannot hold
};

// "empty", "malformed", "out of range" (a fragment for messages).
constexpr const char* numberTextProblem(NumberText result) {
    switch (result) {
        case NumberText::Ok: return "ok";
        case NumberText::Empty: return "empty";
        case NumberText::Malformed: return "malformed";
        case NumberText::OutOfRange: return "out of range";
    }
    return "";
}

// The written forms besides decimal digits that a reader takes (flags).
enum NumberBases : unsigned {
    kDecimalOnly = 0,
    kHexPrefix = 1,     // "0x" or "0X", hex digits
    kBinaryPrefix = 2,  // "0b" or "0B", binary digits
    kOctalZero = 4,     // a leading "0", octal digits
};

namespace numbertext_detail {
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace numbertext_detail

// Reads a whole number: blanks around it, an optional sign, then decimal
// digits or one of the forms `bases` allows. `value` is set only on
// NumberText::Ok.
template <std::integral T>
NumberText readWholeNumber(std::string_view text, T& value, unsigned bases = kHexPrefix) {
    using numbertext_detail::isBlank;
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return NumberText::Empty;
    bool negative = false;
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    const bool prefixed = text.size() > 2 && text[0] == '0';
    if ((bases & kHexPrefix) && prefixed && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if ((bases & kBinaryPrefix) && prefixed && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    } else if ((bases & kOctalZero) && text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    // from_chars takes no sign of its own here: "--1", "+-1" and "0x-1" are malformed.
    if (text.empty() || text.front() == '-' || text.front() == '+') return NumberText::Malformed;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (end == text.data()) return NumberText::Malformed;
    if (error == std::errc::result_out_of_range) {
        // Still malformed when something other than digits follows.
        std::uint64_t ignored = 0;
        const char* p = end;
        while (p != text.data() + text.size() && std::from_chars(p, p + 1, ignored, base).ec == std::errc()) ++p;
        return p == text.data() + text.size() ? NumberText::OutOfRange : NumberText::Malformed;
    }
    if (end != text.data() + text.size()) return NumberText::Malformed;
    if (negative) {
        if (magnitude == 0) {
            value = 0;
            return NumberText::Ok;
        }
        if constexpr (std::is_unsigned_v<T>) {
            return NumberText::OutOfRange;
        } else {
            const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
            if (magnitude > limit) return NumberText::OutOfRange;
            value = static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1);
            return NumberText::Ok;
        }
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return NumberText::OutOfRange;
    value = static_cast<T>(magnitude);
    return NumberText::Ok;
}

}  // namespace kelvorndb
