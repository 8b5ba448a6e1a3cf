/*
 * Turns a database name and its type into the path to open and the name to register it under.
 * Source files get a base name plus a hash of their path and the running program, and are recorded
 * in a process-wide map that keeps two sources from sharing a name. Aliases are resolved through
 * the alias lookup first and that map second. SQLite files and in-memory databases need neither
 * hash nor map.
 */
#include "database/open/CacheNames.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "database/core/DbStatus.h"
#include "database/open/AliasLookup.h"
#include "database/open/DbFolders.h"
#include "database/open/DebugLog.h"
#include "database/open/OpenFileIds.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Signed 32-bit arithmetic with two's-complement wrap-around.
int32_t wrapAdd(int32_t a, int32_t b) {
    // The sum is made in unsigned arithmetic because signed overflow is undefined in C++, and the
    // hash relies on wrapping.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Only A to Z change. Bytes from 0x80 up arrive as negative values and enter the hash as such.
int32_t lowerAscii(signed char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Arguments in /proc/self/cmdline end in a NUL, so reading up to the first one gives the program
// name as it was started. realpath resolves it against the current folder without searching PATH.
// The fallback holds the process id, so its hashes differ between processes.
std::string computeProgramIdentity() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string first;
    if (cmdline) std::getline(cmdline, first, '\0');
    if (!first.empty()) {
        char resolved[PATH_MAX];
        if (::realpath(first.c_str(), resolved)) return resolved;
    }
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "kelvorn%d", static_cast<int>(::getpid()));
    return fallback;
}

}  // namespace

// For /data/my.net.dbc the last '.' ends the name and the last '/' before it starts it, which
// leaves my.net and then my_net.
int32_t makeBaseName(const std::string& path, std::string& base) {
    base.clear();
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return kelvornErrDbUnknownFileType;
    std::size_t separator = path.find_last_of("/\\", dot);
    std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    while (start < dot && path[start] == ' ') ++start;
    std::string raw = path.substr(start, dot - start);
    for (char& c : raw)
        if (c == '.') c = '_';
    base = Utf8PathToLocal(raw.c_str());
    return 0;
}

const std::string& programIdentity() {
    static const std::string identity = computeProgramIdentity();
    return identity;
}

// For text "A" and an empty program, a becomes 42 + 1 + 97 = 140 and the result is _140. The text
// is lower-cased first, so paths differing only in ASCII case hash alike; the program is hashed as
// it stands.
std::string cacheHashText(const std::string& text, const std::string& program) {
    int32_t a = 42, b = 1;
    for (char ch : text) {
        a = wrapAdd(wrapAdd(a, b), lowerAscii(static_cast<signed char>(ch)));
        b = wrapAdd(wrapAdd(b, a % 227), a % 5);
    }
    for (char ch : program) {
        a = wrapAdd(wrapAdd(a, b), static_cast<signed char>(ch));
        b = wrapAdd(b, a % 373);
    }
    char hash[16];
    // The remainder keeps the sign of a, so a result such as _-123 is possible. The longest,
    // _-99999, fits the buffer.
    std::snprintf(hash, sizeof hash, "_%d", a % 100000);
    return hash;
}

std::string cacheHashText(const std::string& text) { return cacheHashText(text, programIdentity()); }

void SourceCacheMap::record(const std::string& name, const std::string& source, const std::string& cache) {
    if (source.empty() || cache.empty()) throwDbError(kFileCacheNames, __LINE__, kelvornErrFileOpen);
    auto found = entries_.find(name);
    if (found != entries_.end()) {
        // A name keeps its source for as long as the entry lives; makeCachePath looks for a free
        // name before it records one.
        if (found->second.first != source) throwDbError(kFileCacheNames, __LINE__, kelvornErrFileOpen);
        // Same source, other cache path: the cache folder changed since.
        found->second.second = cache;
        return;
    }
    entries_.emplace(name, std::make_pair(source, cache));
}

const std::pair<std::string, std::string>* SourceCacheMap::find(const std::string& name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

SourceCacheMap& sourceCacheMap() {
    static SourceCacheMap map;
    return map;
}

// Both outputs are cleared first, and a failing status leaves them empty. Only the source file
// types add to the map; the alias case just reads it.
int32_t makeCachePath(const std::string& path, DbFileType type, std::string& cachePath,
                      std::string& registeredName) {
    cachePath.clear();
    registeredName.clear();
    switch (type) {
        case DbFileType::Fibex:
        case DbFileType::Dbc:
        case DbFileType::Kcd:
        case DbFileType::Ldf:
        case DbFileType::Autosar: {
            std::string base;
            if (int32_t code = makeBaseName(path, base); code != 0)
                return logStatusLine(code, __LINE__, __FILE__);
            const std::string named = base + cacheHashText(path);
            registeredName = named;
            // Another source of this process under the same name (the hashes
            // collide): the next free numbered name, as a cache of another
            // process's source would be built again.
            for (unsigned n = 1;; ++n) {
                // The name is taken when it is free or already held for this same path, so
                // reopening a file gives the same name. If net_140 belongs to another source,
                // net_140_1 is tried, then net_140_2.
                const auto* entry = sourceCacheMap().find(registeredName);
                if (!entry || entry->first == path) break;
                registeredName = named + "_" + std::to_string(n);
            }
            cachePath = appendPathComponent(getCacheDirLocalPath(), registeredName + ".db");
            sourceCacheMap().record(registeredName, path, cachePath);
            return 0;
        }
        case DbFileType::Alias: {
            registeredName = Utf8PathToLocal(path.c_str());
            std::string filePath;
            uint64_t baudRate = 0;
            uint8_t ignore = 0;
            // The hash below is taken from the file the alias points to, so an alias moved to
            // another file gets another cache path.
            int32_t code = lookupAliasDatabase(path.c_str(), filePath, baudRate, ignore);
            if (code == 0) {
                cachePath = appendPathComponent(getCacheDirLocalPath(),
                                                registeredName + cacheHashText(filePath) + ".db");
                return 0;
            }
            // Not an alias: perhaps the registered name of a file opened earlier.
            if (code == kelvornErrAliasUnknown) {
                // Reached only for an unknown alias; other failures of the lookup are returned as
                // they are.
                if (const auto* entry = sourceCacheMap().find(registeredName)) {
                    cachePath = entry->second;
                    return 0;
                }
            }
            registeredName.clear();
            return code;
        }
        case DbFileType::Sqlite: {
            // Keyed by the full path: two files of one base name are two databases.
            char resolved[PATH_MAX];
            std::string local = Utf8PathToLocal(path.c_str());
            // realpath fails when the file does not exist, and the converted path is then used as
            // given.
            registeredName = ::realpath(local.c_str(), resolved) ? std::string(resolved) : local;
            cachePath = path;
            return 0;
        }
        case DbFileType::InMemory: {
            // Names that differ only in ASCII case denote the same in-memory database.
            std::string lowered = path;
            for (char& c : lowered)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            registeredName = Utf8PathToLocal(lowered.c_str());
            cachePath = ":memory:";
            return 0;
        }
        default:
            return logStatusLine(kelvornErrDbUnknownFileType, __LINE__, __FILE__);
    }
}

}  // namespace kelvorndb
