// The signals' and subframes' property readers.
#include "database/core/CPrecompStatement.h"
#include "database/layout/LayoutFlags.h"
#include "database/layout/LayoutValidator.h"
#include "database/propread/ClassReaders.h"
#include "database/propread/LayoutStatus.h"
#include "database/propread/QualifiedNames.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SignalLayoutRecord.h"
#include "database/propread/SignalRows.h"
#include "database/propread/SqlRow.h"
#include "kelvornProperties.h"

namespace kelvorndb {

using namespace propread;

namespace {

// One flag word can hold several findings but the status is a single code, so the order of the
// entries matters; the warning stands last, behind the errors.
constexpr FlagCode kSignalStatusOrder[] = {
    {kLayoutSignalOutsidePdu, kelvornErrDbSignalOutsidePayload},
    {kLayoutSignalOverlap, kelvornErrDbSignalOverlap},
    {kLayoutFlexRayChannel, kelvornErrDbFlexRayChannel},
    {kLayoutValueUndefined, kelvornErrDbValueUndefined},
    {kLayoutPayloadLength, kelvornErrDbPayloadLength},
    {kLayoutCanIdentifier, kelvornErrDbCanIdOutOfRange},
    {kLayoutFlexRayDynamicBothChannels, kelvornErrDbFlexRayDynamicBothChannels},
    {kLayoutMuxTooWide, kelvornWarnDbMuxTooWide},
};

// What a multiplexer placement reads instead of its coding row.
constexpr uint32_t kMuxDataType = 1;
// The largest unsigned 32-bit value, 2^32 - 1.
constexpr double kMuxMaximum = 4294967295.0;

// A stored 0.0 counts as defined; only NULL goes to the default for this property id. The value
// starts as a double because that alternative is taken out at the end.
double withDefault(uint32_t propertyId, const std::optional<double>& stored) {
    if (stored) return *stored;
    PropertyValue value = 0.0;
    cEnsStatus status;
    getUndefinedDefault(propertyId, value, status);
    throwIfFatal(status);
    return std::get<double>(value);
}

// Scaling and range: fixed for the multiplexer, else from the coding row.
double scalingValue(const SignalRows& rows, uint32_t propertyId) {
    // Answered before the coding row is touched, so a multiplexer without a coding still has its
    // scaling. Offset and minimum share the 0.0 of the default branch.
    if (rows.placement().isMux) {
        switch (propertyId) {
            case qvPropSig_ScaleFac: return 1.0;
            case qvPropSig_Max: return kMuxMaximum;
            default: return 0.0;
        }
    }
    const Coding& coding = rows.coding();
    switch (propertyId) {
        case qvPropSig_ScaleFac: return withDefault(propertyId, coding.factor);
        case qvPropSig_ScaleOff: return withDefault(propertyId, coding.offset);
        case qvPropSig_Min: return withDefault(propertyId, coding.minimum);
        // Stands for the maximum: readSignal passes only the four scaling and range ids.
        default: return withDefault(propertyId, coding.maximum);
    }
}

uint32_t dataType(DbIndex index, const SignalRows& rows) {
    if (rows.placement().isMux) return kMuxDataType;
    const Coding& coding = rows.coding();
    // A signal of 65 bits is a byte array whatever type is stored, one of 64 bits uses the stored
    // type. An undefined length does not fail here but also falls through to the stored type.
    if (coding.bitLength && *coding.bitLength > 64) return kSignalTypeByteArray;
    return required(index, qvPropSig_DataType, coding.dataType, __LINE__);
}

uint32_t configStatus(const DbRowHandle& signal) {
    uint32_t flags = 0;
    // A failed check is not thrown: its code becomes the property's value and the read itself
    // succeeds. Negative codes keep their bits in the cast, so they show up as large unsigned
    // numbers.
    if (int32_t code = layoutValidator().getSignalLayoutFlags(signal.index, signal.row.value, &flags); code != 0)
        return static_cast<uint32_t>(code);
    return static_cast<uint32_t>(firstFlagCode(flags, kSignalStatusOrder));
}

// Row 0 means no object and gives an empty handle, so a reference to a missing PDU or cluster
// reads as empty rather than as an error.
DbRowHandle handleOf(DbIndex index, uint32_t row) {
    return row != 0 ? DbRowHandle(DbRowId(row), index) : DbRowHandle();
}

// The value must already hold the alternative that fits the property, since store only assigns
// into it. A mismatch throws from std::get and ends as an internal error in the reader's status.
void readSignal(const DbRowHandle& signal, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = signal.index;
    // The placement's rows, looked up once per read.
    const auto rows = [&signal]() -> const SignalRows& { return SignalRows::of(signal); };
    // Cases fetch the rows themselves, so the unique name, the configuration status and the layout
    // record do not load them here first.
    switch (propertyId) {
        case qvPropSig_NameUniqueToCluster: {
            cEnsStatus status;
            std::string name;
            getNameUniqueToCluster(qvClassSignal, signal, name, status);
            // The name helper reports through a status, which has to become an exception here so
            // that no name is stored after a failure.
            throwIfFatal(status);
            return store(value, std::move(name));
        }
        case qvPropSig_ConfigStatus: return store(value, configStatus(signal));
        // The value holds a pointer to the caller's buffer; the record is written there and the
        // value itself stays as it is.
        case qvPropInternalSig_LayoutRecord: return fillSignalLayoutRecord(signal, std::get<RecordBuffer>(value).data);
        case qvPropSig_Name: return store(value, rows().name());
        case qvPropSig_Comment: return store(value, rows().definition().comment.value_or(std::string()));
        case qvPropSig_Default: return store(value, withDefault(propertyId, rows().definition().defaultValue));
        case qvPropSig_StartBit: return store(value, required(index, propertyId, rows().placement().bitPos, __LINE__));
        case qvPropSig_ByteOrdr: return store(value, required(index, propertyId, rows().placement().byteOrder, __LINE__));
        // Unlike start bit and byte order, an undefined length is not recorded as the last
        // undefined property.
        case qvPropSig_NumBits: return store(value, definedOrFail(rows().coding().bitLength, __LINE__));
        case qvPropSig_DataType: return store(value, dataType(index, rows()));
        case qvPropSig_ScaleFac:
        case qvPropSig_ScaleOff:
        case qvPropSig_Min:
        case qvPropSig_Max: return store(value, scalingValue(rows(), propertyId));
        case qvPropSig_Unit: {
            const SignalRows& kept = rows();
            // Checked before the coding is asked for, so a multiplexer without a coding row reads
            // an empty unit instead of failing.
            if (kept.placement().isMux) return store(value, std::string());
            return store(value, kept.coding().unit.value_or(std::string()));
        }
        case qvPropSig_MuxIsDataMux: return store(value, rows().placement().isMux);
        case qvPropSig_MuxIsDynamic: return store(value, rows().placement().subframe != 0);
        case qvPropSig_MuxValue: {
            const uint32_t subframe = rows().placement().subframe;
            // A signal outside any subframe reads 0, so 0 alone does not tell whether it is
            // dynamic. An undefined value of an existing subframe is an error, with a different
            // code than the layout record uses.
            return store(value, subframe == 0 ? 0u : subframeMuxValue(index, subframe, kelvornErrDbValueUndefined));
        }
        case qvPropSig_MuxSubfrmRef: {
            const uint32_t subframe = rows().placement().subframe;
            // Here a missing subframe is an undefined property and fails, whereas the multiplexer
            // value above falls back to 0.
            if (subframe == 0) {
                recordUndefined(index, propertyId);
                fail(__LINE__, kelvornErrDbValueUndefined);
            }
            return store(value, handleOf(index, subframe));
        }
        case qvPropSig_PDURef: return store(value, handleOf(index, rows().placement().pdu));
        case qvPropSig_FrameRef:
            // Strict lookup fails unless exactly one frame places the PDU, that frame holds no
            // other placement and the PDU starts at bit 0. The layout record accepts the same
            // cases with an empty frame.
            return store(value, handleOf(index, frameOfSignal(index, rows().placement().pdu, FrameLookup::Strict)));
        case qvPropSig_ClusterRef: return store(value, handleOf(index, clusterOfPdu(index, rows().placement().pdu)));
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

// The subframe row (statement 44): swCode, idPDU, name.
void readSubframe(const DbRowHandle& subframe, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = subframe.index;
    if (propertyId == qvPropSubfrm_NameUniqueToCluster) {
        cEnsStatus status;
        std::string name;
        getNameUniqueToCluster(qvClassSubframe, subframe, name, status);
        throwIfFatal(status);
        return store(value, std::move(name));
    }
    if (propertyId == qvPropSubfrm_DynSigRefs) {
        // Rows are appended to what the list already holds. The query finishes before the loop
        // starts, so if it throws, the list is unchanged.
        std::vector<DbRowHandle>& list = std::get<std::vector<DbRowHandle>>(value);
        for (uint32_t row : selectRowIds(index, statementText(50), subframe.row.value, kFileReaders))
            list.emplace_back(DbRowId(row), index);
        return;
    }
    // Answered without a query, so the subframe's row is not looked up for it.
    if (propertyId == qvPropSubfrm_ConfigStatus) return store(value, uint32_t{0});

    SqlRow row(index, statementText(44), kFileReaders);
    selectRow(row, subframe.row.value, kFileReaders, __LINE__);
    // Read ahead of the switch because three of the references depend on it; name and multiplexer
    // value work without a PDU.
    const uint32_t pdu = row.rowId(1);
    switch (propertyId) {
        case qvPropSubfrm_Name: return store(value, required(index, propertyId, row.text(2), __LINE__));
        case qvPropSubfrm_MuxValue: return store(value, definedOrFail(row.u32(0), __LINE__));
        case qvPropSubfrm_PDURef:
        case qvPropSubfrm_FrmRef: {
            if (pdu == 0) {
                recordUndefined(index, propertyId);
                fail(__LINE__, kelvornErrDbValueUndefined);
            }
            if (propertyId == qvPropSubfrm_PDURef) return store(value, handleOf(index, pdu));
            // The PDU leads to the frame, and the answer must be unique: no frame is recorded as
            // undefined and fails as a missing row, two or more fail with their own code.
            const std::vector<uint32_t> frames = selectRowIds(index, statementText(115), pdu, kFileReaders);
            if (frames.empty() || frames.front() == 0) {
                recordUndefined(index, propertyId);
                fail(__LINE__, kelvornErrDbRowNotFound);
            }
            if (frames.size() > 1) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
            return store(value, handleOf(index, frames.front()));
        }
        case qvPropSubfrm_ClusterRef:
            // A missing PDU is reported as a missing row and not recorded, unlike for the PDU and
            // frame references.
            if (pdu == 0) fail(__LINE__, kelvornErrDbRowNotFound);
            return store(value, handleOf(index, clusterOfPdu(index, pdu)));
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void getSignalProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    // This is the edge where exceptions stop: whatever readSignal throws is merged into the
    // status. If the status already holds an error, the body is skipped and the value stays
    // untouched.
    runReader(status, [&] { readSignal(row, propertyId, value); });
}

void getSubframeProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    runReader(status, [&] { readSubframe(row, propertyId, value); });
}

}  // namespace kelvorndb
