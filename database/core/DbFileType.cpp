/*
 * Classifies a database name from its spelling alone, without touching the file system. The
 * in-memory form is tested first, then the extension, and a path separator decides only when there
 * is no extension.
 */
#include "database/core/DbFileType.h"

#include <cstring>

#include "database/core/SqlHelpers.h"

namespace kelvorndb {

namespace {
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

bool isInMemoryName(const char* name) {
    if (name == nullptr || name[0] != ':') return false;
    const size_t length = std::strlen(name);
    if (length <= 2) return false;
    for (size_t i = 1; i < length; ++i) {
        if (i == length - 1 && name[i] == ':') return true;
        if (!isNameChar(name[i])) return false;
    }
    return true;
}

DbFileType getFileTypeByExtension(const char* name) {
    if (name == nullptr || name[0] == '\0') return DbFileType::InMemory;
    // A leading ':' is not enough: ":a.dbc" fails the test because of its '.', and goes on to be
    // classified as Dbc.
    if (name[0] == ':' && isInMemoryName(name)) return DbFileType::InMemory;

    const size_t length = std::strlen(name);
    const char* extension = nullptr;
    for (size_t i = length; i > 0; --i) {
        const char c = name[i - 1];
        // Stopping at the separator keeps a dot in a directory name from counting, so "v1.2/net"
        // ends as NoExtension.
        if (c == '/' || c == '\\') break;
        if (c == '.') {
            // Points just past the dot, so "net." yields an empty but non-null extension and
            // becomes Other, not Alias.
            extension = name + i;
            break;
        }
    }
    if (extension != nullptr) {
        struct Known {
            const char* text;
            DbFileType type;
        };
        static constexpr Known kKnown[] = {
            {"xml", DbFileType::Fibex}, {"dbc", DbFileType::Dbc},    {"kcd", DbFileType::Kcd},
            {"ldf", DbFileType::Ldf},   {"db", DbFileType::Sqlite}, {"arxml", DbFileType::Autosar},
        };
        for (const Known& known : kKnown) {
            if (compareNoCase(extension, known.text) == 0) return known.type;
        }
        return DbFileType::Other;
    }
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
        return DbFileType::NoExtension;
    }
    return DbFileType::Alias;
}

}  // namespace kelvorndb
