#include "database/xmldom/TagWhiteSpace.h"

#include <bit>
#include <cstring>
#include <new>
#include <strings.h>

namespace kelvorndb::xmlparse {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool targetHasColon(const char* target, const char* end) {
    for (; target < end && !isSpace(*target) && *target != '?'; ++target)
        if (*target == ':') return true;
    return false;
}

// Where a tag's name ends (whatever is between is the name as written).
bool endsName(char c) { return isSpace(c) || c == '>' || c == '/'; }

// The first byte from `p` that may end a name: a control byte or white
// space, '>' or '/'; eight bytes at a time where it can.
const char* nameBoundary(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        for (; end - p >= 8; p += 8) {
            std::uint64_t x = 0;
            std::memcpy(&x, p, 8);
            // Each term's lowest bit marks its first byte exactly.
            const std::uint64_t control = (x - kOnes * 0x21) & ~x & kHighs;
            const std::uint64_t close = ((x ^ (kOnes * '>')) - kOnes) & ~(x ^ (kOnes * '>')) & kHighs;
            const std::uint64_t slash = ((x ^ (kOnes * '/')) - kOnes) & ~(x ^ (kOnes * '/')) & kHighs;
            if (const std::uint64_t hit = control | close | slash)
                return p + (std::countr_zero(hit) >> 3);
        }
    }
    while (p < end && static_cast<unsigned char>(*p) > 0x20 && *p != '>' && *p != '/') ++p;
    return p;
}

// A run that stands for a name: its id below this bit, the name's offset in `at`.
constexpr std::uint32_t kNameRun = 0x80000000u;

bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool startsWith(const char* at, const char* end, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return static_cast<std::size_t>(end - at) >= n && std::memcmp(at, prefix, n) == 0;
}

// The end of the first `marker` at or after `from`, or null.
const char* after(const char* from, const char* end, const char* marker) {
    const std::size_t n = std::strlen(marker);
    if (from >= end) return nullptr;
    const void* found = memmem(from, static_cast<std::size_t>(end - from), marker, n);
    return found ? static_cast<const char*>(found) + n : nullptr;
}

// UTF-8 (or its US-ASCII subset) by its first bytes and XML declaration.
bool isUtf8(const char* data, const char* end) {
    if (startsWith(data, end, "\xEF\xBB\xBF")) data += 3;
    if (end - data < 2 || data[0] == '\0' || data[1] == '\0') return false;
    if (!startsWith(data, end, "<?xml")) return data[0] == '<' || isSpace(data[0]);
    const char* close = after(data, end, "?>");
    if (!close) return false;
    const char* encoding = after(data, close, "encoding");
    if (!encoding) return true;
    while (encoding < close && (isSpace(*encoding) || *encoding == '=')) ++encoding;
    if (encoding >= close || (*encoding != '"' && *encoding != '\'')) return false;
    const char quote = *encoding++;
    const char* last = static_cast<const char*>(std::memchr(encoding, quote, static_cast<std::size_t>(close - encoding)));
    if (!last) return false;
    const std::size_t n = static_cast<std::size_t>(last - encoding);
    return (n == 5 && strncasecmp(encoding, "UTF-8", n) == 0) || (n == 8 && strncasecmp(encoding, "US-ASCII", n) == 0);
}

}  // namespace

bool TagWhiteSpace::Find(const char* data, std::size_t length) {
    Clear();
    const char* end = data + length;
    if (!data || length >= kNameRun || !isUtf8(data, end)) return false;
    try {
        runs_.reserve(length / 16);
        // Start tags still open, innermost last: an end tag is first taken
        // for the name of the innermost one, or the one below it (a
        // compare instead of a look-up; a wrong guess only costs the look-up).
        struct Open {
            const char* name;
            std::size_t length;
            std::uint32_t id;
        };
        std::vector<Open> open;
        bool afterStartTag = false;
        for (const char* p = data; p < end;) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (!p || p + 1 >= end) break;
            const char kind = p[1];
            if (kind == '!') {
                const char* skipped = startsWith(p, end, "<!--")        ? after(p + 4, end, "-->")
                                      : startsWith(p, end, "<![CDATA[") ? after(p + 9, end, "]]>")
                                                                        : nullptr;
                // A document type declaration (entities!) or a construct left open.
                if (!skipped) {
                    Clear();
                    return false;
                }
                p = skipped;
                continue;
            }
            if (kind == '?') {
                const char* skipped = after(p + 2, end, "?>");
                // A target with a colon: namespace processing refuses it.
                if (!skipped || targetHasColon(p + 2, skipped)) {
                    Clear();
                    return false;
                }
                p = skipped;
                continue;
            }
            if (kind == '/' || isNameStart(kind)) {
                // The run before a tag, after the '>' of a tag (not of a
                // comment, processing instruction or CDATA section).
                const char* run = p;
                // Indentation eight spaces at a time.
                constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
                for (std::uint64_t word = 0; run - data >= 8; run -= 8) {
                    std::memcpy(&word, run - 8, 8);
                    if (word != kSpaces) break;
                }
                while (run > data && isSpace(run[-1])) --run;
                if (run < p && run - data >= 2 && run[-1] == '>' && run[-2] != '-' && run[-2] != '?' && run[-2] != ']')
                    runs_.push_back({static_cast<std::uint32_t>(run - data), static_cast<std::uint32_t>(p - run)});
                // "/>" before this tag: the start tag before it was empty.
                if (afterStartTag && !open.empty() && run - data >= 2 && run[-1] == '>' && run[-2] == '/')
                    open.pop_back();
                afterStartTag = kind != '/';
                const char* name = p + (kind == '/' ? 2 : 1);
                if (kind == '/') {
                    auto closes = [&](const Open& o) {
                        return static_cast<std::size_t>(end - name) > o.length && endsName(name[o.length]) &&
                               std::memcmp(name, o.name, o.length) == 0;
                    };
                    const std::size_t depth = open.size();
                    const std::size_t closed = depth > 0 && closes(open[depth - 1])   ? 1
                                               : depth > 1 && closes(open[depth - 2]) ? 2
                                                                                      : 0;
                    if (closed > 0) {
                        const Open& o = open[depth - closed];
                        if (o.id != TagNames::kKept)
                            runs_.push_back({static_cast<std::uint32_t>(name - data), kNameRun | o.id});
                        p = name + o.length;
                        open.resize(depth - closed);
                        continue;
                    }
                }
                const char* nameEnd = nameBoundary(name, end);
                while (nameEnd < end && !endsName(*nameEnd)) nameEnd = nameBoundary(nameEnd + 1, end);
                std::uint32_t id = TagNames::kKept;
                if (nameEnd < end) {
                    const auto length = static_cast<std::size_t>(nameEnd - name);
                    if (length <= 2) {
                        if (length > 0) names_.AddShort(name, length);
                    } else if (end - name >= 8) {
                        id = names_.Add(name, length);
                        if (id >= kNameRun) id = TagNames::kKept;
                        if (id != TagNames::kKept)
                            runs_.push_back({static_cast<std::uint32_t>(name - data), kNameRun | id});
                    }
                }
                if (kind != '/')
                    open.push_back({name, static_cast<std::size_t>(nameEnd - name), id});
                else if (!open.empty())
                    open.pop_back();
                p = nameEnd;
                continue;
            }
            ++p;
        }
        names_.Assign();
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return true;
}

std::size_t TagWhiteSpace::Remove(char* data, std::size_t length) {
    // Names first: the alias written over the name's start, the rest cut.
    std::size_t kept = 0;
    for (Run run : runs_) {
        if (run.removed & kNameRun) {
            const std::uint32_t id = run.removed & ~kNameRun;
            const std::string_view alias = names_.Alias(id);
            if (alias.empty()) continue;
            data[run.at] = alias[0];
            if (alias.size() > 1) data[run.at + 1] = alias[1];
            run = {static_cast<std::uint32_t>(run.at + alias.size()),
                   static_cast<std::uint32_t>(names_.NameLength(id) - alias.size())};
        }
        runs_[kept++] = run;
    }
    runs_.resize(kept);
    if (runs_.empty()) return length;
    std::size_t write = static_cast<std::size_t>(runs_[0].at);
    std::uint32_t removed = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        const std::size_t from = static_cast<std::size_t>(run.at + run.removed);
        const std::size_t to = i + 1 < runs_.size() ? static_cast<std::size_t>(runs_[i + 1].at) : length;
        std::memmove(data + write, data + from, to - from);
        run.at -= removed;
        removed += run.removed;
        run.removed = removed;
        write += to - from;
    }
    cursor_ = 0;
    return write;
}

std::uint64_t TagWhiteSpace::OriginalOffset(std::uint64_t offset) {
    while (cursor_ < runs_.size() && runs_[cursor_].at <= offset) ++cursor_;
    while (cursor_ > 0 && runs_[cursor_ - 1].at > offset) --cursor_;
    return offset + (cursor_ == 0 ? 0 : runs_[cursor_ - 1].removed);
}

const char* TagWhiteSpace::OriginalName(const char* name) const {
    const char* original = names_.Original(name);
    return original ? original : name;
}

void TagWhiteSpace::Clear() {
    runs_.clear();
    names_.Clear();
    cursor_ = 0;
}

}  // namespace kelvorndb::xmlparse
