#pragma once
// One FIBEX cluster: its checks, values and database object, the channels
// it is bound to and the per-cluster maps and name registries.
#include <cstdint>

#include "database/fibex/NameRegistry.h"
#include "database/fibex/ToElementModel.h"

namespace kelvornfx {

class ToTransferContextX12;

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
    ToCElementMapX12<ToCElementVORNidX12> frames;
    ToCElementMapX12<ToCElementBaseX12> firstChannelTriggerings;
    ToCElementMapX12<ToCElementBaseX12> secondChannelTriggerings;
    NameRegistry reservedNames;            // registry B
};

}  // namespace kelvornfx
