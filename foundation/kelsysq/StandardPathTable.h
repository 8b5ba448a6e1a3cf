#pragma once
// The process-wide standard-path table: the nineteen installation folders of
// the Linux layout, which the path-relocation library "libkelrelocations.so.0"
// may move while the table is built.
#include <string>
#include <vector>

#include "foundation/status/kelerrStatus.h"

namespace kelsysq {

// The relocation hook "get_relocated_dir" (key, buffer, size): above 0 the
// buffer holds the folder as a NUL-terminated text; 0 keeps the default;
// below 0 is a failure.
using RelocationHook = int (*)(const char* key, char* buffer, int size);

inline constexpr const char kRelocationLibraryName[] = "libkelrelocations.so.0";
inline constexpr const char kRelocationHookName[] = "get_relocated_dir";
inline constexpr int kRelocationBufferSize = 255;

// The keys and defaults in table order (the order of the
// SysqWrapper_Linux getters and of relocation).
struct StandardPathDefault {
    const char* key;
    const char* folder;
};
inline constexpr StandardPathDefault kStandardPathDefaults[] = {
    {"prefixdir", "/usr"},
    {"execprefixdir", "/usr"},
    {"bindir", "/usr/bin"},
    {"sbindir", "/usr/sbin"},
    {"libdir", "/usr/lib"},
    {"lib32dir", "/usr/lib"},
    {"lib64dir", "/usr/lib64"},
    {"nativelibdir", "/usr/lib64"},
    {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
    {"libexecdir", "/usr/libexec"},
    {"sharedstatedir", "/var/lib"},
    {"datarootdir", "/usr/share"},
    {"datadir", "/usr/share"},
    {"sysconfdir", "/etc"},
    {"localstatedir", "/var"},
    {"runstatedir", "/var/run"},
    {"includedir", "/usr/include"},
    {"docdir", "/usr/share/doc"},
    {"initddir", "/etc/init.d"},
};

struct StandardPathEntry {
    std::string key;
    std::string defaultFolder;
    std::string value;  // starts as the default; relocation changes only this
};

class StandardPathTable {
public:
    // An empty table without a hook. The process-wide table is reached
    // through Instance or GetStandardPathTable.
    StandardPathTable() = default;
    StandardPathTable(const StandardPathTable&) = delete;
    StandardPathTable& operator=(const StandardPathTable&) = delete;

    // The process-wide table, built on first use; merges the failures of
    // its construction into `status` on every call.
    static StandardPathTable& Instance(kelerr::Status& status);

    // Copies the value of the first entry whose key equals `key` into `out`.
    // A key not in the table sets -52008 (no detail) and leaves `out` alone.
    void Lookup(const char* key, std::string& out, kelerr::Status& status) const;
    // Appends an entry whose default and value are `folder`.
    void Add(const char* key, const char* folder, kelerr::Status& status);

    // Adds the nineteen keys with their defaults (fixed folders below the
    // simulated root when one is set).
    void AddDefaults(kelerr::Status& status);
    // Asks `hook` for every entry in table order; failures go to `status`,
    // and once it holds an error the remaining entries are skipped.
    void Relocate(RelocationHook hook, kelerr::Status& status);
    // AddDefaults, then loads the relocation library and, when it and its
    // hook are found, relocates every entry and unloads it again.
    void Build(kelerr::Status& constructionStatus);

    const std::vector<StandardPathEntry>& Entries() const { return m_entries; }
    // The hook while it may be called (during construction), else null.
    RelocationHook GetRelocationHook() const { return m_hook; }

private:
    void RelocateOne(StandardPathEntry& entry, kelerr::Status& status);

    RelocationHook m_hook = nullptr;
    std::vector<StandardPathEntry> m_entries;
};

// The process-wide table, built on first use; construction failures are not
// reported to this caller (they stay in the table's construction status).
StandardPathTable& GetStandardPathTable();

}  // namespace kelsysq
