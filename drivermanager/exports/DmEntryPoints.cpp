// The driver manager's two entry points.
#include "drivermanager/DmStatus.h"
#include "drivermanager/cDriverManager.h"
#include "kelvrndm.h"

using namespace nVORNDM120;

// Hands out the driver manager's interface pointer and later checks it on release. Both calls
// report through the caller's cEnsStatus and do nothing without one; acquiring also backs off from
// a status that is already fatal.
extern "C" void KELVORN_EnsAcquireDmInterface(uint32_t version, uint32_t /*descriptorSize*/,
                                              const void* /*descriptor*/, void** out, cEnsStatus* status) {
    if (status == nullptr || status->IsFatal()) return;
    if (version != kDmApiVersion || out == nullptr) {
        DmInternalError(status, kFileEntryPoints, __LINE__);
        return;
    }
    // Exceptions end here as a status, since C callers cannot catch them.
    try {
        iDm2ApiIF* api = &TheDriverManager().GetApi();
        *out = api;
    } catch (...) {
        StoreCurrentException(status, kFileEntryPoints, __LINE__);
    }
}

extern "C" void KELVORN_EnsReleaseDmInterface(void* object, cEnsStatus* status) {
    if (status == nullptr) return;
    auto* api = static_cast<iEnsIF*>(object);
    if (api == nullptr || api->GetVersion() != kDmApiVersion) DmInternalError(status, kFileEntryPoints, __LINE__);
}
