/*
 * Collects what the import writes about frames and PDU contents and turns it into layout flags
 * through the rules in database/layout. Frames and placements are gathered over the whole import
 * and evaluated together in FinishFrames. Signal placements are handled one PDU at a time:
 * BeginPdu resets the state, the Add methods fill it, and FinishPdu runs the checks that need all
 * records. A case outside the rules clears pduCovered_, and FinishPdu then sets no flags for that
 * PDU.
 */
#include "database/fibex/ImportLayout.h"

#include <cstdint>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using kelvorndb::PDU;
using kelvorndb::SIG_INST;
using kelvorndb::TRIGGERING;

namespace {

// Passed to the layout rules to mark flags as set during the import.
constexpr bool kAtImport = true;
// Any stored switch code is a 32-bit integer.
constexpr std::int64_t kNoSwitchCode = INT64_MIN;

// The import's values as the cache holds them: 32-bit integers are stored signed.
std::int64_t stored32(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

// Must be called before the frame's placements are added. The index holds a position, not an
// address, because frames_ may move its entries as it grows.
void ImportLayout::AddFrame(ImportObjectId frame, bool hasBytes, std::uint32_t bytes,
                            const kelvorndb::CanFrameValues& can) {
    Frame& entry = frames_.emplace_back();
    entry.id = frame;
    entry.hasBytes = hasBytes;
    entry.can = can;
    entry.can.length = hasBytes ? static_cast<std::uint32_t>(stored32(bytes)) : 0;
    frameIndex_[frame] = frames_.size() - 1;
}

void ImportLayout::AddPlacement(ImportObjectId frame, ImportObjectId pdu, bool shifted) {
    // Counted before the frame is looked up, so placements in frames unknown to the layout still
    // count as uses of the PDU.
    ++placementsOfPdu_[pdu];
    const auto found = frameIndex_.find(frame);
    if (found == frameIndex_.end()) return;
    Frame& entry = frames_[found->second];
    if (entry.placements++ == 0) {
        entry.firstPdu = pdu;
        entry.firstShifted = shifted;
    }
}

void ImportLayout::FinishFrames(ToTransferContextX12& context, std::int16_t protocol) {
    for (const Frame& frame : frames_) {
        if (context.GetStatus().HoldsError()) return;
        std::uint32_t flags = frame.hasBytes ? 0 : kelvorndb::kLayoutValueUndefined;
        if (protocol == kProtocolCan) {
            // A frame mode above the cluster's depends on the ISO mode, a setting outside the file.
            const auto clusterMode = static_cast<std::uint32_t>(frame.can.canFdMode);
            const auto frameMode = frame.can.ioMode == -1 ? clusterMode : static_cast<std::uint32_t>(frame.can.ioMode);
            if (clusterMode != 0 && frameMode > clusterMode) continue;
            flags |= kelvorndb::canFrameFlags(frame.can);
        } else if (protocol != kProtocolLin) {
            continue;
        }
        // A frame needs a PDU layout unless it holds a single PDU, unshifted and placed nowhere
        // else. If one PDU lies alone at bit 0 in two frames, its count is 2 and both frames get
        // the flag.
        bool hasLayout = frame.placements >= 2;
        if (frame.placements == 1)
            hasLayout = frame.firstShifted || (frame.firstPdu != 0 && placementsOfPdu_[frame.firstPdu] != 1);
        if (hasLayout) flags |= kelvorndb::kLayoutNeedsPduLayout;
        context.SetLayoutFlags(TRIGGERING, frame.id, kelvorndb::markedAtImport(flags, kAtImport));
    }
}

void ImportLayout::BeginPdu(ImportObjectId pdu, std::int16_t protocol) {
    pdu_ = pdu;
    protocol_ = protocol;
    // A PDU that was not created has id 0 and is not covered from the start.
    pduCovered_ = pdu != 0;
    pduComplete_ = true;
    pduFlags_ = 0;
    records_.clear();
    switchCodes_.clear();
}

void ImportLayout::AddSubFrame(ImportObjectId subFrame, bool hasCode, std::uint32_t code) {
    // The subframe is recorded even without a code, since AddSignal treats an unknown subframe
    // differently from one lacking its code.
    switchCodes_[subFrame] = hasCode ? stored32(code) : kNoSwitchCode;
}

void ImportLayout::AddRecord(ToTransferContextX12& context, ImportObjectId pdu, const kelvorndb::SignalRecord& record) {
    // A record for another PDU ends the coverage until the next BeginPdu; rows flagged earlier
    // keep their flags.
    if (pdu != pdu_ || !pduCovered_) {
        pduCovered_ = false;
        return;
    }
    records_.push_back(record);
    // Checks across the PDU's placements can only add flags: those go in when it is finished.
    context.SetLayoutFlags(SIG_INST, record.row, kelvorndb::markedAtImport(record.flags, kAtImport));
}

// Turns one signal placement into a record. Missing values mark the row as undefined and the PDU
// as incomplete, but the PDU stays covered; only a subframe that AddSubFrame did not announce
// drops it.
void ImportLayout::AddSignal(ToTransferContextX12& context, ImportObjectId pdu, ImportObjectId instance,
                             ImportObjectId subFrame, bool hasStartBit, std::uint16_t startBit, bool hasByteOrder,
                             bool motorola, std::uint32_t numBits) {
    kelvorndb::SignalRecord r;
    r.row = static_cast<std::uint32_t>(instance);
    r.startBit = startBit;
    r.motorola = hasByteOrder && motorola;
    // Read as signed, like the cached value: 0xFFFFFFFF becomes -1.
    r.bitLength = stored32(numBits);
    if (!hasStartBit || !hasByteOrder) {
        r.flags = kelvorndb::kLayoutValueUndefined;
        pduComplete_ = false;
    }
    if (subFrame != 0) {
        if (protocol_ == kProtocolFlexRay || protocol_ == kProtocolLin) {
            pduFlags_ |= kelvorndb::kLayoutMuxNotAllowed;
            r.flags |= kelvorndb::kLayoutMuxNotAllowed;
            pduComplete_ = false;
        }
        const auto code = switchCodes_.find(subFrame);
        if (code == switchCodes_.end()) return SkipPdu();
        if (code->second == kNoSwitchCode) {
            r.flags |= kelvorndb::kLayoutValueUndefined;
            pduComplete_ = false;
        } else {
            r.muxValue = code->second;
        }
    }
    AddRecord(context, pdu, r);
}

void ImportLayout::AddMultiplexer(ToTransferContextX12& context, ImportObjectId pdu, ImportObjectId multiplexer,
                                  std::uint16_t startBit, bool motorola, std::uint32_t numBits) {
    kelvorndb::SignalRecord r;
    r.row = static_cast<std::uint32_t>(multiplexer);
    r.startBit = startBit;
    r.motorola = motorola;
    r.bitLength = stored32(numBits);
    r.isMux = true;
    AddRecord(context, pdu, r);
}

void ImportLayout::FinishPdu(ToTransferContextX12& context, bool hasBytes, std::uint32_t bytes, std::uint32_t canFdMode,
                             std::uint32_t appProtocol) {
    if (!pduCovered_ || context.GetStatus().HoldsError()) return;
    // Cleared at once, so a second call without BeginPdu does nothing.
    pduCovered_ = false;
    const std::int64_t length = hasBytes ? stored32(bytes) : 0;
    std::uint32_t flags = pduFlags_ | (hasBytes ? 0 : kelvorndb::kLayoutValueUndefined);
    flags |= kelvorndb::pduLengthFlags(length, true, protocol_, stored32(canFdMode), stored32(appProtocol));
    std::vector<std::uint32_t> written;
    written.reserve(records_.size());
    // Repeats the flags AddRecord has already set for each row, for the comparison at the end.
    for (const kelvorndb::SignalRecord& r : records_) written.push_back(kelvorndb::markedAtImport(r.flags, kAtImport));
    flags = kelvorndb::finishPduLayout(length, flags, pduComplete_, records_, kAtImport);
    context.SetLayoutFlags(PDU, pdu_, flags);
    // Only rows whose flags were changed by the checks across the PDU are set a second time.
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i].flags != written[i]) context.SetLayoutFlags(SIG_INST, records_[i].row, records_[i].flags);
}

}  // namespace kelvornfx
