#pragma once
// One FIBEX cluster: its checks, values and database object, the channels
// it is bound to and the per-cluster maps and name registries.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/fibex/ImportLayout.h"
#include "database/fibex/NameRegistry.h"
#include "database/fibex/ToElementModel.h"
#include "database/fibex/ToVirtualObjects.h"

namespace kelvornfx {

class ToTransferContextX12;
class ToCCodingX12;

// "fx:PROTOCOL" kinds as the database stores them.
enum ClusterProtocol : std::int16_t { kProtocolUnknown = -1, kProtocolCan = 0, kProtocolFlexRay = 1, kProtocolLin = 2 };

// "CAN" and "CAN-FD" give CAN, "FlexRay", "LIN"; anything else unknown.
ClusterProtocol ReadProtocol(const cXmlElement* cluster);

class ToCClusterX12 : public ToCElementVORNidX12 {
public:
    using ToCElementVORNidX12::ToCElementVORNidX12;

    // Checks run before a cluster is converted; false discards it.
    bool CheckProtocol(ToTransferContextX12& context);
    bool CheckBitOrder(ToTransferContextX12& context);
    bool CheckBitCountingPolicy(ToTransferContextX12& context);

    // Cluster values written once the CLUSTER object exists.
    void TransferCanFdValues(ToTransferContextX12& context);
    void TransferFlexRayValues(ToTransferContextX12& context);

    // Names of ECUs, frames and PDUs that keep their SHORT-NAME in this
    // cluster (registry B).
    void CollectReservedNames(ToTransferContextX12& context);
    // The CLUSTER object and its cluster-level properties.
    void ConvertCluster(ToTransferContextX12& context);
    // Unique frame and PDU names of a generated key-slot frame.
    bool MakeKeySlotNames(ToTransferContextX12& context, const char* baseName, const char*& frameName,
                          const char*& pduName);

    // Virtual triggerings: every triggering of one PDU or FRAME on the
    // cluster's channels folded into one record.
    void BuildVirtualPduTriggerings(ToTransferContextX12& context);
    void AddFirstChannelPduTriggerings(ToTransferContextX12& context);
    void AddSecondChannelPduTriggerings(ToTransferContextX12& context);
    void BuildVirtualFrameTriggerings(ToTransferContextX12& context);
    void AddFirstChannelFrameTriggerings(ToTransferContextX12& context);
    void AddSecondChannelFrameTriggerings(ToTransferContextX12& context);
    // Debug lines listing the virtual triggerings and their timings.
    void DumpVirtualTriggerings(ToTransferContextX12& context);

    // Frames and PDUs, and the PDUs generated for frames of old files.
    void ConvertFrames(ToTransferContextX12& context);
    ToCClusterPDUMapEntry* GetOrCreatePdu(ToTransferContextX12& context, const char* pduId);
    void ConvertTriggeredPdus(ToTransferContextX12& context);
    void CreateFramePdus(ToTransferContextX12& context);

    // Timings.
    void CreateFrameTimings(ToTransferContextX12& context, const FrameTimingElements& timings,
                            std::uint32_t parentType, ImportObjectId parent);
    void CollectAbsoluteTimings(ToTransferContextX12& context);
    void ConvertTriggeringTimings(ToTransferContextX12& context);

    // Contents: PDU instances, multiplexers, signal instances.
    void ConvertContents(ToTransferContextX12& context);
    void ConvertPduInstances(ToTransferContextX12& context, ToVFTX12& triggering, const cXmlElement* frame,
                             NameRegistry& signalNames);
    void ConvertPdu(ToTransferContextX12& context, ToCClusterPDUMapEntry& pdu, NameRegistry& signalNames);
    void ConvertSwitch(ToTransferContextX12& context, const cXmlElement* switchElement, ImportObjectId pdu,
                       NameRegistry& signalNames);
    void ConvertSwitchedPduInstances(ToTransferContextX12& context, const cXmlElement* dynamicPart,
                                     ImportObjectId pdu, NameRegistry& signalNames);
    // Sets the flags of the PDU whose signals were converted last, its
    // length read from `lengthOwner`'s "fx:BYTE-LENGTH".
    void FinishPduLayout(ToTransferContextX12& context, const cXmlElement* lengthOwner);
    void ConvertFrameSignals(ToTransferContextX12& context, ToVFTX12& triggering, const cXmlElement* frame,
                             NameRegistry& signalNames);
    void ConvertSignalInstances(ToTransferContextX12& context, const cXmlElement* owner, ImportObjectId pdu,
                                ToSubFrameMap* subFrames, NameRegistry& signalNames);
    void ConvertSignal(ToTransferContextX12& context, ImportObjectId pdu, ToCSignalX12& signal,
                       NameRegistry& signalNames);
    // A signal met first, written as whole rows; false leaves it to the
    // property calls.
    bool ConvertNewSignal(ToTransferContextX12& context, ImportObjectId pdu, ToCSignalX12& signal,
                          ToCCodingX12& coding, const char* shortName, std::uint16_t startBit,
                          NameRegistry& signalNames);
    void ConvertUpdateBit(ToTransferContextX12& context, ImportObjectId pdu, const cXmlElement* instance,
                          NameRegistry& signalNames);

    // Indexes for the frame assignment of the ECU pass, built on first use:
    // the frame carried by a frame triggering (first virtual triggering in
    // map order) and the frames, in key order, that carry a signal.
    void BuildPortIndexes(ToTransferContextX12& context);
    // The first virtual frame triggering (in map order) with an absolutely
    // scheduled timing in that slot, else null; the index is built on first use.
    ToVFTX12* FindFrameInSlot(std::int16_t slot);

    bool IsFlexRay() const { return protocol == kProtocolFlexRay; }

    cXmlElement* firstChannel = kelvorndb::xmlparse::GetNullElement();
    cXmlElement* secondChannel = kelvorndb::xmlparse::GetNullElement();
    std::int16_t protocol = kProtocolCan;
    std::uint32_t appProtocol = 0;         // 1 for J1939
    std::int16_t flexRayChannels = 1;      // 1 A, 2 B, 3 both
    NameRegistry names;                    // frames, PDUs, schedule tables (registry A)
    std::uint32_t canFdMode = 0;
    bool highLowBitOrder = false;
    bool sawtoothBitCounting = false;
    ToVOMapX12<ToVFTX12> virtualFrames;
    ToVOMapX12<ToVPDUTrigX12> virtualPdus;
    ToCElementMapX12<ToCClusterPDUMapEntry> pdus;
    ToCElementMapX12<ToCElementVORNidX12> frames;
    ToCElementMapX12<ToCElementBaseX12> firstChannelTriggerings;
    ToCElementMapX12<ToCElementBaseX12> secondChannelTriggerings;
    ToCScheduleTableMap scheduleTables;
    std::unordered_map<std::string_view, const char*> frameOfTriggering;
    std::unordered_map<std::string_view, std::vector<ToCElementVORNidX12*>> framesOfSignal;
    bool portIndexesBuilt = false;
    std::unordered_map<std::int16_t, ToVFTX12*> frameInSlot;
    bool slotIndexBuilt = false;
    NameRegistry reservedNames;            // registry B
    ImportLayout layout;                   // layout flags found while converting
};

}  // namespace kelvornfx
