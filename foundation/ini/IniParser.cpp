/*
 * Turns lines of text into sections and keys. Parse empties the reader, then feeds each line from
 * LineReader to a Parser, which tracks the section that keys go into: a header line changes it, a
 * key line adds to it. The number of the first invalid line is noted and parsing goes on. Only
 * after the last line does JoinContinuationKeys fold numbered keys into one, so duplicates are
 * merged by their names as written. A read error or lack of memory ends the load with a code and
 * leaves the sections gathered so far in the reader.
 */
#include "foundation/ini/IniParser.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

namespace kelini {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::size_t FindSection(const IniFile& ini, const std::string& name) {
    for (std::size_t i = 0; i < ini.sections.size(); ++i)
        if (NamesEqual(ini.sections[i].name.c_str(), name.c_str(), ini.caseSensitive)) return i;
    return kNoSection;
}

Key* FindKey(Section& section, const std::string& name, bool caseSensitive) {
    for (Key& k : section.keys)
        if (NamesEqual(k.name.c_str(), name.c_str(), caseSensitive)) return &k;
    return nullptr;
}

// Strips one pair of surrounding quotes as the options ask; returns the quote.
char StripQuotes(std::string& value, unsigned options) {
    auto strip = [&value](char q) {
        // The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == q && value.back() == q) {
            value = value.substr(1, value.size() - 2);
            return true;
        }
        return false;
    };
    if ((options & IniFile_StripDoubleQuotes) && strip('"')) return '"';
    if ((options & IniFile_StripSingleQuotes) && strip('\'')) return '\'';
    return 0;
}

class Parser {
public:
    explicit Parser(IniFile& ini) : ini_(ini) {}

    // False when the line is invalid.
    bool Line(std::string_view text, int number) {
        text = TrimLeft(text);
        // A semicolon starts a comment only as the first visible character; in "a=b ;c" it belongs
        // to the value.
        if (text.empty() || text.front() == ';') return true;
        if (text.front() == '[') return Header(text.substr(1), number);
        return KeyLine(text, number);
    }

private:
    bool Header(std::string_view text, int number) {
        std::size_t close = text.find(']');
        // An invalid header leaves current_ alone, so the keys below it go to the section before.
        // Text after the first ] is ignored.
        if (close == std::string_view::npos) return false;
        std::string name(TrimRight(TrimLeft(text.substr(0, close))));
        if (name.empty()) return false;
        std::size_t existing = ini_.merge ? FindSection(ini_, name) : kNoSection;
        if (existing != kNoSection) {
            current_ = existing;
        } else {
            ini_.sections.push_back(Section{std::move(name), {}, number});
            current_ = ini_.sections.size() - 1;
        }
        return true;
    }

    bool KeyLine(std::string_view text, int number) {
        const bool colon = ini_.options & IniFile_ColonAndOrphanKeys;
        std::size_t sep = text.find_first_of(colon ? ":=" : "=");
        if (sep == std::string_view::npos) return false;
        std::string name(TrimRight(text.substr(0, sep)));
        if (name.empty()) return false;
        std::size_t valueStart = sep + 1;
        // With colons on, "a:=b" gives the value "b", not "=b".
        if (text[sep] == ':' && valueStart < text.size() && text[valueStart] == '=') ++valueStart;
        std::string value(TrimRight(TrimLeft(text.substr(valueStart))));
        // Tested before quotes are stripped, so with double quotes stripped key="" is stored with
        // an empty value even without IniFile_KeepEmptyValues.
        if (value.empty() && !(ini_.options & IniFile_KeepEmptyValues)) return false;

        if (current_ == kNoSection) {
            if (!colon) return true;  // keys before the first header are dropped
            ini_.sections.push_back(Section{"(null)", {}, number});
            current_ = ini_.sections.size() - 1;
        }
        Section& section = ini_.sections[current_];
        char quote = StripQuotes(value, ini_.options);
        Key* existing = ini_.merge ? FindKey(section, name, ini_.caseSensitive) : nullptr;
        if (existing) {
            // The last value wins, while the key keeps the line of its first appearance. With
            // merging off both keys stay and a lookup finds the first.
            existing->value = std::move(value);
            existing->quote = quote;
        } else {
            section.keys.push_back(Key{std::move(name), std::move(value), number, quote});
        }
        return true;
    }

    IniFile& ini_;
    // An index, since growth of the sections vector would leave a pointer to a section dangling.
    std::size_t current_ = kNoSection;
};

// Number of a "<name> Line<digits>" key, or -1; `base` gets the part before " Line".
long ContinuationNumber(const std::string& name, std::size_t& base) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == name.size()) return -1;
    static constexpr std::string_view kMarker = " Line";
    if (digits < kMarker.size() || std::string_view(name).substr(digits - kMarker.size(), kMarker.size()) != kMarker)
        return -1;
    // In "Path Line2" the digits start at 9, so the base is 4 and the number 2.
    base = digits - kMarker.size();
    long number = 0;
    for (std::size_t i = digits; i < name.size(); ++i) {
        number = number * 10 + (name[i] - '0');
        if (number > 1000000) return 2;  // any large number only continues a run
    }
    return number;
}

}  // namespace

void JoinContinuationKeys(Section& section) {
    std::vector<Key> joined;
    joined.reserve(section.keys.size());
    bool inRun = false;
    for (Key& key : section.keys) {
        std::size_t base = 0;
        long number = ContinuationNumber(key.name, base);
        // With "Path Line1=ab" followed by "Path Line2=cd" the section ends up with Path holding
        // "abcd". A "Path Line2" with no run open keeps its full name.
        if (number == 1) {
            key.name.resize(base);
            joined.push_back(std::move(key));
            inRun = true;
        } else if (number >= 0 && inRun) {
            // Parts are joined in file order with nothing put between them. An open run means its
            // first key is the last one in joined, so back() exists.
            joined.back().value += key.value;
        } else {
            joined.push_back(std::move(key));
            inRun = false;
        }
    }
    section.keys.swap(joined);
}

int Parse(IniFile& ini, LineReader& lines) {
    ini.sections.clear();
    // The cached index belonged to the sections just cleared.
    ini.lastSection = kNoSection;
    ini.firstInvalidLine = -1;
    try {
        Parser parser(ini);
        std::string line;
        int number = 0;
        while (lines.Next(line)) {
            ++number;
            if (!parser.Line(line, number) && ini.firstInvalidLine < 0) ini.firstInvalidLine = number;
        }
        if (lines.Failed()) return IniFile_ErrRead;
        for (Section& s : ini.sections) JoinContinuationKeys(s);
    } catch (const std::bad_alloc&) {
        return IniFile_ErrNoMemory;
    }
    return 0;
}

}  // namespace kelini
