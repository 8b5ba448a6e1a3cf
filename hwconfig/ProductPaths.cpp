#include "hwconfig/ProductPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/settings/TrustedFolders.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwconfig/HwConfigStatus.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

namespace {

constexpr const char kKelwareFolder[] = "/var/local/kelware";
constexpr const char kDefaultTempFolder[] = "/tmp";
constexpr const char kProductComponent[] = "/kelvorn";
constexpr int kDatabaseCacheFolderKind = 1;
constexpr int32_t kProductFolderKind = 1;  // the product folder itself
constexpr uint32_t kLogFolderType = 2;
constexpr int32_t kLogFolderKind = 6;
// Others pass through the base and product folders of types 1 and 2 (they
// cannot list or add anything there) to the log folder, where every user
// writes its own files and nobody removes or replaces another's. The
// temporary folders are readable by all, the others private.
constexpr mode_t kPassFolderMode = 0711;
constexpr mode_t kLogFolderMode = 01777;
constexpr mode_t kSharedFolderMode = 0755;
constexpr mode_t kPrivateFolderMode = 0700;

struct tFolderEntry {
    uint32_t type;
    int32_t kind;
    const char* component;
    mode_t mode;  // given when the call makes it
};

constexpr tFolderEntry kFolders[] = {
    {1, 1, "", kPassFolderMode},
    {1, 2, "/firmware", kPrivateFolderMode},
    {1, 5, "/vzVorn", kPrivateFolderMode},
    {2, 1, "", kPassFolderMode},
    {2, 4, "/busMonitor", kPrivateFolderMode},
    {2, 6, "/log", kLogFolderMode},
    {3, 1, "", kSharedFolderMode},
    {3, 3, "/database", kSharedFolderMode},
};

// The table entry of a type and kind, or null.
const tFolderEntry* Entry(uint32_t type, int32_t kind) {
    for (const tFolderEntry& entry : kFolders)
        if (entry.type == type && entry.kind == kind) return &entry;
    return nullptr;
}

// The table entry of a type and kind; null with the status recorded when
// there is none.
const tFolderEntry* FindFolder(uint32_t type, int32_t kind, cEnsStatus& status) {
    if (type < 1 || type > 3) {
        status.SetError(kComponent, fileid::kPathExports, __LINE__, kelvornErrFolderTypeNotSupported);
        return nullptr;
    }
    if (const tFolderEntry* entry = Entry(type, kind)) return entry;
    status.SetError(kComponent, fileid::kPathExports, __LINE__, kelvornErrFolderKindNotSupported);
    return nullptr;
}

bool IsDatabaseCache(uint32_t type, int32_t kind) { return type == 1 && kind == 3; }

std::string BaseFolder(uint32_t type) {
    if (type != 3) return kelsysroot::Resolve(kKelwareFolder);
    const char* temp = std::getenv("TMPDIR");
    return temp && *temp ? std::string(temp) : kelsysroot::Resolve(kDefaultTempFolder);
}

std::string JoinProductPath(const std::string& base, const tFolderEntry& entry) {
    return base + kProductComponent + entry.component;
}

// Makes the base folder (named by the system or the caller's TMPDIR) and
// the product's levels below it without following a planted link or
// entering another user's folder; only a folder made here gets its mode.
// The product folder, a kind of its own, gets its own mode whichever kind
// below it is asked for first.
void CreateProductFolders(const std::string& base, const tFolderEntry& entry, cEnsStatus& status) {
    const mode_t productMode = Entry(entry.type, kProductFolderKind)->mode;
    // The missing levels of a caller's TMPDIR are the caller's own. The
    // system's folder may lie below folders the administrator shares with
    // a group (/var/local on Debian).
    const bool temporary = entry.type == 3;
    const FolderTrust trust = temporary ? FolderTrust::Own : FolderTrust::Administered;
    tTrustedFolderResult made = MakeTrustedPath(base, temporary ? kPrivateFolderMode : kPassFolderMode, trust);
    if (made.Ok()) made = MakeTrustedFolders(base, kProductComponent, productMode, trust);
    // Users who may not add to the product folder of types 1 and 2 find the
    // log folder made with it, whichever kind was asked for; only the folder
    // asked for answers.
    const tFolderEntry* log = Entry(kLogFolderType, kLogFolderKind);
    if (made.Ok() && !temporary)
        MakeTrustedFolders(base, std::string(kProductComponent) + log->component, log->mode, trust);
    if (made.Ok())
        made = MakeTrustedFolders(base, std::string(kProductComponent) + entry.component, entry.mode, trust);
    if (made.untrusted)
        status.SetError(kComponent, fileid::kPathExports, __LINE__, kelvornErrUntrustedFile);
    else if (made.error == ENOTDIR)
        status.SetSystemError(kComponent, fileid::kPathExports, __LINE__, kelapalerr_objectNameCollision);
    else if (made.error != 0)
        status.SetSystemError(kComponent, fileid::kPathExports, __LINE__,
                              nKELAPAL000::MapErrnoToKelapalCode(made.error));
}

void CopyOut(const std::string& text, char* buffer, uint32_t bufferSize, cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (bufferSize < text.size() + 1) {
        status.SetError(kComponent, fileid::kPathExports, __LINE__, kelvornErrPathBufferTooSmall);
        return;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

std::string ComposeProductPath(uint32_t type, int32_t kind, cEnsStatus& status) {
    const tFolderEntry* entry = FindFolder(type, kind, status);
    return entry ? JoinProductPath(BaseFolder(type), *entry) : std::string();
}

void GetProductPath(uint32_t type, int32_t kind, char* buffer, uint32_t bufferSize, cEnsStatus& status) {
    if (IsDatabaseCache(type, kind)) {
        try {
            qvpath::cSysqWrapper wrapper;
            qvpath::cPath path(kDatabaseCacheFolderKind, wrapper);
            path.CopyLocalPath(buffer, bufferSize);
        } catch (...) {
            RecordCurrentException(status, fileid::kPathExports, __LINE__);
        }
        return;
    }
    std::string path;
    try {
        if (const tFolderEntry* entry = FindFolder(type, kind, status)) {
            // A relative base (TMPDIR) is taken from the working folder once:
            // the folder checked, made and answered stays the same after a
            // change of the working folder.
            const std::string base = AbsolutePath(BaseFolder(type));
            if (base.empty())
                status.SetSystemError(kComponent, fileid::kPathExports, __LINE__,
                                      nKELAPAL000::MapErrnoToKelapalCode(errno));
            else
                CreateProductFolders(base, *entry, status);
            path = JoinProductPath(base, *entry);
        }
    } catch (const std::bad_alloc&) {
        status.SetSystemError(kComponent, fileid::kPathExports, __LINE__, kelapalerr_memoryFull);
    }
    if (!buffer) status.SetError(kComponent, fileid::kPathExports, __LINE__, kelvornErrPathNullPointer);
    CopyOut(path, buffer, bufferSize, status);
}

void AppendPathComponent(char* path, uint32_t bufferSize, const char* component, cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (!path || !component) {
        status.SetError(kComponent, fileid::kPathExports, __LINE__, kelvornErrPathNullPointer);
        return;
    }
    std::string result;
    try {
        // The caller's text ends at its NUL, and never past the buffer.
        result.assign(path, ::strnlen(path, bufferSize));
        if (!result.empty() && result.back() != '/') result += '/';
        result += component;
    } catch (const std::bad_alloc&) {
        status.SetSystemError(kComponent, fileid::kPathExports, __LINE__, kelapalerr_memoryFull);
        return;
    }
    CopyOut(result, path, bufferSize, status);
}

}  // namespace kelvrnhc
