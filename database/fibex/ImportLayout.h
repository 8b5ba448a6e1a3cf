#pragma once
// Layout flags the reader sets itself, by the rules of database/layout, from
// the values it writes: frames and PDUs that get them are not checked again
// after the import. What is not covered here (FlexRay frames, a CAN FD
// frame mode above the cluster's) keeps NULL flags and is checked then.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "database/import/ImportTypes.h"
#include "database/layout/LayoutRules.h"

namespace kelvornfx {

class ToTransferContextX12;
using kelvorndb::ImportObjectId;

class ImportLayout {
public:
    // A frame as written: its byte length (when written) and CAN values.
    void AddFrame(ImportObjectId frame, bool hasBytes, std::uint32_t bytes, const kelvorndb::CanFrameValues& can);
    // A placement of `pdu` in `frame`; `shifted` when it starts past bit 0
    // or has an update bit.
    void AddPlacement(ImportObjectId frame, ImportObjectId pdu, bool shifted);
    // Sets the flags of every frame added, once all placements are known.
    void FinishFrames(ToTransferContextX12& context, std::int16_t protocol);

    // The signal placements of one PDU, from BeginPdu to FinishPdu.
    void BeginPdu(ImportObjectId pdu, std::int16_t protocol);
    // A placement the rules here do not cover: the PDU is left to the check.
    void SkipPdu() { pduCovered_ = false; }
    // A subframe of the PDU and its switch code (when written).
    void AddSubFrame(ImportObjectId subFrame, bool hasCode, std::uint32_t code);
    // A signal placement written whole (its signal and coding linked; in
    // `subFrame` unless 0); its flags are set now, while its row is likely
    // still held back.
    void AddSignal(ToTransferContextX12& context, ImportObjectId pdu, ImportObjectId instance, ImportObjectId subFrame,
                   bool hasStartBit, std::uint16_t startBit, bool hasByteOrder, bool motorola, std::uint32_t numBits);
    // The multiplexer switch of the PDU, written whole.
    void AddMultiplexer(ToTransferContextX12& context, ImportObjectId pdu, ImportObjectId multiplexer,
                        std::uint16_t startBit, bool motorola, std::uint32_t numBits);
    // A placement created but not written whole.
    void AddIncompleteSignal() { pduCovered_ = false; }
    void FinishPdu(ToTransferContextX12& context, bool hasBytes, std::uint32_t bytes, std::uint32_t canFdMode,
                   std::uint32_t appProtocol);

private:
    struct Frame {
        ImportObjectId id = 0;
        bool hasBytes = false;
        kelvorndb::CanFrameValues can;
        std::uint32_t placements = 0;
        ImportObjectId firstPdu = 0;
        bool firstShifted = false;
    };
    std::vector<Frame> frames_;
    std::unordered_map<ImportObjectId, std::size_t> frameIndex_;
    std::unordered_map<ImportObjectId, std::uint32_t> placementsOfPdu_;

    void AddRecord(ToTransferContextX12& context, ImportObjectId pdu, const kelvorndb::SignalRecord& record);

    ImportObjectId pdu_ = 0;
    std::int16_t protocol_ = 0;
    bool pduCovered_ = false;
    bool pduComplete_ = true;
    std::uint32_t pduFlags_ = 0;
    std::vector<kelvorndb::SignalRecord> records_;
    // Switch codes of the PDU's subframes: below 0 when not written.
    std::unordered_map<ImportObjectId, std::int64_t> switchCodes_;
};

}  // namespace kelvornfx
