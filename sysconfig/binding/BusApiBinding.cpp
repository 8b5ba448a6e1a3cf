/*
 * Opens two shared libraries at run time and publishes their functions as pointers. LoadBusApi
 * fills the bus table under a mutex and then raises an atomic flag, so a thread that sees the flag
 * also sees the whole table, and later calls return on that flag alone. It then loads the pair of
 * IP-stack functions, whose absence is not an error. Call logging is judged by the first byte of a
 * mode word chosen during the same binding.
 */
#include "sysconfig/binding/BusApiBinding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "foundation/traceclient/kelScopeLog.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

namespace {

std::mutex g_bindMutex;
void* g_busHandle = nullptr;
tBusApi g_busApi;
std::atomic<bool> g_busBound{false};

void* g_ipStackHandle = nullptr;
std::atomic<tIpStackGetAllStacksInfoStr> g_ipGet{nullptr};
std::atomic<tIpStackFreeAllStacksInfoStr> g_ipFree{nullptr};

// Zero in the first byte means logging is off, so this word gives IsCallLoggingOn a valid answer
// even before any library is bound.
const char kModuleModeWord[4] = {0, 0, 0, 0};
std::atomic<const char*> g_modeWord{kModuleModeWord};

// Resolves one symbol unless an earlier one was missing.
template <class T>
void Bind(void* handle, const char* name, T& pointer, bool& complete) {
    // After the first missing symbol the remaining pointers stay null, and BindAll reports the
    // table as incomplete.
    if (!complete) return;
    pointer = reinterpret_cast<T>(dlsym(handle, name));
    if (!pointer) complete = false;
}

bool BindAll(void* handle, tBusApi& api) {
    bool ok = true;
    Bind(handle, "qvSystemOpen", api.qvSystemOpen, ok);
    Bind(handle, "qvSystemClose", api.qvSystemClose, ok);
    Bind(handle, "qvSetProperty", api.qvSetProperty, ok);
    Bind(handle, "qvGetProperty", api.qvGetProperty, ok);
    Bind(handle, "qvGetPropertySize", api.qvGetPropertySize, ok);
    Bind(handle, "qvBlink", api.qvBlink, ok);
    Bind(handle, "qvStartSelfTest", api.qvStartSelfTest, ok);
    Bind(handle, "qvProgressSelfTest", api.qvProgressSelfTest, ok);
    Bind(handle, "qvStopSelfTest", api.qvStopSelfTest, ok);
    Bind(handle, "qvResetDevice", api.qvResetDevice, ok);
    Bind(handle, "qvLoadFPGA", api.qvLoadFPGA, ok);
    Bind(handle, "qvLoadFPGAfromImage", api.qvLoadFPGAfromImage, ok);
    Bind(handle, "qvStatusToString", api.qvStatusToString, ok);
    Bind(handle, "qvCreateConfigurationSession", api.qvCreateConfigurationSession, ok);
    Bind(handle, "qvDestroyConfigurationSession", api.qvDestroyConfigurationSession, ok);
    Bind(handle, "qvReassignMapping", api.qvReassignMapping, ok);
    Bind(handle, "qvDeviceGetAlias", api.qvDeviceGetAlias, ok);
    Bind(handle, "qvDeviceSetAlias", api.qvDeviceSetAlias, ok);
    return ok;
}

// At process exit (or when this library is unloaded) the bus API is closed.
void CloseBusApi() {
    std::lock_guard<std::mutex> lock(g_bindMutex);
    // Taking the flag down with exchange lets the handle be closed once; a second run, or a run
    // with nothing bound, returns here.
    if (!g_busBound.exchange(false)) return;
    dlclose(g_busHandle);
    g_busHandle = nullptr;
}

void ChooseModeWord() {
    int major = 0;
    int minor = 0;
    kelScopeLog_GetVersion(&major, &minor);
    const char* word = kModuleModeWord;
    // Versions 2.5 and 3.0 pass this test; 2.4 does not and keeps the module's own word.
    if (major > 2 || (major == 2 && minor > 4)) {
        if (kelScopeLog_EntryPoints().modeLocation) word = kelScopeLog_ModeLocation();
    }
    g_modeWord.store(word, std::memory_order_release);
}

}  // namespace

bool LoadBusApi(cEnsStatus& status) {
    if (status.IsFatal()) return false;
    if (g_busBound.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(g_bindMutex);
    // Another thread may have finished the binding while this one waited for the mutex.
    if (g_busBound.load(std::memory_order_acquire)) return true;

    // Collects the detailed error here; the caller's status gets just the internal error set
    // below.
    cEnsStatus local;
    void* handle = dlopen(kBusApiLibrary, RTLD_NOW | RTLD_GLOBAL);
    tBusApi api;
    if (!handle) {
        local.SetSystemError(kComponent, kFileBinding, __LINE__, kelapalerr_invalidParameter);
    } else if (!BindAll(handle, api)) {
        local.SetSystemError(kComponent, kFileBinding, __LINE__, kelapalerr_invalidParameter);
        dlclose(handle);
        handle = nullptr;
    }
    if (local.IsFatal()) {
        // Calling dlerror clears the pending loader message, so a later dlerror call elsewhere
        // does not pick it up.
        dlerror();
        status.SetInternalError(kComponent, kFileBinding, __LINE__);
        return false;
    }
    // A function-local static registers the exit handler once, at the first successful binding.
    static const bool closedAtExit = std::atexit(CloseBusApi) == 0;
    (void)closedAtExit;
    g_busHandle = handle;
    g_busApi = api;
    ChooseModeWord();
    // Must follow the writes to the table and the mode word: this release store pairs with the
    // acquire load at the top, which reads the table without the mutex.
    g_busBound.store(true, std::memory_order_release);
    LoadIpStackApi(status);
    return status.IsNonFatal();
}

void LoadIpStackApi(cEnsStatus& status) {
    if (status.IsFatal()) return;
    void* handle = dlopen(kIpStackLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        dlerror();
        return;
    }
    auto get = reinterpret_cast<tIpStackGetAllStacksInfoStr>(dlsym(handle, "qvIpStackGetAllStacksInfoStr"));
    auto release = get ? reinterpret_cast<tIpStackFreeAllStacksInfoStr>(
                             dlsym(handle, "qvIpStackFreeAllStacksInfoStr"))
                       : nullptr;
    if (!get || !release) {
        dlerror();
        g_ipGet.store(nullptr);
        g_ipFree.store(nullptr);
        dlclose(handle);
        return;
    }
    // Stays open until the process ends.
    g_ipStackHandle = handle;
    // Stored before the getter, while IpStackApi loads the getter first. On a first load, a reader
    // that sees the getter therefore finds the matching free function too.
    g_ipFree.store(release);
    g_ipGet.store(get);
}

const tBusApi& BusApi() { return g_busApi; }

tIpStackApi IpStackApi() {
    tIpStackApi api;
    api.getAllStacksInfoStr = g_ipGet.load();
    api.freeAllStacksInfoStr = g_ipFree.load();
    if (!api.getAllStacksInfoStr || !api.freeAllStacksInfoStr) return {};
    return api;
}

const char* CallLogModeWord() { return g_modeWord.load(std::memory_order_acquire); }

bool IsCallLoggingOn() { return CallLogModeWord()[0] != 0; }

}  // namespace kelvornsae
