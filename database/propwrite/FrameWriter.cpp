// The frames' property writer. Besides single columns it keeps dependent
// data consistent: the FlexRay slot and channel lists, the frame's default
// PDU, timing inherited from the first PDU, one sync/startup frame per
// sending ECU, and the frame-to-PDU mapping.
#include <algorithm>
#include <cstring>

#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/propread/SqlRow.h"
#include "database/props/ObjectName.h"
#include "database/props/PduTiming.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

constexpr uint32_t kMaxPayloadLength = 1785;
constexpr uint32_t kMaxTimingType = 4;
// Together with the base entry this allows at most four values in a slot or channel list.
constexpr uint32_t kMaxRepetitions = 3;
constexpr uint32_t kMaxSlotId = 2047;
constexpr uint32_t kFlexRayProtocol = 1;
// Both bits share the column syncStartUp: 1 is sync alone, 3 is sync and startup.
constexpr int kSyncBit = 1;
constexpr int kStartupBit = 2;

// A u32 or flag column written after a range test alone.
struct PlainColumn {
    uint32_t propertyId;
    const char* column;
    uint32_t low, high;
};

// Searched before the switch in writeFrame, so only properties with no side effects belong here.
// The full u32 range of canIoMode leaves its value unrestricted.
constexpr PlainColumn kPlainColumns[] = {
    {qvPropFrm_FlexRayBaseCycle, "basCyc", 0, 63},
    {qvPropFrm_ApplicationProtocol, "appProtocol", 0, 1},
    {qvPropFrm_CANioMode, "canIoMode", 0, 0xFFFFFFFFu},
};

// Listed so that writing them reports a read-only property instead of one that is not served.
constexpr uint32_t kReadOnly[] = {qvPropFrm_LINChecksum, qvPropFrm_FlexRayInCycRepEnabled};

void setColumn(OpenDatabaseRecord& record, uint32_t line, const char* column, uint32_t value, uint32_t frame) {
    exec(record, line, "UPDATE tTrigs SET %s=%u WHERE ROWID=%u", column, value, frame);
}

// The helper reports through its return code and through the status, so both have to be examined
// before the caller goes on to write.
void clearFlags(const DbRowHandle& frame) {
    cEnsStatus status;
    const int32_t code = clearFrameLayoutFlags(frame, status);
    throwIfError(code, __LINE__);
    throwIfFatal(status);
}

uint32_t clusterOf(const DbRowHandle& frame) {
    uint32_t cluster = 0;
    cEnsStatus status;
    getOwningClusterRow(qvClassFrame, frame, &cluster, status);
    throwIfFatal(status);
    return cluster;
}

// A FlexRay list column of the frame (slotIDs or fxChans); NULL reads empty.
std::vector<int32_t> flexRayList(const DbRowHandle& frame, const char* column, bool* defined) {
    SqlRow row(frame.index, "SELECT basCyc,cycRep,slotIDs,fxChans from tTrigs WHERE ROWID=?", kFileWriters);
    selectRow(row, frame.row.value, kFileWriters, __LINE__);
    // Only "slotIDs" is compared; any other name reads fxChans, so callers must pass one of these
    // two.
    const std::optional<std::string> text = row.text(std::strcmp(column, "slotIDs") == 0 ? 2 : 3);
    // Tells a NULL column from a stored but empty text, which both come back as an empty vector.
    if (defined != nullptr) *defined = text.has_value();
    uint32_t count = 0;
    const int32_t* values = parseIntList4(text ? text->c_str() : nullptr, &count);
    // Copied into a vector at once, so callers can resize and edit the list without touching the
    // parser's array.
    return std::vector<int32_t>(values, values + count);
}

// Replaces the whole column text, so callers read the list first, change it and hand back every
// entry they want to keep.
void writeList(OpenDatabaseRecord& record, const DbRowHandle& frame, const char* column,
               const std::vector<int32_t>& values) {
    exec(record, __LINE__, "UPDATE tTrigs SET %s=%Q WHERE ROWID=%u", column,
         formatIntList4(values.data(), static_cast<uint32_t>(values.size())), frame.row.value);
}

// Step S: the first entry of a FlexRay list.
void writeFirstEntry(OpenDatabaseRecord& record, const DbRowHandle& frame, const char* column, uint32_t value) {
    // Changes only the base entry and keeps the repetitions: {5, 20, 40} with value 7 becomes {7,
    // 20, 40}, and an undefined list becomes {7}.
    std::vector<int32_t> values = flexRayList(frame, column, nullptr);
    // Makes room for the base entry, as indexing an empty vector is undefined.
    if (values.empty()) values.resize(1);
    values[0] = static_cast<int32_t>(value);
    writeList(record, frame, column, values);
}

// Step R: the in-cycle repetitions after the first entry.
void writeRepetitions(OpenDatabaseRecord& record, const DbRowHandle& frame, const char* column,
                      const std::vector<uint32_t>& repetitions, int32_t missingBase) {
    bool defined = false;
    std::vector<int32_t> values = flexRayList(frame, column, &defined);
    // Repetitions need a base entry to follow, and begin() + 1 below would be invalid on an empty
    // vector. The caller supplies the error so that it names slots or channels.
    if (!defined || values.empty()) fail(__LINE__, missingBase);
    // Keeps the base alone before appending, so the new repetitions replace the old: {7, 20, 40}
    // with {30} becomes {7, 30}, and an empty input leaves {7}.
    values.erase(values.begin() + 1, values.end());
    for (uint32_t repetition : repetitions) values.push_back(static_cast<int32_t>(repetition));
    writeList(record, frame, column, values);
}

// Checks the count and then each value, and returns the list only if all pass, so writeRepetitions
// never sees a partly valid one.
std::vector<uint32_t> checkedRepetitions(const WriteInput& input, uint32_t low, uint32_t high) {
    const std::vector<uint32_t> values = input.u32s();
    if (values.size() > kMaxRepetitions) fail(__LINE__, kelvornErrBadArgument);
    for (uint32_t value : values) checkRange(value, low, high);
    return values;
}

// The frame's single PDU when no other frame carries it, else 0.
uint32_t defaultPduCandidate(const DbRowHandle& frame) {
    const std::vector<uint32_t> pdus =
        selectRowIds(frame.index, "SELECT idPDU FROM tPDUInsts WHERE idTrig=?", frame.row.value, kFileWriters);
    // A frame with no PDU or with several has no default one; the callers take 0 as "none".
    if (pdus.size() != 1) return 0;
    // The same relation is read from the PDU's side. A PDU that a second frame carries must not be
    // renamed or resized through this one.
    const std::vector<uint32_t> carriers =
        selectRowIds(frame.index, "SELECT idTrig FROM tPDUInsts WHERE idPDU=?", pdus.front(), kFileWriters);
    return carriers.size() == 1 ? pdus.front() : 0;
}

// Step D: the PDU named after the frame with "_pdu", when the frame alone carries it.
uint32_t defaultPdu(const DbRowHandle& frame) {
    const uint32_t pdu = defaultPduCandidate(frame);
    if (pdu == 0) return 0;
    std::string frameName;
    cEnsStatus status;
    getObjectNameString(qvClassFrame, frame, frameName, status);
    throwIfFatal(status);
    SqlRow row(frame.index, "SELECT name,comment,bytes,idCluster FROM tPDUs WHERE ROWID=?", kFileWriters);
    selectRow(row, pdu, kFileWriters, __LINE__);
    // A frame "Motor" matches only a PDU "Motor_pdu". Any other PDU counts as independently named
    // and does not follow the frame.
    char expected[kPduNameBufferSize];
    appendPduSuffix(frameName.c_str(), expected);
    // Both sides are compared as optionals, so a PDU whose name is NULL never matches.
    return row.text(0) == std::optional<std::string>(expected) ? pdu : 0;
}

// Renames the frame and, if it has one, its default PDU. All uniqueness checks come before the
// first UPDATE, so a clash on the PDU's name leaves the frame's name unchanged too.
void writeName(OpenDatabaseRecord& record, const DbRowHandle& frame, const char* name) {
    checkName(name);
    const uint32_t cluster = clusterOf(frame);
    checkUniqueInCluster(frame.index, {qvClassFrame, qvClassPDU, qvClassECU, qvClassLINSched}, name, cluster,
                         qvClassFrame, frame.row.value);
    // The default PDU follows the rename; its new name must be free as well.
    const uint32_t pdu = defaultPdu(frame);
    char pduName[kPduNameBufferSize];
    appendPduSuffix(name, pduName);
    if (pdu != 0)
        checkUniqueInCluster(frame.index, {qvClassPDU, qvClassFrame, qvClassECU, qvClassLINSched}, pduName, cluster,
                             qvClassPDU, pdu);
    exec(record, __LINE__, "UPDATE tTrigs SET %s=%Q WHERE ROWID=%u", "name", name, frame.row.value);
    if (pdu != 0) exec(record, __LINE__, "UPDATE tPDUs SET %s=%Q WHERE ROWID=%u", "name", pduName, pdu);
}

// The default PDU takes on the frame's new length, and both lose their layout flags. Any other PDU
// keeps its length.
void writePayloadLength(OpenDatabaseRecord& record, const DbRowHandle& frame, uint32_t length) {
    checkRange(length, 0, kMaxPayloadLength);
    const uint32_t pdu = defaultPdu(frame);
    clearFlags(frame);
    setColumn(record, __LINE__, "bytes", length, frame.row.value);
    if (pdu == 0) return;
    exec(record, __LINE__, "UPDATE tPDUs SET %s=%u WHERE ROWID=%u", "bytes", length, pdu);
    cEnsStatus status;
    // The handle is built from the PDU's row and the frame's database index, as the lookup returns
    // a bare row id.
    clearPduLayoutFlags(DbRowHandle(DbRowId(pdu), frame.index), status);
    throwIfFatal(status);
}

void writeIdentifier(OpenDatabaseRecord& record, const DbRowHandle& frame, uint32_t identifier) {
    uint32_t protocol = 0;
    throwIfError(getFrameClusterProtocol(frame.index, frame.row.value, &protocol), __LINE__);
    // Refused before the flags are cleared, so a cluster with an undefined protocol leaves the
    // frame as it was.
    if (protocol > 2) fail(__LINE__, kelvornErrDbProtocolUndefined);
    clearFlags(frame);
    // In a FlexRay cluster the identifier is the first slot id. The identifier column must be left
    // alone there, since qvPropFrm_FlexRayPreamble uses it as its marker.
    if (protocol == kFlexRayProtocol) return writeFirstEntry(record, frame, "slotIDs", identifier);
    setColumn(record, __LINE__, "identifier", identifier, frame.row.value);
}

// Step T: a frame without timing of its own first takes over its first
// PDU's other two values.
enum TimingColumn { kTimingType, kTimingTxTime, kTimingStartOffset };

// The setting names the value the caller is about to write, which is therefore not copied. If the
// PDU holds type 1, time 0.1 and offset 0.005, setting the time copies type 1 and offset 0.005.
void inheritTiming(OpenDatabaseRecord& record, const DbRowHandle& frame, TimingColumn setting) {
    // Callers run this before their own UPDATE, so the test still sees the frame's earlier state.
    if (frameHasTiming(frame)) return;
    const std::vector<uint32_t> pdus =
        selectRowIds(frame.index, "SELECT idPDU FROM tPDUInsts WHERE idTrig=?", frame.row.value, kFileWriters);
    if (pdus.empty()) return;
    SqlRow pdu(frame.index, "SELECT tType,txTime,txStartTimeOfs FROM tPDUs WHERE ROWID=?", kFileWriters);
    pdu.bind(1, static_cast<int64_t>(pdus.front()));
    // A PDU row that cannot be found is no error here; the frame just inherits nothing.
    if (!pdu.step()) return;
    // Values that are NULL in the PDU come back empty and are skipped, so the frame's column is
    // not overwritten with a made-up zero.
    const auto type = pdu.u32(0);
    const auto txTime = pdu.real(1);
    const auto startOffset = pdu.real(2);
    if (setting != kTimingType && type) setColumn(record, __LINE__, "tType", *type, frame.row.value);
    if (setting != kTimingTxTime && txTime) execDouble(record, __LINE__, "tTrigs", "txTime", frame.row.value, *txTime);
    if (setting != kTimingStartOffset && startOffset)
        execDouble(record, __LINE__, "tTrigs", "txStartTimeOfs", frame.row.value, *startOffset);
}

// Step Y: sync and startup bits; a sending ECU keeps one such frame.
void writeSyncStartup(OpenDatabaseRecord& record, const DbRowHandle& frame, int bit, bool on) {
    const DbIndex index = frame.index;
    const std::vector<uint32_t> senders =
        selectRowIds(index, "SELECT idCon FROM tTxTrigs WHERE idTrig=?", frame.row.value, kFileWriters);
    // Only switching a bit on can give a sender a second sync or startup frame, so switching off,
    // or a frame nobody sends, needs no search.
    if (!senders.empty() && on) {
        uint32_t other = 0, flags = 0;
        // A result of 0 means a frame was found. The frame itself is excluded, otherwise adding
        // startup to a frame that already has sync would first wipe its sync bit. The other frame
        // loses both bits.
        if (findSyncFrameOfConnector(index, senders.front(), &other, &flags) == 0 && other != frame.row.value)
            exec(record, __LINE__, "UPDATE tTrigs SET syncStartUp=NULL WHERE ROWID=%u", other);
    }
    SqlRow row(index, "SELECT syncStartUp FROM tTrigs WHERE ROWID=?", kFileWriters);
    selectRow(row, frame.row.value, kFileWriters, __LINE__);
    uint32_t bits = row.u32(0).value_or(0);
    if (on) {
        bits |= static_cast<uint32_t>(bit);
    } else {
        // Startup cannot outlast sync: switching sync off turns 3 into 0, while switching startup
        // off turns 3 into 1.
        bits &= bit == kSyncBit ? ~static_cast<uint32_t>(kSyncBit | kStartupBit) : ~static_cast<uint32_t>(kStartupBit);
    }
    setColumn(record, __LINE__, "syncStartUp", bits, frame.row.value);
}

// Step M: the PDUs mapped into the frame, in the given order.
void writePduMapping(OpenDatabaseRecord& record, const DbRowHandle& frame, const std::vector<DbRowHandle>& pdus) {
    // Deletes dropped placements, inserts new ones, then renumbers all. With A, B stored and [B,
    // C] given, A goes, C is added, and the last loop sets B to position 1 and C to 2.
    const DbIndex index = frame.index;
    // Every handle is checked before the first DELETE, so a foreign or invalid PDU leaves the
    // mapping intact.
    for (const DbRowHandle& pdu : pdus) {
        if (!pdu.isValid() || !(pdu.index == index)) fail(__LINE__, kelvornErrBadArgument);
    }
    // Returns the iterator rather than a bool, because the renumbering below needs the PDU's index
    // in the list as well as its presence.
    auto listed = [&pdus](uint32_t row) {
        return std::find_if(pdus.begin(), pdus.end(), [row](const DbRowHandle& p) { return p.row.value == row; });
    };
    const std::vector<uint32_t> current =
        selectRowIds(index, "SELECT idPDU FROM tPDUInsts WHERE idTrig=?", frame.row.value, kFileWriters);
    for (uint32_t pdu : current) {
        if (listed(pdu) == pdus.end())
            exec(record, __LINE__, "DELETE FROM tPDUInsts WHERE idTrig=%u AND idPDU=%u", frame.row.value, pdu);
    }
    for (size_t i = 0; i < pdus.size(); ++i) {
        // A PDU already mapped keeps its row, and with it the bitPos and updBit stored there;
        // deleting and inserting it again would lose both.
        if (std::find(current.begin(), current.end(), pdus[i].row.value) == current.end())
            exec(record, __LINE__, "INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(%u,%u,%u)", frame.row.value,
                 pdus[i].row.value, static_cast<uint32_t>(i));
    }
    for (uint32_t placement :
         selectRowIds(index, "SELECT ROWID FROM tPDUInsts WHERE idTrig=? ORDER BY pos", frame.row.value, kFileWriters)) {
        SqlRow row(index, "SELECT idPDU FROM tPDUInsts WHERE ROWID=?", kFileWriters);
        selectRow(row, placement, kFileWriters, __LINE__);
        const auto found = listed(row.rowId(0));
        if (found == pdus.end()) fail(__LINE__, kelvornErrDbRowNotFound);
        // The position follows from the given list and starts at 1, so it overrides both the old
        // positions of kept rows and the provisional one set by the INSERT.
        exec(record, __LINE__, "UPDATE tPDUInsts SET pos=%u WHERE ROWID=%u",
             static_cast<uint32_t>(found - pdus.begin()) + 1, placement);
    }
}

// Start or update bits of each PDU placement, in position order.
void writePlacementBits(OpenDatabaseRecord& record, const DbRowHandle& frame, const char* column,
                        const std::vector<uint32_t>& bits) {
    // Ordered by the positions that writePduMapping assigns, so bits[i] belongs to the i-th PDU of
    // the mapping.
    const std::vector<uint32_t> placements = selectRowIds(
        frame.index, "SELECT ROWID FROM tPDUInsts WHERE idTrig=? ORDER BY pos", frame.row.value, kFileWriters);
    // The count must match exactly and is tested before any UPDATE, so a list that is too short or
    // too long changes no placement.
    if (placements.size() != bits.size()) fail(__LINE__, kelvornErrDbPduBitCount);
    for (size_t i = 0; i < placements.size(); ++i)
        exec(record, __LINE__, "UPDATE tPDUInsts SET %s=%u WHERE ROWID=%u", column, bits[i], placements[i]);
}

// Goes through the plain table, the read-only list and then the switch, whose longer cases hand
// over to the helpers above.
void writeFrame(const DbRowHandle& frame, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(frame.index);
    const uint32_t self = frame.row.value;
    for (const PlainColumn& entry : kPlainColumns) {
        if (entry.propertyId != propertyId) continue;
        checkRange(input.u32(), entry.low, entry.high);
        return setColumn(record, __LINE__, entry.column, input.u32(), self);
    }
    for (uint32_t readOnly : kReadOnly) {
        if (readOnly == propertyId) fail(__LINE__, kelvornErrDbPropertyReadOnly);
    }
    switch (propertyId) {
        case qvPropFrm_Name: return writeName(record, frame, input.text());
        case qvPropFrm_Comment:
            checkComment(input.text());
            return exec(record, __LINE__, "UPDATE tTrigs SET %s=%Q WHERE ROWID=%u", "comment", input.text(), self);
        case qvPropFrm_ID: return writeIdentifier(record, frame, input.u32());
        case qvPropFrm_PayloadLen: return writePayloadLength(record, frame, input.u32());
        case qvPropFrm_CANExtID: return setColumn(record, __LINE__, "extended", input.flag() ? 1u : 0u, self);
        case qvPropFrm_VariablePayload: return setColumn(record, __LINE__, "varLen", input.flag() ? 1u : 0u, self);
        case qvPropFrm_CANTimingType:
        case qvPropFrm_FlexRayTimingType:
            checkRange(input.u32(), 0, kMaxTimingType);
            // Comes after the range test, so a refused type copies nothing from the PDU into the
            // frame.
            inheritTiming(record, frame, kTimingType);
            return setColumn(record, __LINE__, "tType", input.u32(), self);
        case qvPropFrm_CANTxTime:
            // Written as a negated comparison so that NaN is refused too; a plain test for less
            // than zero would let it pass.
            if (!(input.f64() >= 0.0)) fail(__LINE__, kelvornErrBadArgument);
            inheritTiming(record, frame, kTimingTxTime);
            return execDouble(record, __LINE__, "tTrigs", "txTime", self, input.f64());
        case qvPropFrm_StartTimeOfsUs:
            inheritTiming(record, frame, kTimingStartOffset);
            // The property is given in whole microseconds and stored in seconds: 2500 becomes
            // 0.0025. Dividing by a double avoids integer division, which would yield 0.
            return execDouble(record, __LINE__, "tTrigs", "txStartTimeOfs", self, input.u32() / 1000000.0);
        case qvPropFrm_FlexRayChAssign: {
            checkRange(input.u32(), 1, 3);
            uint32_t protocol = 0;
            throwIfError(getFrameClusterProtocol(frame.index, self, &protocol), __LINE__);
            // Checked before the flags are cleared, so the attempt on a frame of another protocol
            // has no side effect.
            if (protocol != kFlexRayProtocol) fail(__LINE__, kelvornErrDbWrongProtocol);
            clearFlags(frame);
            return writeFirstEntry(record, frame, "fxChans", input.u32());
        }
        case qvPropFrm_FlexRayCycleRep: {
            const uint32_t repetition = input.u32();
            // Accepts the powers of two from 1 to 64: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails.
            // Zero needs its own test because 0 & (0 - 1) is also 0.
            if (repetition == 0 || repetition > 64 || (repetition & (repetition - 1)) != 0)
                fail(__LINE__, kelvornErrBadArgument);
            return setColumn(record, __LINE__, "cycRep", repetition, self);
        }
        case qvPropFrm_FlexRayPreamble:
            // For this property it matters whether the identifier column is set, not what it
            // holds: 0 means on and NULL means off.
            if (input.flag()) return setColumn(record, __LINE__, "identifier", 0, self);
            return exec(record, __LINE__, "UPDATE tTrigs SET identifier=NULL WHERE ROWID=%u", self);
        case qvPropFrm_FlexRaySync: return writeSyncStartup(record, frame, kSyncBit, input.flag());
        case qvPropFrm_FlexRayStartup: return writeSyncStartup(record, frame, kStartupBit, input.flag());
        case qvPropFrm_FlexRayInCycRepIDs:
            // The repetitions are checked while the arguments are evaluated, so a bad slot id
            // stops the write before the stored list is read.
            return writeRepetitions(record, frame, "slotIDs", checkedRepetitions(input, 1, kMaxSlotId),
                                    kelvornErrDbSlotIdsUndefined);
        case qvPropFrm_FlexRayInCycRepChAssigns:
            clearFlags(frame);
            return writeRepetitions(record, frame, "fxChans", checkedRepetitions(input, 1, 3),
                                    kelvornErrDbChannelsUndefined);
        case qvPropFrm_PDURefs: return writePduMapping(record, frame, input.handles());
        case qvPropFrm_PDUStartBits: return writePlacementBits(record, frame, "bitPos", input.u32s());
        case qvPropFrm_PDUUpdateBits: return writePlacementBits(record, frame, "updBit", input.u32s());
        case qvPropFrm_DefaultPayload:
            // Kept in tmpFileProps under the frame's row id, not in tTrigs. Null data is passed
            // with size 0 whatever size the caller gave, so no bytes are claimed behind a null
            // pointer.
            return record.tmpFileProps.SetBytes(self, input.data, input.data != nullptr ? input.size : 0);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void setFrameProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                      cEnsStatus& status) {
    // The caller's buffer is read inside the lambda, through the pointer and size held by
    // WriteInput.
    runWriter(status, [&] { writeFrame(object, propertyId, WriteInput{data, size}); });
}

}  // namespace kelvorndb::propwrite
