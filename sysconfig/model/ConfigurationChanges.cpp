// Reads after writes: records read again once the stored configuration
// changed, and the cache file marked stale for the other processes.
#include <exception>

#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/model/cVornSystem.h"
#include "sysconfig/model/tSystemSession.h"

namespace kelvornsae {

namespace {

// Reads of every record after a refresh while the files keep changing.
constexpr int kSettlingReads = 2;

}  // namespace

void cVornSystem::ConfigurationWritten() {
    {
        std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
        recordsStale_ = true;
    }
    try {
        MarkDeviceCacheStale(cachePath_);
    } catch (const std::exception&) {
        // This process still reads back what it wrote; the next start may
        // load the old records until a refresh corrects them.
    }
}

void cVornSystem::ReadRecordsAgain(tItemNameList& names) {
    tSystemSession system;
    for (uint32_t ref : system.Devices()) {
        int32_t kind = kItemsUpdated;
        UpdateRecordOf(ref, nullptr, kind, names, nullptr);
    }
}

void cVornSystem::RereadAfterConfigurationChange() {
    // A model never started has loaded nothing to read again.
    if (!started_.load() || OnModelThread()) return;
    tItemNameList names;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
        const tConfigurationStamp now = ConfigurationStampNow();
        if (!recordsStale_ && now == seenStamp_) return;
        // A change made while the records are read is seen by the next reader.
        recordsStale_ = false;
        seenStamp_ = now;
        try {
            ReadRecordsAgain(names);
        } catch (const std::exception&) {
            // The records stay as they are; the refresh the write asked for follows.
        }
    }
    NotifyItems(kItemsUpdated, std::move(names));
}

std::optional<tConfigurationStamp> cVornSystem::SettledStamp(tConfigurationStamp before) {
    try {
        for (int read = 0;; ++read) {
            tConfigurationStamp after = ConfigurationStampNow();
            if (after == before) return before;
            if (read == kSettlingReads) return std::nullopt;
            // Written while the records were read: by the library, which
            // registers the ports of a board it meets first, or by another
            // process. Records read whole between two equal stamps hold
            // what the files held.
            before = std::move(after);
            tItemNameList names;
            ReadRecordsAgain(names);
            NotifyItems(kItemsUpdated, std::move(names));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kelvornsae
