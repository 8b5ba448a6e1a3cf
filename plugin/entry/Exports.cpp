// Entry points of the session plug-in.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/entry/cPlugInIF.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace {
constexpr uint32_t kFileId = 3;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void KELVORN_EnsAcquirePlugInInterface(uint32_t version, uint32_t,
                                                                              const void* descriptor, void** out,
                                                                              cEnsStatus* status) {
    // Without a status no failure could be reported, and one that is already fatal makes the call
    // do nothing.
    if (!status || status->IsFatal()) return;
    try {
        // Version 1 is the one accepted: a call with 2 records an internal error and leaves *out
        // unwritten.
        if (!descriptor || !out || version != kelvrnpi::cPlugInIF::kVersion) {
            status->SetInternalError(kelvrnpi::kEntryComponent, kFileId, __LINE__);
            return;
        }
        kelvrnpi::cPlugInIF& plugIn = kelvrnpi::GetPlugIn();
        plugIn.Init(descriptor, status);
        if (status->IsFatal()) return;
        *out = static_cast<iEnsIF*>(&plugIn);
    } catch (...) {
        // Exceptions must not leave a C entry point, so they are turned into a status.
        kelvrnpi::CatchIntoStatus(status, kelvrnpi::kEntryComponent, kFileId, __LINE__);
    }
}

__attribute__((visibility("default"))) void KELVORN_EnsReleasePlugInInterface(void* object, cEnsStatus* status) {
    if (!status) return;
    try {
        if (!object) {
            status->SetInternalError(kelvrnpi::kEntryComponent, kFileId, __LINE__);
            return;
        }
        // Read back as iEnsIF, the type the pointer had when acquire stored it; going through
        // void* is exact only with the same type.
        if (static_cast<iEnsIF*>(object)->GetVersion() != kelvrnpi::cPlugInIF::kVersion) {
            status->SetInternalError(kelvrnpi::kEntryComponent, kFileId, __LINE__);
            return;
        }
        // Drops the facade of the process-wide object; the object itself stays, so a later acquire
        // can build a new facade.
        kelvrnpi::GetPlugIn().Release(status);
    } catch (...) {
        kelvrnpi::CatchIntoStatus(status, kelvrnpi::kEntryComponent, kFileId, __LINE__);
    }
}

}  // extern "C"
