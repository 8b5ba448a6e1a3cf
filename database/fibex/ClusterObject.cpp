// The CLUSTER object with its cluster-level properties, and the names a
// cluster reserves for its ECUs, frames and PDUs.
#include <cstring>

#include "database/fibex/ToStereoValues.h"
#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using namespace kelvorndb;

namespace {

// Elements of `container` under `parent` named like it without the last
// character, keyed by "ID" (first wins).
ToCElementMapX12<ToCElementBaseX12> indexById(const cXmlElement* parent, const char* container) {
    ToCElementMapX12<ToCElementBaseX12> index;
    index.Fill(parent, container, "ID");
    return index;
}

// An unresolved reference gives "" and is not reported here, so callers can pass the result on
// without a null check.
const char* referencedShortName(ToTransferContextX12& context, ToCElementMapX12<ToCElementBaseX12>& targets,
                                const cXmlElement* reference) {
    const ToCElementBaseX12* target = targets.Lookup(reference->GetAttribute("ID-REF"));
    return target ? context.GetShortName(target->element) : "";
}

}  // namespace

// Gathers the names before any object of this cluster is made, so that MakeKeySlotNames can keep
// clear of them. An ECU counts as part of the cluster when one of its connectors refers to a
// channel whose cluster has this cluster's ID; the ECU itself holds no direct link.
void ToCClusterX12::CollectReservedNames(ToTransferContextX12& context) {
    const char* clusterId = element->GetAttribute("ID");
    for (auto& [ecuId, ecu] : context.Maps().ecus) {
        for (auto& [connectorId, connector] : indexById(ecu.element, "fx:CONNECTORS")) {
            const char* channelId = connector.element->GetChild("fx:CHANNEL-REF")->GetAttribute("ID-REF");
            const cXmlElement* cluster = context.FindClusterOfChannel(channelId);
            // The validity test covers a channel for which no cluster is found. An ECU with two
            // connectors on this cluster passes here twice.
            if (cluster->IsValid() && std::strcmp(cluster->GetAttribute("ID"), clusterId) == 0)
                reservedNames.Reserve(context.GetShortName(ecu.element));
        }
    }
    // Indexed once outside the loop, because the frame triggerings of all channels are looked up
    // in it. Unlike the ECU names, frame and PDU names are taken from every channel in the maps,
    // without a cluster test.
    auto allFrames = indexById(context.Elements(), "fx:FRAMES");
    for (auto& [channelId, channel] : context.Maps().channels) {
        for (auto& [id, triggering] : indexById(channel.element, "fx:FRAME-TRIGGERINGS"))
            reservedNames.Reserve(referencedShortName(context, allFrames, triggering.element->GetChild("fx:FRAME-REF")));
        for (auto& [id, triggering] : indexById(channel.element, "fx:PDU-TRIGGERINGS"))
            reservedNames.Reserve(referencedShortName(context, context.Maps().pdus, triggering.element->GetChild("fx:PDU-REF")));
    }
}

// Both names start as baseName, and each must come out unique against the reserved names and
// against the names already given in this cluster. The chain stops at the first failure, so on
// false the two outputs may be half worked out and must not be used.
bool ToCClusterX12::MakeKeySlotNames(ToTransferContextX12& context, const char* baseName, const char*& frameName,
                                     const char*& pduName) {
    frameName = baseName;
    pduName = baseName;
    IfcStringPool& pool = context.StringPool();
    const bool made = reservedNames.MakeUnique(frameName, "_frm", pool) && names.MakeUnique(frameName, "_frm", pool) &&
                      reservedNames.MakeUnique(pduName, "_pdu", pool) && names.MakeUnique(pduName, "_pdu", pool);
    if (!made) context.GetStatus().Set(X12EInternal);
    return made;
}

// Needs the results of the checks and of bindChannels: the bit flags, the protocol and both
// channel pointers are read here without a test. It returns no result; an ioid still at 0 means
// that no object was made.
void ToCClusterX12::ConvertCluster(ToTransferContextX12& context) {
    ToStatusX12& status = context.GetStatus();
    iReport& report = context.GetReport();
    if (status.HoldsError()) return;
    report.Log(kCatDebug, 0, "Cluster \"%s\"   vornid=%llu   Protocol=%s   leftCHANNEL=\"%s\"   rightCHANNEL=\"%s\"",
               element->GetAttribute("ID"), static_cast<unsigned long long>(ioid), element->GetChildText("fx:PROTOCOL"),
               firstChannel->GetAttribute("ID"), secondChannel->GetAttribute("ID"));
    const char* shortName = context.GetShortName(element);
    if (!*shortName) return;
    const char* name = shortName;
    if (!context.MakeUniqueName(context.ClusterNames(), name, "", element)) return;
    context.CreateChildObject(CLUSTER, name, DATABASE, 0, &ioid);
    // The property writes below need a real object id, so nothing is written once creation has
    // failed.
    if (status.HoldsError() || ioid == 0) return;
    context.TransferDescription(element, IDIP_CLUSTER_COMMENT_STR, ioid);
    if (IsFlexRay()) context.SetValue<std::int16_t>(ioid, IDIP_CLUSTER_CHANNELS_U16, flexRayChannels);
    std::uint64_t speed = 0;
    // Speed is mandatory, unlike the CAN FD values: a missing one sets an error code instead of a
    // warning code and ends the method. The object, its comment and the FlexRay channels have been
    // written by then.
    if (!element->GetChildU64("fx:SPEED", speed)) {
        report.Log(kCatErr, 0, "%s: Missing or invalid SPEED value.", context.DescribeElementId(0, element));
        status.Set(X12ESemantic);
        return;
    }
    context.SetValue<std::uint64_t>(ioid, IDIP_CLUSTER_SPEED_U64, speed);
    context.SetValue<std::int16_t>(ioid, IDIP_CLUSTER_BIT_ORDER_HIGH_LOW_I16, highLowBitOrder ? 1 : 0);
    context.SetValue<std::int16_t>(ioid, IDIP_CLUSTER_BIT_COUNTING_SAWTOOTH_I16, sawtoothBitCounting ? 1 : 0);
    context.SetValue<std::int16_t>(ioid, IDIP_CLUSTER_PROTOCOL_I16, protocol);
    context.TransferText(element, "fx:PROTOCOL-VERSION", IDIP_CLUSTER_PROT_VERSION_STR, ioid);
    TransferCanFdValues(context);
    context.SetValue<std::uint32_t>(ioid, IDIP_CLUSTER_APP_PROTOCOL_U32, appProtocol);
    if (IsFlexRay()) TransferFlexRayValues(context);
}

}  // namespace kelvornfx
