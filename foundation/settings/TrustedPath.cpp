/*
 * Decides whether other users could have tampered with a file or folder. The IsTrusted functions
 * judge a stat the caller has already filled in. The Check functions fetch it themselves and also
 * require a trusted route to the folder.
 */
#include "foundation/settings/TrustedPath.h"

#include "foundation/settings/TrustedRoute.h"

#include <cerrno>
#include <unistd.h>

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

}  // namespace

std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsTrustedOwner(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

bool IsTrustedFolder(const struct stat& info, FolderTrust trust) {
    if (!S_ISDIR(info.st_mode) || !IsTrustedOwner(info)) return false;
    // A root folder of mode 0775 passes as Administered but not as Own; 0777 fails both, and 1777
    // passes both through the sticky bit.
    const mode_t writers = trust == FolderTrust::Administered && info.st_uid == 0 ? S_IWOTH : kWritableByOthers;
    return (info.st_mode & writers) == 0 || (info.st_mode & S_ISVTX) != 0;
}

bool IsTrustedFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && IsTrustedOwner(info) && (info.st_mode & kWritableByOthers) == 0;
}

PathTrust CheckTrustedFolder(const std::string& localFolder) {
    struct stat info {};
    if (::stat(localFolder.c_str(), &info) != 0) return errno == ENOENT ? PathTrust::Missing : PathTrust::Untrusted;
    return IsTrustedFolder(info) && IsTrustedRoute(localFolder) ? PathTrust::Trusted : PathTrust::Untrusted;
}

PathTrust CheckTrustedFile(const std::string& localPath) {
    // A missing folder also ends here as Untrusted; Missing is kept for the file alone.
    if (CheckTrustedFolder(FolderOfPath(localPath)) != PathTrust::Trusted) return PathTrust::Untrusted;
    struct stat info {};
    // lstat, so a link fails the regular-file test.
    if (::lstat(localPath.c_str(), &info) != 0) return errno == ENOENT ? PathTrust::Missing : PathTrust::Untrusted;
    return IsTrustedFile(info) ? PathTrust::Trusted : PathTrust::Untrusted;
}
