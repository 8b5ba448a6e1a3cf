#include "simulation/rpcserver/RpcdPinnedPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "kelvornc.h"
#include "remote/client/cPathGetter.h"
#include "simulation/rpcserver/RpcdPeerRights.h"

namespace kelrpcd {

namespace {

constexpr char kLinkFolder[] = ".kelsim-rpcd";
// No file descriptor has this name: nothing below it exists.
constexpr char kAbsentFolder[] = "/proc/self/fd/absent/";

std::mutex& PinMutex() {
    static std::mutex mutex;
    return mutex;
}

// The server's folder of links, in the database cache folder (the server's
// own and trusted by the local API).
std::string LinkFolderPath() {
    try {
        std::string folder = nVORNRAPIC100::cPathGetter().GetPathForKind(qvcPathKind_DbCache);
        if (folder.empty()) return {};
        if (folder.back() != '/') folder += '/';
        return folder + kLinkFolder;
    } catch (...) {
        return {};
    }
}

// The folder of links, made on first use; -1 when it cannot be made or is
// not the server's own.
int OpenLinkFolder(const std::string& path) {
    if (path.empty() || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A link leads to an open file of the process that resolves it: another
// server on the same cache folder makes and removes its links while this
// one's are not in use (the lock ends when `folderFd` is closed).
bool LockedForThisProcess(int folderFd) {
    while (::flock(folderFd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool EndsWithArxml(const char* name) {
    constexpr char kExtension[] = ".arxml";
    const size_t length = std::strlen(name);
    const size_t extension = sizeof kExtension - 1;
    if (length <= extension) return false;
    for (size_t i = 0; i < extension; ++i) {
        char c = name[length - extension + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// A name the peer gives, opened as the thread's (the peer's) user reaches
// it: never through a /proc magic link, which would lead into this
// process's own folders and open files whatever the folders on the way.
int OpenAsNamed(int at, const char* name, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, at, name, &how, sizeof how));
}

bool OwnedByServer(const struct stat& info) { return info.st_uid == 0 || info.st_uid == ::geteuid(); }

// Whether a user other than root and the server's own could change
// `folder`: the peer, or another user acting with it. Its owner may make it
// writable; a group or others may write it; any doubt counts as changeable.
bool ChangeableByAUser(int at, const char* folder) {
    struct stat info {};
    if (::fstatat(at, folder, &info, 0) != 0 || !OwnedByServer(info)) return true;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether such a user can replace `entry` of `folder`: it may change the
// folder, unless the folder is sticky and root's or the server's, as the
// entry is.
bool Replaceable(const std::string& folder, const std::string& entry) {
    if (!ChangeableByAUser(AT_FDCWD, folder.c_str())) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_ISVTX) == 0 || !OwnedByServer(info)) return true;
    return ::lstat(entry.c_str(), &info) != 0 || !OwnedByServer(info);
}

// Whether a user can replace a step of the way to `path` as written:
// "/a/b/c" leads through "/", "/a" and "/a/b".
bool LeadsThroughReplaceable(const std::string& path) {
    std::string folder = "/";
    size_t from = 1;
    while (from < path.size()) {
        const size_t slash = path.find('/', from);
        const std::string entry = path.substr(0, slash);
        if (!path.substr(from, slash - from).empty() && Replaceable(folder, entry)) return true;
        if (slash == std::string::npos) break;
        folder = entry.empty() ? "/" : entry;
        from = slash + 1;
    }
    return false;
}

int OpenFileForPeer(int at, const char* name, tPinKind kind) {
    const int access = kind == tPinKind::SqliteFile ? O_RDWR | O_NOFOLLOW : O_RDONLY;
    const int fd = OpenAsNamed(at, name, access | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && IsRegularFile(fd)) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Calls `visit` with the name of each .arxml file the local API would list
// in the folder (its regular files) until it answers false.
bool EachArxmlFile(int folderFd, const std::function<bool(const char*)>& visit) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), &::closedir);
    if (!listing) {
        ::close(listFd);
        return false;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat info {};
        if (!EndsWithArxml(entry->d_name) || ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (!visit(entry->d_name)) return false;
    }
    return true;
}

// Every .arxml file of the folder and the named file open for reading.
bool ArxmlFilesReadable(int folderFd, const std::string& base) {
    const int named = OpenFileForPeer(folderFd, base.c_str(), tPinKind::ReadFile);
    if (named < 0) return false;
    ::close(named);
    return EachArxmlFile(folderFd, [folderFd](const char* name) {
        const int file = OpenFileForPeer(folderFd, name, tPinKind::ReadFile);
        if (file >= 0) ::close(file);
        return file >= 0;
    });
}

// A copy of file `name` of `fromFd` in `toFd`, with its times (the local
// API's cache compares them).
bool CopyFile(int fromFd, int toFd, const char* name) {
    const int from = OpenFileForPeer(fromFd, name, tPinKind::ReadFile);
    struct stat info {};
    const int to = from < 0 ? -1 : ::openat(toFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool copied = to >= 0 && ::fstat(from, &info) == 0;
    char buffer[65536];
    while (copied) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t at = 0; copied && at < got;) {
            const ssize_t put = ::write(to, buffer + at, static_cast<size_t>(got - at));
            if (put < 0 && errno == EINTR) continue;
            copied = put > 0;
            at += put;
        }
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    copied = copied && ::futimens(to, times) == 0;
    if (to >= 0) ::close(to);
    if (from >= 0) ::close(from);
    return copied;
}

// Removes every entry of a folder of the server's own (its files only).
void Empty(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), &::closedir);
    if (!listing) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(folderFd, entry->d_name, 0);
}

std::string BaseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool PeerReachesSteadily(const tPeer& peer, const std::string& path, tPinKind kind) {
    const tPeerFileRights rights(peer);
    if (!rights.Taken() || !path.starts_with('/')) return false;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real || LeadsThroughReplaceable(path) || LeadsThroughReplaceable(real.get()))
        return false;
    if (kind == tPinKind::ArxmlFolder) {
        const std::string folder = path.substr(0, path.size() - BaseName(path).size());
        const int fd = OpenAsNamed(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
        const bool readable = fd >= 0 && ArxmlFilesReadable(fd, BaseName(path));
        if (fd >= 0) ::close(fd);
        return readable;
    }
    const int fd = OpenFileForPeer(AT_FDCWD, path.c_str(), kind);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

tPinnedPath::tPinnedPath(const tPeer& peer, const std::string& name, tPinKind kind)
    : lock_(PinMutex()), kind_(kind) {
    base_ = BaseName(name);
    // A relative name would start at the server's working folder (not the
    // peer's), past the folders that guard it.
    const bool usable = name.starts_with('/') && !base_.empty() && base_ != "." && base_ != "..";
    if (usable && kind == tPinKind::SqliteFile)
        path_ = PeerReachesSteadily(peer, name, kind) ? name : kAbsentFolder + base_;
    else if (!usable || !OpenAsPeer(peer, name) || !Link())
        path_ = kAbsentFolder + base_;
}

tPinnedPath::~tPinnedPath() {
    if (keyFd_ >= 0) {
        Empty(keyFd_);
        ::close(keyFd_);
    }
    if (folderFd_ >= 0) {
        if (!key_.empty()) ::unlinkat(folderFd_, key_.c_str(), AT_REMOVEDIR);
        ::close(folderFd_);
    }
    if (fd_ >= 0) ::close(fd_);
}

bool tPinnedPath::OpenAsPeer(const tPeer& peer, const std::string& name) {
    const tPeerFileRights rights(peer);
    if (!rights.Taken()) return false;
    if (kind_ == tPinKind::ReadFile) {
        fd_ = OpenFileForPeer(AT_FDCWD, name.c_str(), kind_);
        return fd_ >= 0;
    }
    const size_t slash = name.rfind('/');
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    fd_ = OpenAsNamed(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The local API lists the folder and reads its files by name: no user
    // may be able to change them, and the peer must read each one.
    return fd_ >= 0 && !ChangeableByAUser(fd_, ".") && ArxmlFilesReadable(fd_, base_);
}

bool tPinnedPath::Link() {
    const std::string folder = LinkFolderPath();
    folderFd_ = OpenLinkFolder(folder);
    struct stat pinned {};
    if (folderFd_ < 0 || !LockedForThisProcess(folderFd_) || ::fstat(fd_, &pinned) != 0) return false;
    // A folder of its own keeps the name's last component as it was; what
    // the local API writes beside it (an import's log) stays in it.
    key_ = (kind_ == tPinKind::ArxmlFolder ? "d" : "f") + std::to_string(pinned.st_dev) + "-" +
           std::to_string(pinned.st_ino);
    ::unlinkat(folderFd_, key_.c_str(), 0);
    if (::mkdirat(folderFd_, key_.c_str(), 0700) != 0 && errno != EEXIST) return false;
    keyFd_ = ::openat(folderFd_, key_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (keyFd_ < 0) return false;
    Empty(keyFd_);
    if (kind_ == tPinKind::ArxmlFolder) {
        // The local API lists the folder and reads its files by name: it
        // gets copies of the .arxml files.
        if (!EachArxmlFile(fd_, [this](const char* name) { return CopyFile(fd_, keyFd_, name); })) return false;
    } else if (::symlinkat(("/proc/self/fd/" + std::to_string(fd_)).c_str(), keyFd_, base_.c_str()) != 0) {
        return false;
    }
    path_ = folder + "/" + key_ + "/" + base_;
    return true;
}

}  // namespace kelrpcd
