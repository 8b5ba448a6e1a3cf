/*
 * Parses JSON in place by recursive descent, so results are pointers into the caller's text. One
 * Parser does the syntax work: Value picks a routine by the first character, Object and Array call
 * back into Value, and a routine returns the position just after what it read, or null. The
 * outcome goes into one shared token that nested values overwrite; it ends up describing the
 * outermost value or the first failure. Escapes are checked while parsing but decoded only later
 * by DecodeUnit, which unescaping and key comparison share.
 */
#include "foundation/status/kelerrJsonReader.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// NUL is not white space, so this stops at the end of the text and callers can test the character
// it returns without a length check.
const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p, or -1.
long ReadHex4(const char* p) {
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexValue(p[i]);
        // NUL counts as a bad digit, so a cut-off escape ends the loop here instead of being read
        // past the end of the text.
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Callers that need only the end position pass a null token; the syntax checks stay the same and
// nothing is recorded.
class Parser {
public:
    explicit Parser(kelerrJson_Token* token) : m_token(token) {}

    // Expects white space to be skipped already. `depth` is the number of containers around the
    // value; Object and Array add one for their children.
    const char* Value(const char* p, int depth) {
        switch (*p) {
            case '"': return String(p);
            case '{': return Object(p, depth);
            case '[': return Array(p, depth);
            case 't': return Literal(p, "true", kelerrJson_KindBool, true);
            case 'f': return Literal(p, "false", kelerrJson_KindBool, false);
            case 'n': return Literal(p, "null", kelerrJson_KindNull, false);
            default:
                if (*p == '-' || IsDigit(*p)) return Number(p);
                return Fail(p, kelerrJson_ErrBadString);
        }
    }

    // The token gets the raw text between the quotes with escapes left as they are: for "a\n" it
    // holds three characters.
    const char* String(const char* p) {
        if (*p != '"') return Fail(p, kelerrJson_ErrBadString);
        const char* start = p + 1;
        const char* q = start;
        for (;;) {
            // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control
            // bytes.
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"') break;
            if (c < 0x20) return Fail(q, kelerrJson_ErrBadString);  // control byte or end of text
            if (c == '\\') {
                const char e = q[1];
                if (e == 'u') {
                    // Four valid digits prove that none of the six characters is the NUL, so q
                    // cannot jump past the end. Surrogate pairs are looked at only in DecodeUnit,
                    // so a string may pass here and still fail to decode.
                    if (ReadHex4(q + 2) < 0) return Fail(q, kelerrJson_ErrBadEscape);
                    q += 6;
                    continue;
                }
                // strchr also finds the NUL that ends its list, so a text that stops right after a
                // backslash must be caught first.
                if (e == '\0') return Fail(q + 1, kelerrJson_ErrBadString);
                if (std::strchr("\"/\\bfnrt", e) == nullptr) return Fail(q, kelerrJson_ErrBadEscape);
                q += 2;
                continue;
            }
            ++q;
        }
        Set(kelerrJson_KindString, start, static_cast<size_t>(q - start), false);
        return q + 1;
    }

    // Finds the extent of the number without converting it. The flag later chooses the conversion
    // in NumberToInt: "12" goes through strtol, "1.5" and "1e3" through strtod.
    const char* Number(const char* p) {
        const char* q = p;
        bool fractional = false;
        if (*q == '-' || IsDigit(*q)) {
            ++q;
        } else {
            return Fail(p, kelerrJson_ErrBadString);
        }
        while (IsDigit(*q)) ++q;
        if (*q == '.') {
            fractional = true;
            ++q;
            while (IsDigit(*q)) ++q;
        }
        // An 'e' belongs to the number only when a sign or a digit follows; in "12em" the number
        // ends after "12".
        if ((*q == 'e' || *q == 'E') && (q[1] == '+' || q[1] == '-' || IsDigit(q[1]))) {
            fractional = true;
            q += 2;
            while (IsDigit(*q)) ++q;
        }
        Set(kelerrJson_KindNumber, p, static_cast<size_t>(q - p), fractional);
        return q;
    }

    const char* Object(const char* p, int depth) {
        // kelerrJson_ParseText starts at depth 0, so 256 nested containers pass and the 257th
        // fails. The limit bounds the recursion and with it the stack use.
        if (depth >= kelerrJson_MaxDepth) return Fail(p, kelerrJson_ErrTooDeep);
        const char* start = p;
        const char* q = SkipSpace(p + 1);
        // An empty object is accepted only here, before the loop; a '}' after a comma is an error.
        if (*q == '}') return Container(kelerrJson_KindObject, start, q + 1);
        for (;;) {
            // Tested ahead of String and Value, which would report the end of the text as a bad
            // string instead of an unclosed object.
            if (*q == '\0') return Fail(q, kelerrJson_ErrObjectNotClosed);
            q = String(q);
            if (q == nullptr) return nullptr;
            q = SkipSpace(q);
            if (*q == '\0') return Fail(q, kelerrJson_ErrObjectNotClosed);
            if (*q != ':') return Fail(q, kelerrJson_ErrMissingColon);
            q = SkipSpace(q + 1);
            if (*q == '\0') return Fail(q, kelerrJson_ErrObjectNotClosed);
            q = Value(q, depth + 1);
            if (q == nullptr) return nullptr;
            q = SkipSpace(q);
            if (*q == '}') return Container(kelerrJson_KindObject, start, q + 1);
            if (*q == '\0') return Fail(q, kelerrJson_ErrObjectNotClosed);
            if (*q != ',') return Fail(q, kelerrJson_ErrMissingSeparator);
            q = SkipSpace(q + 1);
            if (*q == '}') return Fail(q, kelerrJson_ErrTrailingComma);
        }
    }

    const char* Array(const char* p, int depth) {
        if (depth >= kelerrJson_MaxDepth) return Fail(p, kelerrJson_ErrTooDeep);
        const char* start = p;
        const char* q = SkipSpace(p + 1);
        if (*q == ']') return Container(kelerrJson_KindArray, start, q + 1);
        // Each turn reads one element and the separator behind it, so q stands at the top where a
        // value has to begin.
        for (;;) {
            if (*q == '\0') return Fail(q, kelerrJson_ErrArrayNotClosed);
            q = Value(q, depth + 1);
            if (q == nullptr) return nullptr;
            q = SkipSpace(q);
            if (*q == ']') return Container(kelerrJson_KindArray, start, q + 1);
            if (*q == '\0') return Fail(q, kelerrJson_ErrArrayNotClosed);
            if (*q != ',') return Fail(q, kelerrJson_ErrMissingSeparator);
            q = SkipSpace(q + 1);
            if (*q == ']') return Fail(q, kelerrJson_ErrTrailingComma);
        }
    }

    // strncmp stops at a NUL in p, so a text shorter than the word is not overrun. The character
    // after the word is left to the caller: inside an array, "truex" fails as a missing separator.
    const char* Literal(const char* p, const char* word, int kind, bool value) {
        const size_t n = std::strlen(word);
        if (std::strncmp(p, word, n) != 0) return Fail(p, kelerrJson_ErrBadString);
        Set(kind, p, n, value);
        return p + n;
    }

    // Returns null so that a routine can report and leave in one statement. Callers pass that null
    // up without touching the token, which keeps the innermost error.
    const char* Fail(const char* at, int error) {
        Set(kelerrJson_KindError, at, static_cast<size_t>(error), false);
        return nullptr;
    }

private:
    // Runs after the children have overwritten the token and makes it describe the whole
    // container. For "[1, 2]" the length is 6, brackets included.
    const char* Container(int kind, const char* start, const char* end) {
        Set(kind, start, static_cast<size_t>(end - start), false);
        return end;
    }

    void Set(int kind, const char* start, size_t length, bool flag) {
        if (m_token == nullptr) return;
        m_token->kind = kind;
        m_token->start = start;
        m_token->length = length;
        m_token->flag = flag;
    }

    kelerrJson_Token* m_token;
};

// Appends the UTF-8 form of a code point; `bytes` forces the length (1 to 4).
char* PutUtf8(char* out, unsigned long cp, int bytes) {
    switch (bytes) {
        case 1: *out++ = static_cast<char>(cp); break;
        case 2:
            *out++ = static_cast<char>(0xC0 | (cp >> 6));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            break;
        // 0x20AC gives E2 82 AC: the top four bits, then two groups of six bits, each behind the
        // continuation mark 0x80.
        case 3:
            *out++ = static_cast<char>(0xE0 | (cp >> 12));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            break;
        default:
            *out++ = static_cast<char>(0xF0 | (cp >> 18));
            *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            break;
    }
    return out;
}

// Decodes one unit of raw string content at raw[i] (i < length) into
// bytes[], returning how many bytes it gives (0 on a bad escape) and
// advancing i.
int DecodeUnit(const char* raw, size_t length, size_t& i, char bytes[4]) {
    const char c = raw[i];
    if (c != '\\') {
        bytes[0] = c;
        ++i;
        return 1;
    }
    // Raw content need not end in a NUL at `length`, so every look ahead is checked against
    // `length` first.
    if (i + 1 >= length) return 0;
    const char e = raw[i + 1];
    char simple = 0;
    switch (e) {
        case '"': simple = '"'; break;
        case '/': simple = '/'; break;
        case '\\': simple = '\\'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return 0;
    }
    // Only 'u' gets past this test, because every other accepted escape has set `simple`.
    if (simple != 0) {
        bytes[0] = simple;
        i += 2;
        return 1;
    }
    // `i` moves only when a unit has been decoded, so after a result of 0 it still points at the
    // bad escape.
    if (i + 6 > length) return 0;
    const long first = ReadHex4(raw + i + 2);
    if (first < 0) return 0;
    if (first < 0x80) {
        bytes[0] = static_cast<char>(first);
        i += 6;
        return 1;
    }
    if (first < 0x800) {
        PutUtf8(bytes, static_cast<unsigned long>(first), 2);
        i += 6;
        return 2;
    }
    if (first < 0xD800 || first > 0xDFFF) {
        PutUtf8(bytes, static_cast<unsigned long>(first), 3);
        i += 6;
        return 3;
    }
    // A surrogate: a second \uXXXX must follow at once.
    if (i + 12 > length || raw[i + 6] != '\\' || raw[i + 7] != 'u') return 0;
    const long second = ReadHex4(raw + i + 8);
    if (second < 0) return 0;
    const long cp = (first - 0xD800) * 1024 + (second - 0xDC00) + 0x10000;
    if (cp < 0 || cp > 0x1FFFFF) return 0;
    PutUtf8(bytes, static_cast<unsigned long>(cp), 4);
    i += 12;
    return 4;
}

// Reads a number token as an int, cutting a fraction toward zero and
// clamping values outside the int range.
int NumberToInt(const char* start, size_t length, bool fractional, int defaultValue) {
    char buffer[64];
    const size_t n = length < sizeof buffer - 1 ? length : sizeof buffer - 1;
    // The copy puts a NUL behind the token, so that strtol and strtod cannot read on into the
    // surrounding JSON.
    std::memcpy(buffer, start, n);
    buffer[n] = '\0';
    char* end = nullptr;
    if (!fractional) {
        // strtol with base 0 reads what sscanf "%i" reads.
        const long value = std::strtol(buffer, &end, 0);
        if (end == buffer) return defaultValue;
        // Matters where long is wider than int: 3000000000 becomes INT_MAX. strtol itself stops at
        // the limits of long, so even longer digit runs are clamped too.
        if (value > INT_MAX) return INT_MAX;
        if (value < INT_MIN) return INT_MIN;
        return static_cast<int>(value);
    }
    // strtod follows the locale's decimal separator.
    char probeText[8];
    // Printing 1.5 reveals the separator in force. Under a comma locale strtod would stop at the
    // '.', and "2.5e1" would give 2 instead of 25.
    std::snprintf(probeText, sizeof probeText, "%.1f", 1.5);
    if (probeText[1] == ',') {
        if (char* dot = std::strchr(buffer, '.')) *dot = ',';
    }
    const double value = std::strtod(buffer, &end);
    if (end == buffer || std::isnan(value)) return defaultValue;
    // The limits are tested before the cast because converting a double that does not fit an int
    // is undefined. -2.7 passes both tests and becomes -2.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

// Reads one value and does not look at what follows it; a caller that allows nothing more has to
// check from the returned end.
const char* kelerrJson_ParseText(const char* text, kelerrJson_Token* token) {
    Parser parser(token);
    if (text == nullptr) return parser.Fail(nullptr, kelerrJson_ErrNoText);
    return parser.Value(SkipSpace(text), 0);
}

// Parses the container instead of counting brackets, so the '}' inside the string of {"a":"}"}
// does not mislead it. Value returns the place after the closing bracket, hence the step back by
// one.
const char* kelerrJson_FindEnd(const char* position) {
    if (position == nullptr || (*position != '{' && *position != '[')) return nullptr;
    const char* end = Parser(nullptr).Value(position, 0);
    return end == nullptr ? nullptr : end - 1;
}

// Walks the members in order and parses each unwanted value just to get past it. The first of
// several equal keys wins, and neither the found value nor the text behind it is checked.
const char* kelerrJson_FindMember(const char* objectText, const char* key) {
    if (objectText == nullptr || key == nullptr) return nullptr;
    const char* p = SkipSpace(objectText);
    if (*p != '{') return nullptr;
    p = SkipSpace(p + 1);
    kelerrJson_Token token;
    Parser parser(&token);
    // Anything but a quote ends the search with null, including the '}' of an empty object and the
    // end of the text.
    while (*p == '"') {
        const char* afterKey = parser.String(p);
        if (afterKey == nullptr) return nullptr;
        const char* keyStart = token.start;
        const size_t keyLength = token.length;
        p = SkipSpace(afterKey);
        if (*p != ':') return nullptr;
        p = SkipSpace(p + 1);
        if (kelerrJson_KeyEquals(key, keyStart, keyLength)) return p;
        // Depth 1 because the value lies inside this object; the nesting limit is then the same as
        // in a full parse.
        p = parser.Value(p, 1);
        if (p == nullptr) return nullptr;
        p = SkipSpace(p);
        if (*p != ',') return nullptr;
        p = SkipSpace(p + 1);
    }
    return nullptr;
}

const char* kelerrJson_GetString(const char* position, const char* defaultText, size_t* length,
                                 const char** end) {
    kelerrJson_Token token;
    const char* after = nullptr;
    if (position != nullptr) {
        const char* p = SkipSpace(position);
        // A string that starts here but is malformed leaves `after` null as well, so it yields the
        // default like a missing one.
        if (*p == '"') after = Parser(&token).String(p);
    }
    if (after == nullptr) {
        if (length != nullptr) *length = defaultText != nullptr ? std::strlen(defaultText) : 0;
        if (end != nullptr) *end = nullptr;
        return defaultText;
    }
    if (length != nullptr) *length = token.length;
    if (end != nullptr) *end = after;
    return token.start;
}

// The output cannot outgrow the input: two raw characters give one byte, six give at most three
// and twelve give four. That is why length + 1 bytes are enough.
char* kelerrJson_Unescape(const char* raw, size_t length, char* out) {
    if (out == nullptr) return nullptr;
    if (raw == nullptr) length = 0;
    size_t i = 0;
    char bytes[4];
    while (i < length) {
        const int n = DecodeUnit(raw, length, i, bytes);
        if (n == 0) {
            *out = '\0';
            return nullptr;
        }
        std::memcpy(out, bytes, static_cast<size_t>(n));
        out += n;
    }
    *out = '\0';
    return out;
}

int kelerrJson_GetInt(const char* position, int defaultValue, const char** end) {
    if (end != nullptr) *end = nullptr;
    if (position == nullptr) return defaultValue;
    kelerrJson_Token token;
    const char* p = SkipSpace(position);
    if (!(*p == '-' || IsDigit(*p))) return defaultValue;
    const char* after = Parser(&token).Number(p);
    if (after == nullptr) return defaultValue;
    if (end != nullptr) *end = after;
    return NumberToInt(token.start, token.length, token.flag, defaultValue);
}

bool kelerrJson_KeyEquals(const char* plain, const char* raw, size_t length) {
    if (plain == nullptr || (raw == nullptr && length != 0)) return false;
    size_t i = 0;
    char bytes[4];
    while (i < length) {
        const int n = DecodeUnit(raw, length, i, bytes);
        if (n == 0) return false;
        for (int k = 0; k < n; ++k) {
            if (*plain == '\0' || *plain != bytes[k]) return false;
            ++plain;
        }
    }
    // `plain` must be used up too, or the raw key "id" would match a search for "idx".
    return *plain == '\0';
}

// To walk an array, parse the element found here with kelerrJson_ParseText and hand the end it
// returns to kelerrJson_NextElement.
const char* kelerrJson_FirstElement(const char* position) {
    if (!position) return nullptr;
    position = SkipSpace(position);
    if (*position != '[') return nullptr;
    position = SkipSpace(position + 1);
    return *position == ']' ? nullptr : position;
}

const char* kelerrJson_NextElement(const char* position) {
    if (!position) return nullptr;
    position = SkipSpace(position);
    // The closing ']' and the end of the text both finish the walk here.
    if (*position != ',') return nullptr;
    return SkipSpace(position + 1);
}
