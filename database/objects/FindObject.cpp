// sqlFindObject: one object by its (qualified) name as seen from a parent.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/core/StampedCache.h"
#include "database/objects/NameParts.h"
#include "database/objects/ObjectModel.h"
#include "database/objects/ObjectSupport.h"
#include "database/props/ObjectName.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Qualifier that the second pass replaces by kDefaultCluster. The comparison is exact, letter case
// included.
constexpr const char* kAliasCluster = "CAN_Cluster";
// Stands in for the alias in the second pass, and is also the name cluster() tries first when it
// is given an empty name.
constexpr const char* kDefaultCluster = "Cluster";

// Thrown inside the lookup to end it with a status code.
struct LookupFailure {
    int32_t code;
};

// One lookup for one parent and one split name. The methods read rows through the statement object
// that precompStatement() returns, so a row list has to be read to its end before another method
// selects a statement. Failures leave by exception, so a row that is returned needs no status
// beside it.
class Finder {
public:
    Finder(uint32_t parentClass, const DbRowHandle& parent, const NameParts& parts, const char* name)
        : parentClass_(parentClass), parent_(parent), index_(parent.index), parts_(parts), name_(name) {}

    // The row found; failures are thrown as LookupFailure.
    uint32_t find(uint32_t classCode, bool mayRetryAsPdu) {
        // cluster() takes any parent class; the other lookups test parentClass_ themselves. Only
        // signal() can ask for a retry in PDU form, so only it gets the flag.
        switch (classCode) {
            case qvClassCluster: return cluster();
            case qvClassFrame: return frame();
            case qvClassPDU: return pdu();
            case qvClassECU: return ecu();
            case qvClassLINSched: return schedule();
            case qvClassLINSchedEntry: return scheduleEntry();
            case qvClassSubframe: return subframe();
            case qvClassSignal: return signal(mayRetryAsPdu);
            default: throw LookupFailure{kelvornErrBadArgument};
        }
    }

    // Set when a signal lookup repeats itself with the name in PDU form.
    bool retryAsPdu = false;

private:
    // Being noreturn lets methods such as subframeOfFrame() end in a failure without a return
    // value after it.
    [[noreturn]] static void failWith(int32_t code) { throw LookupFailure{code}; }

    // Turns the status codes of the statement helpers into a LookupFailure. A helper's
    // kelvornErrDbRowNotFound passes through unchanged and thus counts as a miss that may start
    // the second pass.
    static void check(int32_t code) {
        if (code != 0) failWith(code);
    }

    // Column 0 of each result row, copied out in full, so callers may select other statements
    // while they walk the list. No rows give an empty list, not a failure.
    std::vector<uint32_t> rows(unsigned statement, std::initializer_list<StatementArg> args) {
        std::vector<uint32_t> out;
        check(collectRowIds(index_, statement, args, out));
        return out;
    }

    // Name column n of statement `statement` for `row`; `missing` when no row.
    std::string textOf(unsigned statement, uint32_t row, int column, int32_t missing) {
        const int32_t code = selectFirstRow(index_, statement, {row});
        // A missing row gets the caller's code, because the code decides what happens next:
        // kelvornErrDbRowNotFound lets sqlFindObject try its second pass, any other code ends the
        // search.
        if (code == kelvornErrDbRowNotFound) failWith(missing);
        check(code);
        const char* text = nullptr;
        // A column that cannot be read counts as an empty name, not as a failure.
        if (precompStatement().ColumnText(column, text) != 0) return std::string();
        return text;
    }

    std::string clusterName(uint32_t row) { return textOf(0, row, 0, kelvornErrDbRowNotFound); }

    // The cluster row named by the cluster part (0 without one).
    uint32_t clusterByPart() {
        if (parts_.cluster.empty()) return 0;
        // The first row wins here; several clusters of the same name are not reported as
        // ambiguous.
        const std::vector<uint32_t> found = rows(10, {parts_.cluster});
        if (found.empty()) failWith(kelvornErrDbRowNotFound);
        return found[0];
    }

    // The scope cluster of frames, PDUs and signals.
    uint32_t scopeCluster(int32_t partMismatch) {
        // Under a cluster the parent itself is the scope, and a cluster part may only repeat its
        // name. The caller chooses the mismatch code: frames and PDUs pass
        // kelvornErrDbRowNotFound, so "CAN_Cluster.Engine" under the cluster "Cluster" misses here
        // and is then found in the second pass.
        if (parentClass_ == qvClassCluster) {
            if (!parts_.cluster.empty() && clusterName(parent_.row.value) != parts_.cluster) failWith(partMismatch);
            return parent_.row.value;
        }
        // 0 means no scope: the callers then search all clusters and leave it to single() to
        // refuse a name that occurs twice.
        return clusterByPart();
    }

    bool parentIsDatabaseOrCluster() const {
        return parentClass_ == qvClassDatabase || parentClass_ == qvClassCluster;
    }

    // Counts entries, not distinct rows: a row listed twice is ambiguous as well. The caller
    // supplies the code for that case; an empty list is a miss.
    static uint32_t single(const std::vector<uint32_t>& found, int32_t notUnique) {
        if (found.empty()) failWith(kelvornErrDbRowNotFound);
        if (found.size() > 1) failWith(notUnique);
        return found[0];
    }

    // An empty name asks for the default cluster. If none is called "Cluster", the sole cluster of
    // the database is taken: with just "Body" present, "" gives the row of "Body", while with two
    // other clusters it is a miss. A name that was really given never falls back this way.
    uint32_t cluster() {
        const std::string name = parts_.cluster.empty() ? kDefaultCluster : parts_.cluster;
        const std::vector<uint32_t> found = rows(10, {name});
        if (!found.empty()) {
            // currentRowId() yields 0 for a column it cannot read, so 0 is no usable row.
            if (found[0] == 0) failWith(kelvornErrDbRowNotFound);
            return found[0];
        }
        if (!parts_.cluster.empty()) failWith(kelvornErrDbRowNotFound);
        std::vector<DbRowHandle> clusters;
        cEnsStatus listStatus;
        // Lists from row 1 as the database, not from parent_, since the parent may be of another
        // class here.
        getChildRefs(qvClassCluster, qvClassDatabase, DbRowHandle(DbRowId(1), index_), clusters, listStatus);
        if (listStatus.IsFatal()) failWith(listStatus.GetCode());
        if (clusters.size() != 1) failWith(kelvornErrDbRowNotFound);
        return clusters[0].row.value;
    }

    uint32_t frame() {
        if (!parentIsDatabaseOrCluster()) failWith(kelvornErrBadArgument);
        const uint32_t scope = scopeCluster(kelvornErrDbRowNotFound);
        // With a scope, statement 12 takes the cluster as a second argument; without one,
        // statement 2 goes by the name alone and more than one row is refused.
        return single(scope ? rows(12, {parts_.container, scope}) : rows(2, {parts_.container}),
                      kelvornErrDbFrameOrPduNameNotUnique);
    }

    uint32_t pdu() {
        // Reached by an empty name or by "PDU-" with nothing after it, which the splitter accepts
        // and turns into an empty PDU part.
        if (parts_.pdu.empty()) failWith(kelvornErrDbInvalidName);
        if (!parentIsDatabaseOrCluster()) failWith(kelvornErrBadArgument);
        const uint32_t scope = scopeCluster(kelvornErrDbRowNotFound);
        const std::vector<uint32_t> candidates = rows(116, {parts_.pdu});
        if (candidates.empty()) failWith(kelvornErrDbRowNotFound);
        if (scope == 0) return single(candidates, kelvornErrDbFrameOrPduNameNotUnique);
        std::vector<uint32_t> matches;
        // The PDU name is looked up without regard to the cluster, then column 3 of statement 114
        // is compared with the scope for each candidate. A candidate for which statement 114 has
        // no row ends the whole lookup as a miss; it is not skipped.
        for (uint32_t candidate : candidates) {
            check(selectFirstRow(index_, 114, {candidate}));
            if (currentRowId(3) == scope) matches.push_back(candidate);
        }
        return single(matches, kelvornErrDbFrameOrPduNameNotUnique);
    }

    // Gives the connector row, which is what an ECU handle holds, for the ECU name within one
    // cluster.
    uint32_t connectorInCluster(uint32_t cluster) {
        const std::vector<uint32_t> found = rows(64, {cluster, parts_.container});
        if (found.empty() || found[0] == 0) failWith(kelvornErrDbRowNotFound);
        if (found.size() > 1) failWith(kelvornErrDbEcuNameNotUnique);
        return found[0];
    }

    uint32_t ecu() {
        if (!parts_.cluster.empty()) {
            uint32_t cluster = 0;
            if (parentClass_ == qvClassDatabase)
                cluster = clusterByPart();
            else if (parentClass_ == qvClassCluster)
                cluster = parent_.row.value;
            else
                failWith(kelvornErrBadArgument);
            return connectorInCluster(cluster);
        }
        if (parentClass_ == qvClassCluster) return connectorInCluster(parent_.row.value);
        if (parentClass_ != qvClassDatabase) failWith(kelvornErrDbRowNotFound);
        // From the database: the ECU's connection to its cluster, so that the
        // result is an ECU handle like every other (a connector row).
        const std::vector<uint32_t> ecus = rows(59, {parts_.container});
        if (ecus.empty()) failWith(kelvornErrDbRowNotFound);
        if (ecus.size() > 1) failWith(kelvornErrDbEcuNameNotUnique);
        // An ECU connected to two clusters yields two connector rows and is refused as ambiguous
        // from the database; a cluster qualifier picks one of them. An ECU without a connector is
        // a miss.
        return single(rows(68, {ecus[0]}), kelvornErrDbEcuNameNotUnique);
    }

    uint32_t schedule() {
        if (!parentIsDatabaseOrCluster()) failWith(kelvornErrBadArgument);
        if (selectStatement(index_, 98, {parts_.container}) != 0) failWith(kelvornErrInternal);
        // The rows are gathered before they are filtered because clusterName() selects another
        // statement on the same statement object, which would end this result.
        std::vector<std::pair<uint32_t, uint32_t>> candidates;  // schedule, cluster
        while (precompStatement().Step() == SQLITE_ROW) candidates.emplace_back(currentRowId(0), currentRowId(1));
        if (candidates.empty()) failWith(kelvornErrDbRowNotFound);
        std::vector<uint32_t> counted;
        // The parent cluster and the cluster part are separate filters, and a schedule has to pass
        // both where both apply. Uniqueness is judged afterwards, so a schedule of the same name
        // in another cluster does no harm under a cluster parent.
        for (const auto& [row, cluster] : candidates) {
            if (parentClass_ == qvClassCluster && cluster != parent_.row.value) continue;
            if (!parts_.cluster.empty() && clusterName(cluster) != parts_.cluster) continue;
            counted.push_back(row);
        }
        return single(counted, kelvornErrDbScheduleNameNotUnique);
    }

    // Entries are found by name first and then narrowed by the parent: under a schedule by the
    // schedule row, under a cluster by the cluster that getScheduleEntryClusterRow() reports.
    uint32_t scheduleEntry() {
        if (!parentIsDatabaseOrCluster() && parentClass_ != qvClassLINSched) failWith(kelvornErrBadArgument);
        if (selectStatement(index_, 111, {parts_.leaf}) != 0) failWith(kelvornErrInternal);
        std::vector<std::pair<uint32_t, uint32_t>> candidates;  // entry, schedule
        while (precompStatement().Step() == SQLITE_ROW) candidates.emplace_back(currentRowId(0), currentRowId(1));
        if (candidates.empty()) failWith(kelvornErrDbRowNotFound);
        std::vector<uint32_t> counted;
        for (const auto& [row, schedule] : candidates) {
            if (parentClass_ == qvClassLINSched && schedule != parent_.row.value) continue;
            if (parentClass_ == qvClassCluster) {
                cEnsStatus status;
                uint32_t cluster = 0;
                getScheduleEntryClusterRow(DbRowHandle(DbRowId(row), index_), &cluster, status);
                if (status.IsFatal()) failWith(status.GetCode());
                if (cluster != parent_.row.value) continue;
            }
            // The schedule row comes from the entry itself, so its absence is reported as an
            // internal error and not as a miss that would start the second pass.
            if (!parts_.container.empty() && textOf(99, schedule, 0, kelvornErrInternal) != parts_.container)
                continue;
            counted.push_back(row);
        }
        return single(counted, kelvornErrDbScheduleEntryNotUnique);
    }

    // Keeps the candidates for which statement n (candidate, text) gives a row.
    std::vector<uint32_t> keepMatching(const std::vector<uint32_t>& candidates, unsigned statement,
                                       const std::string& text) {
        std::vector<uint32_t> kept;
        for (uint32_t candidate : candidates) {
            // Only a missing row drops a candidate; any other code ends the lookup, so an SQL
            // failure cannot pass for a non-match.
            const int32_t code = selectFirstRow(index_, statement, {candidate, text});
            if (code == 0)
                kept.push_back(candidate);
            else if (code != kelvornErrDbRowNotFound)
                failWith(code);
        }
        // The result is never empty, so subframe() need not test it between its filters.
        if (kept.empty()) failWith(kelvornErrDbRowNotFound);
        return kept;
    }

    // Starts from all subframes with the leaf name and narrows them by each qualifier present. The
    // splitter fills either the PDU or the container part, never both, so at most one of
    // statements 70 and 61 runs.
    uint32_t subframe() {
        std::vector<uint32_t> candidates = rows(71, {parts_.leaf});
        if (candidates.empty()) failWith(kelvornErrDbRowNotFound);
        if (!parts_.pdu.empty()) candidates = keepMatching(candidates, 70, parts_.pdu);
        if (!parts_.container.empty()) candidates = keepMatching(candidates, 61, parts_.container);
        if (!parts_.cluster.empty()) {
            candidates = keepMatching(candidates, 72, parts_.cluster);
            if (parentClass_ == qvClassCluster && clusterName(parent_.row.value) != parts_.cluster)
                failWith(kelvornErrDbClusterNotUnique);
        }
        switch (parentClass_) {
            case qvClassCluster: {
                std::vector<uint32_t> kept;
                for (uint32_t candidate : candidates) {
                    // Statement 73 ties a subframe to the parent cluster. This filter also runs
                    // without a cluster part, so a bare name is still confined to the parent.
                    const int32_t code = selectFirstRow(index_, 73, {candidate, parent_.row.value});
                    if (code == 0) kept.push_back(candidate);
                    else if (code != kelvornErrDbRowNotFound) failWith(code);
                }
                candidates = kept;
                break;
            }
            case qvClassDatabase: break;
            // For a frame parent the candidates only serve to fail early on an unknown name or
            // qualifier; the row itself comes from a separate search through the frame's PDUs.
            case qvClassFrame: return subframeOfFrame();
            default: failWith(kelvornErrBadArgument);
        }
        return single(candidates, kelvornErrDbSubframeNameNotUnique);
    }

    // Walks the PDUs of the parent frame in the order of statement 107 and returns the first
    // subframe with the leaf name. Further ones of that name are not looked for, so there is no
    // ambiguity failure here.
    uint32_t subframeOfFrame() {
        if (!parts_.container.empty() && textOf(1, parent_.row.value, 0, kelvornErrDbRowNotFound) != parts_.container)
            failWith(kelvornErrDbFrameNotUnique);
        for (uint32_t pdu : rows(107, {parent_.row.value})) {
            check(selectStatement(index_, 43, {pdu}));
            // Names are copied into strings while stepping, since the text belongs to the current
            // row.
            std::vector<std::pair<uint32_t, std::string>> subframes;
            while (precompStatement().Step() == SQLITE_ROW) {
                const char* name = nullptr;
                subframes.emplace_back(currentRowId(0),
                                       precompStatement().ColumnText(2, name) == 0 ? name : std::string());
            }
            for (const auto& [row, name] : subframes)
                if (name == parts_.leaf) return row;
        }
        failWith(kelvornErrDbRowNotFound);
    }

    // Part of every cache lookup below. The cache keys are plain row ids and names, which two
    // databases can share, so the stamp is the only part that depends on index_.
    ContentStamp stamp() const {
        const OpenDatabaseRecord* record = openDbTable().find(index_);
        if (record == nullptr) failWith(kelvornErrDbNotOpen);
        return contentStamp(*record);
    }

    using NamedPlacements = std::vector<std::pair<uint32_t, std::string>>;

    // The placements of a PDU with their signals' names (statement 77).
    // Signals are looked up PDU by PDU, so the last PDU's list is kept.
    const NamedPlacements& namedPlacementsOf(uint32_t pdu) {
        // Static, so the list outlives this Finder and serves later lookups. The returned
        // reference points into the cache and must not be used after a call for another PDU.
        static LastRead<uint32_t, NamedPlacements> last;
        if (const NamedPlacements* kept = last.find(stamp(), pdu)) return *kept;
        check(selectStatement(index_, 77, {pdu}));
        NamedPlacements read;
        int rc;
        while ((rc = precompStatement().Step()) == SQLITE_ROW) {
            const char* name = nullptr;
            if (precompStatement().ColumnText(1, name) == 0) read.emplace_back(currentRowId(0), name);
        }
        // Without this test a list cut short by an error would be stored and then answer later
        // lookups as if it were complete.
        if (rc != SQLITE_DONE) failWith(statusFromSqlite(rc, kelvornErrInternal));
        // store() is given no key, so it relies on the find() above; no other request to this
        // cache may come between the two.
        return last.store(std::move(read));
    }

    // Placements named by the leaf in the given PDUs (as statement 13).
    uint32_t placementInPdus(const std::vector<uint32_t>& pdus) {
        if (pdus.empty()) failWith(kelvornErrDbRowNotFound);
        std::vector<uint32_t> placements;
        // A signal name that occurs in two of the PDUs gives two placements and is refused, even
        // if both PDUs belong to the same frame.
        for (uint32_t pdu : pdus) {
            for (const auto& [row, name] : namedPlacementsOf(pdu))
                if (name == parts_.leaf) placements.push_back(row);
        }
        return single(placements, kelvornErrDbSignalNameNotUnique);
    }

    // Compares the leaf with the names of the signals that getChildRefs() lists for the frame, so
    // whatever that list leaves out cannot be found from here. The result is a placement row.
    uint32_t signalInFrame() {
        if (!parts_.container.empty() && textOf(1, parent_.row.value, 0, kelvornErrDbRowNotFound) != parts_.container)
            failWith(kelvornErrDbFrameOrPduNameNotUnique);
        std::vector<DbRowHandle> signals;
        cEnsStatus listStatus;
        getChildRefs(qvClassSignal, qvClassFrame, parent_, signals, listStatus);
        if (listStatus.IsFatal()) failWith(listStatus.GetCode());
        // 0 stands for "none yet"; a second match while it is set means the name is ambiguous.
        uint32_t found = 0;
        for (const DbRowHandle& placement : signals) {
            cEnsStatus nameStatus;
            std::string name;
            getObjectNameString(qvClassSignal, placement, name, nameStatus);
            if (nameStatus.IsFatal()) failWith(nameStatus.GetCode());
            if (name != parts_.leaf) continue;
            if (found != 0) failWith(kelvornErrDbSignalNameNotUnique);
            found = placement.row.value;
        }
        if (found == 0) failWith(kelvornErrDbRowNotFound);
        return found;
    }

    // The PDUs of the frames named by the container part in the scope
    // cluster (0: any); noFrameNamed_ tells when there is no such frame.
    // Signals are looked up frame by frame, so the last answer is kept.
    const std::vector<uint32_t>& pdusOfFramesNamed(uint32_t scope) {
        struct FramePdus {
            bool noFrame = false;
            std::vector<uint32_t> pdus;
        };
        static LastRead<std::pair<uint32_t, std::string>, FramePdus> last;
        // The scope is part of the key because the same frame name can give other PDUs in another
        // cluster or in none.
        const FramePdus* kept = last.find(stamp(), std::make_pair(scope, parts_.container));
        if (kept == nullptr) {
            const std::vector<uint32_t> frames =
                scope ? rows(12, {parts_.container, scope}) : rows(2, {parts_.container});
            FramePdus read;
            read.noFrame = frames.empty();
            // collectRowIds() appends, so the PDUs of all frames with this name end up in one
            // list.
            for (uint32_t frame : frames) check(collectRowIds(index_, 107, {frame}, read.pdus));
            kept = &last.store(std::move(read));
        }
        // Set on a cache hit too, as the flag belongs to this Finder while the answer may stem
        // from an earlier one. An empty PDU list alone does not tell a frame without PDUs from a
        // missing frame.
        noFrameNamed_ = kept->noFrame;
        return kept->pdus;
    }

    // The result is a placement row, not a signal row. A container part leads through the frames
    // of that name, a PDU part through the PDUs, and a bare name through the signals and all their
    // placements.
    uint32_t signal(bool mayRetryAsPdu) {
        if (parentClass_ == qvClassFrame) return signalInFrame();
        if (!parentIsDatabaseOrCluster()) failWith(kelvornErrBadArgument);
        const uint32_t scope = scopeCluster(kelvornErrDbClusterNotUnique);
        if (!parts_.container.empty()) {
            const std::vector<uint32_t>& pdus = pdusOfFramesNamed(scope);
            // For "Engine.Speed" without a frame "Engine", the caller repeats the lookup as
            // "pdu-Engine.Speed". If the frame exists but has no PDUs, there is no repeat and
            // placementInPdus() reports the miss. The returned 0 is not used as a row, since
            // retryAsPdu is tested first.
            if (pdus.empty() && noFrameNamed_) {
                if (!mayRetryAsPdu) failWith(kelvornErrDbRowNotFound);
                retryAsPdu = true;
                return 0;
            }
            return placementInPdus(pdus);
        }
        if (!parts_.pdu.empty())
            return placementInPdus(scope ? rows(105, {parts_.pdu, scope}) : rows(116, {parts_.pdu}));
        const std::vector<uint32_t> signalRows = rows(4, {name_});
        if (signalRows.empty()) failWith(kelvornErrDbRowNotFound);
        // From the database, two signals of one name are refused at once. From a cluster they may
        // still be told apart by where they are placed, so the search goes on.
        if (signalRows.size() > 1 && parentClass_ == qvClassDatabase) failWith(kelvornErrDbSignalNameNotUnique);
        std::vector<uint32_t> placements;
        for (uint32_t signalRow : signalRows) {
            for (uint32_t placement : rows(11, {signalRow})) {
                if (parentClass_ == qvClassCluster) {
                    // Column 0 of statement 65 is compared with the parent cluster's row. With
                    // "Speed" placed once in each of two clusters, each cluster finds its own
                    // placement; placed twice in one cluster, it is ambiguous there.
                    check(selectFirstRow(index_, 65, {placement}));
                    if (currentRowId(0) != parent_.row.value) continue;
                }
                placements.push_back(placement);
            }
        }
        return single(placements, kelvornErrDbSignalNameNotUnique);
    }

    uint32_t parentClass_;
    DbRowHandle parent_;
    DbIndex index_;
    // A reference to the caller's parts, which must outlive the Finder.
    const NameParts& parts_;
    // The name as the pass received it: with "pdu-" in front on a retry, and still with the alias
    // qualifier in the second pass, where only parts_ is changed.
    const char* name_;
    // Valid only after pdusOfFramesNamed() has run.
    bool noFrameNamed_ = false;
};

// The line comes from the caller's __LINE__, so the status shows where the failure was noticed.
// All LookupFailures therefore carry the line of the catch block.
void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileFindObject, line, code); }

// Checks the arguments, splits the name and runs one Finder. Pass 1 takes the name as it stands;
// pass 2 goes on only if the cluster part is the alias, and replaces it.
void sqlFindObjectPass(int pass, uint32_t parentClass, const DbRowHandle& parent, uint32_t classCode,
                       const char* name, DbRowHandle* found, cEnsStatus& status, bool mayRetryAsPdu = true) {
    if (status.IsFatal()) return;
    if (int32_t code = openDbTable().check(parent.index); code != 0) return fail(status, __LINE__, code);
    if (name == nullptr || found == nullptr) return fail(status, __LINE__, kelvornErrBadArgument);
    NameParts parts;
    if (int32_t code = splitObjectName(classCode, name, parts); code != 0) {
        // A name refused by the splitter leaves *found as the caller had it; failures of the
        // lookup itself clear it.
        if (code != kelvornErrDbInvalidName) *found = DbRowHandle();
        return fail(status, __LINE__, code);
    }
    if (pass == 2) {
        if (parts.cluster != kAliasCluster) return fail(status, __LINE__, kelvornErrDbRowNotFound);
        parts.cluster = kDefaultCluster;
    }
    *found = DbRowHandle();
    Finder finder(parentClass, parent, parts, name);
    try {
        const uint32_t row = finder.find(classCode, mayRetryAsPdu);
        if (finder.retryAsPdu) {
            const std::string pduForm = std::string("pdu-") + name;
            // Ends after one repeat: with mayRetryAsPdu false, signal() fails where it would
            // otherwise ask again.
            return sqlFindObjectPass(1, parentClass, parent, classCode, pduForm.c_str(), found, status, false);
        }
        *found = DbRowHandle(DbRowId(row), parent.index);
    } catch (const LookupFailure& failure) {
        *found = DbRowHandle();
        fail(status, __LINE__, failure.code);
    }
}

}  // namespace

void sqlFindObject(uint32_t parentClass, const DbRowHandle& parent, uint32_t classCode, const char* name,
                   DbRowHandle* found, cEnsStatus& status) {
    if (status.IsFatal()) return;
    sqlFindObjectPass(1, parentClass, parent, classCode, name, found, status);
    if (status.GetCode() != kelvornErrDbRowNotFound) return;
    // Needed because a pass returns at once when the status already holds a fatal error. If the
    // second pass fails too, its error is the one the caller sees.
    status.Clear();
    sqlFindObjectPass(2, parentClass, parent, classCode, name, found, status);
}

}  // namespace kelvorndb
