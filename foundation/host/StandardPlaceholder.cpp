#include "foundation/host/StandardPlaceholder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace standard_placeholder {
namespace {

constexpr char kName[] = "kel-standard-placeholder";
constexpr char kLinkTarget[] = "/memfd:kel-standard-placeholder (deleted)";
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// The file offset of a placeholder: its holders, whether it is being
// closed, and the process that made it (a forked child shares the offset
// with its parent until it made placeholders of its own).
constexpr off_t kHolders = (off_t{1} << 24) - 1;
constexpr off_t kClosing = off_t{1} << 24;
constexpr int kMakerShift = 25;

enum class tKind { kOther, kBeingMade, kInherited, kOwn };

// What `fd` refers to: the host's own file, or a placeholder being made,
// made by another process, or ready.
tKind KindOf(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0) return tKind::kOther;
    // "/proc/thread-self/fd/<fd>": a thread with a table of its own sees it.
    char path[48] = "/proc/thread-self/fd/";
    char digits[12];
    int count = 0;
    for (unsigned rest = static_cast<unsigned>(fd); count == 0 || rest != 0; rest /= 10) digits[count++] = char('0' + rest % 10);
    size_t length = std::strlen(path);
    while (count > 0) path[length++] = digits[--count];
    path[length] = '\0';
    char target[sizeof kLinkTarget];
    if (::readlink(path, target, sizeof target) != ssize_t(sizeof kLinkTarget - 1) ||
        std::memcmp(target, kLinkTarget, sizeof kLinkTarget - 1) != 0) {
        return tKind::kOther;
    }
    if ((seals & kSeals) != kSeals) return tKind::kBeingMade;
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return tKind::kOther;
    return (offset >> kMakerShift) == ::getpid() ? tKind::kOwn : tKind::kInherited;
}

bool SameFile(int one, int other) {
    struct stat first {};
    struct stat second {};
    return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// One more holder of the placeholder `reference` refers to; false while it
// is being closed.
bool Join(int reference) {
    const off_t now = ::lseek(reference, 1, SEEK_CUR);
    if (now >= 0 && (now & kClosing) == 0) return true;
    if (now >= 0) ::lseek(reference, -1, SEEK_CUR);
    return false;
}

// One holder less; the last closes the placeholder on `standard`. A holder
// that came meanwhile keeps it; one that came and went again leaves it to
// this one.
void LetGo(int standard, int reference) {
    off_t now = ::lseek(reference, -1, SEEK_CUR);
    while (now >= 0 && (now & (kClosing | kHolders)) == 0) {
        const off_t closing = ::lseek(reference, kClosing, SEEK_CUR);
        if (closing < 0) break;
        if (closing == now + kClosing) {
            // The host may have put a file of its own there meanwhile.
            if (SameFile(standard, reference)) ::close(standard);
            break;
        }
        now = ::lseek(reference, -kClosing, SEEK_CUR);
    }
    ::close(reference);
}

constexpr int kNoneFree = -1;
constexpr int kFailed = -2;

// Makes a placeholder on the lowest free descriptor, with one holder whose
// reference goes to `reference`: where it landed, kNoneFree when no
// standard one was free, kFailed. It counts as a placeholder once sealed.
int Make(int& reference) {
    const int fd = ::memfd_create(kName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return kFailed;
    if (fd >= kStandardCount) {
        ::close(fd);
        return kNoneFree;
    }
    reference = ::fcntl(fd, F_DUPFD_CLOEXEC, kStandardCount);
    if (reference >= 0 && ::lseek(reference, (off_t{::getpid()} << kMakerShift) | 1, SEEK_SET) >= 0 &&
        ::fcntl(reference, F_ADD_SEALS, kSeals) == 0) {
        return fd;
    }
    if (reference >= 0) ::close(reference);
    ::close(fd);
    return kFailed;
}

// Waits a moment for another thread to finish making or closing a
// placeholder; false once it took too long (that thread may be the
// caller's own, interrupted by a signal).
class tBackOff {
public:
    bool Wait() {
        constexpr int kYields = 64;
        constexpr int kTries = kYields + 20000;
        if (++m_tries > kTries) return false;
        if (m_tries <= kYields) {
            ::sched_yield();
        } else {
            const timespec pause{0, 100 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        return true;
    }

private:
    int m_tries = 0;
};

}  // namespace

void HoldAll(int (&held)[kStandardCount]) noexcept {
    const int error = errno;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        tBackOff backOff;
        while (held[standard] < 0) {
            // The host's own files answer no seals.
            if (::fcntl(standard, F_GET_SEALS) < 0 && errno != EBADF) break;
            const int reference = ::fcntl(standard, F_DUPFD_CLOEXEC, kStandardCount);
            if (reference < 0) {
                if (errno != EBADF) break;
                int made = -1;
                const int landed = Make(made);
                if (landed == kFailed) break;
                if (landed == kNoneFree) continue;
                // The lowest free one may be another than this.
                if (held[landed] < 0) {
                    held[landed] = made;
                } else {
                    LetGo(landed, made);
                }
                continue;
            }
            const tKind kind = KindOf(reference);
            if (kind == tKind::kOwn && Join(reference)) {
                held[standard] = reference;
                break;
            }
            ::close(reference);
            if (kind == tKind::kOther || kind == tKind::kInherited || !backOff.Wait()) break;
        }
    }
    errno = error;
}

void ReleaseAll(int (&held)[kStandardCount]) noexcept {
    const int error = errno;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        if (held[standard] >= 0) LetGo(standard, held[standard]);
        held[standard] = -1;
    }
    errno = error;
}

void CloseInherited() noexcept {
    const int error = errno;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        const tKind kind = KindOf(standard);
        if (kind == tKind::kInherited || kind == tKind::kBeingMade) ::close(standard);
    }
    errno = error;
}

void DropInherited(int (&held)[kStandardCount]) noexcept {
    const int error = errno;
    for (int& reference : held) {
        if (reference >= 0 && KindOf(reference) != tKind::kOwn) {
            ::close(reference);
            reference = -1;
        }
    }
    errno = error;
}

}  // namespace standard_placeholder
