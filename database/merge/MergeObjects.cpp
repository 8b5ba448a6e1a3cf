/*
 * Copies single objects of a source cluster into a target cluster, matching them by name and
 * applying the copy mode and the prefix. findOrCreateTarget settles the target row and its plain
 * properties; each back end then merges the content and rebuilds references by name, because the
 * source's handles point at source rows. mergeFrame calls mergePdu for the PDUs it carries. ECUs
 * and schedule entries look up frames in the target cluster through the names in frameRenameMap,
 * so frames have to be merged before them. A fatal status ends a merge, and nothing here undoes
 * what was already written.
 */
#include "database/merge/MergeObjects.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "database/merge/MergeState.h"
#include "database/merge/MergeSupport.h"
#include "database/objects/ObjectModel.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb::merge {

namespace {

// copyProperty picks the C++ type from bits 24 to 27 of an id; 0x2FFFE has 0 there and travels as
// a uint32_t. std::array deduces one element type from all entries, so the literal needs its u
// suffix. The PDU references and their start and update bits are not listed, since mergeFrame has
// to place them PDU by PDU.
constexpr std::array kFrameProperties = {
    qvPropFrm_Comment, qvPropFrm_PayloadLen, qvPropFrm_ID, qvPropFrm_CANExtID, qvPropFrm_CANTimingType,
    qvPropFrm_CANTxTime, 0x2FFFEu /* start offset in microseconds */, qvPropFrm_FlexRayBaseCycle,
    qvPropFrm_FlexRayChAssign, qvPropFrm_FlexRayCycleRep, qvPropFrm_FlexRayStartup, qvPropFrm_FlexRaySync,
    qvPropFrm_FlexRayInCycRepEnabled, qvPropFrm_FlexRayInCycRepIDs, qvPropFrm_FlexRayInCycRepChAssigns,
    qvPropFrm_DefaultPayload, qvPropFrm_LINChecksum, qvPropFrm_ApplicationProtocol, qvPropFrm_VariablePayload,
};
// Signals and subframes are objects of their own, which mergePdu matches or creates, so no
// reference to them is copied here.
constexpr std::array kPduProperties = {qvPropPDU_Comment, qvPropPDU_PayloadLen};
// qvPropSig_MuxIsDataMux has to stay in this list: mergeSignals creates a data multiplexer like
// any other signal, and this property is what carries its role over.
constexpr std::array kSignalProperties = {
    qvPropSig_Comment, qvPropSig_StartBit, qvPropSig_NumBits, qvPropSig_ByteOrdr, qvPropSig_MuxIsDataMux,
    qvPropSig_DataType, qvPropSig_ScaleFac, qvPropSig_ScaleOff, qvPropSig_Default, qvPropSig_Min,
    qvPropSig_Max, qvPropSig_Unit,
};
constexpr std::array kSubframeProperties = {qvPropSubfrm_MuxValue};
// The Tx and Rx frame lists hold rows of the source cluster, so they are not copied as they are;
// mergedFrameList translates them.
constexpr std::array kEcuProperties = {
    qvPropECU_Comment, qvPropECU_FlexRayConnectedChs, qvPropECU_FlexRayWakeupChs, qvPropECU_FlexRayWakeupPtrn,
    qvPropECU_LINMaster, qvPropECU_LINProtocolVer, qvPropECU_LINInitialNAD, qvPropECU_LINConfigNAD,
    qvPropECU_LINSupplierID, qvPropECU_LINFunctionID, qvPropECU_LINP2min, qvPropECU_LINSTmin,
    qvPropECU_J1939PreferredAddress, qvPropECU_J1939NodeName,
};
constexpr std::array kScheduleProperties = {qvPropLINSched_Comment, qvPropLINSched_Priority,
                                            qvPropLINSched_RunMode};
// Frames and the collision resolving schedule are references into the source cluster;
// mergeSchedule looks up their counterparts by name instead.
constexpr std::array kEntryProperties = {qvPropLINSchedEntry_Delay, qvPropLINSchedEntry_EventID,
                                         qvPropLINSchedEntry_Type, qvPropLINSchedEntry_NC_FF_DataBytes};

// Bounds the search for a free entry name in mergeSchedule; when this many candidates in a row are
// taken, the merge fails.
constexpr int kEntryNameAttempts = 200;

// Asked only about objects that already exist. A newly created object gets its properties in every
// mode.
bool overwrites(uint32_t copyMode) { return copyMode == 0 || copyMode == 2; }

// The target object a source object merges into.
struct Target {
    // Left invalid whenever the status became fatal, so the back ends can test the row alone
    // before they go on.
    DbRowHandle row;
    // False for a row just created, which has no earlier content to match or delete.
    bool existed = false;
    bool skipContent = false;  // mode 1 met an existing object
};

// Finds the target object by the source's (possibly prefixed) name, or
// creates it, and copies the class's properties as the mode says.
Target findOrCreateTarget(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t classCode,
                          uint32_t nameProperty, std::span<const uint32_t> properties, uint32_t copyMode,
                          const std::string& prefix, cEnsStatus& status) {
    Target target;
    const std::string name = readText(source, nameProperty, status);
    if (status.IsFatal()) return target;

    // Uses a status of its own, so a failed lookup counts as "not there" and leads to a create
    // instead of ending the merge.
    auto lookUp = [&](const std::string& wanted) {
        cEnsStatus lookup;
        DbRowHandle found;
        sqlFindObject(kClassCluster, cluster, classCode, wanted.c_str(), &found, lookup);
        return lookup.IsFatal() ? DbRowHandle() : found;
    };
    DbRowHandle found = lookUp(name);
    std::string newName = name;
    // The prefix applies only when the plain name is taken. With prefix "B_" and a source
    // "Engine", a cluster without "Engine" gets "Engine"; one that has it gets "B_Engine". If
    // "B_Engine" exists as well, that object becomes the target and the copy mode decides what
    // happens to it.
    if (!prefix.empty() && found.isValid()) {
        newName = prefix + name;
        found = lookUp(newName);
        // Only frames are recorded, because ECU frame lists and schedule entries refer to them
        // later by their source name.
        if (classCode == kClassFrame) frameRenameMap()[name] = newName;
    }

    // A new object gets its properties whatever the mode, and since skipContent stays false, its
    // content is merged too, even in mode 1.
    if (!found.isValid()) {
        DbRowHandle created;
        sqlCreateObject(kClassCluster, cluster, classCode, newName.c_str(), &created, status);
        if (status.IsFatal()) return target;
        target.row = created;
        copyProperties(source, created, properties, status);
        if (status.IsFatal()) target.row = DbRowHandle();
        return target;
    }

    target.row = found;
    target.existed = true;
    // Modes 1 and 3 both leave the properties alone, but only mode 1 also stops the back end from
    // touching the content.
    switch (copyMode) {
        case 1: target.skipContent = true; break;
        case 0:
        case 2: copyProperties(source, found, properties, status); break;
        case 3: break;
        default: fail(status, __LINE__, kelvornErrBadArgument); break;
    }
    if (status.IsFatal()) target.row = DbRowHandle();
    return target;
}

// The names of objects by a name property; a failed read fails.
std::vector<std::string> namesOf(const std::vector<DbRowHandle>& rows, uint32_t nameProperty, cEnsStatus& status) {
    std::vector<std::string> names;
    for (const DbRowHandle& row : rows) {
        names.push_back(readText(row, nameProperty, status));
        if (status.IsFatal()) return {};
    }
    return names;
}

// Creates or updates the source signals under a PDU or subframe.
void mergeSignals(uint32_t parentClass, const DbRowHandle& parent, const std::vector<DbRowHandle>& sourceSignals,
                  const std::vector<DbRowHandle>& targetSignals, uint32_t copyMode, cEnsStatus& status) {
    // Names are matched among the given target signals only, so a signal of the same name under
    // another PDU or subframe is not touched. For a new parent the list is empty and each source
    // signal is created.
    std::map<std::string, DbRowHandle> targetByName;
    for (const DbRowHandle& signal : targetSignals) {
        std::string name = readText(signal, qvPropSig_Name, status);
        if (status.IsFatal()) return;
        targetByName[name] = signal;
    }
    for (const DbRowHandle& signal : sourceSignals) {
        const std::string name = readText(signal, qvPropSig_Name, status);
        if (status.IsFatal()) return;
        auto it = targetByName.find(name);
        if (it == targetByName.end()) {
            DbRowHandle created;
            sqlCreateObject(parentClass, parent, kClassSignal, name.c_str(), &created, status);
            if (status.IsFatal()) return;
            copyProperties(signal, created, kSignalProperties, status);
        } else if (overwrites(copyMode)) {
            copyProperties(signal, it->second, kSignalProperties, status);
        }
        if (status.IsFatal()) return;
    }
}

// The signals directly under a PDU: its static signals and its data
// multiplexer when it has one.
std::vector<DbRowHandle> pduSignals(const DbRowHandle& pdu, cEnsStatus& status) {
    std::vector<DbRowHandle> signals = readRefs(pdu, qvPropPDU_MuxStaticSigRefs, status);
    if (status.IsFatal()) return {};
    // The multiplexer is read with a separate status, since a PDU without one must not fail the
    // merge; it is then just left out of the list.
    cEnsStatus muxRead;
    DbRowHandle mux = readRef(pdu, qvPropPDU_MuxDataMuxSigRef, muxRead);
    if (!muxRead.IsFatal() && mux.isValid()) signals.push_back(mux);
    return signals;
}

// Deletes the objects whose names the source lacks; returns the rest.
std::vector<DbRowHandle> deleteMissing(const std::vector<DbRowHandle>& targets, uint32_t classCode,
                                       uint32_t nameProperty, const std::vector<std::string>& sourceNames,
                                       cEnsStatus& status) {
    // With targets A, B, C and source names A, C, this deletes B and returns A and C. An empty
    // name list deletes all targets. If the status is already fatal on entry, readText returns at
    // once and the loop leaves before the first delete, so a name list that failed to load cannot
    // wipe the target.
    std::vector<DbRowHandle> kept;
    const std::set<std::string> wanted(sourceNames.begin(), sourceNames.end());
    for (const DbRowHandle& row : targets) {
        const std::string name = readText(row, nameProperty, status);
        if (status.IsFatal()) return {};
        if (wanted.count(name)) {
            kept.push_back(row);
            continue;
        }
        sqlDeleteObject(row, classCode, status);
        if (status.IsFatal()) return {};
    }
    return kept;
}

// Source frame list -> name (after the rename map) -> frame, ordered by name.
std::map<std::string, DbRowHandle> frameMap(const std::vector<DbRowHandle>& frames, bool translate,
                                            cEnsStatus& status) {
    std::map<std::string, DbRowHandle> map;
    for (const DbRowHandle& frame : frames) {
        const std::string name = readText(frame, qvPropFrm_Name, status);
        if (status.IsFatal()) return {};
        // Keys are target names when `translate` is set, so source and target lists can be
        // compared directly. Two frames that end up with one name share a key, and the later one
        // stays.
        map[translate ? translateFrameName(name) : name] = frame;
    }
    return map;
}

DbRowHandle findFrame(const DbRowHandle& cluster, const std::string& name) {
    cEnsStatus lookup;
    DbRowHandle found;
    sqlFindObject(kClassCluster, cluster, kClassFrame, name.c_str(), &found, lookup);
    return lookup.IsFatal() ? DbRowHandle() : found;
}

// The new frame list of a target ECU for one direction.
std::vector<DbRowHandle> mergedFrameList(const DbRowHandle& cluster, const DbRowHandle& sourceEcu,
                                         const DbRowHandle& targetEcu, uint32_t listProperty, bool replace,
                                         cEnsStatus& status) {
    // Source names go through the rename map, so a frame "Engine" merged as "B_Engine" is compared
    // and looked up as "B_Engine".
    const auto sourceKeys = frameMap(readRefs(sourceEcu, listProperty, status), true, status);
    if (status.IsFatal()) return {};
    std::vector<DbRowHandle> list;
    std::map<std::string, DbRowHandle> current;
    // Existing frames come first, ordered by name, followed by the source's additions, also by
    // name. A target list B, A and a source list C, A give A, B, C; with `replace` the result is
    // A, C, because `current` stays empty.
    if (!replace) {
        current = frameMap(readRefs(targetEcu, listProperty, status), false, status);
        if (status.IsFatal()) return {};
        for (const auto& entry : current) list.push_back(entry.second);
    }
    for (const auto& entry : sourceKeys) {
        if (current.count(entry.first)) continue;
        // The target cluster's own row is listed, not the source's. A frame the cluster does not
        // have is dropped from the list without an error.
        DbRowHandle frame = findFrame(cluster, entry.first);
        if (frame.isValid()) list.push_back(frame);
    }
    return list;
}

// The position of `row` in `rows`, or rows.size().
size_t positionOf(const std::vector<DbRowHandle>& rows, const DbRowHandle& row) {
    return static_cast<size_t>(std::find(rows.begin(), rows.end(), row) - rows.begin());
}

// Writes `value` at `position` of a u32 list of the frame, whose length must
// equal the frame's PDU count.
void setFrameBit(const DbRowHandle& frame, uint32_t listProperty, size_t pduCount, size_t position, uint32_t value,
                 cEnsStatus& status) {
    // Reads the whole list, changes one value and writes it back. The list is read afresh on each
    // call, so it has the length it got when a PDU was added just before.
    std::vector<uint32_t> bits = readU32s(frame, listProperty, status);
    if (status.IsFatal()) return;
    // A list out of step with the frame's PDUs would put the value at the wrong PDU. For 3 PDUs, a
    // list of 2 fails here rather than being padded.
    if (bits.size() != pduCount || position >= bits.size()) return fail(status, __LINE__, kelvornInternalErrorCode);
    bits[position] = value;
    writeU32s(frame, listProperty, bits, status);
}

}  // namespace

DbRowHandle mergePdu(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                     const std::string& prefix, cEnsStatus& status) {
    Target target = findOrCreateTarget(cluster, source, kClassPdu, qvPropPDU_Name, kPduProperties, copyMode, prefix,
                                       status);
    // In mode 1 an existing PDU is returned unchanged but still valid, so mergeFrame can link it
    // to its frame.
    if (!target.row.isValid() || target.skipContent) return target.row;

    const std::vector<DbRowHandle> sourceSignals = pduSignals(source, status);
    const std::vector<DbRowHandle> sourceSubframes = readRefs(source, qvPropPDU_MuxSubframeRefs, status);
    std::vector<DbRowHandle> targetSignals, targetSubframes;
    if (target.existed) {
        targetSignals = pduSignals(target.row, status);
        targetSubframes = readRefs(target.row, qvPropPDU_MuxSubframeRefs, status);
    }
    if (status.IsFatal()) return DbRowHandle();

    // Deletion comes before merging, so the lists passed on hold only rows that still exist. The
    // name reads are not checked one by one: a failure leaves the status fatal, and deleteMissing
    // then deletes nothing.
    if (copyMode == 0 && target.existed) {
        const auto signalNames = namesOf(sourceSignals, qvPropSig_Name, status);
        const auto subframeNames = namesOf(sourceSubframes, qvPropSubfrm_Name, status);
        targetSignals = deleteMissing(targetSignals, kClassSignal, qvPropSig_Name, signalNames, status);
        targetSubframes = deleteMissing(targetSubframes, kClassSubframe, qvPropSubfrm_Name, subframeNames, status);
        if (status.IsFatal()) return DbRowHandle();
    }

    mergeSignals(kClassPdu, target.row, sourceSignals, targetSignals, copyMode, status);
    if (status.IsFatal()) return DbRowHandle();

    // Subframes are matched by name like signals. Only those that survived the deletion are in the
    // map.
    std::map<std::string, DbRowHandle> subframesByName;
    for (const DbRowHandle& subframe : targetSubframes) {
        std::string name = readText(subframe, qvPropSubfrm_Name, status);
        if (status.IsFatal()) return DbRowHandle();
        subframesByName[name] = subframe;
    }
    for (const DbRowHandle& subframe : sourceSubframes) {
        const std::string name = readText(subframe, qvPropSubfrm_Name, status);
        if (status.IsFatal()) return DbRowHandle();
        DbRowHandle merged;
        std::vector<DbRowHandle> existingSignals;
        if (auto it = subframesByName.find(name); it == subframesByName.end()) {
            // No check is needed right here: after a failed create copyProperties does nothing,
            // the read below returns an empty list, and the check after it ends the merge before
            // `merged` is used as a parent.
            sqlCreateObject(kClassPdu, target.row, kClassSubframe, name.c_str(), &merged, status);
            copyProperties(subframe, merged, kSubframeProperties, status);
        } else {
            merged = it->second;
            // In mode 3 a matched subframe keeps its multiplexer value, while its dynamic signals
            // are still merged below.
            if (overwrites(copyMode)) copyProperties(subframe, merged, kSubframeProperties, status);
            existingSignals = readRefs(merged, qvPropSubfrm_DynSigRefs, status);
        }
        const std::vector<DbRowHandle> sourceDynamic = readRefs(subframe, qvPropSubfrm_DynSigRefs, status);
        if (status.IsFatal()) return DbRowHandle();
        mergeSignals(kClassSubframe, merged, sourceDynamic, existingSignals, copyMode, status);
        if (status.IsFatal()) return DbRowHandle();
    }
    return target.row;
}

DbRowHandle mergeFrame(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                       const std::string& prefix, cEnsStatus& status) {
    Target target = findOrCreateTarget(cluster, source, kClassFrame, qvPropFrm_Name, kFrameProperties, copyMode,
                                       prefix, status);
    if (!target.row.isValid() || target.skipContent) return target.row;

    const std::vector<DbRowHandle> pdus = readRefs(source, qvPropFrm_PDURefs, status);
    const std::vector<uint32_t> startBits = readU32s(source, qvPropFrm_PDUStartBits, status);
    const std::vector<uint32_t> updateBits = readU32s(source, qvPropFrm_PDUUpdateBits, status);
    if (status.IsFatal()) return DbRowHandle();
    // The three lists are parallel: entry i of each describes the same PDU. Unequal lengths would
    // make the index below run past the shorter list.
    if (startBits.size() != pdus.size() || updateBits.size() != pdus.size()) {
        fail(status, __LINE__, kelvornInternalErrorCode);
        return DbRowHandle();
    }

    for (size_t i = 0; i < pdus.size(); ++i) {
        const DbRowHandle pdu = mergePdu(cluster, pdus[i], copyMode, prefix, status);
        if (status.IsFatal()) return DbRowHandle();
        // The PDU's own list of frames tells whether the target frame carries it already, so a PDU
        // matched by name is not added a second time.
        const std::vector<DbRowHandle> carriers = readRefs(pdu, qvPropPDU_FrmRefs, status);
        std::vector<DbRowHandle> framePdus = readRefs(target.row, qvPropFrm_PDURefs, status);
        if (status.IsFatal()) return DbRowHandle();
        if (positionOf(carriers, target.row) == carriers.size()) {
            framePdus.push_back(pdu);
            // This has to happen before the setFrameBit calls, which expect the start and update
            // bit lists to have one value for each PDU, the new one included.
            writeRefs(target.row, qvPropFrm_PDURefs, framePdus, status);
        }
        // The bits of this PDU's place in the target frame (the last one
        // when it was just added).
        const size_t place = std::min(positionOf(framePdus, pdu), framePdus.size() - 1);
        setFrameBit(target.row, qvPropFrm_PDUStartBits, framePdus.size(), place, startBits[i], status);
        setFrameBit(target.row, qvPropFrm_PDUUpdateBits, framePdus.size(), place, updateBits[i], status);
        if (status.IsFatal()) return DbRowHandle();
    }
    return target.row;
}

DbRowHandle mergeEcu(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                     const std::string& prefix, cEnsStatus& status) {
    Target target = findOrCreateTarget(cluster, source, kClassEcu, qvPropECU_Name, kEcuProperties, copyMode, prefix,
                                       status);
    if (!target.row.isValid() || target.skipContent) return target.row;
    // Only mode 0 drops frames the target ECU already lists; modes 2 and 3 add to them.
    const bool replace = copyMode == 0;
    const auto tx = mergedFrameList(cluster, source, target.row, qvPropECU_TxFrmRefs, replace, status);
    const auto rx = mergedFrameList(cluster, source, target.row, qvPropECU_RxFrmRefs, replace, status);
    writeRefs(target.row, qvPropECU_TxFrmRefs, tx, status);
    writeRefs(target.row, qvPropECU_RxFrmRefs, rx, status);
    return status.IsFatal() ? DbRowHandle() : target.row;
}

DbRowHandle mergeSchedule(const DbRowHandle& cluster, const DbRowHandle& source, uint32_t copyMode,
                          const std::string& prefix, cEnsStatus& status) {
    Target target = findOrCreateTarget(cluster, source, kClassSchedule, qvPropLINSched_Name, kScheduleProperties,
                                       copyMode, prefix, status);
    if (!target.row.isValid() || target.skipContent) return target.row;

    std::vector<DbRowHandle> entries;
    getChildRefs(kClassEntry, kClassSchedule, target.row, entries, status);
    // Entries are not matched by name. Mode 0 deletes the old ones and starts afresh; modes 2 and
    // 3 keep them and add each source entry as a new one.
    if (copyMode == 0) {
        for (const DbRowHandle& entry : entries) sqlDeleteObject(entry, kClassEntry, status);
        entries.clear();
    }
    const std::vector<std::string> existing = namesOf(entries, qvPropLINSchedEntry_Name, status);
    std::set<std::string> names(existing.begin(), existing.end());
    std::vector<DbRowHandle> sourceEntries;
    getChildRefs(kClassEntry, kClassSchedule, source, sourceEntries, status);
    // Covers the deletes and reads above in one check, before the first entry is created.
    if (status.IsFatal()) return DbRowHandle();

    for (const DbRowHandle& sourceEntry : sourceEntries) {
        std::string name;
        // Starts at the number of names in use and counts up. With "se0" and "se2" taken, the
        // first candidate "se2" is refused and "se3" is chosen. After mode 0 the names start at
        // "se0".
        for (int attempt = 0; attempt < kEntryNameAttempts && name.empty(); ++attempt) {
            std::string candidate = "se" + std::to_string(names.size() + static_cast<size_t>(attempt));
            if (!names.count(candidate)) name = std::move(candidate);
        }
        if (name.empty()) {
            fail(status, __LINE__, kelvornErrDbScheduleEntryNotUnique);
            return DbRowHandle();
        }
        DbRowHandle entry;
        sqlCreateObject(kClassSchedule, target.row, kClassEntry, name.c_str(), &entry, status);
        if (status.IsFatal()) return DbRowHandle();
        // Keeps the next entry from getting the same name and moves its first candidate up by one.
        names.insert(name);

        std::vector<DbRowHandle> frames;
        for (const DbRowHandle& frame : readRefs(sourceEntry, qvPropLINSchedEntry_Frames, status)) {
            const std::string frameName = readText(frame, qvPropFrm_Name, status);
            if (status.IsFatal()) return DbRowHandle();
            // Renamed frames are found under their new name; a frame missing from the cluster is
            // left out of the entry.
            DbRowHandle found = findFrame(cluster, translateFrameName(frameName));
            if (found.isValid()) frames.push_back(found);
        }
        if (status.IsFatal()) return DbRowHandle();
        writeRefs(entry, qvPropLINSchedEntry_Frames, frames, status);
        copyProperties(sourceEntry, entry, kEntryProperties, status);
        if (status.IsFatal()) return DbRowHandle();

        // Read with a status of its own: an entry from which no collision schedule can be read is
        // complete without one, and the loop goes on to the next entry.
        cEnsStatus collisionRead;
        const DbRowHandle collision = readRef(sourceEntry, qvPropLINSchedEntry_CollisionResSched, collisionRead);
        if (collisionRead.IsFatal() || !collision.isValid()) continue;
        const std::string scheduleName = readText(collision, qvPropLINSched_Name, status);
        if (status.IsFatal()) return DbRowHandle();
        cEnsStatus lookup;
        DbRowHandle resolving;
        sqlFindObject(kClassCluster, cluster, kClassSchedule, scheduleName.c_str(), &resolving, lookup);
        // The reference is set only when the cluster holds a schedule of that name by now;
        // otherwise the entry keeps none.
        if (!lookup.IsFatal() && resolving.isValid())
            writeRef(entry, qvPropLINSchedEntry_CollisionResSched, resolving, status);
        if (status.IsFatal()) return DbRowHandle();
    }
    return target.row;
}

}  // namespace kelvorndb::merge
