/*
 * Sends a merge to the back end for the source's class and turns the outcome into a percentage,
 * logging a failure on the way.
 */
#include "database/merge/Merge.h"

#include <string>

#include "database/merge/MergeObjects.h"
#include "database/merge/MergeSupport.h"
#include "database/open/DebugLog.h"
#include "kelvornStatus.h"

namespace kelvorndb::merge {

// A null percent is refused before anything is merged, and a null prefix becomes an empty one.
void runMerge(const DbRowHandle& target, const DbRowHandle& source, uint32_t sourceClass, uint32_t copyMode,
              const char* prefix, bool waitForComplete, uint32_t* percent, cEnsStatus& status) {
    if (!percent) return fail(status, __LINE__, kelvornInternalErrorCode);
    const std::string prefixText = prefix ? prefix : "";
    // Collects the cluster merge's percentage, which that function does not write on every path.
    // The caller's value is set only once the status is known, so a partial figure cannot show
    // after a failure.
    uint32_t reached = 0;
    switch (sourceClass) {
        case kClassCluster: mergeCluster(target, source, copyMode, prefixText, waitForComplete, &reached, status); break;
        case kClassFrame: mergeFrame(target, source, copyMode, prefixText, status); break;
        case kClassPdu: mergePdu(target, source, copyMode, prefixText, status); break;
        case kClassEcu: mergeEcu(target, source, copyMode, prefixText, status); break;
        case kClassSchedule: mergeSchedule(target, source, copyMode, prefixText, status); break;
        default: fail(status, __LINE__, kelvornErrBadArgument); break;
    }
    if (status.IsFatal()) {
        logStatusLine(status.GetCode(), __LINE__, __FILE__);
        *percent = 0;
        return;
    }
    *percent = sourceClass == kClassCluster ? reached : 100;
}

}  // namespace kelvorndb::merge
