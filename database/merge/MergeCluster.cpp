/*
 * Merges a whole source cluster into a target, element by element, over one call or many. A
 * progress record kept per pair of target and source holds the element lists, the position and the
 * count between calls. The first call fills it, and each further call moves on by one element, or
 * through all that remain if the caller waits. The record is dropped on completion and on failure,
 * so the next call for that pair starts afresh. The cluster's own properties are copied last.
 */
#include <array>
#include <set>
#include <utility>

#include "database/merge/MergeObjects.h"
#include "database/merge/MergeState.h"
#include "database/merge/MergeSupport.h"
#include "database/objects/ObjectModel.h"
#include "kelvornProperties.h"

namespace kelvorndb::merge {

namespace {

// Copied from the source cluster when a whole-cluster merge completes in
// mode 0 or 2; the target thereby also takes the source's name.
constexpr std::array kClusterProperties = {
    qvPropClst_Name,
    qvPropClst_Comment,
    qvPropClst_BaudRate,
    qvPropClst_Protocol,
    qvPropClst_FlexRayActPtOff,
    qvPropClst_FlexRayCASRxLMax,
    qvPropClst_FlexRayChannels,
    qvPropClst_FlexRayClstDriftDmp,
    qvPropClst_FlexRayColdStAts,
    qvPropClst_FlexRayCycle,
    qvPropClst_FlexRayDynSegStart,
    qvPropClst_FlexRayDynSlotIdlPh,
    qvPropClst_FlexRayLatestUsableDyn,
    qvPropClst_FlexRayLatestGuarDyn,
    qvPropClst_FlexRayLisNoise,
    qvPropClst_FlexRayMacroPerCycle,
    qvPropClst_FlexRayMacrotick,
    qvPropClst_FlexRayMaxWoClkCorFat,
    qvPropClst_FlexRayMaxWoClkCorPas,
    qvPropClst_FlexRayMinislotActPt,
    qvPropClst_FlexRayMinislot,
    qvPropClst_FlexRayNMVecLen,
    qvPropClst_FlexRayNIT,
    qvPropClst_FlexRayNITStart,
    qvPropClst_FlexRayNumMinislt,
    qvPropClst_FlexRayNumStatSlt,
    qvPropClst_FlexRayOffCorSt,
    qvPropClst_FlexRayPayldLenDynMax,
    qvPropClst_FlexRayPayldLenMax,
    qvPropClst_FlexRayPayldLenSt,
    qvPropClst_FlexRayStatSlot,
    qvPropClst_FlexRaySymWin,
    qvPropClst_FlexRaySymWinStart,
    qvPropClst_FlexRaySyncNodeMax,
    qvPropClst_FlexRayTSSTx,
    qvPropClst_FlexRayWakeSymRxIdl,
    qvPropClst_FlexRayWakeSymRxLow,
    qvPropClst_FlexRayWakeSymRxWin,
    qvPropClst_FlexRayWakeSymTxIdl,
    qvPropClst_FlexRayWakeSymTxLow,
    qvPropClst_LINTick,
    qvPropClst_ApplicationProtocol,
};
// Stops the build when an entry is added or lost without this count being changed too.
static_assert(kClusterProperties.size() == 42);

// These values index both the progress lists and the class table below, so the two must keep the
// same order.
enum ListIndex : unsigned { kFrames = 0, kPdus = 1, kEcus = 2, kSchedules = 3 };
constexpr uint32_t kListClasses[4] = {kClassFrame, kClassPdu, kClassEcu, kClassSchedule};

// Schedules that resolve collisions of others move to the front, so they
// exist in the target when the entries naming them are merged.
void collisionSchedulesFirst(std::vector<DbRowHandle>& schedules, cEnsStatus& status) {
    std::set<DbRowHandle> resolving;
    for (const DbRowHandle& schedule : schedules) {
        std::vector<DbRowHandle> entries;
        getChildRefs(kClassEntry, kClassSchedule, schedule, entries, status);
        if (status.IsFatal()) return;
        for (const DbRowHandle& entry : entries) {
            // A separate status, because an entry whose collision reference cannot be read is
            // merely skipped and must not stop the merge.
            cEnsStatus read;
            DbRowHandle named = readRef(entry, qvPropLINSchedEntry_CollisionResSched, read);
            if (!read.IsFatal() && named.isValid()) resolving.insert(named);
        }
    }
    // Everything before front is a resolving schedule. With C and D resolving, A, B, C, D becomes
    // C, B, A, D and then C, D, A, B. The others may change their relative order, as A and B would
    // with only C resolving.
    size_t front = 0;
    for (size_t i = 0; i < schedules.size(); ++i) {
        if (!resolving.count(schedules[i])) continue;
        std::swap(schedules[i], schedules[front]);
        ++front;
    }
}

// Lists what the source cluster holds; false when the merge cannot start.
bool startMerge(MergeProgress& progress, const DbRowHandle& source, cEnsStatus& status) {
    auto& lists = progress.lists;
    getChildRefs(kClassFrame, kClassCluster, source, lists[kFrames], status);
    getChildRefs(kClassPdu, kClassCluster, source, lists[kPdus], status);
    if (status.IsFatal()) return false;
    // PDUs placed in frames come along with their frames.
    std::vector<DbRowHandle> freePdus;
    for (const DbRowHandle& pdu : lists[kPdus]) {
        // An empty list means a free PDU only if the read worked; a failed read ends the start
        // just below.
        if (readRefs(pdu, qvPropPDU_FrmRefs, status).empty() && !status.IsFatal()) freePdus.push_back(pdu);
        if (status.IsFatal()) return false;
    }
    lists[kPdus] = std::move(freePdus);
    getChildRefs(kClassEcu, kClassCluster, source, lists[kEcus], status);
    getChildRefs(kClassSchedule, kClassCluster, source, lists[kSchedules], status);
    if (status.IsFatal()) return false;
    collisionSchedulesFirst(lists[kSchedules], status);
    if (status.IsFatal()) return false;
    // The total is the divisor of the percentage, so it is taken after the PDUs placed in frames
    // were removed.
    for (const auto& list : lists) progress.total += static_cast<uint32_t>(list.size());
    return true;
}

void mergeElement(const DbRowHandle& cluster, unsigned list, const DbRowHandle& element, uint32_t copyMode,
                  const std::string& prefix, cEnsStatus& status) {
    // The list index is one of four, so the default branch stands for schedules.
    switch (kListClasses[list]) {
        case kClassFrame: mergeFrame(cluster, element, copyMode, prefix, status); break;
        case kClassPdu: mergePdu(cluster, element, copyMode, prefix, status); break;
        case kClassEcu: mergeEcu(cluster, element, copyMode, prefix, status); break;
        default: mergeSchedule(cluster, element, copyMode, prefix, status); break;
    }
}

}  // namespace

void mergeCluster(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                  const std::string& prefix, bool waitForComplete, uint32_t* percent, cEnsStatus& status) {
    if (status.IsFatal()) return;
    // Finding a record means that an earlier call for the same pair has not finished yet.
    MergeProgress* progress = findMergeProgress(cluster, source);
    bool more = false;
    if (!progress) {
        progress = &createMergeProgress(cluster, source);
        // A half-filled record is dropped, or the next call would take it for a running merge.
        if (!startMerge(*progress, source, status)) return dropMergeProgress(cluster, source);
        more = progress->advance(true);
        // done counts the element about to be merged, so the percentage worked out after the first
        // merge already includes it.
        progress->done = 1;
        if (!more) {
            // Nothing to merge: no cluster properties either.
            *percent = 100;
            return dropMergeProgress(cluster, source);
        }
    } else {
        // The current element was merged by the previous call, so this one steps on before it
        // merges.
        more = progress->advance(false);
        ++progress->done;
    }

    if (!more) {
        *percent = 100;
    } else {
        for (;;) {
            mergeElement(cluster, progress->list, progress->current(), copyMode, prefix, status);
            // Elements merged so far are not taken back here, but their progress is forgotten, so
            // a new call begins with the first element again.
            if (status.IsFatal()) return dropMergeProgress(cluster, source);
            *percent = progress->done * 100 / progress->total;
            // Without waiting, one call merges one element. Three elements report 33, 66 and 100
            // over three calls; the division rounds down, so 100 appears only with the last
            // element.
            if (!waitForComplete) break;
            if (*percent > 99) break;
            if (!progress->advance(false)) break;
            ++progress->done;
        }
        if (waitForComplete) *percent = 100;
    }
    // Below 100 the record stays for the next call, and the cluster properties are not touched
    // yet.
    if (*percent != 100) return;

    dropMergeProgress(cluster, source);
    // Runs only after every element has been merged. In other copy modes the target keeps its own
    // name and bus settings.
    if (copyMode == 0 || copyMode == 2) copyProperties(source, cluster, kClusterProperties, status);
}

}  // namespace kelvorndb::merge
