#pragma once
// The expert's model of the machine's bus-interface devices and their
// ports: loaded once from the device cache file or the public API, then
// refreshed on request, on hot-plug events and every second while a
// notification callback is registered.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kelapal/protons/iThread.h"
#include "foundation/kelapal/protons/tEvent.h"
#include "foundation/kelapal/protons/tThreadController.h"
#include "foundation/traceclient/EnsTrace.h"
#include "sysconfig/cache/CacheFileStamp.h"
#include "sysconfig/cache/DeviceCacheFile.h"
#include "sysconfig/enum/CwzSysEnumerators.h"
#include "sysconfig/framework/wzSysInterfaces.h"
#include "sysconfig/model/IpStackTexts.h"
#include "sysconfig/session/cConfigurationSession.h"

namespace kelvornsae {

class cVornDevice;
class cHotPlugWatcher;

// How long a self test may take to reach 100 percent.
inline constexpr uint32_t kSelfTestTimeoutMs = 60000;

// Change kinds reported to the callback.
enum : int32_t { kItemsAdded = 1, kItemsRemoved = 2, kItemsUpdated = 3 };

class cVornSystem : public ::nKELAPAL000::iThread, public std::enable_shared_from_this<cVornSystem> {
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
    // On the model thread (from a notification callback) of a model owned
    // by a shared pointer, the join and the rest run on a short-lived thread
    // that holds the model until they are done.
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
    // The port item of that name: its record and port index. A device
    // item raises 0x80004001, an unknown name 0x80040375.
    std::pair<cVornDevice*, uint32_t> FindPortByItemName(const wchar_t* item);

    // Port settings (take the device-list mutex themselves). A value outside
    // the accepted set raises 0xBFF630C0, an unhandled tag 0xBFF63001.
    void ValidateU32(const wchar_t* item, uint32_t tag, uint32_t value);
    // Writes the setting to the port's interface, then asks for a refresh.
    void PersistU32(const wchar_t* item, uint32_t tag, uint32_t value);
    // Renames a device alias or a port's interface name; `check` refuses a
    // name in use. The conflicting item's name (or empty) goes to
    // `conflict`. True when something was renamed (a refresh was asked).
    bool RenameItem(const wchar_t* item, const wchar_t* newName, bool check, std::wstring& conflict);
    // The bus API's self test of a device item; a test not passed, or not
    // done within the time limit, raises 0xBFF63001.
    void SelfTest(const wchar_t* item);
    // The self test's time limit (tests shorten it).
    static void SetSelfTestTimeout(uint32_t milliseconds);
    void ResetDevice(const wchar_t* item);
    const tDeviceRecords& Devices() const { return devices_; }
    std::recursive_mutex& DeviceListMutex() { return deviceListMutex_; }
    // The device list locked once the initial load has ended (at once for a
    // model never started): the expert's operations may come right after
    // Initialize, before the model thread has loaded anything. Records are
    // first read again from their devices when the stored configuration
    // changed since they were read (RereadAfterConfigurationChange).
    std::unique_lock<std::recursive_mutex> LockLoadedDevices();
    // After a write of this process to the stored configuration (a rename,
    // a port setting): the records are read again before the next read,
    // and the cache file is marked stale for every other process.
    void ConfigurationWritten();

    cIpStackTexts& IpStackTexts() { return ipStackTexts_; }
    const std::shared_ptr<iConfigurationSession>& ConfigurationSession() const { return session_; }
    const std::string& CachePath() const { return cachePath_; }
    // Refreshes the model thread has ended, with or without success.
    uint32_t RefreshCount() const { return refreshCount_.load(); }
    // Refresh requests made so far (hot-plug events among them).
    uint32_t RefreshRequests() const { return refreshRequests_.load(); }
    // A request the model thread has not taken yet.
    bool RefreshPending() { return refreshEvent_.IsSet(); }

private:
    // Device-item part of RenameItem (device-list mutex held).
    bool RenameAlias(cVornDevice& device, const wchar_t* newName, bool check, std::wstring& conflict);
    bool RenamePort(cVornDevice& device, uint32_t port, const wchar_t* newName, bool check,
                    std::wstring& conflict);
    // The serial number of a device item, read under the device-list mutex.
    uint32_t SerialOfDeviceItem(const wchar_t* item, bool forSelfTest);

    void LoadInitialModel();
    void LoadFromCacheOrApi();
    // False when a stop cut the refresh short.
    bool createOrUpdateItems(uint32_t generation);
    // Re-reads (or, with `generation`, adds) the record of one device; false
    // when the device is left alone. The kind of change goes to `kind`.
    bool UpdateRecordOf(uint32_t ref, const uint32_t* generation, int32_t& kind, tItemNameList& names,
                        tEnsTraceClientRecord* trace);
    // Reads every record again from its device when this process wrote the
    // stored configuration, or the cache file or a file of the stored
    // configuration changed (another process wrote, through the expert or
    // the API), since the records were last read. Not on
    // the model thread, whose refreshes read everything anyway.
    void RereadAfterConfigurationChange();
    // Reads every record the API lists again (none is added).
    void ReadRecordsAgain(tItemNameList& names);
    // After a refresh that began at `before`: the stamp under which the
    // records were last read whole with no file changing meanwhile (read
    // again while the files changed during the reads), or none when they
    // kept changing or a read failed.
    std::optional<tConfigurationStamp> SettledStamp(tConfigurationStamp before);
    tConfigurationStamp ConfigurationStampNow() const { return ConfigurationStampOf(cachePath_, storedPaths_); }
    void removeStaleItems(uint32_t generation);
    bool ReadDeviceCache();
    void WriteDeviceCache();
    bool OnModelThread() const;
    // Joins the model thread (when asked), stops the watcher, writes the
    // cache file and deletes the records; once.
    void FinishShutdown(bool join);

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
    // Device-list mutex: a write of this process not yet read back, and the
    // cache file's stamp when the records were last read whole.
    bool recordsStale_ = false;
    tConfigurationStamp seenStamp_;
    // The settled stamp of the last successful refresh: the cache file is
    // written at shutdown only when nobody changed it or the stored
    // configuration since (never without one).
    std::optional<tConfigurationStamp> refreshStamp_;
    // The files of the stored configuration (aliases and port numbers, port
    // settings), which other processes may write through the API.
    std::vector<std::string> storedPaths_;
    std::atomic<uint32_t> refreshCount_{0};
    std::atomic<uint32_t> refreshRequests_{0};
    std::atomic<bool> started_{false};
    pthread_t modelThread_{};
    std::atomic<bool> modelThreadKnown_{false};
    std::mutex shutdownMutex_;
    bool shutdownFinished_ = false;
};

}  // namespace kelvornsae
