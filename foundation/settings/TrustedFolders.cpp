#include "foundation/settings/TrustedFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/host/HostDescriptor.h"
#include "foundation/settings/TrustedPath.h"

namespace {

// A level is only looked at and walked through: others may be allowed to
// pass a folder (search) without reading it.
constexpr int kLevelFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kMiddleLevelMode = 0700;

int OpenLevel(int parent, const char* name) { return KeepAboveStandardDescriptors(::openat(parent, name, kLevelFlags)); }

// Why `name` could not be opened as a folder: a link, or something other
// than a folder that another user put there, is planted.
void RecordOpenFailure(int parent, const char* name, int error, tTrustedFolderResult& result) {
    struct stat info {};
    if (error == ELOOP || (error == ENOTDIR && ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                           (S_ISLNK(info.st_mode) || !IsTrustedOwner(info))))
        result.untrusted = true;
    else
        result.error = error;
}

// The folder `fd` when it is trusted; closed and -1 otherwise.
int Checked(int fd, tTrustedFolderResult& result, FolderTrust trust = FolderTrust::Own) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        result.error = errno;
    else if (!IsTrustedFolder(info, trust))
        result.untrusted = true;
    if (result.Ok()) return fd;
    ::close(fd);
    return -1;
}

// Opens the level `name` of the folder `parent`, making it when missing.
int OpenOrMakeLevel(int parent, const std::string& name, mode_t mode, tTrustedFolderResult& result) {
    if (name == "." || name == "..") {
        result.error = EINVAL;
        return -1;
    }
    int fd = OpenLevel(parent, name.c_str());
    if (fd < 0 && errno == ENOENT) {
        // The mode is set past the umask; in a trusted parent nobody else
        // can swap the new folder before that.
        if (::mkdirat(parent, name.c_str(), kMiddleLevelMode) == 0) {
            if (::fchmodat(parent, name.c_str(), mode, 0) != 0) {
                result.error = errno;
                return -1;
            }
        } else if (errno != EEXIST) {
            result.error = errno;
            return -1;
        }
        fd = OpenLevel(parent, name.c_str());
    }
    if (fd < 0) {
        RecordOpenFailure(parent, name.c_str(), errno, result);
        return -1;
    }
    return Checked(fd, result);
}

}  // namespace

tTrustedFolderResult MakeTrustedFolders(const std::string& base, std::string_view relative, mode_t lastMode,
                                        FolderTrust baseTrust) {
    tTrustedFolderResult result;
    int fd = KeepAboveStandardDescriptors(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    fd = Checked(fd, result, baseTrust);
    if (fd >= 0 && !IsTrustedRoute(base, baseTrust)) {
        result.untrusted = true;
        ::close(fd);
        fd = -1;
    }
    size_t start = relative.find_first_not_of('/');
    while (fd >= 0 && start != std::string_view::npos) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string name(relative.substr(start, end - start));
        start = relative.find_first_not_of('/', end);
        const int next = OpenOrMakeLevel(fd, name, start == std::string_view::npos ? lastMode : kMiddleLevelMode, result);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
    return result;
}

tTrustedFolderResult MakeTrustedPath(const std::string& path, mode_t mode, FolderTrust baseTrust) {
    size_t end = path.find_last_not_of('/') + 1;
    for (struct stat info {}; end > 0;) {
        if (::stat(path.substr(0, end).c_str(), &info) == 0 || errno != ENOENT) break;
        const size_t slash = path.find_last_of('/', end - 1);
        end = slash == std::string::npos ? 0 : path.find_last_not_of('/', slash) + 1;
    }
    if (end == 0) return MakeTrustedFolders(path[0] == '/' ? "/" : ".", path, mode, baseTrust);
    return MakeTrustedFolders(path.substr(0, end), std::string_view(path).substr(end), mode, baseTrust);
}
