/*
 * Turns inotify events from the device and driver folders into a queue of notifications that one
 * waiting thread takes out one at a time. The constructor opens the wake pipe, stores the filters
 * and adds the watches; WaitForNotification then blocks in poll on the inotify descriptor and the
 * pipe. ReadEvents passes names to QueueIfMatching, which appends matches to pending_, and the
 * wait loop hands out the front entry as last_. The lists and watches have no lock, so they belong
 * to the waiting thread; Stop reaches it only through the atomic stopped_ and the pipe.
 */
#include "foundation/kelapal/protons/tNotificationDispatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/host/HostDescriptor.h"
#include "foundation/kelapal/protons/protonsReport.h"
#include "foundation/sysroot/kelSysroot.h"

namespace nKELAPAL000 {

namespace {

constexpr const char kDeviceFolder[] = "/dev";
constexpr const char kDriverFolder[] = "/dev/kel";
constexpr char kWakeByte = 'q';
// One event with a name of up to 256 bytes.
constexpr size_t kReadChunk = sizeof(inotify_event) + 256;

void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// Only the first two backslashes count: a\b\c\d gives prefix "a" and name "b". Both outputs stay
// untouched when false is returned.
bool tNotificationDispatcher::SplitEntryName(const char* entry, std::string& prefix, std::string& name) {
    const char* first = std::strchr(entry, '\\');
    if (!first) return false;
    const char* second = std::strchr(first + 1, '\\');
    if (!second) return false;
    prefix.assign(entry, first);
    name.assign(first + 1, second);
    return true;
}

tNotificationDispatcher::tNotificationDispatcher(const char* const* filterNames, size_t count, tStatus& status)
    : deviceFolder_(kelsysroot::Resolve(kDeviceFolder)), driverFolder_(kelsysroot::Resolve(kDriverFolder)) {
    if (status.IsFatal()) return;

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        KEL_PROTONS_REPORT_ERRNO(status, errno);
        return;
    }
    wakeRead_ = KeepAboveStandardDescriptors(pipeEnds[0]);
    wakeWrite_ = KeepAboveStandardDescriptors(pipeEnds[1]);
    if (wakeRead_ < 0 || wakeWrite_ < 0) {
        KEL_PROTONS_REPORT_ERRNO(status, errno);
        return;
    }

    try {
        filters_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const char* filter = filterNames ? filterNames[i] : nullptr;
            if (!filter) {
                KEL_PROTONS_REPORT(status, kelapalerr_invalidParameter);
                break;
            }
            // The empty text ends the loop: filters stored so far are dropped and later ones are
            // not looked at, not even for null.
            if (!*filter) {
                acceptAll_ = true;
                filters_.clear();
                break;
            }
            filters_.emplace_back(filter);
        }
        // Matches uses a binary search, which needs this order.
        std::sort(filters_.begin(), filters_.end());
    } catch (const std::bad_alloc&) {
        KEL_PROTONS_REPORT(status, kelapalerr_memoryFull);
    } catch (const std::length_error&) {
        KEL_PROTONS_REPORT(status, kelapalerr_memoryFull);
    }

    if (!status.IsFatal()) {
        inotifyFd_ = KeepAboveStandardDescriptors(inotify_init1(IN_CLOEXEC));
        if (inotifyFd_ < 0) KEL_PROTONS_REPORT_ERRNO(status, errno);
    }
    stopped_ = status.IsFatal();
    // No rescan here, so entries already present at construction produce no notification.
    AddWatches(false, status);
    stopped_ = status.IsFatal();
}

tNotificationDispatcher::~tNotificationDispatcher() {
    CloseDescriptor(inotifyFd_);
    CloseDescriptor(wakeRead_);
    CloseDescriptor(wakeWrite_);
}

// Adds only the watches still lacking, so it can be called repeatedly. A missing folder (ENOENT)
// is no error: the driver folder may come later, and ReadEvents calls again after a batch with a
// create event.
void tNotificationDispatcher::AddWatches(bool rescan, tStatus& status) {
    if (status.IsFatal()) return;
    if (!deviceFolderWatched_) {
        if (inotify_add_watch(inotifyFd_, deviceFolder_.c_str(), kWatchMask) < 0) {
            if (errno != ENOENT) KEL_PROTONS_REPORT_ERRNO(status, errno);
            return;
        }
        deviceFolderWatched_ = true;
    }
    if (driverWatch_ >= 0) return;

    int watch = inotify_add_watch(inotifyFd_, driverFolder_.c_str(), kWatchMask);
    if (watch < 0) {
        if (errno != ENOENT) KEL_PROTONS_REPORT_ERRNO(status, errno);
        return;
    }
    driverWatch_ = watch;
    // Entries made before the watch existed raise no event, so the folder is read to catch them.
    // The watch comes first: the other order would lose entries created between the two steps.
    if (rescan) ScanDriverFolder(status);
}

void tNotificationDispatcher::ScanDriverFolder(tStatus& status) {
    DIR* folder = OpenFolderAboveStandard(driverFolder_.c_str());
    if (!folder) {
        if (errno != ENOENT) KEL_PROTONS_REPORT_ERRNO(status, errno);
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        QueueIfMatching(entry->d_name, true, status);
    }
    closedir(folder);
}

bool tNotificationDispatcher::Matches(bool hasName, const std::string& name) const {
    if (acceptAll_) return true;
    return hasName && std::binary_search(filters_.begin(), filters_.end(), name);
}

void tNotificationDispatcher::QueueIfMatching(const char* entry, bool added, tStatus& status) {
    std::string prefix;
    std::string name;
    bool hasNames = false;
    // The list grows as the last step of the try block, so running out of memory leaves pending_
    // unchanged; the swaps below cannot fail.
    try {
        hasNames = SplitEntryName(entry, prefix, name);
        if (!Matches(hasNames, name)) return;
        if (!hasNames) name = entry;  // accept-all: queued whole, empty prefix
        if (spare_.empty()) pending_.emplace_back();
        else pending_.splice(pending_.end(), spare_, spare_.begin());
    } catch (const std::bad_alloc&) {
        KEL_PROTONS_REPORT(status, kelapalerr_memoryFull);
        return;
    }
    tNotification& node = pending_.back();
    node.added = added;
    node.hasNames = hasNames;
    node.prefix.swap(prefix);
    node.name.swap(name);
}

void tNotificationDispatcher::ReadEvents(tStatus& status) {
    alignas(inotify_event) char buffer[kReadChunk];
    ssize_t got;
    do {
        got = read(inotifyFd_, buffer, sizeof(buffer));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        KEL_PROTONS_REPORT_ERRNO(status, errno);
        return;
    }

    uint32_t seen = 0;
    size_t offset = 0;
    const size_t total = static_cast<size_t>(got);
    // Events vary in length: with the 16-byte header, a name field of 16 bytes moves offset by 32,
    // so 64 bytes read hold two such events.
    while (total - offset >= sizeof(inotify_event)) {
        inotify_event header;
        std::memcpy(&header, buffer + offset, sizeof(header));
        const size_t nameRoom = header.len;
        if (nameRoom > total - offset - sizeof(inotify_event)) break;  // incomplete event
        const char* namePtr = buffer + offset + sizeof(inotify_event);
        // len counts the NUL padding behind the name, so strnlen finds the true end; with len 0
        // the entry is empty.
        std::string entry(namePtr, strnlen(namePtr, nameRoom));
        offset += sizeof(inotify_event) + nameRoom;

        seen |= header.mask;
        // The driver folder itself is gone. Setting driverWatch_ to -1 lets AddWatches watch it
        // anew once it is created again.
        if ((header.mask & IN_DELETE_SELF) && header.wd == driverWatch_) {
            inotify_rm_watch(inotifyFd_, driverWatch_);
            driverWatch_ = -1;
        } else if ((header.mask & (IN_CREATE | IN_DELETE)) && !entry.empty()) {
            QueueIfMatching(entry.c_str(), (header.mask & IN_CREATE) != 0, status);
        }
    }
    // Runs after the whole batch, so a folder deleted and recreated within one read already has
    // driverWatch_ reset.
    if (seen & IN_CREATE) AddWatches(true, status);
}

void tNotificationDispatcher::WaitForNotification(bool* gotEvent, tStatus& status) {
    bool dummy = false;
    bool& result = gotEvent ? *gotEvent : dummy;
    result = false;
    for (;;) {
        // Checked before the queue, so entries still pending after Stop are not handed out.
        if (stopped_ || status.IsFatal()) return;
        if (!pending_.empty()) {
            // last_ is a copy because the node itself is recycled: up to kMaxSpareNodes (8) are
            // kept for QueueIfMatching, further ones are freed.
            last_ = pending_.front();
            if (spare_.size() < kMaxSpareNodes) spare_.splice(spare_.end(), pending_, pending_.begin());
            else pending_.pop_front();
            result = true;
            return;
        }

        pollfd watched[2] = {{inotifyFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int ready;
        do {
            ready = poll(watched, 2, -1);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            KEL_PROTONS_REPORT_ERRNO(status, errno);
            return;
        }
        if ((watched[0].revents | watched[1].revents) & (POLLERR | POLLNVAL)) {
            KEL_PROTONS_REPORT(status, kelapalerr_osFault);
            return;
        }
        if (watched[1].revents & (POLLIN | POLLHUP)) {
            char byte;
            ssize_t n;
            do {
                n = read(wakeRead_, &byte, 1);
            } while (n < 0 && errno == EINTR);
            if (n == 1) return;
        }
        if (watched[0].revents & POLLIN) ReadEvents(status);
    }
}

// The exchange lets only the first caller write the wake byte. If that happens between the
// waiter's check of stopped_ and its poll, the byte stays in the pipe and poll returns at once, so
// the wake-up is not lost.
void tNotificationDispatcher::Stop() {
    if (stopped_.exchange(true)) return;
    if (wakeWrite_ < 0) return;
    ssize_t n;
    do {
        n = write(wakeWrite_, &kWakeByte, 1);
    } while (n < 0 && errno == EINTR);
}

}  // namespace nKELAPAL000
