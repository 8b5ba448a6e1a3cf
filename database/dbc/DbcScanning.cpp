/*
 * Cuts the text of a database file into tokens, quoted strings, numbers and ranges, and brings
 * lines and names into a usable encoding. The scanners work on NUL-terminated text and keep no
 * state of their own: a caller passes a cursor or position and continues from the advanced cursor,
 * the returned pointer or the end output. Most limit how far they look or how much they take, so
 * long input is split, cut or refused as each one defines. Line conversion depends on the calling
 * thread's locale, while the UTF-8 helpers do not.
 */
#include "database/dbc/DbcScanning.h"

#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "database/dbc/DbcModel.h"
#include "database/dbc/DbcNumberFormat.h"
#include "database/dbc/DbcParseState.h"
#include "foundation/files/kelUtf8Decode.h"

namespace kelvorndc {

namespace {

constexpr std::size_t kTokenMax = 255;
constexpr std::size_t kQuotedMax = 255;
constexpr std::size_t kIdentifierMax = 63;
constexpr std::size_t kNumberWindow = 101;
// Counts from the cursor, so text skipped before the identifier uses up part of it.
constexpr std::size_t kIdentifierWindow = 64;
constexpr int kMaxBlanksAfterQuote = 99;

// The first decimal digit among the next 101 characters; null when none.
const char* findDigit(const char* position) {
    for (std::size_t i = 0; i < kNumberWindow && position[i]; ++i) {
        if (isDigit(position[i])) return position + i;
    }
    return nullptr;
}

// Start of the digit run and its end, checked against the window when the
// caller wants the end. False when there is no usable run.
bool digitRun(const char* position, bool wantEnd, const char*& start, const char*& end) {
    start = findDigit(position);
    if (!start) return false;
    end = start;
    while (isDigit(*end)) ++end;
    // The window is measured from position, not from the first digit, and limits the run only for
    // callers that want its end.
    return !(wantEnd && static_cast<std::size_t>(end - position) > kNumberWindow);
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example 0x20AC becomes the bytes E2 82 AC. The wide characters are taken to be
        // Unicode code points.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Multibyte (thread locale) to UTF-8; false when the bytes do not convert.
bool multibyteToUtf8(const std::string& line, std::string& out) {
    std::mbstate_t state{};
    const char* source = line.c_str();
    // The first call only measures, which leaves source in place; the second converts with a fresh
    // state and room for the terminator. Conversion stops at a NUL inside the line, and on failure
    // out is untouched.
    std::size_t count = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (count == static_cast<std::size_t>(-1)) return false;
    std::vector<wchar_t> wide(count + 1);
    state = std::mbstate_t{};
    source = line.c_str();
    std::mbsrtowcs(wide.data(), &source, count + 1, &state);
    out.clear();
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) appendUtf8(out, static_cast<uint32_t>(wide[i]));
    return true;
}

bool endsWith932(const char* text) {
    if (!text) return false;
    std::size_t n = std::strlen(text);
    return n >= 3 && std::strcmp(text + n - 3, "932") == 0;
}

// Whether the calling thread's character-type locale is code page 932.
bool threadLocaleIsCp932() {
#ifdef _NL_LOCALE_NAME
    if (endsWith932(nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE)))) return true;
#endif
    return endsWith932(nl_langinfo(CODESET));
}

// Bytes 0xA1 to 0xDF are single-byte katakana in this code page and so are not lead bytes.
bool isCp932Lead(unsigned char c) {
    return (c >= 0x81 && c <= 0x84) || (c >= 0x87 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA) || c == 0xED ||
           c == 0xEE || (c >= 0xF0 && c <= 0xFC);
}

}  // namespace

// ---- Cursor scanners -------------------------------------------------------------

bool CDbAccess::nextToken(const char*& cursor, std::string& token) {
    while (isBlank(*cursor)) ++cursor;
    if (!*cursor) return false;
    token.clear();
    if (isIdentifierChar(static_cast<unsigned char>(*cursor))) {
        const char* start = cursor;
        // A longer run is split, not refused: 300 identifier characters come back as 255 and then
        // 45.
        while (isIdentifierChar(static_cast<unsigned char>(*cursor)) &&
               static_cast<std::size_t>(cursor - start) < kTokenMax)
            ++cursor;
        token.assign(start, cursor);
    } else {
        token.assign(1, *cursor++);
    }
    return true;
}

// The opening quote is optional. Empty text returns false, leaves text unchanged and the cursor on
// the closing quote. After 255 characters the cursor stops inside the string, and the rest is left
// for the next read.
bool CDbAccess::quotedText(const char*& cursor, std::string& text) {
    if (*cursor == '"') ++cursor;
    if (!*cursor || *cursor == '"') return false;
    const char* start = cursor;
    while (*cursor && *cursor != '"' && static_cast<std::size_t>(cursor - start) < kQuotedMax) ++cursor;
    text.assign(start, cursor);
    if (*cursor == '"') ++cursor;
    return true;
}

// Skips anything before the digits, a minus sign included, so "-5" gives 5. A result of 0 is
// ambiguous: without a usable run fits stays true and end is not written, whereas 4294967296
// exceeds 32 bits and sets fits to false, with end already past the digits.
uint32_t CDbAccess::firstUnsigned(const char* position, const char** end, bool* fits) {
    if (fits) *fits = true;
    const char *start = nullptr, *stop = nullptr;
    if (!digitRun(position, end != nullptr, start, stop)) return 0;
    if (end) *end = stop;
    uint32_t value = 0;
    if (kelvorndb::readWholeNumber(std::string_view(start, static_cast<std::size_t>(stop - start)), value,
                                   kelvorndb::kDecimalOnly) != kelvorndb::NumberText::Ok) {
        if (fits) *fits = false;
        return 0;
    }
    return value;
}

// Steps over the rest of the current word and the spaces after it; only ' ' separates, not a tab.
// Null means no space followed, while trailing spaces give a pointer to the terminating NUL, so
// callers must expect an empty word.
const char* CDbAccess::nextWord(const char* position) {
    if (!position || !*position) return nullptr;
    const char* p = position + 1;
    while (*p && *p != ' ') ++p;
    if (!*p) return nullptr;
    while (*p == ' ') ++p;
    return p;
}

const char* CDbAccess::afterQuoted(const char* position) {
    if (!position || *position != '"') return nullptr;
    const char* close = std::strchr(position + 1, '"');
    if (!close) return nullptr;
    const char* p = close + 1;
    for (int i = 0; i < kMaxBlanksAfterQuote && isBlank(*p); ++i) ++p;
    return *p ? p : nullptr;
}

// Starts reading at the first digit, point or comma, so a sign in front is not part of the result.
// When none is found the result is 0 and end is not written.
double CDbAccess::firstReal(const char* position, const char** end) {
    const char* start = nullptr;
    for (std::size_t i = 0; i < kNumberWindow && position[i]; ++i) {
        char c = position[i];
        if (isDigit(c) || c == '.' || c == ',') {
            start = position + i;
            break;
        }
    }
    if (!start) return 0.0;
    std::size_t used = 0;
    double value = parseDecimal(start, &used);
    if (end) *end = start + used;
    return value;
}

// Gathers a list that may span several lines: true means the ';' was reached, false asks for
// another call with the next line and the same buffer and length. Values are joined by commas and
// cut to capacity - 1 characters, so capacity must be at least 1. With capacity 8, "abc" "defgh"
// gives abc,def.
bool CDbAccess::collectQuotedList(const char* text, std::string& buffer, std::size_t capacity,
                                  std::size_t& length) {
    if (!*text) return false;
    if (*text == ';') return true;
    buffer.resize(length);
    const std::size_t limit = capacity - 1;
    const char* p = text;
    for (;;) {
        while (*p && *p != '"' && *p != ';') ++p;
        if (!*p) return false;
        if (*p == ';') return true;
        ++p;  // opening quote
        // Jumping to the closing quote keeps a ';' inside a value from ending the list. An
        // unclosed value runs to the end of the line and is not continued by the next call.
        const char* close = std::strchr(p, '"');
        const char* valueEnd = close ? close : p + std::strlen(p);
        // A full buffer drops further values but still looks for the ';'
        // that ends the list, so the statements after it are read.
        if (length < limit) {
            if (length > 0) {
                buffer += ',';
                ++length;
            }
            std::size_t room = limit - length;
            std::size_t n = static_cast<std::size_t>(valueEnd - p);
            if (n > room) n = room;
            buffer.append(p, n);
            length += n;
        }
        if (!close) return false;
        p = close + 1;
    }
}

// Skips the identifier under the cursor, then the separators, and reads the one after: from the
// start of "ab cd" it gives cd. The cursor ends behind it, ready for the next call, and does not
// move on failure.
bool CDbAccess::nextIdentifier(const char*& cursor, std::string& identifier) {
    const char* p = cursor;
    const char* limit = cursor + kIdentifierWindow;
    auto inside = [&](const char* q) { return q < limit && *q; };
    while (inside(p) && isIdentifierChar(static_cast<unsigned char>(*p))) ++p;
    while (inside(p) && !isIdentifierChar(static_cast<unsigned char>(*p))) ++p;
    if (!inside(p)) return false;
    const char* start = p;
    while (inside(p) && isIdentifierChar(static_cast<unsigned char>(*p))) ++p;
    if (p >= limit) return false;  // the window ended inside the identifier
    std::size_t n = static_cast<std::size_t>(p - start);
    identifier.assign(start, n > kIdentifierMax ? kIdentifierMax : n);
    cursor = p;
    return true;
}

// ---- Free scanners -----------------------------------------------------------------

std::string valueText(const char* text) {
    const char* p = text;
    while (isBlank(*p)) ++p;
    if (!*p) throw std::out_of_range("valueText: no value");
    if (*p == '"') {
        const char* start = p + 1;
        const char* close = std::strchr(start, '"');
        return close ? std::string(start, close) : std::string(start);
    }
    const char* semicolon = std::strchr(p, ';');
    return semicolon ? std::string(p, semicolon) : std::string(p);
}

std::pair<double, double> readRange(const char*& cursor) {
    const char* p = std::strchr(cursor, '[');
    if (!p) throw std::runtime_error("range: no '['");
    const char* bar = std::strchr(p + 1, '|');
    if (!bar) throw std::runtime_error("range: no '|'");
    const char* close = std::strchr(bar + 1, ']');
    if (!close) throw std::runtime_error("range: no ']'");
    // An empty bound is accepted, and value starts as the widest default for its side; "[0|]" is
    // meant as 0 to 1.7e308. Any other failure throws before the cursor has moved.
    auto bound = [](const char* from, const char* to, double empty) {
        double value = empty;
        const std::string_view text(from, static_cast<std::size_t>(to - from));
        const kelvorndb::NumberText result = readDbcReal(text, value);
        if (result != kelvorndb::NumberText::Ok && result != kelvorndb::NumberText::Empty)
            throw std::runtime_error("range bound \"" + std::string(text.substr(0, kMaxNumberField)) + "\" " +
                                     kelvorndb::numberTextProblem(result));
        return value;
    };
    double minimum = bound(p + 1, bar, -1.7e308);
    double maximum = bound(bar + 1, close, 1.7e308);
    cursor = close + 1;
    return {minimum, maximum};
}

// A quoted string counts as one word, blanks included: skipping 2 words of a "b c" d by blanks
// leads to d. If the text runs out, the result points at its terminating NUL.
const char* skipWords(const char* text, int count, const char* separators) {
    const char* p = text;
    // strchr also finds the terminating NUL, so without testing c first the loops would run past
    // the end.
    auto isSeparator = [separators](char c) { return c && std::strchr(separators, c) != nullptr; };
    for (int i = 0; i < count; ++i) {
        while (isSeparator(*p)) ++p;
        if (!*p) return p;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') {
                // An escaped quote does not end the string; testing p[1] keeps a final backslash
                // from stepping over the NUL.
                if (*p == '\\' && p[1]) ++p;
                ++p;
            }
            if (*p == '"') ++p;
        } else {
            while (*p && !isSeparator(*p)) ++p;
        }
    }
    while (isSeparator(*p)) ++p;
    return p;
}

// Each multibyte character becomes a single '_', however many bytes it has. The result is swapped
// in last, so a throw leaves the name as it was.
void cleanName(std::string& name) {
    std::string out;
    out.reserve(name.size());
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += isIdentifierChar(c) ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        std::size_t follow = (c >= 0xC0 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF7) ? 3 : 0;
        if (follow == 0) throw std::invalid_argument("name is not UTF-8");
        for (std::size_t k = 1; k <= follow; ++k) {
            // A sequence cut off by the end reads as 0 here, fails the range test and throws.
            unsigned char f = i + k < n ? static_cast<unsigned char>(name[i + k]) : 0;
            if (f < 0x80 || f > 0xBF) throw std::invalid_argument("name is not UTF-8");
        }
        out += '_';
        i += follow + 1;
    }
    name.swap(out);
}

// Gives 0 only for empty text and 1 for a byte that does not decode, so loops built on it move
// forward and end.
std::size_t characterBytes(std::string_view text) {
    if (text.empty()) return 0;
    const char* start = text.data();
    const char* cursor = start;
    if (DecodeUtf8Char(cursor, start + text.size(), nullptr) != kUtf8Ok) return 1;
    return static_cast<std::size_t>(cursor - start);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t n; (n = characterBytes(text)) != 0; ++count) text.remove_prefix(n);
    return count;
}

// Never cuts inside a character that decodes. The result is a view into the caller's text and must
// not outlive it.
std::string_view cutToCharacters(std::string_view text, std::size_t maxCharacters) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < maxCharacters && length < text.size(); ++i)
        length += isAsciiCharacter(text[length]) ? 1 : characterBytes(text.substr(length));
    return text.substr(0, length);
}

// Splits at the first '=': "a=b=c" leaves a and returns b=c. hasValue tells "a=" from "a", which
// both return an empty string.
std::string splitAtEquals(std::string& text, bool* hasValue) {
    std::size_t eq = text.find('=');
    if (hasValue) *hasValue = eq != std::string::npos;
    if (eq == std::string::npos) return std::string();
    std::string value = text.substr(eq + 1);
    text.resize(eq);
    return value;
}

std::string repairCp932(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (isCp932Lead(c)) {
            if (i + 1 >= n) break;  // a lead byte at the end is dropped
            unsigned char t = static_cast<unsigned char>(line[i + 1]);
            // A valid pair is copied whole, so a second byte that looks like a lead byte is not
            // read as one. For 0x81 0x20 only the 0x20 survives.
            if (t >= 0x40 && t <= 0xFC && t != 0x7F) {
                out += static_cast<char>(c);
                out += static_cast<char>(t);
                ++i;
            }
            // otherwise the lead byte is dropped and the next byte is read alone
            continue;
        }
        out += (c == 0x80 || c == 0xA0 || c >= 0xFD) ? '_' : static_cast<char>(c);
    }
    return out;
}

// The result refers to either line or converted, so both must outlive it. A line that cannot be
// converted even after the repair comes back with its original bytes, so the result is not
// guaranteed to be UTF-8.
const std::string& toUtf8Line(const std::string& line, std::string& converted) {
    bool ascii = true;
    for (char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return line;
    if (multibyteToUtf8(line, converted)) return converted;
    if (threadLocaleIsCp932() && multibyteToUtf8(repairCp932(line), converted)) return converted;
    return line;
}

}  // namespace kelvorndc
