#pragma once
// In-memory form of a loaded INI file (internal to the reader).
#include "foundation/ini/IniFile.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace kelini {

struct Key {
    std::string name;
    std::string value;
    int line = 0;
    char quote = 0;  // the quote character stripped from the value, or 0
};

struct Section {
    std::string name;
    std::vector<Key> keys;
    int line = 0;
};

constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxPathLength = 259;

// Names compared as the reader compares them (leading white space skipped).
bool NamesEqual(const char* a, const char* b, bool caseSensitive);

}  // namespace kelini

struct IniFile {
    std::vector<kelini::Section> sections;
    std::size_t lastSection = kelini::kNoSection;  // one-entry lookup cache
    bool merge = true;
    bool caseSensitive = false;
    int lastKeyLine = -1;
    unsigned options = IniFile_StripDoubleQuotes;
    int firstInvalidLine = -1;
    std::string path;
    timespec modified{};
};
