#pragma once
// Tells a waiting thread that a device of interest appeared in or vanished
// from the device folder "/dev" or the driver's folder "/dev/kel" (both
// below the simulated root when one is set). Entry names of the form
// prefix\name\rest are matched by their name against a filter list; one
// thread waits, Stop may come from any thread.
#include <atomic>
#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

// One appearing (added) or vanishing entry.
struct tNotification {
    bool added = false;
    bool hasNames = false;
    std::string prefix;
    std::string name;
};

class tNotificationDispatcher {
public:
    static constexpr size_t kMaxSpareNodes = 8;
    // IN_CREATE | IN_DELETE | IN_DELETE_SELF
    static constexpr uint32_t kWatchMask = 0x700;

    // A filter list holding the empty text accepts every entry; a null list
    // (with a count) or a null name is kelapalerr_invalidParameter. Set-up
    // failures are recorded in `status` and leave the dispatcher stopped.
    tNotificationDispatcher(const char* const* filterNames, size_t count, tStatus& status);
    virtual ~tNotificationDispatcher();
    tNotificationDispatcher(const tNotificationDispatcher&) = delete;
    tNotificationDispatcher& operator=(const tNotificationDispatcher&) = delete;

    // Blocks until the next matching event (*gotEvent true, the event in
    // LastNotification()) or until the dispatcher is stopped or a failure
    // is recorded (*gotEvent false).
    void WaitForNotification(bool* gotEvent, tStatus& status);
    // Wakes the waiting thread; every later wait returns at once. Only the
    // first call has an effect.
    void Stop();

    // The event handed out by the last successful wait.
    const tNotification& LastNotification() const { return last_; }
    size_t PendingCount() const { return pending_.size(); }
    size_t SpareNodeCount() const { return spare_.size(); }
    bool AcceptsAll() const { return acceptAll_; }
    bool IsDriverFolderWatched() const { return driverWatch_ >= 0; }

    // Splits an entry name prefix\name\rest; false when it holds fewer than
    // two backslashes (no matched name).
    static bool SplitEntryName(const char* entry, std::string& prefix, std::string& name);

private:
    void AddWatches(bool rescan, tStatus& status);
    void ScanDriverFolder(tStatus& status);
    void ReadEvents(tStatus& status);
    void QueueIfMatching(const char* entry, bool added, tStatus& status);
    bool Matches(bool hasName, const std::string& name) const;

    std::vector<std::string> filters_;  // sorted by byte value
    bool acceptAll_ = false;
    std::list<tNotification> pending_;
    std::list<tNotification> spare_;
    tNotification last_;
    int inotifyFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int driverWatch_ = -1;
    bool deviceFolderWatched_ = false;
    std::atomic<bool> stopped_{true};
    std::string deviceFolder_;
    std::string driverFolder_;
};

}  // namespace nKELAPAL000
