/*
 * Decides whether a session may share a CAN interface that another session has set up, and
 * maintains the record that carries this state between them. A session that finds the port
 * unconfigured writes ConfiguredRecord, and a later one compares its cluster with that record.
 * Property writes go through UpdateCanInterfaceRecord, which widens what later checks accept.
 * Fault translation is separate and keeps its own counter.
 */
#include "plugin/interfaces/tCanInterfaceRecord.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kComponent = 9;
constexpr uint32_t kFileIdCan = 13;

// A rate passes if it equals the first or the last set one, so database 500000 passes against
// first 250000 and last set 500000. Zero means unset and never conflicts.
bool RateConflicts(uint64_t database, uint64_t first, uint64_t lastSet) {
    return database != first && database != lastSet && database != 0 && first != 0;
}

}  // namespace

bool IsInterfaceConfigured(const tCanInterfaceRecord& record, uint32_t returnedSize, uint32_t interfaceState) {
    return returnedSize >= sizeof(tCanInterfaceRecord) && (interfaceState != 0 || record.baudRate != 0);
}

void CheckCanInterfaceSettings(const tCanInterfaceRecord& record, const tCanClusterSettings& settings, bool nameFlag,
                               cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    bool conflict = record.ioMode != settings.ioMode;
    // ISO modes are compared only when both sides have one, since kIsoModeUnset on either side
    // says nothing to contradict.
    if (!conflict && !nameFlag && settings.isoMode != kIsoModeUnset && record.isoMode != kIsoModeUnset) {
        conflict = settings.isoMode != record.isoMode;
    }
    conflict = conflict || RateConflicts(settings.baudRate, record.baudRate, record.lastSetBaudRate) ||
               RateConflicts(settings.fdBaudRate, record.fdBaudRate, record.lastSetFdBaudRate);
    if (conflict) {
        status.SetError(kComponent, kFileIdCan, __LINE__, kelvornErrInterfaceConfigConflict);
    }
}

tCanInterfaceRecord ConfiguredRecord(const tCanInterfaceRecord& read, const tCanClusterSettings& settings) {
    tCanInterfaceRecord record = read;
    record.baudRate = settings.baudRate;
    record.ioMode = settings.ioMode;
    record.fdBaudRate = settings.fdBaudRate;
    record.isoMode = settings.isoMode;
    return record;
}

void UpdateCanInterfaceRecord(tCanInterfaceRecord& record, tCanRecordField field, uint64_t value) {
    switch (field) {
    case tCanRecordField::kBaudRate:
        // The first rate sticks once it is nonzero; later values reach only the last-set field.
        if (record.baudRate == 0) {
            record.baudRate = value;
        }
        record.lastSetBaudRate = value;
        break;
    case tCanRecordField::kFdBaudRate:
        if (record.fdBaudRate == 0) {
            record.fdBaudRate = value;
        }
        record.lastSetFdBaudRate = value;
        break;
    case tCanRecordField::kIsoMode:
        if (record.isoMode == kIsoModeUnset) {
            record.isoMode = static_cast<int32_t>(value);
        }
        break;
    }
}

void tFaultTranslator::Translate(uint32_t statusWord, int32_t* fault) {
    if (fault == nullptr) {
        return;
    }
    const int32_t counter = static_cast<int32_t>((statusWord >> 16) & 0x1Fu);
    const uint32_t code = (statusWord >> 21) & 0x3FFu;
    // A fault is new when its counter differs from the one last seen. Word 0x00230000 holds
    // counter 3 and code 1, giving 0x3FF63001; the same word again gives 0. The initial -1 matches
    // no 5-bit counter, so a first fault with counter 0 is still reported.
    if (counter != m_lastCounter && code != 0) {
        *fault = static_cast<int32_t>(0x3FF63000u | code | (statusWord & 0x80000000u));
    } else {
        *fault = 0;
    }
    m_lastCounter = counter;
}

uint32_t CanFrameEntrySize(uint32_t ioMode) { return ioMode == 0 ? 24u : 4u; }

uint32_t CanMaxPayloadLength(uint32_t ioMode) { return ioMode == 0 ? 8u : 64u; }

}  // namespace kelvrnpi
