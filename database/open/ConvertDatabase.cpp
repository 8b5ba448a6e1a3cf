#include <dirent.h>
#include <stdlib.h>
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
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void setError(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileConvert, line, code); }

constexpr uint32_t kAliasIgnoreAppProtocol = 0x02140003;

// A private folder beside the target in which the new file is built, so the
// rename over the target stays within one file system. Removed with what is
// left in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& targetLocal) {
        std::size_t slash = targetLocal.rfind('/');
        // A target in "/" gives "" here and "/.kelvornConvert..." below.
        std::string pattern = slash == std::string::npos ? std::string(".") : targetLocal.substr(0, slash);
        pattern.append("/.kelvornConvertXXXXXX");
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (struct dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                std::string entryPath = path_;
                entryPath.append("/").append(name);
                ::unlink(entryPath.c_str());
            }
            ::closedir(dir);
        }
        ::rmdir(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsUsable() const { return !path_.empty(); }
    std::string File() const {
        std::string file = path_;
        file.append("/convert.db");
        return file;
    }

private:
    std::string path_;
};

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
    const bool targetExists = ::lstat(targetLocal.c_str(), &existing) == 0;
    if (targetExists && S_ISDIR(existing.st_mode)) return setError(status, __LINE__, kelvornErrDbCannotDelete);

    ScratchFolder scratch(targetLocal);
    if (!scratch.IsUsable())
        return setError(status, __LINE__, targetExists ? kelvornErrDbCannotDelete : kelvornErrFileOpen);
    AliasSettings settings = gatherAliasSettings(source, type, baudRate);

    DbIndex index;
    openDatabaseFile(scratch.File().c_str(), "", &index, status);
    if (status.IsFatal()) return;
    bool signedOk = false;
    try {
        uint32_t importerVersion = importDatabase(source, index, status);
        if (!status.IsFatal()) {
            SourceSignature signature;
            getFileSignatureOfSource(source, signature);
            writeDatabaseSignature(index, source, signature.time, signature.size, importerVersion, &settings, 0,
                                   status);
            signedOk = !status.IsFatal();
        }
    } catch (...) {
        cEnsStatus ignored;
        closeDatabaseSlot(index, false, ignored);
        throw;
    }
    cEnsStatus closeStatus;
    closeDatabaseSlot(index, false, closeStatus);
    if (!signedOk) return;
    if (::rename(scratch.File().c_str(), targetLocal.c_str()) != 0)
        setError(status, __LINE__, kelvornErrDbCannotDelete);
}

}  // namespace kelvorndb
