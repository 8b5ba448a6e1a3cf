/*
 * Decides whether a back end's constructor may go on. A status that is already fatal is left as it
 * is, and a missing mutex is reported before a bad depth, so one call records at most one error.
 */
#include "trace/backend/cEnsTraceBackendSetup.h"

#include "trace/backend/iEnsTraceBackend.h"

namespace nVORNTRACE000 {

bool CheckBackendSetup(const nKELAPAL000::tMutex& mutex, int depth, nKELAPAL000::tStatus& status,
                       const char* sourceFile, int sourceLine) {
    if (status.IsFatal()) return false;
    if (!mutex.IsCreated()) {
        status.SetCode(kelapalerr_softwareFaultAPALInternalUseOnly, kTraceComponentName, sourceFile,
                       uint64_t(sourceLine));
        return false;
    }
    if (depth <= 0) {
        status.SetCode(kelapalerr_invalidParameter, kTraceComponentName, sourceFile,
                       uint64_t(sourceLine));
        return false;
    }
    return true;
}

}  // namespace nVORNTRACE000
