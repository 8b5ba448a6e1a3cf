// Reads after writes: records read again once the stored configuration
// changed, and the cache file marked stale for the other processes.
#include <exception>

#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/model/cVornSystem.h"
#include "sysconfig/model/tSystemSession.h"

namespace kelvornsae {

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

void cVornSystem::RereadAfterConfigurationChange() {
    if (OnModelThread()) return;
    tItemNameList names;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
        const tConfigurationStamp now = ConfigurationStampNow();
        if (!recordsStale_ && now == seenStamp_) return;
        // A change made while the records are read is seen by the next reader.
        recordsStale_ = false;
        seenStamp_ = now;
        try {
            tSystemSession system;
            for (uint32_t ref : system.Devices()) {
                int32_t kind = kItemsUpdated;
                UpdateRecordOf(ref, nullptr, kind, names, nullptr);
            }
        } catch (const std::exception&) {
            // The records stay as they are; the refresh the write asked for follows.
        }
    }
    NotifyItems(kItemsUpdated, std::move(names));
}

}  // namespace kelvornsae
