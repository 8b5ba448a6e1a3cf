#include "foundation/host/StandardPlaceholder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace standard_placeholder {

// The first bytes of a placeholder's file, shared by every holder's mapping.
// `mark` is written last: a placeholder is ready once it holds kMark and the
// file's own identity. `holders` 0 means the last holder is closing it.
struct tPage {
    uint64_t mark[2];
    uint64_t device;
    uint64_t inode;
    int32_t maker;  // the process that made it
    uint32_t holders;
};

namespace {

constexpr char kName[] = "kel-standard-placeholder-";
constexpr char kLinkPrefix[] = "/memfd:kel-standard-placeholder-";
constexpr uint64_t kMark[2] = {0x3f1c9a7e52d84b06ULL, 0xc46e0b93a17f25d8ULL};
// Neither grown nor shrunk: a mapping of it never faults. A host's write at
// the descriptor's offset, the end, fails as it would need to grow the file;
// a read finds the end.
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_GROW | F_SEAL_SHRINK;
constexpr off_t kFileSize = 4096;

static_assert(sizeof(tPage) <= kFileSize);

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

std::atomic_ref<uint64_t> MarkWord(tPage& page, int word) { return std::atomic_ref<uint64_t>(page.mark[word]); }
std::atomic_ref<uint32_t> Holders(tPage& page) { return std::atomic_ref<uint32_t>(page.holders); }

bool SameIdentity(const tPage& page, const struct stat& status) {
    return page.device == uint64_t(status.st_dev) && page.inode == uint64_t(status.st_ino);
}

bool Ready(tPage& page, const struct stat& status) {
    return MarkWord(page, 0).load(std::memory_order_acquire) == kMark[0] &&
           MarkWord(page, 1).load(std::memory_order_acquire) == kMark[1] && SameIdentity(page, status);
}

// Whether `fd` refers to the placeholder `page` describes; the one look
// right before it is closed.
bool On(int fd, const tPage& page) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && SameIdentity(page, status);
}

void Unmap(tPage* page) { ::munmap(page, kFileSize); }

enum class tLook { kPlaceholder, kOther, kChanged };

// The ready placeholder `fd` refers to, mapped into `page`; kOther for
// anything else, kChanged when the descriptor changed while looked at.
// `before` tells what a memory file was.
// Looks through the descriptor number only (no descriptor above 2 is
// needed): the file is the same before and after it was mapped, and it
// cannot shrink (its seals asked in between), so reading the page never
// faults.
tLook Map(int fd, tPage*& page, struct stat& before) {
    // Only a memory file answers seals.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0) return errno == EBADF ? tLook::kChanged : tLook::kOther;
    if (::fstat(fd, &before) != 0) return tLook::kChanged;
    if ((seals & kSeals) != kSeals) return tLook::kOther;
    if (!S_ISREG(before.st_mode) || before.st_size != kFileSize) return tLook::kOther;
    void* mapped = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return errno == EBADF ? tLook::kChanged : tLook::kOther;
    auto* found = static_cast<tPage*>(mapped);
    struct stat after {};
    const int sealsNow = ::fcntl(fd, F_GET_SEALS);
    tLook look = tLook::kPlaceholder;
    if (sealsNow < 0 || (sealsNow & kSeals) != kSeals || ::fstat(fd, &after) != 0 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino) {
        look = tLook::kChanged;
    } else if (!Ready(*found, before)) {
        look = tLook::kOther;
    }
    if (look == tLook::kPlaceholder) {
        page = found;
    } else {
        Unmap(found);
    }
    return look;
}

// Whether `fd` may be a placeholder of this process on its way to be
// ready: others wait for it. Its name tells where /proc does; and it is as
// a placeholder is before its page is ready (close-on-exec, seals, size and
// offset).
bool BeingMade(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & ~kSeals) != 0) return false;
    char path[] = "/proc/thread-self/fd/-2147483648";
    AppendNumber(path + sizeof "/proc/thread-self/fd/" - 1, static_cast<unsigned>(fd));
    char expected[sizeof kLinkPrefix + 12];
    std::memcpy(expected, kLinkPrefix, sizeof kLinkPrefix);
    const size_t length = size_t(AppendNumber(expected + sizeof kLinkPrefix - 1, unsigned(::getpid())) - expected);
    char target[sizeof expected + 16];
    const ssize_t got = ::readlink(path, target, sizeof target);
    if (got < 0 && errno != ENOENT) return false;
    if (got >= 0 && (got < ssize_t(length) || std::memcmp(target, expected, length) != 0 ||
                     (got > ssize_t(length) && target[length] != ' '))) {
        return false;
    }
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFD);
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_size == 0 || status.st_size == kFileSize) && (offset == 0 || offset == kFileSize);
}

// The last holder closes the placeholder; a child never counts on its
// parent's.
void Leave(int standard, tPage* page) {
    if (page->maker == ::getpid() && Holders(*page).fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        On(standard, *page)) {
        ::close(standard);
    }
    Unmap(page);
}

constexpr int kNoneFree = -1;
constexpr int kFailed = -2;

// Makes a placeholder on the lowest free descriptor, held by the caller
// through `page`: where it landed, kNoneFree when no standard one was
// free, kFailed. Others wait until it is ready. It is set up through a
// handle of its own above 2 where one is left: a file the host puts on the
// descriptor meanwhile is never touched.
int Make(tPage*& page) {
    char name[sizeof kName + 12];
    std::memcpy(name, kName, sizeof kName);
    AppendNumber(name + sizeof kName - 1, static_cast<unsigned>(::getpid()));
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // Under a limit of 3, none free.
    if (fd < 0) return errno == EMFILE ? kNoneFree : kFailed;
    if (fd >= kStandardCount) {
        ::close(fd);
        return kNoneFree;
    }
    // Under a limit of 3 or less, through the descriptor itself.
    int handle = ::fcntl(fd, F_DUPFD_CLOEXEC, kStandardCount);
    if (handle < 0) handle = fd;
    struct stat status {};
    // A new memory file, or the host's file is there now.
    if (::fcntl(handle, F_GET_SEALS) != 0 || ::fstat(handle, &status) != 0 || status.st_size != 0) {
        if (handle > fd) ::close(handle);
        return kFailed;
    }
    void* mapped = MAP_FAILED;
    if (::ftruncate(handle, kFileSize) == 0 && ::fcntl(handle, F_ADD_SEALS, kSeals) == 0 &&
        ::lseek(handle, kFileSize, SEEK_SET) == kFileSize &&
        (mapped = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0)) != MAP_FAILED) {
        page = static_cast<tPage*>(mapped);
        page->device = uint64_t(status.st_dev);
        page->inode = uint64_t(status.st_ino);
        page->maker = ::getpid();
        page->holders = 1;
        MarkWord(*page, 1).store(kMark[1], std::memory_order_release);
        MarkWord(*page, 0).store(kMark[0], std::memory_order_release);
    }
    if (handle > fd) ::close(handle);
    if (mapped != MAP_FAILED) return fd;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino) ::close(fd);
    return kFailed;
}

enum class tJoin { kHeld, kFree, kOthers, kBusy, kFailed };

// One more holder of the placeholder on `standard`, through `page`.
tJoin Join(int standard, tPage*& page) {
    if (::fcntl(standard, F_GETFD) < 0) return errno == EBADF ? tJoin::kFree : tJoin::kFailed;
    tPage* found = nullptr;
    struct stat seen {};
    const tLook look = Map(standard, found, seen);
    if (look == tLook::kChanged || (look == tLook::kOther && seen.st_ino != 0 && BeingMade(standard))) {
        return tJoin::kBusy;
    }
    if (look == tLook::kOther) {
        // The host's file, unless a memory file there changed meanwhile.
        struct stat now {};
        const bool same = seen.st_ino == 0 || (::fstat(standard, &now) == 0 && now.st_ino == seen.st_ino &&
                                               now.st_dev == seen.st_dev);
        return same ? tJoin::kOthers : tJoin::kBusy;
    }
    if (found->maker != ::getpid()) {
        Unmap(found);
        return tJoin::kOthers;
    }
    // Refused while the last holder closes it.
    std::atomic_ref<uint32_t> holders = Holders(*found);
    uint32_t count = holders.load(std::memory_order_acquire);
    do {
        if (count == 0) {
            Unmap(found);
            return tJoin::kBusy;
        }
    } while (!holders.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
    // Held, unless the host put a file of its own there meanwhile.
    if (!On(standard, *found)) {
        Leave(standard, found);
        return tJoin::kBusy;
    }
    page = found;
    return tJoin::kHeld;
}

// Waits for another thread to finish making or closing a placeholder (a
// thread never meets its own half done: its signals wait meanwhile); false
// once that took too long (a host's file that looks like one being made, or
// a thread stopped by the host).
class tBackOff {
public:
    bool Wait() {
        constexpr int kYields = 64;
        constexpr long long kPatienceNs = 5LL * 1000 * 1000 * 1000;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long nanoseconds = now.tv_sec * 1000000000LL + now.tv_nsec;
        if (m_tries == 0) m_deadline = nanoseconds + kPatienceNs;
        if (nanoseconds > m_deadline) return false;
        if (++m_tries <= kYields) {
            ::sched_yield();
        } else {
            const timespec pause{0, 100 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        return true;
    }

private:
    int m_tries = 0;
    long long m_deadline = 0;
};

}  // namespace

void HoldAll(tPage* (&held)[kStandardCount]) noexcept {
    const int error = errno;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        tBackOff backOff;
        while (held[standard] == nullptr) {
            tPage* page = nullptr;
            const tJoin joined = Join(standard, page);
            if (joined == tJoin::kHeld) {
                held[standard] = page;
            } else if (joined == tJoin::kFree) {
                const int landed = Make(page);
                if (landed == kFailed) break;
                // The lowest free one may be another than this, or none was
                // free any more: look again.
                if (landed != kNoneFree && held[landed] == nullptr) {
                    held[landed] = page;
                } else if (landed != kNoneFree) {
                    Leave(landed, page);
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

void ReleaseAll(tPage* (&held)[kStandardCount]) noexcept {
    const int error = errno;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        if (held[standard] != nullptr) Leave(standard, held[standard]);
        held[standard] = nullptr;
    }
    errno = error;
}

void CloseInherited() noexcept {
    const int error = errno;
    for (int standard = 0; standard < kStandardCount; ++standard) {
        tPage* page = nullptr;
        struct stat seen {};
        if (Map(standard, page, seen) != tLook::kPlaceholder) continue;
        if (page->maker != ::getpid() && On(standard, *page)) ::close(standard);
        Unmap(page);
    }
    errno = error;
}

void DropInherited(tPage* (&held)[kStandardCount]) noexcept {
    const int error = errno;
    for (tPage*& page : held) {
        if (page != nullptr && page->maker != ::getpid()) {
            Unmap(page);
            page = nullptr;
        }
    }
    errno = error;
}

}  // namespace standard_placeholder
