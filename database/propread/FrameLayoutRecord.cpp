/*
 * Fills one flat record with what a driver needs to know about a frame, so that it need not read
 * the properties one by one. The protocol selector is taken out of the buffer first, then the
 * buffer is cleared, the payload length and cluster reference are written, and one
 * protocol-specific routine adds the rest. Unset timing is replaced by defaults, while a missing
 * identifier, slot list or payload length throws. A throw can leave the record partly filled, so
 * its content counts only after a normal return.
 */
#include "database/propread/FrameLayoutRecord.h"

#include <algorithm>
#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/propread/FrameRows.h"
#include "database/propread/ReaderSupport.h"
#include "database/props/PduTiming.h"
#include "kelvornProperties.h"

namespace kelvorndb::propread {

namespace {

// Field offsets of the record.
enum FrameRecordOffset : size_t {
    // Byte positions that the readers of the record rely on. The ids at 8 and the channels at 68
    // are arrays of four u32, 16 bytes each; CAN and LIN use just the first id.
    kOfsCluster = 4, kOfsIds = 8, kOfsPayloadLen = 24, kOfsExtended = 28, kOfsCanTimingType = 32,
    kOfsCanTxTime = 40, kOfsAppProtocol = 48, kOfsVarLen = 52, kOfsCanIoMode = 56, kOfsCycleRep = 60,
    kOfsBaseCycle = 64, kOfsChannels = 68, kOfsFxTimingType = 84, kOfsPreamble = 88, kOfsStartup = 92,
    kOfsSync = 96, kOfsLinChecksum = 100,
};

// Marks unused slot and channel entries and also an unset timing type; seen as a signed number it
// is -1, which the sign tests below rely on.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

template <typename T>
void put(uint8_t* record, size_t offset, T value) {
    // The type of the value decides how many bytes are written, so callers must pass exactly the
    // width of the field: 0u, not a wider integer.
    std::memcpy(record + offset, &value, sizeof value);
}

struct Timing {
    uint32_t type = kNoSlot;
    double txTime = -1.0;
    double startOffset = -1.0;
};

Timing timingOf(const DbRowHandle& frame) {
    // The result code of the lookup is dropped. Fields it does not write keep their negative
    // markers, which the callers turn into defaults.
    Timing timing;
    (void)getPduTiming(frame.index, frame.row.value, 0, &timing.type, &timing.txTime, &timing.startOffset);
    return timing;
}

uint32_t identifierOrFail(const FrameRow& row) {
    // NULL fails, whereas a stored 0 is a valid identifier.
    const auto identifier = row.u32(kFrmIdentifier);
    if (!identifier) fail(__LINE__, kelvornErrDbFrameIdUndefined);
    return *identifier;
}

void fillCan(const DbRowHandle& frame, const FrameRow& row, uint8_t* record) {
    put(record, kOfsIds, identifierOrFail(row));
    put(record, kOfsExtended, row.u32(kFrmExtended).value_or(0));
    put(record, kOfsAppProtocol, row.u32(kFrmAppProtocol).value_or(0));
    record[kOfsVarLen] = row.integer(kFrmVarLen).value_or(0) != 0 ? 1 : 0;
    const auto ioMode = row.u32(kFrmCanIoMode);
    // The frame's own mode comes first; the cluster's applies when the frame has none.
    put(record, kOfsCanIoMode, ioMode ? *ioMode : clusterCanIoMode(frame.index, row.rowId(kFrmIdCluster)));
    const Timing timing = timingOf(frame);
    // An unset type becomes 1 for CAN, but 0 for FlexRay.
    put(record, kOfsCanTimingType, static_cast<int32_t>(timing.type) < 0 ? 1u : timing.type);
    put(record, kOfsCanTxTime, timing.txTime < 0.0 ? 0.0 : timing.txTime);
}

void fillFlexRay(const DbRowHandle& frame, const FrameRow& row, uint8_t* record) {
    // Two flags share one column: bit 0 is sync and bit 1 is startup, so a stored 2 means startup
    // without sync.
    const int64_t syncStartUp = row.integer(kFrmSyncStartUp).value_or(0);
    put(record, kOfsSync, static_cast<uint32_t>(syncStartUp & 1));
    put(record, kOfsStartup, static_cast<uint32_t>((syncStartUp >> 1) & 1));
    // For a FlexRay frame a non-NULL identifier column signals the preamble; the slot ids come
    // from the FlexRay row.
    put(record, kOfsPreamble, row.isNull(kFrmIdentifier) ? 0u : 1u);
    const Timing timing = timingOf(frame);
    put(record, kOfsFxTimingType, static_cast<int32_t>(timing.type) < 0 ? 0u : timing.type);

    FlexRayRow flexRay(frame);
    if (!flexRay.found) fail(__LINE__, kelvornErrDbValueUndefined);
    put(record, kOfsBaseCycle, flexRay.u32(kFxBaseCycle).value_or(0));
    put(record, kOfsCycleRep, flexRay.u32(kFxCycleRep).value_or(1));

    const std::string slotText = definedOrFail(flexRay.text(kFxSlotIds), __LINE__);
    uint32_t slotCount = 0;
    const int32_t* parsedSlots = parseIntList4(slotText.c_str(), &slotCount);
    if (slotCount < 1) fail(__LINE__, kelvornErrDbFrameIdUndefined);
    uint32_t slots[4] = {kNoSlot, kNoSlot, kNoSlot, kNoSlot};
    // Copied out before parseIntList4 is called again for the channels. The array has room for the
    // four values that a list may hold.
    for (uint32_t i = 0; i < slotCount; ++i) slots[i] = static_cast<uint32_t>(parsedSlots[i]);

    const std::optional<std::string> channelText = flexRay.text(kFxChannels);
    uint32_t channelCount = 0;
    const int32_t* parsedChannels = channelText ? parseIntList4(channelText->c_str(), &channelCount) : nullptr;
    uint32_t channels[4] = {kNoSlot, kNoSlot, kNoSlot, kNoSlot};
    // A slot without a channel entry gets 3. Slots 7 and 3 with the single channel 1 give channels
    // 1 and 3, and after sorting slots 3 and 7 with channels 3 and 1.
    for (uint32_t i = 0; i < slotCount; ++i)
        channels[i] = i < channelCount ? static_cast<uint32_t>(parsedChannels[i]) : 3u;

    // Ascending slot ids, each channel moving with its slot.
    for (uint32_t i = 0; i < slotCount; ++i) {
        for (uint32_t j = i + 1; j < slotCount; ++j) {
            if (slots[j] < slots[i]) {
                std::swap(slots[i], slots[j]);
                std::swap(channels[i], channels[j]);
            }
        }
    }
    std::memcpy(record + kOfsIds, slots, sizeof slots);
    std::memcpy(record + kOfsChannels, channels, sizeof channels);
}

void fillLin(const DbRowHandle& frame, const FrameRow& row, uint8_t* record) {
    const uint32_t identifier = identifierOrFail(row);
    put(record, kOfsIds, identifier);
    put(record, kOfsLinChecksum, linChecksum(frame, identifier));
}

}  // namespace

void fillFrameLayoutRecord(const DbRowHandle& frame, void* buffer) {
    if (buffer == nullptr) fail(__LINE__, kelvornErrBadArgument);
    auto* record = static_cast<uint8_t*>(buffer);
    uint32_t protocol = 0;
    // The selector shares its four bytes with the area cleared next, so it must be saved first;
    // the finished record holds 0 there.
    std::memcpy(&protocol, record, sizeof protocol);
    std::memset(record, 0, kFrameRecordSize);

    FrameRow row(frame);
    const auto payloadLength = row.u32(kFrmBytes);
    if (!payloadLength) fail(__LINE__, kelvornErrDbPayloadLenUndefined);
    put(record, kOfsPayloadLen, *payloadLength);
    const uint32_t cluster = row.rowId(kFrmIdCluster);
    // A frame without a cluster gets reference 0.
    const DbObjectRef clusterRef =
        cluster != 0 ? refRegistry().findOrCreate(qvClassCluster, DbRowHandle(DbRowId(cluster), frame.index)) : 0;
    put(record, kOfsCluster, clusterRef);

    switch (protocol) {
        case 0: return fillCan(frame, row, record);
        case 1: return fillFlexRay(frame, row, record);
        case 2: return fillLin(frame, row, record);
        // An unknown selector is no error; the record then holds just the common fields.
        default: return;
    }
}

}  // namespace kelvorndb::propread
