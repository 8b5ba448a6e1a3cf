/*
 * Keeps a list of device records in step with the bus API and answers item queries from it. One
 * model thread loads the list from the cache file or the API, then sleeps until a refresh is asked
 * for or, with a callback registered, a second has passed. A refresh updates or adds records under
 * a generation number, then removes those the number did not reach, and reports the names to the
 * callback. modelMutex_ guards the callback, its cookie and the watcher, deviceListMutex_ the
 * records; where both are needed, modelMutex_ comes first. Shutdown ends the loop, writes the
 * cache file and clears the list.
 */
#include "sysconfig/model/cVornSystem.h"

#include <cerrno>
#include <ctime>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <thread>

#include <pthread.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/settings/cFileReaderWriter.h"
#include "foundation/traceclient/EnsTrace.h"
#include "hwconfig/cConfigurationSession.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "sysconfig/bag/DeviceBags.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/DevicePropertyIds.h"
#include "sysconfig/device/PropertyReads.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/hotplug/cHotPlugWatcher.h"
#include "sysconfig/model/ItemNames.h"
#include "sysconfig/model/ModelStatus.h"
#include "sysconfig/model/Pause.h"
#include "sysconfig/model/tSystemSession.h"

namespace kelvornsae {

namespace {

constexpr const char kWatchedInterface[] = "vornDeviceInterface_ens";
// The low 12 bits of a sensor tag are the sensor's index: 0x102E003 is sensor 3.
constexpr uint32_t kSensorTagFirst = 0x102E000;
constexpr uint32_t kSensorTagLast = 0x102EFFF;

// Product folders: the data folder holds the cache file and the hardware
// configuration, the shared-state folder the port settings.
constexpr int kDataFolder = 6;
constexpr int kSharedStateFolder = 18;

// An empty result stands for a folder that could not be resolved. StoredConfigurationPaths then
// leaves the file out, and the cache is neither read nor written.
std::string PathInFolder(int folder, const char* name) {
    try {
        qvpath::cSysqWrapper wrapper;
        qvpath::cPath path(folder, wrapper);
        path.Append(name);
        return path.GetLocalPath();
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> StoredConfigurationPaths() {
    std::vector<std::string> paths;
    for (const auto& [folder, name] : {std::pair<int, const char*>{kDataFolder, kelvrnhc::kConfigurationFileName},
                                       {kSharedStateFolder, kelvrnhm_ae_1_0::kPortSettingsFileName}}) {
        std::string path = PathInFolder(folder, name);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

// Returns the status of the call and drops the state itself: callers only want to know whether the
// device answers with kelvornErrHwDeviceNotOpen.
int32_t OperationalStateStatus(uint32_t deviceRef) {
    uint32_t state = 0;
    return BusApi().qvGetProperty(deviceRef, kPropDevOperationalState, sizeof state, &state);
}

}  // namespace

// Members are built in the order the class declares them, not in the order written here. status_
// is declared ahead of the three events, so it exists when their constructors take it.
cVornSystem::cVornSystem(std::shared_ptr<iConfigurationSession> session)
    : session_(std::move(session)),
      initialLoadEvent_(false, status_),
      modelReadyEvent_(false, status_),
      refreshEvent_(true, status_),
      cachePath_(PathInFolder(kDataFolder, kDeviceCacheFileName)),
      storedPaths_(StoredConfigurationPaths()) {
    if (!session_) RaiseModel(__LINE__, kelvornErrInternal);
}

// An exception leaving a destructor would end the process, so it is dropped here. A Shutdown made
// earlier does no harm, as the final work is done once.
cVornSystem::~cVornSystem() {
    try {
        Shutdown();
    } catch (const std::exception&) {
    }
}

void cVornSystem::Start() {
    std::lock_guard<std::recursive_mutex> lock(modelMutex_);
    ::nKELAPAL000::tStatus status;
    thread_.Start(this, 0, "KEL-VORN System Expert", status);
    if (status.IsFatal()) RaiseModel(__LINE__, int32_t(status.code));
    // Set only after the thread has started: readers wait for the load events when this is true,
    // and without a thread nobody would set them.
    started_ = true;
}

// The flag is stored after modelThread_ has been written and is tested first, so the id is not
// read before it is valid.
bool cVornSystem::OnModelThread() const {
    return modelThreadKnown_.load() && pthread_equal(modelThread_, pthread_self());
}

void cVornSystem::run() {
    modelThread_ = pthread_self();
    modelThreadKnown_ = true;
    LoadInitialModel();
    // Reached after a failed load too, since LoadInitialModel keeps its exceptions to itself;
    // otherwise ReportAllItems and GetItemNames would wait forever.
    modelReadyEvent_.Set();
    // Records loaded from the API also carry generation 0, so the first pass removes none of them;
    // a device gone by then is dropped in pass 1. The number moves on only after a complete pass,
    // so a failed pass 4 is repeated as 4.
    uint32_t generation = 0;
    for (;;) {
        if (stop_.load()) {
            // A later thread may get this thread's id.
            modelThreadKnown_ = false;
            finished_ = 1;
            return;
        }
        bool withCallback = false;
        {
            std::lock_guard<std::recursive_mutex> lock(modelMutex_);
            withCallback = callback_ != nullptr;
        }
        ::nKELAPAL000::tStatus waited;
        // The wait without a limit ends only when the event is set. RegisterCallback sets it,
        // which lets the loop come round and change to the one-second wait.
        if (withCallback)
            refreshEvent_.WaitFor(1000, waited);
        else
            refreshEvent_.Wait(waited);
        if (stop_.load()) continue;
        try {
            // Taken before the devices are read, so that a file changing during the reads shows up
            // as a difference in SettledStamp.
            const tConfigurationStamp stamp = ConfigurationStampNow();
            // A refresh cut short by a stop removes nothing and counts for nothing.
            if (createOrUpdateItems(generation)) {
                removeStaleItems(generation);
                refreshStamp_ = SettledStamp(stamp);
                refreshSucceeded_ = true;
                ++generation;
            }
        } catch (const std::exception&) {
            refreshSucceeded_ = false;
        }
        // Failed passes and those cut short by a stop are counted as well.
        ++refreshCount_;
    }
}

void cVornSystem::LoadInitialModel() {
    {
        std::lock_guard<std::recursive_mutex> lock(modelMutex_);
        if (!watcher_) {
            try {
                watcher_ = std::make_unique<cHotPlugWatcher>(kWatchedInterface, this);
            } catch (const std::exception&) {
                // Without a watcher the model still refreshes on requests.
            }
        }
    }
    // Stays false until a refresh succeeds, so a model that has only done its initial load leaves
    // the cache file alone.
    refreshSucceeded_ = false;
    {
        // No reader reaches the records before the load has ended.
        std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
        try {
            LoadFromCacheOrApi();
        } catch (const std::exception&) {
            refreshSucceeded_ = false;
        }
    }
    initialLoaded_ = true;
    // Set after a failed load too. Waiting readers then go on with whatever records are there, and
    // the next refresh can add the others.
    initialLoadEvent_.Set();
}

void cVornSystem::LoadFromCacheOrApi() {
    seenStamp_ = ConfigurationStampNow();
    // Remembered for shutdown: an empty device list is written only when there was a cache file to
    // replace.
    cacheExisted_ = !cachePath_.empty() && std::ifstream(cachePath_).is_open();
    // A cache older than a change of the stored configuration is not used.
    if (cacheExisted_ && seenStamp_.CacheIsNewer() && ReadDeviceCache() && !devices_.empty()) return;
    tSystemSession system;
    for (uint32_t ref : system.Devices()) {
        // A device that is not open gets no record, the same rule UpdateRecordOf applies during a
        // refresh.
        if (OperationalStateStatus(ref) == kelvornErrHwDeviceNotOpen) continue;
        devices_.push_back(std::make_unique<cVornDevice>(ref, 0, session_));
    }
}

// Walks the devices listed at the start of the pass. The device-list mutex is taken per device
// inside UpdateRecordOf and is free during the notification and the pause, so readers get their
// turn between devices; 20 devices add about 200 ms of pauses.
bool cVornSystem::createOrUpdateItems(uint32_t generation) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "createOrUpdateItems");
    cEnsTraceEndGuard endGuard(trace);
    tSystemSession system;
    EnsTraceAddParamSigned(trace, int32_t(system.Devices().size()), "number of devices: %d\n");
    for (uint32_t ref : system.Devices()) {
        // A shutdown from a notification callback must not see records come back.
        if (stop_.load()) return false;
        tItemNameList names;
        int32_t kind = kItemsUpdated;
        if (UpdateRecordOf(ref, &generation, kind, names, &trace)) NotifyItems(kind, std::move(names));
        PauseMilliseconds(10);
    }
    return true;
}

// Finds the record by serial number and then rebuilds, updates or adds it. A null `generation`
// means existing records only: an unknown device is left alone and a known one keeps its number. A
// failed serial number read is raised and ends the caller's pass.
bool cVornSystem::UpdateRecordOf(uint32_t ref, const uint32_t* generation, int32_t& kind, tItemNameList& names,
                                 tEnsTraceClientRecord* trace) {
    uint32_t serial = 0;
    ThrowApiStatus(BusApi().qvGetProperty(ref, qvPropDev_SerNum, sizeof serial, &serial), __LINE__);
    // Leaving here keeps the old generation on the record, so removeStaleItems will drop the
    // device unless its firmware is busy.
    if (OperationalStateStatus(ref) == kelvornErrHwDeviceNotOpen) return false;
    kind = kItemsUpdated;
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
    cVornDevice* found = FindDeviceBySerial(serial);
    // Must come before the next step, which reads the generation from `found` when none was given.
    if (!found && !generation) return false;
    // Without a generation the record keeps the one it was last seen in.
    const uint32_t seen = generation ? *generation : found->Generation();
    if (found && found->RecordStatus().IsFatal()) {
        // A record that failed is built afresh from its device.
        for (auto& record : devices_)
            if (record.get() == found) {
                // The assignment destroys the record `found` points to, so nothing may be read
                // through `found` from here on.
                record = std::make_unique<cVornDevice>(ref, seen, session_);
                record->CollectItemNames(names);
            }
    } else if (found) {
        found->setBusType(ref);
        found->Update(ref, seen, names);
        if (trace) EnsTraceAddParamUnsigned(*trace, serial, "updated device, serial number %08X");
    } else {
        auto record = std::make_unique<cVornDevice>(ref, seen, session_);
        // Names are collected before the move, which leaves `record` empty.
        record->CollectItemNames(names);
        devices_.push_back(std::move(record));
        if (trace) EnsTraceAddParamUnsigned(*trace, serial, "added device, serial number %08X");
        kind = kItemsAdded;
    }
    return true;
}

// Drops the records the finished pass did not stamp. In pass 7 a record still at 6 goes, unless
// its status is good and its firmware is busy; such a device may be unreachable for a while and is
// looked at again in the next pass.
void cVornSystem::removeStaleItems(uint32_t generation) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "removeStaleItems");
    cEnsTraceEndGuard endGuard(trace);
    tItemNameList names;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
        for (auto it = devices_.begin(); it != devices_.end();) {
            cVornDevice& record = **it;
            // A failed record is not kept for its firmware state.
            const bool busy = record.RecordStatus().IsNonFatal() && record.IsFirmwareBusy();
            if (record.Generation() == generation || busy) {
                ++it;
                continue;
            }
            // Names and serial number are taken first, because the erase destroys the record.
            record.CollectItemNames(names);
            EnsTraceAddParamUnsigned(trace, record.SerialNumber(), "removed device, serial number %08X");
            it = devices_.erase(it);
        }
    }
    // Sent after the device-list mutex is released. NotifyItems takes modelMutex_, and
    // FinishShutdown takes that one before the list mutex, so notifying under the list lock could
    // deadlock.
    NotifyItems(kItemsRemoved, std::move(names));
}

void cVornSystem::NotifyItems(int32_t kind, tItemNameList names) {
    if (names.empty()) return;
    IwzSysEnumStringList* list = NewItemNameEnumerator(std::move(names));
    {
        // Held during the call, so StopNotifications on another thread waits until Notify has
        // returned. The mutex is recursive, so the callback may call back into the model on this
        // thread.
        std::lock_guard<std::recursive_mutex> lock(modelMutex_);
        if (callback_) {
            IwzSysPlugPlayCallback* callback = callback_;
            // The extra reference keeps the callback alive if it calls StopNotifications from
            // inside Notify, which clears callback_ and releases the model's own reference.
            callback->AddRef();
            try {
                callback->Notify(cookie_, kind, list);
            } catch (const std::exception&) {
            }
            callback->Release();
        }
    }
    list->Release();
}

void cVornSystem::RequestRefresh() {
    refreshEvent_.Set();
    ++refreshRequests_;
    // A model never started has nothing to wait for.
    if (!started_.load()) return;
    ::nKELAPAL000::tStatus waited;
    // Waits for the initial load only, not for the refresh just asked for; callers go on with the
    // records as they are now.
    initialLoadEvent_.Wait(waited);
}

std::unique_lock<std::recursive_mutex> cVornSystem::LockLoadedDevices() {
    // The model thread sets this event itself, so waiting for it there during the load would never
    // end.
    if (started_.load() && !OnModelThread()) {
        ::nKELAPAL000::tStatus waited;
        initialLoadEvent_.Wait(waited);
    }
    RereadAfterConfigurationChange();
    // The records, and pointers to them, may be used only while the caller keeps this lock: a
    // refresh can replace or erase them once it is gone.
    return std::unique_lock<std::recursive_mutex>(deviceListMutex_);
}

void cVornSystem::RegisterCallback(void* cookie, IwzSysPlugPlayCallback* callback) {
    std::lock_guard<std::recursive_mutex> lock(modelMutex_);
    if (callback_ || cookie_) RaiseModel(__LINE__, E_FAIL);
    callback->AddRef();
    callback_ = callback;
    cookie_ = cookie;
    refreshEvent_.Set();
}

void cVornSystem::StopNotifications() {
    // The flag is set before the event, so the thread finds it when it wakes.
    stop_ = 1;
    refreshEvent_.Set();
    IwzSysPlugPlayCallback* held = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(modelMutex_);
        held = callback_;
        callback_ = nullptr;
        cookie_ = nullptr;
        if (held) held->Release();
    }
}

bool cVornSystem::ReportAllItems(IwzSysSearchSink* sink) {
    ::nKELAPAL000::tStatus waited;
    if (started_.load()) modelReadyEvent_.Wait(waited);
    RequestRefresh();
    const auto lock = LockLoadedDevices();
    // The bag functions hand over a reference, which is given back once the sink has seen the bag.
    const auto report = [sink](IwzSysPropertyBag4* bag) {
        sink->ReportItem(bag);
        bag->Release();
    };
    for (const auto& device : devices_) {
        report(getDevicePropertyBag(*this, *device));
        for (uint32_t i = 0; i < PortSlotsOf(*device); ++i) report(getPortPropertyBag(*this, *device, i));
    }
    return !devices_.empty();
}

tItemNameList cVornSystem::GetItemNames() {
    ::nKELAPAL000::tStatus waited;
    if (started_.load()) modelReadyEvent_.Wait(waited);
    RequestRefresh();
    const auto lock = LockLoadedDevices();
    tItemNameList names;
    for (const auto& device : devices_) device->CollectItemNames(names);
    return names;
}

IwzSysPropertyBag4* cVornSystem::GetItemPropertyBag(const wchar_t* item) {
    RequestRefresh();
    const auto lock = LockLoadedDevices();
    for (const auto& device : devices_) {
        if (SameItemName(device->ItemName(), item)) return getDevicePropertyBag(*this, *device);
        for (uint32_t i = 0; i < PortSlotsOf(*device); ++i)
            if (SameItemName(device->Port(i).itemName, item)) return getPortPropertyBag(*this, *device, i);
    }
    RaiseModel(__LINE__, WZSYS_E_NO_SUCH_ITEM);
}

bool cVornSystem::RefreshVolatileTags(const wchar_t* item, uint32_t count, const uint32_t* tags) {
    const auto lock = LockLoadedDevices();
    // When the IP stack texts cover every tag, the item name is not looked up at all.
    if (ipStackTexts_.UpdateIpStackTags(count, tags) == count) return true;
    cVornDevice* record = nullptr;
    for (const auto& device : devices_) {
        if (SameItemName(device->ItemName(), item)) {
            record = device.get();
            break;
        }
        // A port's name is known but has no sensors to refresh, so the answer is false rather than
        // an error.
        for (uint32_t i = 0; i < PortSlotsOf(*device); ++i)
            if (SameItemName(device->Port(i).itemName, item)) return false;
    }
    if (!record) RaiseModel(__LINE__, WZSYS_E_NO_SUCH_ITEM);
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < count; ++i)
        if (tags[i] >= kSensorTagFirst && tags[i] <= kSensorTagLast && (tags[i] & 0xFFF) < record->Sensors().size())
            indexes.push_back(tags[i] & 0xFFF);
    uint32_t refreshed = 0;
    // The system is opened only when there is a sensor to read. The device is found by serial
    // number in the list just fetched.
    if (!indexes.empty()) {
        tSystemSession system;
        const uint32_t found = system.FindDeviceBySerial(record->SerialNumber());
        for (uint32_t index : indexes)
            if (record->RefreshSensor(found, index)) ++refreshed;
    }
    return refreshed == count;
}

cVornDevice* cVornSystem::FindDeviceBySerial(uint32_t serialNumber) {
    for (const auto& device : devices_)
        if (device->SerialNumber() == serialNumber) return device.get();
    return nullptr;
}

cVornDevice* cVornSystem::FindDeviceByItemName(const wchar_t* item) {
    for (const auto& device : devices_) {
        if (SameItemName(device->ItemName(), item)) return device.get();
        for (uint32_t i = 0; i < PortSlotsOf(*device); ++i)
            if (SameItemName(device->Port(i).itemName, item)) RaiseModel(__LINE__, E_NOTIMPL);
    }
    RaiseModel(__LINE__, WZSYS_E_NO_SUCH_ITEM);
}

void cVornSystem::ClearDevices() { devices_.clear(); }

// The file is read whole and closed before the text is parsed. A failed read leaves an empty list,
// and the caller turns to the API.
bool cVornSystem::ReadDeviceCache() {
    std::string text;
    try {
        cFileReaderWriter file(cachePath_);
        std::ostringstream out;
        file.Read(out);
        text = out.str();
    } catch (const std::exception&) {
        ClearDevices();
        return false;
    }
    return ReadDeviceCacheText(text, session_, devices_);
}

// Writes at most once, and only after a successful last refresh. cacheWritten_ is also set when
// the file is deliberately left as it is, so the decision is not made again.
void cVornSystem::WriteDeviceCache() {
    if (cacheWritten_ || !refreshSucceeded_ || cachePath_.empty()) return;
    // A cache file or stored configuration changed since the records were
    // last read whole is newer than the records: the file stays.
    const tConfigurationStamp now = ConfigurationStampNow();
    if (!refreshStamp_ || !(now == *refreshStamp_)) {
        cacheWritten_ = true;
        return;
    }
    // Built before the file is opened, so a failure here does not touch the file.
    const std::string text = DeviceCacheText(devices_);
    cFileReaderWriter file(cachePath_);
    // Changed between the look and the lock (a file the open made is empty).
    const tCacheFileStamp& before = now.cache;
    const tCacheFileStamp locked = CacheFileStampOf(cachePath_);
    // With a file there before, its stamp must be unchanged. With none, size 0 is the file this
    // open just made, while a size of 40 means another process wrote first, and its content stays.
    if (before.exists ? !(locked == before) : locked.size != 0) {
        cacheWritten_ = true;
        return;
    }
    if (!devices_.empty() || cacheExisted_) {
        std::istringstream in(text);
        file.Write(in);
    }
    cacheWritten_ = true;
}

void cVornSystem::Shutdown() {
    StopNotifications();
    stop_ = 1;
    refreshEvent_.Set();
    if (OnModelThread()) {
        // The caller may free the model's owner as soon as this returns,
        // while the model thread still runs: hand the rest to a thread that
        // keeps the model alive until the model thread has ended.
        if (std::shared_ptr<cVornSystem> self = weak_from_this().lock()) {
            std::thread([self = std::move(self)]() mutable {
                pthread_setname_np(pthread_self(), "KEL-VORN Stop");
                self->FinishShutdown(true);
                // This may drop the last reference; the destructor then runs on this thread and
                // finds the shutdown already done.
                self.reset();
            }).detach();
            return;
        }
        // Not shared: the owner keeps the model; a later Shutdown joins.
        FinishShutdown(false);
        return;
    }
    FinishShutdown(true);
}

void cVornSystem::FinishShutdown(bool join) {
    std::lock_guard<std::mutex> once(shutdownMutex_);
    // Joined before modelMutex_ is taken, because the model thread needs that mutex to reach its
    // end. It also comes before the finished check, so a Shutdown after one made on the model
    // thread still joins.
    if (join) thread_.Join();
    if (shutdownFinished_) return;
    shutdownFinished_ = true;
    std::lock_guard<std::recursive_mutex> lock(modelMutex_);
    watcher_.reset();
    std::lock_guard<std::recursive_mutex> devicesLock(deviceListMutex_);
    try {
        WriteDeviceCache();
    } catch (const std::exception&) {
        // The previous file stays; the records go regardless.
    }
    ClearDevices();
}

}  // namespace kelvornsae
