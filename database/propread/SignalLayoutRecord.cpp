/*
 * Builds the fixed 80-byte layout record of a signal from its placement, definition and coding
 * rows, and keeps finished records per database and signal row. A request is answered from the
 * kept records while the content stamp still matches; otherwise the record is built in a local
 * array, stored and then copied to the caller. A failure on the way throws, so neither the
 * caller's buffer nor the kept records see a half-built record.
 */
#include "database/propread/SignalLayoutRecord.h"

#include <array>
#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/StampedCache.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SignalRows.h"
#include "kelvornProperties.h"

namespace kelvorndb::propread {

namespace {

// Byte positions in the record: 4-byte fields up to 36, then 8-byte doubles from 40; the last one
// starts at 72 and ends at 80, the record size.
enum SignalRecordOffset : size_t {
    kOfsCluster = 0, kOfsFrame = 4, kOfsPdu = 8, kOfsStartBit = 12, kOfsBitLength = 16, kOfsByteOrder = 20,
    kOfsDataType = 24, kOfsMux = 28, kOfsDynamic = 32, kOfsMuxValue = 36, kOfsFactor = 40, kOfsOffset = 48,
    kOfsMaximum = 56, kOfsMinimum = 64, kOfsDefault = 72,
};

// The type of the value decides how many bytes are written, so it must match the field: 1u fills
// four bytes, 1.0 fills eight.
template <typename T>
void put(uint8_t* record, size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

DbObjectRef refOf(uint32_t classCode, DbIndex index, uint32_t row) {
    return row != 0 ? refRegistry().findOrCreate(classCode, DbRowHandle(DbRowId(row), index)) : 0;
}

using SignalRecordBytes = std::array<uint8_t, kSignalRecordSize>;

void buildSignalLayoutRecord(const DbRowHandle& signal, uint8_t* record) {
    // Fields that are not written below read as 0, such as the dynamic flag and multiplexer value
    // of a signal outside any subframe.
    std::memset(record, 0, kSignalRecordSize);
    const DbIndex index = signal.index;

    const SignalRows& rows = SignalRows::of(signal);
    const Placement& placement = rows.placement();
    put(record, kOfsStartBit, required(index, qvPropSig_StartBit, placement.bitPos, __LINE__));
    put(record, kOfsByteOrder, required(index, qvPropSig_ByteOrdr, placement.byteOrder, __LINE__));
    put(record, kOfsMux, placement.isMux ? 1u : 0u);
    put(record, kOfsPdu, refOf(qvClassPDU, index, placement.pdu));
    if (placement.subframe != 0) {
        put(record, kOfsDynamic, 1u);
        put(record, kOfsMuxValue, subframeMuxValue(index, placement.subframe, kelvornErrDbMuxValueUndefined));
    }

    const SignalDefinition& definition = rows.definition();
    put(record, kOfsDefault, definition.defaultValue.value_or(0.0));

    const Coding& coding = rows.coding();
    if (!coding.bitLength) fail(__LINE__, kelvornErrDbBitLenUndefined);
    put(record, kOfsBitLength, *coding.bitLength);
    if (!placement.isMux) {
        // The length wins over the stored data type: 64 bits still need a stored type, 65 bits are
        // a byte array even if the type is NULL.
        if (*coding.bitLength > 64) {
            put(record, kOfsDataType, kSignalTypeByteArray);
        } else {
            if (!coding.dataType) fail(__LINE__, kelvornErrDbDataTypeUndefined);
            put(record, kOfsDataType, *coding.dataType);
        }
        put(record, kOfsFactor, coding.factor.value_or(1.0));
        put(record, kOfsOffset, coding.offset.value_or(0.0));
        put(record, kOfsMinimum, coding.minimum.value_or(0.0));
        put(record, kOfsMaximum, coding.maximum.value_or(1000.0));
    } else {
        // A multiplexer is read as a raw number, so its coding's scaling is ignored and the
        // default written earlier is replaced by 0. Its definition and coding rows must exist all
        // the same, because both were fetched above.
        put(record, kOfsDataType, 1u);
        put(record, kOfsFactor, 1.0);
        put(record, kOfsOffset, 0.0);
        put(record, kOfsMaximum, 4294967295.0);
        put(record, kOfsMinimum, 0.0);
        put(record, kOfsDefault, 0.0);
    }

    // The lenient lookup gives row 0 when the PDU has no single clear frame, which leaves a frame
    // reference of 0 instead of failing the whole record.
    put(record, kOfsFrame, refOf(qvClassFrame, index, frameOfSignal(index, placement.pdu, FrameLookup::Lenient)));
    put(record, kOfsCluster, refOf(qvClassCluster, index, clusterOfPdu(index, placement.pdu)));
}

}  // namespace

void fillSignalLayoutRecord(const DbRowHandle& signal, void* buffer) {
    if (buffer == nullptr) fail(__LINE__, kelvornErrBadArgument);
    // A session reads the record of each of its signals several times (the
    // signal, its codec and transforms, its frame's payload check).
    static StampedRows<SignalRecordBytes> built;
    const ContentStamp stamp = contentStampOf(signal.index);
    if (const SignalRecordBytes* kept = built.find(signal.index, stamp, signal.row.value)) {
        std::memcpy(buffer, kept->data(), kSignalRecordSize);
        return;
    }
    SignalRecordBytes record{};
    buildSignalLayoutRecord(signal, record.data());
    built.store(signal.index, signal.row.value, record);
    std::memcpy(buffer, record.data(), kSignalRecordSize);
}

}  // namespace kelvorndb::propread
