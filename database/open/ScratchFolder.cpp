/*
 * Creates, locks and clears the private folder a new file is built in. The constructor sets path_
 * only after the folder exists and its lock is held, so a non-empty path_ tells the destructor
 * that lockFd_ is valid. The kernel drops the lock when the owning process dies, which lets
 * RemoveAbandoned recognise leftovers by taking the lock itself.
 */
#include "database/open/ScratchFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kelvorndb {

namespace {

// Must equal the number of X characters in the constructor's pattern, or RemoveAbandoned would
// match no folder.
constexpr std::size_t kRandomLength = 6;

// Unlinks every entry of the open folder (a scratch folder holds files only).
void removeEntries(int folderFd) {
    // closedir closes the descriptor given to fdopendir, so a duplicate is listed and folderFd,
    // with its lock, stays open.
    const int listFd = ::dup(folderFd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& targetLocal, const char* folderPrefix, const char* fileName)
    : fileName_(fileName) {
    std::size_t slash = targetLocal.rfind('/');
    // A target in "/" gives "" here and "/<prefix>..." below.
    std::string pattern = slash == std::string::npos ? std::string(".") : targetLocal.substr(0, slash);
    pattern.append("/").append(folderPrefix).append("XXXXXX");
    if (!::mkdtemp(pattern.data())) return;
    lockFd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        ::rmdir(pattern.c_str());
        return;
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    // rmdir needs an empty folder, so the entries go first; the lock is held until after the
    // rmdir.
    removeEntries(lockFd_);
    ::rmdir(path_.c_str());
    ::close(lockFd_);
}

int ScratchFolder::RemoveAbandoned(const std::string& folder, const char* folderPrefix) {
    const std::size_t prefixLength = std::strlen(folderPrefix);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int parentFd = ::dirfd(dir);
    int removed = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // With the 14-character prefix ".kelvornImport", a name must be exactly 20 characters long
        // to pass.
        if (std::strncmp(name, folderPrefix, prefixLength) != 0 || std::strlen(name) != prefixLength + kRandomLength)
            continue;
        struct stat info {};
        if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A free lock: the build that made it is gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeEntries(fd);
            if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace kelvorndb
