/*
 * Loads an INI file into memory and answers lookups by linear search over its sections and keys.
 * IniFile_Load opens the file, checks it for a byte-order mark, then hands the stream to
 * LineReader and Parse, which fill the reader's sections. Lookups go through Find, which notes in
 * the reader the last section hit and the line of the last key found, so even a lookup writes to
 * the reader and threads sharing one need a lock. Value pointers lead into the stored keys and
 * last until Parse clears them in a later load or the reader is freed.
 */
#include "foundation/ini/IniFile.h"
#include "foundation/host/HostDescriptor.h"
#include "foundation/ini/IniFileData.h"
#include "foundation/ini/IniLineReader.h"
#include "foundation/ini/IniParser.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace kelini {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* SkipSpace(const char* s) {
    while (*s && IsSpace(*s)) ++s;
    return s;
}

int Upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// Skips a UTF-8 byte-order mark; false for a UTF-16 or UTF-32 one.
bool CheckByteOrderMark(std::FILE* file) {
    unsigned char head[4] = {};
    std::size_t n = std::fread(head, 1, sizeof head, file);
    auto starts = [&](std::initializer_list<unsigned char> mark) {
        return n >= mark.size() && std::equal(mark.begin(), mark.end(), head);
    };
    if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF}) ||
        starts({0xFF, 0xFE}) || starts({0xFE, 0xFF}))
        return false;
    // The check has consumed up to four bytes, so the stream goes back to the first byte of text:
    // offset 3 after a UTF-8 mark, else 0. Without this the first line would lose its start.
    std::fseek(file, starts({0xEF, 0xBB, 0xBF}) ? 3 : 0, SEEK_SET);
    return true;
}

const Key* Find(IniFile& ini, const char* section, const char* key) {
    if (!section || !key) return nullptr;
    std::size_t index = kNoSection;
    // kNoSection is the largest size_t, so with nothing cached the bounds check fails before the
    // vector is indexed.
    if (ini.lastSection < ini.sections.size() &&
        NamesEqual(ini.sections[ini.lastSection].name.c_str(), section, ini.caseSensitive)) {
        index = ini.lastSection;
    } else {
        for (std::size_t i = 0; i < ini.sections.size(); ++i) {
            if (NamesEqual(ini.sections[i].name.c_str(), section, ini.caseSensitive)) {
                index = i;
                break;
            }
        }
        if (index == kNoSection) return nullptr;
        ini.lastSection = index;
    }
    for (const Key& k : ini.sections[index].keys) {
        if (NamesEqual(k.name.c_str(), key, ini.caseSensitive)) {
            ini.lastKeyLine = k.line;
            return &k;
        }
    }
    return nullptr;
}

}  // namespace

// Without case, leading white space is skipped but trailing white space counts: " name" equals
// "NAME", "name " does not. With case, the bytes must match exactly.
bool NamesEqual(const char* a, const char* b, bool caseSensitive) {
    if (caseSensitive) return std::strcmp(a, b) == 0;
    a = SkipSpace(a);
    b = SkipSpace(b);
    for (; *a && *b; ++a, ++b)
        if (Upper(*a) != Upper(*b)) return false;
    return *a == *b;
}

}  // namespace kelini

using namespace kelini;

IniFile* IniFile_New(int reserved) {
    if (reserved != 0) return nullptr;
    return new (std::nothrow) IniFile;
}

void IniFile_Free(IniFile* ini) { delete ini; }

int IniFile_Load(IniFile* ini, const char* path) {
    if (!ini || !path) return IniFile_ErrNotFound;
    std::FILE* file = OpenStreamAboveStandard(path, "rbe");
    if (!file) {
        struct stat st;
        return ::stat(path, &st) != 0 ? IniFile_ErrNotFound : IniFile_ErrOpen;
    }
    // Taken from the open stream, so the time belongs to the file being read even if the path is
    // replaced meanwhile.
    struct stat st {};
    ::fstat(fileno(file), &st);
    // A rejected mark ends the load before Parse runs, so the reader keeps what it held.
    int result = IniFile_ErrByteOrderMark;
    if (CheckByteOrderMark(file)) {
        LineReader lines(file);
        result = Parse(*ini, lines);
        if (result == 0) {
            try {
                ini->path.assign(path, strnlen(path, kMaxPathLength));
            } catch (const std::bad_alloc&) {
                result = IniFile_ErrNoMemory;
            }
            ini->modified = st.st_mtim;
        }
    }
    std::fclose(file);
    return result;
}

int IniFile_GetValue(IniFile* ini, const char* section, const char* key, const char** value) {
    const Key* found = ini ? Find(*ini, section, key) : nullptr;
    if (value) *value = found ? found->value.c_str() : nullptr;
    return found ? 1 : 0;
}

int IniFile_HasKey(IniFile* ini, const char* section, const char* key) {
    return IniFile_GetValue(ini, section, key, nullptr);
}

int IniFile_GetUnsigned(IniFile* ini, const char* section, const char* key, uint32_t* value) {
    const char* text = nullptr;
    if (!IniFile_GetValue(ini, section, key, &text)) return 0;
    const char* p = SkipSpace(text);
    if (!*p) return 0;
    if (*p == '-') return IniFile_ErrNotUnsigned;
    if (*p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return IniFile_ErrNotUnsigned;
    uint64_t number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        // Checked after each digit: the number is at most 4294967295 before a step, so ten times
        // it plus 9 cannot overflow 64 bits. 4294967295 passes, 4294967296 is refused.
        if (number > 0xFFFFFFFFull) return IniFile_ErrNotUnsigned;
    }
    if (*SkipSpace(p)) return IniFile_ErrNotUnsigned;
    if (value) *value = static_cast<uint32_t>(number);
    return 1;
}

void IniFile_SetOptions(IniFile* ini, unsigned options) {
    if (ini) ini->options = options;
}

void IniFile_SetMerge(IniFile* ini, bool merge) {
    if (ini) ini->merge = merge;
}

void IniFile_SetCaseSensitive(IniFile* ini, bool sensitive) {
    if (ini) ini->caseSensitive = sensitive;
}

int IniFile_GetLastKeyLine(const IniFile* ini) { return ini ? ini->lastKeyLine : -1; }

int IniFile_GetFirstInvalidLine(const IniFile* ini) { return ini ? ini->firstInvalidLine : -1; }

int IniFile_CompareNoCase(const char* a, const char* b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    a = SkipSpace(a);
    b = SkipSpace(b);
    std::size_t na = std::strlen(a), nb = std::strlen(b);
    while (na > 0 && IsSpace(a[na - 1])) --na;
    while (nb > 0 && IsSpace(b[nb - 1])) --nb;
    for (std::size_t i = 0; i < na && i < nb; ++i) {
        int d = Upper(a[i]) - Upper(b[i]);
        if (d != 0) return d;
    }
    // One text is a prefix of the other here, so the shorter sorts first: "ab" against " ABC "
    // compares lengths 2 and 3 and gives -1.
    return (na > nb) - (na < nb);
}
