#pragma once
// Free scanning helpers of the DBC reader (the cursor-based ones are static
// members of CDbAccess). None reports an error message; the three that fail
// throw a standard exception.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kelvorndc {

// ASCII letters, digits and '_'; bytes 0x80-0xFF never are.
inline bool isIdentifierChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// A name the reader takes back whole: identifier characters only (a
// leading digit included), at most `maxLength` of them.
inline bool isDbcName(std::string_view name, std::size_t maxLength) {
    if (name.empty() || name.size() > maxLength) return false;
    for (char c : name)
        if (!isIdentifierChar(static_cast<unsigned char>(c))) return false;
    return true;
}
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of an attribute statement: after blanks, a quoted text up to
// the next quote, or else the text up to the next ';'. Empty or only blanks:
// throws std::out_of_range.
std::string valueText(const char* text);

// The bracketed range "[min|max]" from the cursor on; the cursor moves past
// ']'. An empty bound is -1.7e308 or 1.7e308. The end of the line before
// '[', '|' or ']', or a bound that is not one finite real, throws
// std::runtime_error.
std::pair<double, double> readRange(const char*& cursor);

// Skips `count` words and returns the start of the next one (or the end).
// A word that begins with '"' runs to the closing quote, a backslash
// escaping the next character.
const char* skipWords(const char* text, int count, const char* separators);

// Non-identifier ASCII characters and each well-formed UTF-8 sequence become
// '_'. Any other byte throws std::invalid_argument and leaves the name as it was.
void cleanName(std::string& name);

// Bytes of the character that starts `text`: a whole UTF-8 sequence, or 1
// for a byte that starts none (it then counts as a character of its own).
// 0 for an empty text.
std::size_t characterBytes(std::string_view text);
// A byte that is a whole character by itself (ASCII other than NUL).
inline bool isAsciiCharacter(char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; }
// The number of characters of `text` in the sense of characterBytes.
std::size_t characterCount(std::string_view text);
// The longest prefix of `text` with at most `maxCharacters` characters; it
// never ends inside a UTF-8 sequence.
std::string_view cutToCharacters(std::string_view text, std::size_t maxCharacters);

// Splits "name=value": `text` keeps the part before the first '=', the
// result is the part after it (empty when there is no '='; *hasValue false).
std::string splitAtEquals(std::string& text, bool* hasValue = nullptr);

// The line as UTF-8, from the multibyte encoding of the calling thread's
// locale. Plain ASCII comes back as `line` itself, without a copy; a
// converted line is put in `converted`; a line that cannot be converted is
// returned raw (a locale whose code set ends in "932" first gets the line
// repaired for code page 932 and a second try).
const std::string& toUtf8Line(const std::string& line, std::string& converted);

// The code page 932 repair of a line that failed to convert.
std::string repairCp932(const std::string& line);

}  // namespace kelvorndc
