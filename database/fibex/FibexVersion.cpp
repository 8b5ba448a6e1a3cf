/*
 * Reads dotted version texts into four 32-bit parts. The strict parser cuts the text at the dots
 * and checks each non-empty piece, while the lenient one walks the characters and takes whatever
 * digits it meets. Both treat a null text as an empty one.
 */
#include "database/fibex/FibexVersion.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace kelvornfx {

namespace {

// Blanks before the number, as "%u" skips them; the number may be followed
// by other text. No sign, and no value beyond 32 bits.
bool readPart(std::string_view part, std::uint32_t& value) {
    std::size_t start = 0;
    while (start < part.size() && (part[start] == ' ' || part[start] == '\t' || part[start] == '\n' ||
                                   part[start] == '\r' || part[start] == '\v' || part[start] == '\f'))
        ++start;
    const char* first = part.data() + start;
    // std::from_chars skips no blanks itself, hence the loop above; a piece of blanks alone fails
    // here.
    const auto [end, error] = std::from_chars(first, part.data() + part.size(), value, 10);
    return error == std::errc() && end != first;
}

}  // namespace

bool FibexVersion::IsLower(const FibexVersion& other) const {
    return major < other.major || minor < other.minor || revision < other.revision || fourth < other.fourth;
}

bool ParseFibexVersion(const char* text, FibexVersion& version) {
    std::uint32_t parts[4] = {0, 0, 0, 0};
    std::string_view rest = text ? text : "";
    for (std::uint32_t& part : parts) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty() && !readPart(piece, part)) return false;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Written only after every piece passed, so a false result leaves the caller's version
    // untouched. "3..1" gives 3.0.1.0.
    version = FibexVersion{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

bool ParseVersionText(const char* text, FibexVersion& version) {
    version = FibexVersion{};
    std::uint32_t* parts[4] = {&version.major, &version.minor, &version.revision, &version.fourth};
    const char* p = text ? text : "";
    for (std::uint32_t* part : parts) {
        while (*p >= '0' && *p <= '9') *part = *part * 10u + static_cast<std::uint32_t>(*p++ - '0');
        if (*p == '.') ++p;
    }
    return true;
}

}  // namespace kelvornfx
