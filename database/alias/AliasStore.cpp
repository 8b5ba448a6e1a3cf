/*
 * Runs alias operations against one process-wide list and the locked alias file behind it. An
 * operation first checks its pointers, then gets the store from openAliasStore, which sets up the
 * shared state on first use, and works on the list; operations that change the list call WriteFile
 * before they let the store go. Errors travel as exceptions up to the callers, except through the
 * lookup functions at the end, which turn them into status codes for the code that opens
 * databases.
 */
#include "database/alias/AliasStore.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <time.h>

#include "database/alias/AliasError.h"
#include "database/alias/AliasRules.h"
#include "database/alias/cAutoAliasList.h"
#include "database/alias/cVornApi.h"
#include "database/open/AliasLookup.h"
#include "database/open/DbFolders.h"
#include "database/open/ExceptionStatus.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb::alias {

namespace {

// Process-wide state, built by the first alias operation.
struct StoreState {
    std::string filePath;
    std::shared_ptr<iVornApi> api;
    std::shared_ptr<cAliasList> list;
    // Weak, so this state does not keep the file open: the store closes when the last operation
    // using it drops its pointer.
    std::weak_ptr<cAutoAliasList> openStore;
    std::atomic<bool> done{false};
    std::atomic<bool> busy{false};
};

StoreState& state() {
    static StoreState instance;
    return instance;
}

void sleepOneMillisecond() {
    // nanosleep writes the remaining time back into wait, so a sleep interrupted by a signal
    // continues instead of starting over.
    timespec wait{0, 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// The API object comes first because the list is built on it. If the path conversion throws, done
// stays false and the next operation runs all of this again.
void initialise() {
    StoreState& s = state();
    s.api = std::make_shared<cVornApi>();
    const std::string path = appendPathComponent(getAliasFileDirPath(), kAliasFileName);
    std::string local;
    throwIfAliasError(Utf8ToLocal(path.c_str(), false, local));
    s.filePath = local;
    s.list = std::make_shared<cAliasList>(s.api);
}

// Lets one thread initialise while others wait. The first test of done is the quick way out for
// later calls; busy serves as the lock for the rest.
void initAliasStore() {
    StoreState& s = state();
    if (s.done.load()) return;
    bool expected = false;
    while (!s.busy.compare_exchange_weak(expected, true)) {
        // A failed exchange stores the value it found in expected; without this reset the next
        // attempt would compare against true and succeed while another thread still holds busy.
        expected = false;
        sleepOneMillisecond();
    }
    // Clears busy on every way out, including an exception from initialise; otherwise waiting
    // threads would loop forever.
    struct ClearBusy {
        std::atomic<bool>& busy;
        ~ClearBusy() { busy.store(false); }
    } clearBusy{s.busy};
    // A thread that waited above may find the work already done by the one before it.
    if (s.done.load()) return;
    initialise();
    s.done.store(true);
}

std::string requireText(const char* text) {
    if (!text || !*text) throwAliasError(kelvornErrNullPointer);
    return text;
}

// The names and paths of the valid aliases, each joined with ",".
struct JoinedLists {
    std::string names;
    std::string paths;
    uint32_t count = 0;
};

// The store is held until the return, so both texts come from the same state of the list. Entry n
// of the names belongs to entry n of the paths, and the name and path rules both refuse ',', which
// keeps the separator unambiguous.
JoinedLists joinValidAliases() {
    auto store = openAliasStore();
    JoinedLists joined;
    for (const AliasRecord& record : store->list().GetValidAliases()) {
        if (joined.count++ > 0) {
            joined.names += ',';
            joined.paths += ',';
        }
        joined.names += record.name;
        joined.paths += record.filePath;
    }
    return joined;
}

// Copies `text` with its NUL; false when it does not fit.
bool copyWhole(const std::string& text, uint32_t size, char* buffer) {
    // Needs size to be at least 1, since size - 1 would wrap at 0; aliasGetList ensures this.
    // "can1,can2" needs 10 bytes; with size 6 the buffer receives "can1," and a NUL, and the
    // result is false.
    if (text.size() + 1 > size) {
        std::memcpy(buffer, text.data(), size - 1);
        buffer[size - 1] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

std::shared_ptr<cAutoAliasList> openAliasStore() {
    initAliasStore();
    StoreState& s = state();
    if (!s.list) throwAliasError(kelvornErrInternal);
    // An operation that starts while another still holds the store shares it, rather than opening
    // the file a second time.
    if (auto open = s.openStore.lock()) return open;
    auto store = std::make_shared<cAutoAliasList>(std::make_unique<cAliasFileAccessor>(s.filePath), s.list);
    s.openStore = store;
    return store;
}

std::string aliasFilePath() { return state().done.load() ? state().filePath : std::string(); }

// Clearing done makes the next operation run initialise again, which works out the file path
// afresh.
void releaseAliasStore() {
    StoreState& s = state();
    s.openStore.reset();
    s.list.reset();
    s.api.reset();
    s.filePath.clear();
    s.done.store(false);
}

// Only null is refused here; empty texts go on to Add. If Add throws, WriteFile is not reached and
// the file keeps its contents.
void aliasAdd64(const char* name, const char* filePath, uint64_t baudRate) {
    if (!name || !filePath) throwAliasError(kelvornErrNullPointer);
    auto store = openAliasStore();
    store->list().Add(name, filePath, baudRate);
    store->WriteFile();
}

void aliasAdd(const char* name, const char* filePath, uint32_t baudRate) { aliasAdd64(name, filePath, baudRate); }

void aliasSetProperty(const char* name, uint32_t propertyId, uint32_t size, const void* value) {
    const std::string alias = requireText(name);
    if (!value) throwAliasError(kelvornErrNullPointer);
    auto store = openAliasStore();
    store->list().SetProperty(alias, propertyId, size, value);
    store->WriteFile();
}

void aliasGetPropertySize(uint32_t propertyId, uint32_t* size) {
    if (!size) throwAliasError(kelvornErrNullPointer);
    auto store = openAliasStore();
    *size = store->list().GetPropertySize(propertyId);
}

void aliasGetProperty(const char* name, uint32_t propertyId, uint32_t size, void* value) {
    const std::string alias = requireText(name);
    if (!value) throwAliasError(kelvornErrNullPointer);
    auto store = openAliasStore();
    store->list().GetProperty(alias, propertyId, size, value);
}

void aliasRemove(const char* name) {
    const std::string alias = requireText(name);
    auto store = openAliasStore();
    store->list().Remove(alias);
    store->WriteFile();
}

void aliasGet64(const char* filePath, uint64_t baudRate, uint32_t size, char* aliasBuffer) {
    const std::string path = requireText(filePath);
    if (!aliasBuffer) throwAliasError(kelvornErrNullPointer);
    auto store = openAliasStore();
    store->list().FindAliasByPathAndBaud(path, baudRate, size, aliasBuffer);
}

void databaseGet64(const char* name, uint32_t pathSize, char* pathBuffer, uint64_t* baudRate,
                   uint8_t* ignoreAppProtocol) {
    const std::string alias = requireText(name);
    if (!pathBuffer) throwAliasError(kelvornErrNullPointer);
    auto store = openAliasStore();
    store->list().DatabaseGet64(alias, pathSize, pathBuffer, baudRate, ignoreAppProtocol);
}

// Outputs are cleared before anything can throw, so a refused target leaves empty texts and a
// count of 0. A null buffer or zero size means that list is not wanted. If the names do not fit,
// their buffer holds the truncated text, the paths stay empty and the count stays 0.
void aliasGetList(const char* target, uint32_t aliasSize, char* aliasBuffer, uint32_t pathSize,
                  char* pathBuffer, uint32_t* count) {
    const bool aliasWanted = aliasBuffer && aliasSize != 0;
    const bool pathWanted = pathBuffer && pathSize != 0;
    if (aliasWanted) std::memset(aliasBuffer, 0, aliasSize);
    if (pathWanted) std::memset(pathBuffer, 0, pathSize);
    if (count) *count = 0;
    if (!isLocalTarget(target)) throwAliasError(kelvornErrInternal);
    const JoinedLists joined = joinValidAliases();
    if (aliasWanted && !copyWhole(joined.names, aliasSize, aliasBuffer)) throwAliasError(kelvornErrBufferTooSmall);
    if (pathWanted && !copyWhole(joined.paths, pathSize, pathBuffer)) throwAliasError(kelvornErrBufferTooSmall);
    if (count) *count = joined.count;
}

void aliasGetListSizes(const char* target, uint32_t* aliasSize, uint32_t* pathSize) {
    // 1 is the size of an empty list, just its NUL, and is what the caller keeps if a later step
    // throws. For "can1" and "can2" the names need 4 + 1 + 4 + 1 = 10 bytes.
    if (aliasSize) *aliasSize = 1;
    if (pathSize) *pathSize = 1;
    if (!isLocalTarget(target)) throwAliasError(kelvornErrInternal);
    const JoinedLists joined = joinValidAliases();
    if (aliasSize) *aliasSize = static_cast<uint32_t>(joined.names.size() + 1);
    if (pathSize) *pathSize = static_cast<uint32_t>(joined.paths.size() + 1);
}

namespace {

// What the open and convert paths ask of the store, as status codes.
constexpr uint32_t kLookupBufferSize = 256;

// Runs work and returns 0 or the status of what it threw. The inner try covers
// statusFromCurrentException itself throwing, so no exception reaches the caller.
template <typename Work>
int32_t asStatus(Work&& work) {
    try {
        work();
        return 0;
    } catch (...) {
        try {
            return statusFromCurrentException();
        } catch (...) {
            return kelvornErrInternal;
        }
    }
}

int32_t lookupDatabase(const char* alias, std::string& filePath, uint64_t& baudRate, uint8_t& ignore) {
    return asStatus([&] {
        char buffer[kLookupBufferSize];
        databaseGet64(alias, sizeof buffer, buffer, &baudRate, &ignore);
        // Reached only on success, so a failed lookup leaves filePath as it was.
        filePath = buffer;
    });
}

int32_t lookupProperty(const char* alias, uint32_t propertyId, uint32_t size, void* value) {
    return asStatus([&] { aliasGetProperty(alias, propertyId, size, value); });
}

int32_t lookupAliasOf(const char* filePath, uint64_t baudRate, std::string& alias) {
    return asStatus([&] {
        char buffer[kLookupBufferSize];
        aliasGet64(filePath, baudRate, sizeof buffer, buffer);
        alias = buffer;
    });
}

// The initialiser runs with this file's static initialisation and registers the three lookups; the
// bool exists only to give that call a place to run.
[[maybe_unused]] const bool kLookupInstalled = [] {
    setAliasLookup(AliasLookup{&lookupDatabase, &lookupProperty, &lookupAliasOf});
    return true;
}();

}  // namespace

}  // namespace kelvorndb::alias
