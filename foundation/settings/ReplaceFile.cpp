/*
 * Replaces a file's whole text through a locked temporary in the same folder, and opens files so
 * that the lock held is on the file the name refers to now. ReplaceFileContents creates, sets
 * attributes, writes, syncs and commits in that order; each step runs only while `error` is 0.
 * OpenLockedFile is its counterpart: a rename can swap the file while it waits for the lock, so it
 * compares device and inode afterwards and starts over on a mismatch. Failures travel as errno
 * values, which FileFailureStatus maps to product statuses.
 */
#include "foundation/settings/ReplaceFile.h"

#include "foundation/host/HostDescriptor.h"
#include "foundation/settings/TemporaryBeside.h"
#include "kelvornStatus.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ReplaceStepHook g_stepHook = nullptr;

void Reached(ReplaceStep step) {
    if (g_stepHook) g_stepHook(step);
}

int WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    // write may take less than asked: if 4096 of 10000 bytes go out, the next pass sends the
    // remaining 5904 from offset 4096.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int LockExclusive(int fd) {
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// Gives the new file the old one's mode and, where allowed, its owner.
int CopyAttributes(int fd, const std::string& path, mode_t newMode) {
    struct stat old {};
    // lstat, so a symbolic link at the target counts as not regular and gets `newMode`, just like
    // a missing target.
    if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return ::fchmod(fd, newMode) == 0 ? 0 : errno;
    if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
    // A refused fchown is no failure: an unprivileged process usually cannot give files away, and
    // the save continues under its own ownership.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)!::fchown(fd, old.st_uid, old.st_gid);
    return 0;
}

}  // namespace

void SetReplaceStepHookForTests(ReplaceStepHook hook) { g_stepHook = hook; }

void CloseLockedStream(std::FILE* file) {
    if (!file) return;
    (void)::flock(fileno(file), LOCK_UN);
    std::fclose(file);
}

bool IsDiskFullError(int error) { return error == ENOSPC || error == EDQUOT; }

bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// EROFS, for example, gives kelvornErrPermissionDenied, while EIO comes back as `otherwise`.
int32_t FileFailureStatus(int error, int32_t otherwise) {
    if (IsDiskFullError(error)) return kelvornErrDiskFull;
    if (IsPermissionError(error)) return kelvornErrPermissionDenied;
    return otherwise;
}

int ReplaceFileContents(const std::string& localPath, const std::string& text, mode_t newMode,
                        int* lockedDescriptor, bool keepOldMode) {
    // Set before the first step that can fail, so every error return leaves the caller with -1.
    if (lockedDescriptor) *lockedDescriptor = -1;
    std::string temporary;
    const int fd = CreateTemporaryBeside(localPath, temporary);
    if (fd < 0) return errno;
    Reached(ReplaceStep::TemporaryCreated);
    int error = keepOldMode ? CopyAttributes(fd, localPath, newMode) : (::fchmod(fd, newMode) == 0 ? 0 : errno);
    if (!error) error = WriteAll(fd, text);
    if (!error) Reached(ReplaceStep::TemporaryWritten);
    if (!error) error = SyncFile(fd);
    if (!error) Reached(ReplaceStep::TemporarySynced);
    // Covers failures before the commit; CommitTemporary removes the temporary itself when it
    // fails.
    if (error) ::unlink(temporary.c_str());
    if (!error) error = CommitTemporary(fd, temporary, localPath);
    if (error) {
        ::close(fd);
        return error;
    }
    Reached(ReplaceStep::Renamed);
    Reached(ReplaceStep::FolderSynced);
    // The offset of the descriptor handed over stands at the end of `text`, where WriteAll left
    // it.
    if (lockedDescriptor)
        *lockedDescriptor = fd;
    else
        ::close(fd);
    return 0;
}

int OpenLockedFile(const std::string& localPath, mode_t newMode, bool* created, bool readOnly) {
    for (;;) {
        int fd = KeepAboveStandardDescriptors(::open(localPath.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC));
        bool made = false;
        if (fd < 0 && errno == ENOENT && !readOnly) {
            fd = KeepAboveStandardDescriptors(::open(localPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode));
            made = fd >= 0;
            if (fd < 0 && errno == EEXIST) continue;  // made by another process meanwhile
        }
        if (fd < 0) return -1;
        // Set again on each pass: a file made here but replaced before the lock was checked ends
        // up reported as not created.
        if (created) *created = made;
        struct stat locked {};
        struct stat named {};
        int error = ::fstat(fd, &locked) != 0 ? errno : 0;
        if (!error && !S_ISREG(locked.st_mode)) error = EINVAL;
        if (!error) error = LockExclusive(fd);
        if (error) {
            ::close(fd);
            // close may overwrite errno, so the saved cause is put back after it.
            errno = error;
            return -1;
        }
        // Still the file of that name: the lock is ours. Otherwise a writer
        // renamed a new file over it (or removed it) while we waited.
        if (::lstat(localPath.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino)
            return fd;
        (void)::flock(fd, LOCK_UN);
        ::close(fd);
    }
}
