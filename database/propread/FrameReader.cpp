// The frames' property reader (the 104-byte layout record is in FrameLayoutRecord.cpp).
#include <cstdlib>
#include <cstring>

#include "database/core/CPrecompStatement.h"
#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/layout/LayoutFlags.h"
#include "database/layout/LayoutValidator.h"
#include "database/propread/ClassReaders.h"
#include "database/propread/FrameLayoutRecord.h"
#include "database/propread/FrameRows.h"
#include "database/propread/LayoutStatus.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SignalRows.h"
#include "database/props/PduTiming.h"
#include "kelvornProperties.h"

namespace kelvorndb {

using namespace propread;

namespace {

// Handed to firstFlagCode in this order, so moving an entry can change which code a frame with
// several faults reports.
constexpr FlagCode kFrameStatusOrder[] = {
    {kLayoutValueUndefined, kelvornErrDbValueUndefined},
    {kLayoutCanFdIoMode, kelvornErrDbLayoutRule1000},
    {kLayoutNeedsPduLayout, kelvornErrDbNeedsPduLayout},
    {kLayoutFlexRayChannel, kelvornErrDbFlexRayChannel},
    {kLayoutPayloadLength, kelvornErrDbPayloadLength},
    {kLayoutCanIdentifier, kelvornErrDbCanIdOutOfRange},
    {kLayoutFlexRayDynamicBothChannels, kelvornErrDbFlexRayDynamicBothChannels},
    {kLayoutMuxNotAllowed, kelvornErrDbMuxNotAllowed},
};

struct Timing {
    // Negative values mean undefined, and the readers below test the sign before they use a field.
    int32_t type = -1;
    double txTime = -1.0;
    double startOffset = -1.0;
};

// The frame's timing, or its first PDU's; a frame that has neither reads
// as undefined.
Timing frameTiming(const DbRowHandle& frame) {
    uint32_t type = 0;
    Timing timing;
    const int32_t code = getPduTiming(frame.index, frame.row.value, 0, &type, &timing.txTime, &timing.startOffset);
    // Returns a fresh object so that nothing the failed call may have written gets through. Other
    // codes are thrown, unlike in the layout record, which ignores them.
    if (code == kelvornErrDbValueUndefined) return Timing{};
    throwIfError(code, __LINE__);
    timing.type = static_cast<int32_t>(type);
    return timing;
}

template <typename T>
T undefinedDefault(uint32_t propertyId) {
    // makeReadValue chooses the alternative from the id, and T must name that same alternative, or
    // std::get throws. An id without a default ends in the exception from throwIfFatal.
    PropertyValue value = makeReadValue(propertyId);
    cEnsStatus status;
    getUndefinedDefault(propertyId, value, status);
    throwIfFatal(status);
    return std::get<T>(value);
}

// The values of a FlexRay list column; an absent row or an empty list is
// recorded as `propertyId` undefined, a NULL text fails.
std::vector<uint32_t> flexRayList(const DbRowHandle& frame, int column, uint32_t propertyId) {
    FlexRayRow row(frame);
    if (!row.found) {
        recordUndefined(frame.index, propertyId);
        fail(__LINE__, kelvornErrDbValueUndefined);
    }
    const std::string text = definedOrFail(row.text(column), __LINE__);
    uint32_t count = 0;
    const int32_t* values = parseIntList4(text.c_str(), &count);
    if (count == 0) {
        recordUndefined(frame.index, propertyId);
        fail(__LINE__, kelvornErrDbValueUndefined);
    }
    // A copy of its own, so the result does not depend on the parser's storage. The list is never
    // empty here, which lets callers use front() and erase the first entry without a check.
    return std::vector<uint32_t>(values, values + count);
}

uint32_t listCount(const std::optional<std::string>& text) {
    // NULL counts as an empty list, so the in-cycle repetition test needs no separate check.
    if (!text) return 0;
    uint32_t count = 0;
    parseIntList4(text->c_str(), &count);
    return count;
}

uint32_t frameIdentifier(const DbRowHandle& frame, uint32_t propertyId) {
    // CAN and LIN frames keep the identifier in the frame row, FlexRay frames in the slot list of
    // their FlexRay row.
    switch (frameProtocol(frame)) {
        case 0:
        case 2: {
            FrameRow row(frame);
            return required(frame.index, propertyId, row.u32(kFrmIdentifier), __LINE__);
        }
        // The first slot in stored order, with no sorting. For slots 7 and 3 this gives 7, whereas
        // the layout record sorts them and starts with 3.
        case 1: return flexRayList(frame, kFxSlotIds, propertyId).front();
        default: fail(__LINE__, kelvornErrDbProtocolUndefined);
    }
}

uint32_t configStatus(const DbRowHandle& frame) {
    uint32_t flags = 0;
    // A failure of the validator itself becomes the value of the property; the read still
    // succeeds, and the caller sees the code as the frame's status.
    if (int32_t code = layoutValidator().getFrameLayoutFlags(frame.index, frame.row.value, &flags); code != 0)
        return static_cast<uint32_t>(code);
    return static_cast<uint32_t>(firstFlagCode(flags, kFrameStatusOrder));
}

// Start or update bits of the frame's PDU placements, in position order;
// with invalid objects hidden, placements of PDUs faulty at import are left out.
std::vector<uint32_t> placementBits(const DbRowHandle& frame, int column) {
    // Column 2 of statement 108 gives the start bits and column 3 the update bits. Both lists pass
    // through the same filter, so entries at the same position belong to the same placement.
    const std::vector<uint32_t> placements = listRowIds(frame.index, kListPduPlacements, kParentFrame, frame.row.value);
    OpenDatabaseRecord* record = nullptr;
    throwIfError(openDbTable().get(frame.index, &record), __LINE__);
    std::vector<uint32_t> bits;
    for (uint32_t placement : placements) {
        SqlRow row(frame.index, statementText(108), kFileReaders);
        row.bind(1, static_cast<int64_t>(placement));
        if (!row.step()) {
            // A placement whose row is gone still takes a place in the list, marked 0xFFFFFFFF.
            // This comes before the filter, so it holds with invalid objects hidden as well.
            bits.push_back(0xFFFFFFFFu);
            continue;
        }
        // NULL becomes the same marker, which tells an unset bit position from position 0.
        const uint32_t value = row.u32(column).value_or(0xFFFFFFFFu);
        if (record->showInvalid == 0) {
            uint32_t flags = 0;
            const int32_t code = layoutValidator().getPduLayoutFlags(frame.index, row.rowId(0), &flags);
            // When the validator cannot judge the PDU, the placement is left out just like one
            // marked faulty, so the list may be shorter than the number of placements.
            if (code != 0 || (flags & kLayoutFoundAtImport) != 0) continue;
        }
        bits.push_back(value);
    }
    return bits;
}

std::vector<uint8_t> defaultPayload(const DbRowHandle& frame) {
    OpenDatabaseRecord* record = nullptr;
    throwIfError(openDbTable().get(frame.index, &record), __LINE__);
    void* kept = nullptr;
    size_t size = 0;
    // A payload set for this frame in the open database comes first; the generated one below is
    // for frames without such an entry.
    const int32_t code = record->tmpFileProps.GetBytes(frame.row.value, &kept, &size);
    if (code == 0) {
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(kept), static_cast<uint8_t*>(kept) + size);
        // The buffer belongs to this function after a successful GetBytes and is released with
        // free, once its bytes have been copied.
        std::free(kept);
        return bytes;
    }
    // Undefined simply means that no payload was set. Any other code is a real failure and must
    // not be hidden behind a generated payload.
    if (code != kelvornErrDbValueUndefined) fail(__LINE__, code);

    SqlRow clusterOfFrame(frame.index, statementText(40), kFileReaders);
    selectRow(clusterOfFrame, frame.row.value, kFileReaders, __LINE__);
    const uint32_t clusterRow = clusterOfFrame.rowId(0);
    // Without a cluster the fill byte cannot be chosen, so the read fails here.
    if (clusterRow == 0) fail(__LINE__, kelvornErrDbRowNotFound);
    SqlRow cluster(frame.index, "SELECT appProtocol FROM tClusters WHERE ROWID=?", kFileReaders);
    selectRow(cluster, clusterRow, kFileReaders, __LINE__);
    // Application protocol 1 on the cluster selects the fill byte 0xFF; any other value, NULL
    // included, gives 0x00. The frame's own application protocol is not looked at.
    const bool j1939 = cluster.u32(0).value_or(0) == 1;

    uint32_t length = 0;
    PropertyValue lengthValue = uint32_t{0};
    cEnsStatus ignored;
    getFrameProperty(frame, qvPropFrm_PayloadLen, lengthValue, ignored);
    // If the payload length cannot be read, the length stays 0 and the result is an empty payload,
    // not an error. A length of 8 under protocol 1 gives eight bytes of 0xFF.
    if (!ignored.IsFatal()) length = std::get<uint32_t>(lengthValue);
    return std::vector<uint8_t>(length, j1939 ? 0xFF : 0x00);
}

std::vector<uint32_t> signalInstancesOfFrame(const DbRowHandle& frame) {
    return listRowIds(frame.index, kListSignalInstances, kParentFrame, frame.row.value);
}

// Whether a placement of the frame is a multiplexer (a missing one is not);
// its rows are kept for the reads of the frame's signals that follow.
bool isMultiplexer(const DbRowHandle& frame, uint32_t instance) {
    const SignalRows& rows = SignalRows::of(DbRowHandle(DbRowId(instance), frame.index));
    return rows.hasPlacement() && rows.placement().isMux;
}

// Placements that are neither the multiplexer nor part of a subframe.
std::vector<DbRowHandle> staticSignals(const DbRowHandle& frame) {
    std::vector<DbRowHandle> signals;
    for (uint32_t instance : signalInstancesOfFrame(frame)) {
        SqlRow row(frame.index, "SELECT isMux,idSubFrm FROM tSigInsts WHERE ROWID=?", kFileReaders);
        selectRow(row, instance, kFileReaders, __LINE__);
        // NULL in isMux counts as no multiplexer, and a subframe id of 0 means that the signal
        // belongs to none.
        if (row.integer(0).value_or(0) == 0 && row.rowId(1) == 0) signals.emplace_back(DbRowId(instance), frame.index);
    }
    return signals;
}

std::vector<DbRowHandle> subframesOfSinglePdu(const DbRowHandle& frame) {
    const std::vector<uint32_t> pdus = selectRowIds(frame.index, statementText(107), frame.row.value, kFileReaders);
    // Subframes hang on the PDU, so the frame must have exactly one; a frame with no PDU fails
    // with the same code as one with several.
    if (pdus.size() != 1) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
    std::vector<DbRowHandle> subframes;
    for (uint32_t row : selectRowIds(frame.index, statementText(43), pdus.front(), kFileReaders))
        subframes.emplace_back(DbRowId(row), frame.index);
    return subframes;
}

// Unlike the cluster reader, this one selects no row up front: each case opens the rows it needs,
// so a property fails just on the data it uses. The value must already hold the alternative that
// the case stores.
void readFrame(const DbRowHandle& frame, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = frame.index;
    switch (propertyId) {
        case qvPropFrm_Comment: {
            SqlRow row(index, statementText(7), kFileReaders);
            selectRow(row, frame.row.value, kFileReaders, __LINE__);
            return store(value, row.text(0).value_or(std::string()));
        }
        case qvPropFrm_ClusterRef: {
            SqlRow row(index, statementText(40), kFileReaders);
            selectRow(row, frame.row.value, kFileReaders, __LINE__);
            const uint32_t cluster = row.rowId(0);
            // A frame without a cluster gives an empty handle, not an error.
            return store(value, cluster != 0 ? DbRowHandle(DbRowId(cluster), index) : DbRowHandle());
        }
        case qvPropFrm_ID: return store(value, frameIdentifier(frame, propertyId));
        case qvPropFrm_PayloadLen: {
            FrameRow row(frame);
            return store(value, required(index, propertyId, row.u32(kFrmBytes), __LINE__));
        }
        case qvPropFrm_DefaultPayload: return store(value, defaultPayload(frame));
        case qvPropFrm_CANExtID: {
            FrameRow row(frame);
            // NULL reads as false, and the cast means that just the low byte of the column counts.
            return store(value, static_cast<uint8_t>(row.integer(kFrmExtended).value_or(0)) != 0);
        }
        case qvPropFrm_VariablePayload: {
            FrameRow row(frame);
            return store(value, static_cast<uint8_t>(row.integer(kFrmVarLen).value_or(0)) != 0);
        }
        case qvPropFrm_ApplicationProtocol: {
            FrameRow row(frame);
            return store(value, row.u32(kFrmAppProtocol).value_or(0));
        }
        case qvPropFrm_CANioMode: {
            FrameRow row(frame);
            // A mode stored on the frame wins, even 0; NULL falls back to the mode of its cluster.
            // The layout record follows the same rule.
            if (const auto mode = row.u32(kFrmCanIoMode)) return store(value, *mode);
            return store(value, clusterCanIoMode(index, row.rowId(kFrmIdCluster)));
        }
        case qvPropFrm_CANTimingType:
        case qvPropFrm_FlexRayTimingType: {
            const Timing timing = frameTiming(frame);
            // Type 0 is a real value, so the test is for a negative one. The defaults differ by
            // id: 1 for CAN and 0 for FlexRay.
            return store(value, timing.type >= 0 ? static_cast<uint32_t>(timing.type)
                                                 : undefinedDefault<uint32_t>(propertyId));
        }
        case qvPropFrm_CANTxTime: {
            const Timing timing = frameTiming(frame);
            return store(value, timing.txTime >= 0.0 ? timing.txTime : undefinedDefault<double>(propertyId));
        }
        case qvPropFrm_StartTimeOfsUs: {
            const Timing timing = frameTiming(frame);
            // Seconds become whole microseconds with the fraction cut off: 0.5 gives 500000. The
            // sign must be tested first, since the undefined marker -1 has no unsigned equivalent.
            return store(value, timing.startOffset < 0.0 ? 0u
                                                         : static_cast<uint32_t>(timing.startOffset * 1000000.0));
        }
        case qvPropFrm_FlexRayBaseCycle:
        case qvPropFrm_FlexRayCycleRep: {
            FlexRayRow row(frame);
            // A missing FlexRay row and a NULL column are treated alike; the default is 0 for the
            // base cycle and 1 for the repetition.
            const auto stored = row.found ? row.u32(propertyId == qvPropFrm_FlexRayBaseCycle ? kFxBaseCycle
                                                                                             : kFxCycleRep)
                                          : std::nullopt;
            return store(value, stored ? *stored : undefinedDefault<uint32_t>(propertyId));
        }
        case qvPropFrm_FlexRayChAssign: {
            // The protocol is checked first, because the default below would otherwise give a CAN
            // or LIN frame a channel.
            if (frameProtocol(frame) != 1) fail(__LINE__, kelvornErrDbWrongProtocol);
            FlexRayRow row(frame);
            const std::optional<std::string> channels = row.found ? row.text(kFxChannels) : std::nullopt;
            uint32_t count = 0;
            const int32_t* values = channels ? parseIntList4(channels->c_str(), &count) : nullptr;
            // The first stored channel, or 3 when the row, the text or the list is missing or
            // empty.
            return store(value, count != 0 ? static_cast<uint32_t>(values[0]) : undefinedDefault<uint32_t>(propertyId));
        }
        case qvPropFrm_FlexRayPreamble: {
            SqlRow row(index, statementText(31), kFileReaders);
            row.bind(1, static_cast<int64_t>(frame.row.value));
            // Stepping the row directly makes a missing one read as false. As in the layout
            // record, a non-NULL identifier stands for the preamble.
            return store(value, row.step() && !row.isNull(kFrmIdentifier));
        }
        case qvPropFrm_FlexRayStartup:
        case qvPropFrm_FlexRaySync: {
            FrameRow row(frame);
            const int64_t bits = row.integer(kFrmSyncStartUp).value_or(0);
            // Bit 0 is sync and bit 1 is startup: a stored 3 makes both true, a stored 2 just
            // startup.
            return store(value, (bits & (propertyId == qvPropFrm_FlexRaySync ? 1 : 2)) != 0);
        }
        case qvPropFrm_FlexRayInCycRepEnabled: {
            FlexRayRow row(frame);
            // Needs at least two slots and two channels, since the first of each describes the
            // frame's normal transmission.
            return store(value, row.found && listCount(row.text(kFxSlotIds)) > 1 && listCount(row.text(kFxChannels)) > 1);
        }
        case qvPropFrm_FlexRayInCycRepIDs:
        case qvPropFrm_FlexRayInCycRepChAssigns: {
            std::vector<uint32_t> list = flexRayList(
                frame, propertyId == qvPropFrm_FlexRayInCycRepIDs ? kFxSlotIds : kFxChannels, propertyId);
            // The first entry is already served by the ID and channel assignment properties. A
            // list with one entry becomes empty here without an error.
            list.erase(list.begin());
            return store(value, std::move(list));
        }
        case qvPropFrm_LINChecksum: {
            FrameRow row(frame);
            return store(value, linChecksum(frame, definedOrFail(row.u32(kFrmIdentifier), __LINE__)));
        }
        case qvPropFrm_ConfigStatus: return store(value, configStatus(frame));
        case qvPropFrm_PDUStartBits: return store(value, placementBits(frame, 2));
        case qvPropFrm_PDUUpdateBits: return store(value, placementBits(frame, 3));
        case qvPropFrm_MuxIsMuxed: {
            bool muxed = false;
            // Once a multiplexer is found, the short circuit skips the row reads for the remaining
            // placements.
            for (uint32_t instance : signalInstancesOfFrame(frame)) muxed = muxed || isMultiplexer(frame, instance);
            return store(value, muxed);
        }
        case qvPropFrm_MuxDataMuxSigRef: {
            for (uint32_t instance : signalInstancesOfFrame(frame)) {
                // The first multiplexer in list order is returned; a frame without one fails with
                // row not found, so callers can ask MuxIsMuxed beforehand.
                if (isMultiplexer(frame, instance)) return store(value, DbRowHandle(DbRowId(instance), index));
            }
            fail(__LINE__, kelvornErrDbRowNotFound);
        }
        case qvPropFrm_MuxStaticSigRefs: return store(value, staticSignals(frame));
        case qvPropFrm_MuxSubframeRefs: return store(value, subframesOfSinglePdu(frame));
        // The buffer works in both directions: its first u32 must hold the protocol selector on
        // entry, and the record replaces it.
        case qvPropInternalFrm_LayoutRecord: return fillFrameLayoutRecord(frame, std::get<RecordBuffer>(value).data);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void getFrameProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    runReader(status, [&] { readFrame(row, propertyId, value); });
}

void getUndefinedDefault(uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    // Does not go through runReader, so an error already in the status does not stop the store.
    // The value must hold the type given for the id, u32 for the first three groups and double for
    // the others.
    switch (propertyId) {
        case qvPropFrm_FlexRayBaseCycle:
        case qvPropFrm_FlexRayTimingType:
        case qvPropFrm_StartTimeOfsUs: return store(value, uint32_t{0});
        case qvPropFrm_CANTimingType:
        case qvPropFrm_FlexRayCycleRep: return store(value, uint32_t{1});
        case qvPropFrm_FlexRayChAssign: return store(value, uint32_t{3});
        case qvPropFrm_CANTxTime:
        case qvPropSig_Default:
        case qvPropSig_Min:
        case qvPropSig_ScaleOff: return store(value, 0.0);
        case qvPropSig_ScaleFac: return store(value, 1.0);
        case qvPropSig_Max: return store(value, 1000.0);
        // Reported through the status and not thrown; undefinedDefault turns it into an exception
        // for the frame reader.
        default: setDbStatus(status, kFileReaders, __LINE__, kelvornErrDbValueUndefined);
    }
}

}  // namespace kelvorndb
