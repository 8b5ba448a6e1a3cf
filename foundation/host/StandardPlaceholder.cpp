#include "foundation/host/StandardPlaceholder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/host/HostDescriptor.h"

namespace standard_placeholder {
namespace {

// A placeholder is a sealed memory file named after the process that made
// it, open for reading and writing on its standard descriptor (a forked
// child shares its parent's until it made its own). Each holder has an open
// file description of its own on it with a shared lock: the one that gets
// the lock exclusive is the last.
constexpr char kName[] = "kel-standard-placeholder-";
constexpr char kLinkPrefix[] = "/memfd:kel-standard-placeholder-";
constexpr char kLinkSuffix[] = " (deleted)";
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// Appends the decimal digits of `value` at `text`; the end.
char* AppendNumber(char* text, unsigned value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *text++ = digits[--count];
    *text = '\0';
    return text;
}

// "/proc/thread-self/fd/<fd>": a thread with a table of its own sees it.
struct tFdPath {
    explicit tFdPath(int fd) {
        std::memcpy(text, kFolder, sizeof kFolder);
        AppendNumber(text + sizeof kFolder - 1, static_cast<unsigned>(fd));
    }
    static constexpr char kFolder[] = "/proc/thread-self/fd/";
    char text[sizeof kFolder + 12];
};

// The process that made the placeholder `fd` refers to; -1 when it is none.
pid_t MakerOf(int fd) {
    char target[sizeof kLinkPrefix + sizeof kLinkSuffix + 12];
    const ssize_t length = ::readlink(tFdPath(fd).text, target, sizeof target - 1);
    constexpr size_t kPrefix = sizeof kLinkPrefix - 1;
    constexpr size_t kSuffix = sizeof kLinkSuffix - 1;
    if (length <= ssize_t(kPrefix + kSuffix) || std::memcmp(target, kLinkPrefix, kPrefix) != 0 ||
        std::memcmp(target + length - kSuffix, kLinkSuffix, kSuffix) != 0) {
        return -1;
    }
    pid_t maker = 0;
    for (ssize_t at = kPrefix; at < length - ssize_t(kSuffix); ++at) {
        if (target[at] < '0' || target[at] > '9' || maker > 100000000) return -1;
        maker = maker * 10 + (target[at] - '0');
    }
    return maker;
}

enum class tKind { kOther, kBeingMade, kInherited, kOwn };

// What descriptor `fd` refers to: the host's own file; a placeholder being
// made, or a holder's reference on its way above 2 (open for reading only);
// one made by another process; or one ready.
tKind KindOf(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0) return tKind::kOther;
    const pid_t maker = MakerOf(fd);
    if (maker < 0) return tKind::kOther;
    const int flags = ::fcntl(fd, F_GETFL);
    if ((seals & kSeals) != kSeals || flags < 0 || (flags & O_ACCMODE) != O_RDWR) return tKind::kBeingMade;
    return maker == ::getpid() ? tKind::kOwn : tKind::kInherited;
}

bool SameFile(int one, int other) {
    struct stat first {};
    struct stat second {};
    return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Whether `standard` holds the placeholder `reference` refers to, not
// another holder's reference on its way above 2: one look at what is there.
bool HoldsPlaceholder(int standard, int reference) {
    const int there = ::fcntl(standard, F_DUPFD_CLOEXEC, kStandardCount);
    if (there < 0) return false;
    const int flags = ::fcntl(there, F_GETFL);
    const bool held = flags >= 0 && (flags & O_ACCMODE) == O_RDWR && SameFile(there, reference);
    ::close(there);
    return held;
}

// A holder's own open file description of the placeholder `fd` refers to,
// above 2; -1 when none could be opened.
int OpenReference(int fd) {
    return KeepAboveStandardDescriptors(::open(tFdPath(fd).text, O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// The last holder closes the placeholder on `standard`.
void LetGo(int standard, int reference) {
    if (::flock(reference, LOCK_EX | LOCK_NB) == 0 && SameFile(standard, reference) &&
        KindOf(standard) == tKind::kOwn) {
        ::close(standard);
    }
    ::close(reference);
}

constexpr int kNoneFree = -1;
constexpr int kFailed = -2;

// Makes a placeholder on the lowest free descriptor, held by the caller
// through `reference`: where it landed, kNoneFree when no standard one was
// free, kFailed. Others wait until it is sealed.
int Make(int& reference) {
    char name[sizeof kName + 12];
    std::memcpy(name, kName, sizeof kName);
    AppendNumber(name + sizeof kName - 1, static_cast<unsigned>(::getpid()));
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return kFailed;
    if (fd >= kStandardCount) {
        ::close(fd);
        return kNoneFree;
    }
    reference = OpenReference(fd);
    if (reference >= 0 && ::flock(reference, LOCK_SH | LOCK_NB) == 0 && ::fcntl(fd, F_ADD_SEALS, kSeals) == 0) {
        return fd;
    }
    if (reference >= 0) ::close(reference);
    ::close(fd);
    return kFailed;
}

enum class tJoin { kHeld, kFree, kOthers, kBusy, kFailed };

// One more holder of the placeholder on `standard`, through `reference`.
tJoin Join(int standard, int& reference) {
    const int seen = ::fcntl(standard, F_DUPFD_CLOEXEC, kStandardCount);
    if (seen < 0) return errno == EBADF ? tJoin::kFree : tJoin::kFailed;
    const tKind kind = KindOf(seen);
    if (kind != tKind::kOwn) {
        ::close(seen);
        return kind == tKind::kBeingMade ? tJoin::kBusy : tJoin::kOthers;
    }
    reference = OpenReference(seen);
    ::close(seen);
    if (reference < 0) return tJoin::kFailed;
    // Refused while the last holder closes it; gone once it did.
    if (::flock(reference, LOCK_SH | LOCK_NB) == 0 && HoldsPlaceholder(standard, reference)) return tJoin::kHeld;
    ::close(reference);
    reference = -1;
    return tJoin::kBusy;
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
            int reference = -1;
            const tJoin joined = Join(standard, reference);
            if (joined == tJoin::kHeld) {
                held[standard] = reference;
            } else if (joined == tJoin::kFree) {
                const int landed = Make(reference);
                if (landed == kFailed) break;
                // The lowest free one may be another than this, or none was
                // free any more: look again.
                if (landed != kNoneFree && held[landed] < 0) {
                    held[landed] = reference;
                } else if (landed != kNoneFree) {
                    LetGo(landed, reference);
                } else if (!backOff.Wait()) {
                    break;
                }
            } else if (joined != tJoin::kBusy || !backOff.Wait()) {
                break;
            }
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
        if (reference >= 0 && MakerOf(reference) != ::getpid()) {
            ::close(reference);
            reference = -1;
        }
    }
    errno = error;
}

}  // namespace standard_placeholder
