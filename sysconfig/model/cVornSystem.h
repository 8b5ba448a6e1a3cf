#pragma once
// The expert's model of the machine's bus-interface devices and their
// ports: loaded once from the device cache file or the public API, then
// refreshed on request, on hot-plug events and every second while a
// notification callback is registered.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/kelapal/protons/iThread.h"
#include "foundation/kelapal/protons/tEvent.h"
#include "foundation/kelapal/protons/tThreadController.h"
#include "sysconfig/cache/DeviceCacheFile.h"
#include "sysconfig/enum/CwzSysEnumerators.h"
#include "sysconfig/framework/wzSysInterfaces.h"
#include "sysconfig/model/IpStackTexts.h"
#include "sysconfig/session/cConfigurationSession.h"

namespace kelvornsae {

class cVornDevice;
class cHotPlugWatcher;

// Change kinds reported to the callback.
enum : int32_t { kItemsAdded = 1, kItemsRemoved = 2, kItemsUpdated = 3 };

class cVornSystem : public ::nKELAPAL000::iThread {
public:
    // An empty session raises 0xBFF63001.
    explicit cVornSystem(std::shared_ptr<iConfigurationSession> session);
    ~cVornSystem() override;
    cVornSystem(const cVornSystem&) = delete;
    cVornSystem& operator=(const cVornSystem&) = delete;

    // Starts the model thread; a failed start is raised.
    void Start();
    void run() override;
    // Stops the threads, writes the cache file once and deletes the records.
    void Shutdown();

    // Asks for a refresh; returns once the initial load has ended.
    void RequestRefresh();
    // Fails with E_FAIL when a callback or cookie is already held; else
    // keeps both and a reference on the callback, and asks for a refresh.
    void RegisterCallback(void* cookie, IwzSysPlugPlayCallback* callback);
    // Ends the refresh loop; releases and forgets the callback and the cookie.
    void StopNotifications();
    // Hands the names (when any) to the registered callback.
    void NotifyItems(int32_t kind, tItemNameList names);

    // Hands one bag per item to the sink; returns whether a device was reported.
    bool ReportAllItems(IwzSysSearchSink* sink);
    tItemNameList GetItemNames();
    // A new reference on the bag of the item; an unknown item raises 0x80040375.
    IwzSysPropertyBag4* GetItemPropertyBag(const wchar_t* item);
    // Refreshes the requested volatile tags of the item; returns whether
    // every requested tag was refreshed.
    bool RefreshVolatileTags(const wchar_t* item, uint32_t count, const uint32_t* tags);

    // The caller holds the device-list mutex for these.
    cVornDevice* FindDeviceBySerial(uint32_t serialNumber);
    // A port's name raises 0x80004001, an unknown name 0x80040375.
    cVornDevice* FindDeviceByItemName(const wchar_t* item);
    void ClearDevices();
    const tDeviceRecords& Devices() const { return devices_; }
    std::recursive_mutex& DeviceListMutex() { return deviceListMutex_; }

    cIpStackTexts& IpStackTexts() { return ipStackTexts_; }
    const std::shared_ptr<iConfigurationSession>& ConfigurationSession() const { return session_; }
    const std::string& CachePath() const { return cachePath_; }
    // Refreshes the model thread has ended, with or without success.
    uint32_t RefreshCount() const { return refreshCount_.load(); }

private:
    void LoadInitialModel();
    void LoadFromCacheOrApi();
    // False when a stop cut the refresh short.
    bool createOrUpdateItems(uint32_t generation);
    void removeStaleItems(uint32_t generation);
    bool ReadDeviceCache();
    void WriteDeviceCache();
    bool OnModelThread() const;

    std::shared_ptr<iConfigurationSession> session_;
    ::nKELAPAL000::tStatus status_;
    std::recursive_mutex modelMutex_;
    bool initialLoaded_ = false;
    ::nKELAPAL000::tEvent initialLoadEvent_;
    ::nKELAPAL000::tEvent modelReadyEvent_;
    std::unique_ptr<cHotPlugWatcher> watcher_;
    ::nKELAPAL000::tThreadController thread_;
    std::atomic<uint32_t> stop_{0};
    std::atomic<uint32_t> finished_{0};
    ::nKELAPAL000::tEvent refreshEvent_;
    void* cookie_ = nullptr;
    IwzSysPlugPlayCallback* callback_ = nullptr;
    std::recursive_mutex deviceListMutex_;
    tDeviceRecords devices_;
    cIpStackTexts ipStackTexts_;
    bool cacheWritten_ = false;
    bool refreshSucceeded_ = false;
    bool cacheExisted_ = false;
    std::string cachePath_;
    std::atomic<uint32_t> refreshCount_{0};
    std::atomic<bool> started_{false};
    pthread_t modelThread_{};
    std::atomic<bool> modelThreadKnown_{false};
};

}  // namespace kelvornsae
