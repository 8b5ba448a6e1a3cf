/*
 * Converts a source database into a database file at the target path. The import and the signature
 * go into a file in a scratch folder, which is renamed over the target only after both succeeded
 * and the database was closed, so a failed conversion leaves an existing target as it was. Alias
 * settings are collected beforehand and written with the signature.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "database/core/DatabaseSignature.h"
#include "database/core/DbFileType.h"
#include "database/core/DbStatus.h"
#include "database/core/OpenDbTable.h"
#include "database/open/AliasLookup.h"
#include "database/open/FileSignature.h"
#include "database/open/OpenDatabase.h"
#include "database/open/OpenFileIds.h"
#include "database/open/ScratchFolder.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void setError(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileConvert, line, code); }

constexpr uint32_t kAliasIgnoreAppProtocol = 0x02140003;

// An alias source names its own alias, while a source file is looked up by path and baud rate.
// Other types, and files without an alias, keep the default settings apart from the baud rate.
AliasSettings gatherAliasSettings(const char* source, DbFileType type, uint64_t baudRate) {
    AliasSettings settings;
    settings.baudRate = baudRate;
    std::string alias;
    if (type == DbFileType::Alias) {
        alias = source;
    } else if (static_cast<uint32_t>(type) <= static_cast<uint32_t>(DbFileType::Autosar)) {
        if (lookupAliasOfFile(source, baudRate, alias) != 0) alias.clear();
    }
    if (!alias.empty()) {
        readAliasCanFdSettings(alias.c_str(), settings);
        uint32_t ignore = 0;
        if (lookupAliasProperty(alias.c_str(), kAliasIgnoreAppProtocol, sizeof ignore, &ignore) == 0)
            settings.ignoreAppProtocol = ignore != 0;
    }
    return settings;
}

}  // namespace

void convertDatabase(const char* source, const char* target, uint64_t baudRate, cEnsStatus& status) {
    const DbFileType type = getFileTypeByExtension(source);
    if (type == DbFileType::Sqlite) return setError(status, __LINE__, kelvornErrDbUnknownFileType);
    const std::string targetLocal = Utf8PathToLocal(target);
    struct stat existing;
    // lstat does not follow links, so a link at the target counts as existing and is itself
    // replaced by the rename.
    const bool targetExists = ::lstat(targetLocal.c_str(), &existing) == 0;
    // A file cannot be renamed over a directory, so this case is refused before the import starts.
    if (targetExists && S_ISDIR(existing.st_mode)) return setError(status, __LINE__, kelvornErrDbCannotDelete);

    ScratchFolder scratch(targetLocal, ".kelvornConvert", "convert.db");
    if (!scratch.IsUsable())
        return setError(status, __LINE__, targetExists ? kelvornErrDbCannotDelete : kelvornErrFileOpen);
    AliasSettings settings = gatherAliasSettings(source, type, baudRate);

    DbIndex index;
    OpenFileOptions options;
    options.buildFile = true;  // renamed over the target only once complete and on disk
    openDatabaseFile(scratch.File().c_str(), "", &index, status, nullptr, options);
    if (status.IsFatal()) return;
    bool signedOk = false;
    try {
        uint32_t importerVersion = importDatabase(source, index, status);
        if (!status.IsFatal()) {
            SourceSignature signature;
            getFileSignatureOfSource(source, signature);
            // Has to come before the signature is written, since it applies to the commits that
            // follow it.
            syncNextCommits(index);
            writeDatabaseSignature(index, source, signature.time, signature.size, importerVersion, &settings, 0,
                                   status);
            signedOk = !status.IsFatal();
        }
    } catch (...) {
        // A separate status keeps the cleanup from touching the caller's while the exception
        // travels on.
        cEnsStatus ignored;
        closeDatabaseSlot(index, false, ignored);
        throw;
    }
    cEnsStatus closeStatus;
    closeDatabaseSlot(index, false, closeStatus);
    // Checked after closing, so the slot is released on failure too.
    if (!signedOk) return;
    // rename swaps the target in one step but works only within one file system, so the scratch
    // file must be on the target's.
    if (::rename(scratch.File().c_str(), targetLocal.c_str()) != 0)
        setError(status, __LINE__, kelvornErrDbCannotDelete);
}

}  // namespace kelvorndb
