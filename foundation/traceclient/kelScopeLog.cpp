/*
 * Forwards scope-logging calls to a library that is loaded at run time, so the program also works
 * without it. The first call that needs an entry point triggers one load attempt, which fills a
 * shared table of function pointers. The wrappers then call through that table, and an entry that
 * stayed null turns the call into a no-op or an empty result.
 */
#include "foundation/traceclient/kelScopeLog.h"

#include <dlfcn.h>

#include <atomic>

#include "foundation/keldynlib/keldynlib.h"

namespace {

tKelScopeLogEntryPoints g_entries;
std::atomic<bool> g_loadAttempted{false};
void* g_handle = nullptr;

// T is deduced from the table field, so the cast gives the field's own function type. A symbol the
// library lacks is stored as null.
template <typename T>
void Resolve(void* handle, const char* name, T& entry) {
    entry = reinterpret_cast<T>(dlsym(handle, name));
}

// The entry point, loading the library first when that was never attempted.
template <typename T>
T Entry(T tKelScopeLogEntryPoints::*member) {
    T entry = g_entries.*member;
    // Once a load was attempted, a null entry is final and is returned as it is, so callers must
    // test it before calling.
    if (!entry && !g_loadAttempted.load(std::memory_order_acquire)) {
        kelScopeLog_Load();
        entry = g_entries.*member;
    }
    return entry;
}

}  // namespace

bool kelScopeLog_Load() {
    // The exchange lets a single caller do the loading. The flag stays set after a failure, so a
    // missing library is not searched for again on later calls.
    if (g_loadAttempted.exchange(true, std::memory_order_acq_rel)) return g_handle != nullptr;

    void* handle = keldynlib_open(kelscopelog::kLibraryName, RTLD_NOW);
    if (!handle) {
        dlerror();
        return false;
    }
    tKelScopeLogEntryPoints& e = g_entries;
    Resolve(handle, "KelScopeGetCookie", e.getCookie);
    Resolve(handle, "KelScopeFreeCookie", e.freeCookie);
    Resolve(handle, "KelScopeEndParams", e.endParams);
    Resolve(handle, "KelScopeSetParam_generic", e.setParam);
    Resolve(handle, "KelScopeSetParamElementSize_generic", e.setParamElementSize);
    Resolve(handle, "KelScopeEndReturns", e.endReturns);
    Resolve(handle, "KelScopeSetReturn_generic", e.setReturn);
    Resolve(handle, "KelScopeSetReturnElementSize_generic", e.setReturnElementSize);
    Resolve(handle, "KelScopeSetFuncReturn_generic", e.setFuncReturn);
    Resolve(handle, "KelScopeSetFuncReturnElementSize_generic", e.setFuncReturnElementSize);
    Resolve(handle, "KelScopeProcessLogEnable", e.processLogEnable);
    Resolve(handle, "KelScopeModeLocation", e.modeLocation);
    Resolve(handle, "KelScopeSetFuncSuccess", e.setFuncSuccess);
    Resolve(handle, "KelScopeGetVersion", e.getVersion);
    Resolve(handle, kelscopelog::kLoggerCreate, e.loggerCreate);
    Resolve(handle, kelscopelog::kLoggerCreateForApi, e.loggerCreateForApi);
    Resolve(handle, kelscopelog::kLoggerDestroy, e.loggerDestroy);
    Resolve(handle, kelscopelog::kLoggerEnableProcessLogging, e.loggerEnableProcessLogging);
    Resolve(handle, kelscopelog::kLoggerWriteDiagnostic, e.loggerWriteDiagnostic);
    // Symbols that were not found leave an error text behind; reading it clears it, so it does not
    // turn up in a later, unrelated dlerror check.
    dlerror();
    g_handle = handle;
    return true;
}

// Fields of the returned table can be null, either singly or all together when the library did not
// load.
const tKelScopeLogEntryPoints& kelScopeLog_EntryPoints() {
    if (!g_loadAttempted.load(std::memory_order_acquire)) kelScopeLog_Load();
    return g_entries;
}

tKelScopeCookie kelScopeLog_GetCookie(uint32_t apiId, uint32_t functionId, uint32_t flags,
                                      const char* text) {
    auto entry = Entry(&tKelScopeLogEntryPoints::getCookie);
    return entry ? entry(apiId, functionId, flags, text) : nullptr;
}

void kelScopeLog_FreeCookie(tKelScopeCookie cookie) {
    if (auto entry = Entry(&tKelScopeLogEntryPoints::freeCookie)) entry(cookie);
}

void kelScopeLog_EndParams(tKelScopeCookie cookie, uint32_t count) {
    if (auto entry = Entry(&tKelScopeLogEntryPoints::endParams)) entry(cookie, count);
}

void kelScopeLog_EndReturns(tKelScopeCookie* cookie, uint32_t count) {
    if (auto entry = Entry(&tKelScopeLogEntryPoints::endReturns)) entry(cookie, count);
}

const char* kelScopeLog_ModeLocation() {
    auto entry = Entry(&tKelScopeLogEntryPoints::modeLocation);
    const char* mode = entry ? entry() : nullptr;
    return mode ? mode : "";
}

// The locals start at 0, so the version reads 0.0 without the library, and they let callers pass
// null for a part they do not want.
void kelScopeLog_GetVersion(int* major, int* minor) {
    int localMajor = 0;
    int localMinor = 0;
    if (auto entry = Entry(&tKelScopeLogEntryPoints::getVersion)) entry(&localMajor, &localMinor);
    if (major) *major = localMajor;
    if (minor) *minor = localMinor;
}
