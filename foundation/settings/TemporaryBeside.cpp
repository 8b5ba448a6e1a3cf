/*
 * Creates, commits and sweeps the temporary files of saves. CreateTemporaryBeside first removes
 * leftovers, then makes and locks its own file; CommitTemporary syncs it and renames it into
 * place. The flock is the sign of life: it ends when the writer's open file is closed, even by a
 * kill, so a free lock marks a leftover. A new file looks abandoned too until it is locked, so
 * creator and sweeper both check, once they hold the lock, that the name still refers to their
 * file.
 */
#include "foundation/settings/TemporaryBeside.h"

#include "foundation/host/HostDescriptor.h"
#include "foundation/settings/TrustedPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kSuffix[] = ".tmp";
constexpr std::size_t kRandomLength = 6;  // what mkostemp fills in

// With LOCK_NB a lock held elsewhere comes back at once as EWOULDBLOCK; without it the call waits.
// Only EINTR is retried.
int TryLock(int fd, int operation) {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// Inode numbers are unique only within one device, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Accepts "aB3x9Z" but not "-old12" or "aB3x9", so other files that merely start with the prefix
// are left alone.
bool IsRandomPart(const char* text) {
    if (std::strlen(text) != kRandomLength) return false;
    for (const char* c = text; *c; ++c) {
        const bool alnum = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes `path` when it is a regular file of this user with one name whose
// lock no one holds; the lock is kept while the name is removed, so a writer
// that created the file meanwhile finds its name gone and starts again.
void RemoveWhenAbandoned(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that bears a matching name.
    const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) return;
    struct stat opened {};
    struct stat named {};
    // The order matters: the lock is tried only on a file that passed the type, link and owner
    // tests, and the name is compared only once the lock is held.
    const bool removable = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
                           opened.st_uid == ::geteuid() && TryLock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
    if (removable) ::unlink(path.c_str());
    ::close(fd);
}

}  // namespace

int SyncFile(int fd) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

void SyncFolderOf(const std::string& path) {
    const int fd = KeepAboveStandardDescriptors(::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) return;
    (void)SyncFile(fd);
    ::close(fd);
}

void RemoveAbandonedTemporaries(const std::string& localPath) {
    const std::string prefix = BaseName(localPath) + kSuffix;
    const std::string folder = FolderOfPath(localPath);
    DIR* dir = OpenFolderAboveStandard(folder.c_str());
    if (!dir) return;
    // Names are collected first, so the folder is not changed by this sweep while readdir walks
    // it.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 && IsRandomPart(entry->d_name + prefix.size()))
            candidates.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& path : candidates) RemoveWhenAbandoned(path);
}

int CreateTemporaryBeside(const std::string& localPath, std::string& temporary) {
    RemoveAbandonedTemporaries(localPath);
    for (;;) {
        // Built anew on each pass, because mkostemp overwrites the X's in place.
        std::string name = localPath + kSuffix + std::string(kRandomLength, 'X');
        const int fd = KeepAboveStandardDescriptors(::mkostemp(name.data(), O_CLOEXEC));
        if (fd < 0) return -1;
        struct stat opened {};
        struct stat named {};
        int error = TryLock(fd, LOCK_EX);
        if (!error && ::fstat(fd, &opened) != 0) error = errno;
        if (error) {
            ::unlink(name.c_str());
            ::close(fd);
            errno = error;
            return -1;
        }
        // Another save's clean-up may have taken the file for a leftover
        // before it was locked: then its name is gone.
        if (::lstat(name.c_str(), &named) == 0 && SameFile(opened, named)) {
            temporary = std::move(name);
            return fd;
        }
        ::close(fd);
    }
}

int CommitTemporary(int fd, const std::string& temporary, const std::string& localPath) {
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    int error = SyncFile(fd);
    if (!error && ::rename(temporary.c_str(), localPath.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename has already happened, so a failed folder sync cannot be reported as "target
    // unchanged".
    SyncFolderOf(localPath);
    return 0;
}
