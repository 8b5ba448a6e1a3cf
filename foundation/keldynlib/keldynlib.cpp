/*
 * Wraps dlopen, dlsym and dlclose so that a failed load or lookup lands in a kelerr::Status
 * together with the loader's own message. Both failure paths set the code first and append the
 * detail only if the status took it. dlerror holds its message until somebody reads it, so both
 * paths also drain it before returning null.
 */
#include "foundation/keldynlib/keldynlib.h"

#include "foundation/host/HostDescriptor.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

#include <dlfcn.h>

namespace {

// Appends {"keldynlib_debug":{"debug":..., <member>:...}, "internal_error":
// {"api":"dlerror","string":...}} after a newly set code.
void AppendLoaderDetail(kelerr::Status& status, const char* debug, const char* member, const char* value) {
    const kelerr::GrowContext grow = status.MakeGrowContext();
    char* pos = status.ReserveJson(2);
    pos = kelerrJson_AppendObjectGrow(pos, "keldynlib_debug", grow);
    pos = kelerrJson_AppendStringGrow(pos, "debug", debug, grow);
    pos = kelerrJson_AppendStringGrow(pos, member, value ? value : "", grow);
    pos = kelerrJson_NextPosition(pos);
    // Reading dlerror also clears it, so the one result is kept for both the null test and the
    // copy.
    const char* reason = dlerror();
    pos = kelerrJson_AppendObjectGrow(pos, "internal_error", grow);
    pos = kelerrJson_AppendStringGrow(pos, "api", "dlerror", grow);
    kelerrJson_AppendStringGrow(pos, "string", reason ? reason : "", grow);
}

}  // namespace

void* keldynlib_open(const char* path, int dlopenFlags) {
    // Must stay in scope across the dlopen call, since that call is what opens the descriptors.
    const tStandardDescriptorsHeld held;
    return dlopen(path, dlopenFlags);
}

void* keldynlib_load(const char* path, int dlopenFlags, kelerr::Status& status) {
    if (status.IsFatal()) return nullptr;
    void* handle = keldynlib_open(path, dlopenFlags);
    if (handle) return handle;
    if (status.SetCodeWithLocation(kelapalerr_invalidParameter, KELERR_VORN_LOCATION(kelapalerr_invalidParameter)))
        AppendLoaderDetail(status, "failed to keldynlib_load library", "path", path);
    dlerror();  // no stale message for the next call on this thread
    return nullptr;
}

void* keldynlib_symbol(void* handle, const char* name, kelerr::Status& status) {
    if (status.IsFatal()) return nullptr;
    // Drops any older message, so a null name, which skips dlsym, reports an empty "string"
    // instead of an unrelated error.
    dlerror();
    void* address = name ? dlsym(handle, name) : nullptr;
    if (address) return address;
    if (status.SetCodeWithLocation(kelapalerr_invalidParameter, KELERR_VORN_LOCATION(kelapalerr_invalidParameter)))
        AppendLoaderDetail(status, "failed to get symbol", "keldynlib_symbol", name);
    dlerror();
    return nullptr;
}

void keldynlib_unload(void* handle) {
    if (handle) dlclose(handle);
}
