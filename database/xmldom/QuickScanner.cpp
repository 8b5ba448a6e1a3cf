/*
 * Parses a plain subset of XML in one pass over a writable buffer and hands tags and text to a
 * Handler on the way. Parse returns false when the input leaves that subset, memory runs out or
 * the handler stops; events may have been delivered by then, so they count only after true. Names
 * and attribute values are terminated inside the buffer, so Start receives pointers into it and
 * the text is altered. Scan keeps the open elements on a stack to match end tags, and a '<'
 * written after the input stops the scans.
 */
#include "database/xmldom/QuickScanner.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <strings.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "database/xmldom/PlainNameBytes.h"

namespace kelvorndb::xmlparse {

namespace {

using Byte = unsigned char;

// Bytes an attribute value or character data cannot pass without a look:
// markup, references, ']' (of "]]>"), quotes (values only), white space
// other than ' ' (values only), control bytes, DEL and every non-ASCII byte.
constexpr std::array<bool, 256> stopBytes(bool value) {
    // Built at compile time, once for text and once for values. Both quotes stop a value scan,
    // because the table does not know which one opened the value.
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c < 0x20 || c >= 0x7F || c == '<' || c == '&' || (value ? c == '"' || c == '\'' : c == ']');
    // Tab and line feed pass unchanged in text. '\r' still stops the scan, because it has to
    // become a line feed.
    if (!value) t['\t'] = t['\n'] = false;
    return t;
}
constexpr std::array<bool, 256> kTextStop = stopBytes(false);
constexpr std::array<bool, 256> kValueStop = stopBytes(true);

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Needs no end check: the '<' after the input is not blank.
char* skipSpace(char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// The length of the UTF-8 sequence of an XML character at `p` (p[0] >=
// 0x80), or 0 when it is none (malformed, overlong, a surrogate, U+FFFE or
// U+FFFF). Up to three bytes after `p` are readable.
std::size_t characterLength(const Byte* p) {
    const Byte c = p[0];
    auto continues = [](Byte b) { return (b & 0xC0u) == 0x80u; };
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong ones.
    if (c < 0xC2) return 0;
    if (c < 0xE0) return continues(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        if (!continues(p[1]) || !continues(p[2])) return 0;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one from 0xA0 up would
        // encode a surrogate.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return 0;
        if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (!continues(p[1]) || !continues(p[2]) || !continues(p[3])) return 0;
        // The same for four bytes: 0xF0 needs a second byte from 0x90 up to avoid an overlong
        // form, and 0xF4 one below 0x90 to stay within U+10FFFF.
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

// The UTF-8 bytes of `code` into `out`; their count.
std::size_t encode(std::uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// The reference at `p` ('&'): its replacement into `out` (up to four
// bytes, count in `n`) and the byte after its ';', or null when it is not a
// predefined entity or a character reference to an XML character.
const char* reference(const char* p, char* out, std::size_t& n) {
    if (p[1] != '#') {
        static constexpr struct {
            const char* text;
            std::size_t length;
            char replacement;
        } kEntities[] = {{"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};
        for (const auto& entity : kEntities) {
            // The compared text includes the ';', so "&lt" without it does not match. Near the end
            // of the input the comparison reads into the padding.
            if (std::memcmp(p + 1, entity.text, entity.length) == 0) {
                out[0] = entity.replacement;
                n = 1;
                return p + 1 + entity.length;
            }
        }
        return nullptr;
    }
    const bool hex = p[2] == 'x';
    const char* q = p + (hex ? 3 : 2);
    // Digits are gathered until the first other byte, which must be ';'. "&#x41;" gives 4 * 16 + 1
    // = 65, the letter A.
    std::uint32_t code = 0;
    int digits = 0;
    for (;; ++q, ++digits) {
        const char c = *q;
        std::uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            break;
        // Eight digits fit in 32 bits in either base, so `code` cannot overflow. Longer references
        // are refused even when the extra digits are leading zeros.
        if (digits >= 8) return nullptr;
        code = code * (hex ? 16 : 10) + d;
    }
    if (digits == 0 || *q != ';') return nullptr;
    const bool character = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!character) return nullptr;
    n = encode(code, out);
    return q + 1;
}

// The first byte from `p` that character data cannot pass without a look;
// the input's '<' after its end stops it.
const char* skipText(const char* p) {
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i low = _mm_set1_epi8(0x20);
    // Loads 16 bytes at a time without alignment, so it can read up to 15 bytes past the byte it
    // stops at. The padding after the input has to cover that.
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, del)));
        // Signed: bytes from 0x80 count as below ' ' too.
        const __m128i control = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                                 _mm_cmplt_epi8(v, low));
        // Bit i of the mask stands for byte i, so the lowest set bit is the first stop byte: a
        // mask of 0b1000 returns p + 3.
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(marks, control)))
            return p + std::countr_zero(static_cast<unsigned>(mask));
    }
#else
    while (!kTextStop[static_cast<Byte>(*p)]) ++p;
    return p;
#endif
}

// The first byte from `p` that is not ' ', '\t', '\n' or '\r'.
const char* skipBlanks(const char* p) {
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, cr)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)));
        // The XOR turns the mask of blanks into a mask of other bytes; zero means all 16 were
        // blank and the loop goes on.
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(blank)) ^ 0xFFFFu)
            return p + std::countr_zero(mask);
    }
#else
    while (isBlank(*p)) ++p;
    return p;
#endif
}

}  // namespace

// Works in place, since the write position never passes the read position: "a\r\nb\rc" becomes
// "a\nb\nc", and 5 is returned for 6 bytes. A "\r\n" pair must not be split between two calls, or
// it would give two line feeds.
std::size_t QuickScanner::NormalizeLineEnds(char* text, std::size_t n) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < n; ++r) {
        if (text[r] == '\r') {
            text[w++] = '\n';
            if (r + 1 < n && text[r + 1] == '\n') ++r;
        } else {
            text[w++] = text[r];
        }
    }
    return w;
}

namespace {

// The rest of an attribute value from `q` (at a '\r') up to its closing
// `quote`, copied down as it shrinks ("\r\n", "\r", '\t', '\n' become ' ');
// the end of the value written, or null when the value is not plain. `q`
// is left at the closing quote.
char* shrinkValue(char*& q, char quote, const char* end) {
    // Bytes before the first '\r' are already in place, so only the rest is moved. "\r\n" becomes
    // one space, which leaves w behind q from there on.
    char* w = q;
    while (true) {
        const auto b = static_cast<Byte>(*q);
        if (b == static_cast<Byte>(quote)) return w;
        if (b == '\r') {
            *w++ = ' ';
            q += q[1] == '\n' ? 2 : 1;
        } else if (b == '\t' || b == '\n') {
            *w++ = ' ';
            ++q;
        } else if (b >= 0x80) {
            // Reads at most three bytes beyond q, which the padding allows; the test against `end`
            // then refuses a sequence that runs past the input.
            const std::size_t n = characterLength(reinterpret_cast<const Byte*>(q));
            if (n == 0 || q + n > end) return nullptr;
            for (std::size_t i = 0; i < n; ++i) *w++ = *q++;
        } else if (kValueStop[b] && b != '"' && b != '\'') {
            return nullptr;  // '<', a reference, a control byte, DEL
        } else {
            *w++ = *q++;
        }
    }
}

}  // namespace

// Catches memory failure from the scanner's own vectors as well as from the handler's calls.
bool QuickScanner::Parse(char* data, std::size_t length, Handler& handler) {
    try {
        return Scan(data, length, handler);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool QuickScanner::Scan(char* data, std::size_t length, Handler& handler) {
    // An earlier scan that returned false may have left elements on the stack.
    open_.clear();
    if (!data) return false;
    // The caller must provide kPadding writable bytes after the input, because the end marker and
    // zeros are written there.
    char* const end = data + length;
    // Every scan stops at this '<', found at the end.
    *end = '<';
    std::memset(end + 1, 0, kPadding - 1);
    char* p = data;
    // A byte order mark is skipped, but it still counts in the offsets given to Start, which are
    // measured from `data`.
    if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    if (std::memcmp(p, "<?xml", 5) == 0 && isBlank(p[5])) {
        // version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"]
        char* q = skipSpace(p + 5);
        // Absent (q kept), read (q after it) or malformed.
        enum class Pseudo { Absent, Read, Malformed };
        // Moves q only when the attribute was read, so an absent one leaves the position for the
        // next name to try. A name that only begins alike, such as "versions", is malformed
        // because no '=' follows.
        auto pseudoAttribute = [&q](const char* name, std::size_t n, char*& value, std::size_t& valueLength) {
            if (std::memcmp(q, name, n) != 0) return Pseudo::Absent;
            char* at = skipSpace(q + n);
            if (*at != '=') return Pseudo::Malformed;
            at = skipSpace(at + 1);
            const char quote = *at;
            if (quote != '"' && quote != '\'') return Pseudo::Malformed;
            value = ++at;
            while (*at != quote && kPlainNameBytes[static_cast<Byte>(*at)]) ++at;
            if (*at != quote) return Pseudo::Malformed;
            valueLength = static_cast<std::size_t>(at - value);
            q = at + 1;
            return Pseudo::Read;
        };
        char* value = nullptr;
        std::size_t n = 0;
        if (pseudoAttribute("version", 7, value, n) != Pseudo::Read || n != 3 || std::memcmp(value, "1.0", 3) != 0)
            return false;
        // An attribute needs white space before it. Without it the next one counts as absent, and
        // the test for "?>" below then refuses the leftover text.
        bool spaced = isBlank(*q);
        q = skipSpace(q);
        Pseudo read = spaced ? pseudoAttribute("encoding", 8, value, n) : Pseudo::Absent;
        if (read == Pseudo::Malformed || (read == Pseudo::Read && (n != 5 || strncasecmp(value, "UTF-8", 5) != 0)))
            return false;
        // When the encoding is absent, `spaced` keeps its value, so "standalone" may follow the
        // version directly.
        if (read == Pseudo::Read) {
            spaced = isBlank(*q);
            q = skipSpace(q);
        }
        read = spaced ? pseudoAttribute("standalone", 10, value, n) : Pseudo::Absent;
        if (read == Pseudo::Malformed ||
            (read == Pseudo::Read && !((n == 3 && std::memcmp(value, "yes", 3) == 0) ||
                                       (n == 2 && std::memcmp(value, "no", 2) == 0))))
            return false;
        if (read == Pseudo::Read) q = skipSpace(q);
        if (q[0] != '?' || q[1] != '>') return false;
        p = q + 2;
    }
    bool rootSeen = false;
    char replacement[4];
    while (true) {
        // Between tags: character data inside the root, white space outside.
        char* const blanks = p;
        // White space is skipped first, so that a run of nothing but blanks between tags can go to
        // Space instead of Text.
        p = const_cast<char*>(skipBlanks(p));
        if (open_.empty()) {
            if (*p != '<') return false;
        } else if (*p == '<') {
            // The run is passed as it stands, with any '\r' still in it.
            if (p > blanks) handler.Space(blanks, static_cast<std::size_t>(p - blanks));
        } else {
            char* text = blanks;
            // Leading blanks that hold a '\r' are sent on their own after normalizing. Otherwise
            // they stay at the front of the text run that follows.
            if (p > blanks && std::memchr(blanks, '\r', static_cast<std::size_t>(p - blanks))) {
                handler.Text(blanks, NormalizeLineEnds(blanks, static_cast<std::size_t>(p - blanks)));
                text = p;
            }
            // Collects a run from `text` to p and sends it when something has to be replaced, so
            // one stretch of text can arrive in pieces: "a&amp;b" gives "a", "&" and "b". The
            // handler has to join them.
            while (true) {
                p = const_cast<char*>(skipText(p));
                const auto c = static_cast<Byte>(*p);
                if (c == '<') break;
                if (c == ']') {
                    // A single ']' is ordinary text; only "]]>" is refused.
                    if (p[1] == ']' && p[2] == '>') return false;
                    ++p;
                } else if (c == '&') {
                    if (p > text) handler.Text(text, static_cast<std::size_t>(p - text));
                    std::size_t n = 0;
                    const char* after = reference(p, replacement, n);
                    if (!after) return false;
                    handler.Text(replacement, n);
                    // The next run starts after the reference, so its source bytes are never sent.
                    p = text = const_cast<char*>(after);
                } else if (c >= 0x80) {
                    const std::size_t n = characterLength(reinterpret_cast<const Byte*>(p));
                    if (n == 0 || p + n > end) return false;
                    p += n;
                } else if (c == '\r') {
                    if (p > text) handler.Text(text, static_cast<std::size_t>(p - text));
                    handler.Text("\n", 1);
                    p += p[1] == '\n' ? 2 : 1;
                    text = p;
                } else {
                    return false;  // control byte, DEL
                }
            }
            if (p > text) handler.Text(text, static_cast<std::size_t>(p - text));
            if (handler.Stopped()) return false;
        }
        // Reaching the end marker, not a '<' of the input, finishes the scan. It succeeds only
        // when a root was seen and every element was closed.
        if (p == end) return rootSeen && open_.empty();
        const char kind = p[1];
        // DOCTYPE and CDATA sections begin with "<!" too, and they make the scan return false.
        if (kind == '!') {
            // Only comments: no "--" inside, characters checked.
            if (std::memcmp(p, "<!--", 4) != 0) return false;
            char* q = p + 4;
            for (;; ++q) {
                // This loop checks the end itself, because '<' is allowed in a comment and the end
                // marker would not stop it.
                if (q >= end) return false;
                const auto c = static_cast<Byte>(*q);
                if (c == '-' && q[1] == '-') {
                    if (q[2] != '>') return false;
                    break;
                }
                if (c >= 0x80) {
                    const std::size_t n = characterLength(reinterpret_cast<const Byte*>(q));
                    if (n == 0 || q + n > end) return false;
                    // One byte less than the sequence, since the loop's ++q adds the last.
                    q += n - 1;
                } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                    return false;
                }
            }
            p = q + 3;
            continue;
        }
        if (kind == '/') {
            if (open_.empty()) return false;
            // The name is compared with the start tag's own bytes, still in the buffer, after
            // checking that enough input is left.
            const Open top = open_.back();
            char* name = p + 2;
            if (static_cast<std::size_t>(end - name) <= top.length || std::memcmp(name, top.name, top.length) != 0)
                return false;
            char* q = name + top.length;
            // The name must end here too: with "a" open, "</ab>" matches the first byte but is
            // refused because 'b' continues the name.
            if (kPlainNameBytes[static_cast<Byte>(*q)] || static_cast<Byte>(*q) >= 0x80) return false;
            q = skipSpace(q);
            if (*q != '>') return false;
            open_.pop_back();
            handler.End();
            if (handler.Stopped()) return false;
            p = q + 1;
            continue;
        }
        // Refuses processing instructions, names that do not start with a plain ASCII letter, '_'
        // or ':', and a second root element.
        if (kPlainNameBytes[static_cast<Byte>(kind)] != 2 || (open_.empty() && rootSeen)) return false;
        // A start tag.
        char* const name = p + 1;
        char* q = name + 1;
        while (kPlainNameBytes[static_cast<Byte>(*q)]) ++q;
        const auto nameLength = static_cast<std::size_t>(q - name);
        // The byte after the name is saved before the terminator overwrites it, because it decides
        // how the tag goes on.
        char c = *q;
        *q++ = '\0';
        attributes_.clear();
        bool empty = false;
        while (true) {
            // At the top of each round c is the byte just before q: the one after the name, after
            // a closing quote, or after skipped blanks. An attribute therefore needs a blank
            // before it, and a="1"b="2" is refused at the 'b'.
            if (c == '>') break;
            if (c == '/') {
                if (*q != '>') return false;
                ++q;
                empty = true;
                break;
            }
            // Non-ASCII name bytes and the like end up here.
            if (!isBlank(c)) return false;
            q = skipSpace(q);
            c = *q++;
            if (c == '>' || c == '/') continue;
            if (kPlainNameBytes[static_cast<Byte>(c)] != 2) return false;
            char* const attribute = q - 1;
            while (kPlainNameBytes[static_cast<Byte>(*q)]) ++q;
            // The terminator goes in only after '=' has been checked, since with no blank between
            // them this is the position of the '=' itself.
            char* const attributeEnd = q;
            q = skipSpace(q);
            if (*q != '=') return false;
            q = skipSpace(q + 1);
            const char quote = *q;
            if (quote != '"' && quote != '\'') return false;
            *attributeEnd = '\0';
            char* const value = ++q;
            char* valueEnd = nullptr;
            while (true) {
                while (!kValueStop[static_cast<Byte>(*q)]) ++q;
                const auto v = static_cast<Byte>(*q);
                // Only the quote that opened the value closes it; the other kind is passed over as
                // ordinary text.
                if (v == static_cast<Byte>(quote)) {
                    valueEnd = q;
                    break;
                }
                if (v == '\r') {
                    // From the first '\r' on the value may shrink, so its end can lie before the
                    // closing quote, where q is left.
                    valueEnd = shrinkValue(q, quote, end);
                    if (!valueEnd) return false;
                    break;
                }
                if (v == '"' || v == '\'') {
                    ++q;
                } else if (v == '\t' || v == '\n') {
                    *q++ = ' ';
                } else if (v >= 0x80) {
                    const std::size_t n = characterLength(reinterpret_cast<const Byte*>(q));
                    if (n == 0 || q + n > end) return false;
                    q += n;
                } else {
                    return false;  // '<', a reference, a control byte, DEL
                }
            }
            *valueEnd = '\0';
            ++q;
            // Expat refuses an attribute given twice.
            for (std::size_t i = 0; i < attributes_.size(); i += 2)
                if (std::strcmp(attributes_[i], attribute) == 0) return false;
            attributes_.push_back(attribute);
            attributes_.push_back(value);
            c = *q++;
        }
        // The list of name and value pairs ends with a null pointer, so the handler needs no
        // count. The vector is reused by the next start tag, so the array holds only during the
        // call to Start.
        attributes_.push_back(nullptr);
        rootSeen = true;
        handler.Start(name, attributes_.data(), static_cast<std::uint64_t>(p - data));
        if (handler.Stopped()) return false;
        // An empty element gets its End at once and never enters the stack, so no end tag is
        // expected for it.
        if (empty) {
            handler.End();
            if (handler.Stopped()) return false;
        } else {
            open_.push_back({name, nameLength});
        }
        p = q;
    }
}

}  // namespace kelvorndb::xmlparse
