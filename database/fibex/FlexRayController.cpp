// FlexRay groups of the ECU pass: the controller's values on the CONNECTOR
// object, the channels the ECU is connected to and wakes up on, and its key
// slot (a frame of its own when no frame of the cluster uses the slot).
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"
#include "database/fibex/ToVORNConnectorX12.h"

namespace kelvornfx {

using namespace kelvorndb;

namespace {

// Selects which transfer method ConvertFlexRayControllerValues calls for a row of the table.
enum class Reader { U32, Bool, Double };

// One controller child element, how its text is read, and the CONNECTOR property that receives it.
struct ControllerValue {
    const char* child;
    Reader reader;
    std::uint32_t property;
};

// The reader of a row must suit the property's type, as the suffix _U32 or _F64 shows; Bool rows
// also go to _U32 properties, since SetBoolFromChild stores 0 or 1.
constexpr ControllerValue kControllerValues[] = {
    {"fr:CLUSTER-DRIFT-DAMPING", Reader::U32, IDIP_CON_CLUST_DRIFT_DAMP_U32},
    {"fr:DECODING-CORRECTION", Reader::U32, IDIP_CON_DEC_CORR_U32},
    {"fr:LISTEN-TIMEOUT", Reader::U32, IDIP_CON_LISTEN_TIMEOUT_U32},
    {"fr:MAX-DRIFT", Reader::U32, IDIP_CON_MAX_DRIFT_U32},
    {"fr:EXTERN-OFFSET-CORRECTION", Reader::U32, IDIP_CON_EXT_OFS_CORR_U32},
    {"fr:EXTERN-RATE-CORRECTION", Reader::U32, IDIP_CON_EXT_RATE_CORR_U32},
    {"fr:LATEST-TX", Reader::U32, IDIP_CON_LATEST_TX_U32},
    {"fr:MICRO-PER-CYCLE", Reader::U32, IDIP_CON_MICRO_PER_CYC_U32},
    {"fr:OFFSET-CORRECTION-OUT", Reader::U32, IDIP_CON_OFS_CORR_OUT_U32},
    {"fr:RATE-CORRECTION-OUT", Reader::U32, IDIP_CON_RATE_CORR_OUT_U32},
    {"fr:SAMPLES-PER-MICROTICK", Reader::U32, IDIP_CON_SAMPLES_PER_MIC_U32},
    {"fr:DELAY-COMPENSATION-A", Reader::U32, IDIP_CON_DELAY_COMP_A_U32},
    {"fr:DELAY-COMPENSATION-B", Reader::U32, IDIP_CON_DELAY_COMP_B_U32},
    {"fr:WAKE-UP-PATTERN", Reader::U32, IDIP_CON_FLEX_WAKEUP_PATTERN_U32},
    {"fr:ALLOW-HALT-DUE-TO-CLOCK", Reader::Bool, IDIP_CON_ALLOW_HALT_CLOCK_U32},
    {"fr:ALLOW-PASSIVE-TO-ACTIVE", Reader::U32, IDIP_CON_ALLOW_PAS_ACT_U32},
    {"fr:ACCEPTED-STARTUP-RANGE", Reader::U32, IDIP_CON_ACEPTED_STARTUP_RANGE_U32},
    {"fr:MACRO-INITIAL-OFFSET-A", Reader::U32, IDIP_CON_MACRO_INITIAL_OFFSET_A_U32},
    {"fr:MACRO-INITIAL-OFFSET-B", Reader::U32, IDIP_CON_MACRO_INITIAL_OFFSET_B_U32},
    {"fr:MICRO-INITIAL-OFFSET-A", Reader::U32, IDIP_CON_MICRO_INITIAL_OFFSET_A_U32},
    {"fr:MICRO-INITIAL-OFFSET-B", Reader::U32, IDIP_CON_MICRO_INITIAL_OFFSET_B_U32},
    {"fr:SINGLE-SLOT-ENABLED", Reader::Bool, IDIP_CON_SINGLE_SLOT_ENABLED_U32},
    {"fr:MICROTICK", Reader::Double, IDIP_CON_MICROTICK_F64},
    {"fr:MICRO-PER-MACRO-NOM", Reader::Double, IDIP_CON_MICRO_PER_MACRO_NOM_F64},
};

// Channel values outside 1 to 3 stand for "none" (4).
std::uint32_t NormalizeChannelAssignment(std::uint32_t value) { return value >= 1 && value <= 3 ? value : 4; }

// Text for the log only. It expects values that went through NormalizeChannelAssignment, where 4
// falls to the default case.
const char* channelValueName(std::uint32_t value) {
    switch (value) {
        case 1: return "qvFrmFlexRayChAssign_A";
        case 2: return "qvFrmFlexRayChAssign_B";
        case 3: return "qvFrmFlexRayChAssign_AandB";
        default: return "qvFrmFlexRayChAssign_None";
    }
}

// 1 for "A", 2 for "B", 0 otherwise.
std::uint32_t channelBit(const char* name) {
    if (std::strcmp(name, "A") == 0) return 1;
    if (std::strcmp(name, "B") == 0) return 2;
    return 0;
}

// Kinds of key slot, handed to flexBehavior and used to choose between the sync and the
// startup-sync property.
constexpr std::uint32_t kKeySlotSync = 1;
constexpr std::uint32_t kKeySlotStartupSync = 2;

}  // namespace

// Writes a "false" or "true" child as 0 or 1. A missing child and a text outside the two words
// both end in ReportMissingValue, and the property is then not written.
void ToTransferContextX12::SetBoolFromChild(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                                            ImportObjectId id) {
    // The position in the list is the stored number, so the order "false,true" must stay: "true"
    // is at index 1.
    const int index = element->IsValid() ? IndexInList(element->GetChild(child)->GetText(), "false,true") : -1;
    if (element->IsValid() && element->GetChild(child)->IsValid() && index >= 0)
        SetValue<std::uint32_t>(id, propertyId, static_cast<std::uint32_t>(index));
    else
        ReportMissingValue(element, child);
}

// Runs the whole table against the group's controller element and writes to its CONNECTOR object,
// so connectorId has to be set before. The error status is tested once on entry, not between rows.
void ToTransferContextX12::ConvertFlexRayControllerValues(ToVORNConnectorX12& group) {
    if (status_.HoldsError()) return;
    for (const ControllerValue& value : kControllerValues) {
        switch (value.reader) {
            case Reader::U32:
                TransferU32Value(group.controller, value.child, value.property, group.connectorId);
                break;
            case Reader::Bool:
                SetBoolFromChild(group.controller, value.child, value.property, group.connectorId);
                break;
            case Reader::Double:
                TransferDoubleValue(group.controller, value.child, value.property, group.connectorId);
                break;
        }
    }
}

// Derives the ECU's channels from its up to two connectors: each one refers to a channel element,
// whose FlexRay name gives the bit. Both results are stored on the one CONNECTOR object of the
// group and logged with the ECU's name.
void ToTransferContextX12::AssignFlexRayChannels(ToVORNConnectorX12& group, const cXmlElement* ecu) {
    if (status_.HoldsError()) return;
    std::uint32_t connected = 0;
    std::uint32_t wakeUp = 0;
    for (const cXmlElement* connector : {group.firstConnector, group.secondConnector}) {
        const ToCChannelX12* channel =
            maps_.channels.Lookup(connector->GetChild("fx:CHANNEL-REF")->GetAttribute("ID-REF"));
        // A reference that finds no channel, or a channel named neither "A" nor "B", adds no bit
        // instead of stopping the import.
        const std::uint32_t bit = channel ? channelBit(channel->element->GetChildText("fr:FLEXRAY-CHANNEL-NAME")) : 0;
        // Combining with OR keeps a repeated channel harmless: A and B give 1 | 2 = 3, A twice
        // stays 1, and no channel leaves 0, which is normalized to 4 below.
        connected |= bit;
        if (std::strcmp(connector->GetChildText("fr:WAKE-UP-CHANNEL"), "true") == 0) wakeUp += bit;
    }
    connected = NormalizeChannelAssignment(connected);
    wakeUp = NormalizeChannelAssignment(wakeUp);
    SetValue<std::uint32_t>(group.connectorId, IDIP_CON_FLEX_CONNECTED_CHANNELS_U32, connected);
    report_.Log(kCatInfo, 1, "%s belongs to FlexRay channel(s): %s.", DescribeElementShortName(0, ecu),
                channelValueName(connected));
    SetValue<std::uint32_t>(group.connectorId, IDIP_CON_FLEX_WAKEUP_CHANNELS_U32, wakeUp);
    report_.Log(kCatInfo, 1, "%s uses the following FlexRay line(s) for wake up: %s.",
                DescribeElementShortName(0, ecu), channelValueName(wakeUp));
}

// Finds the frame triggering scheduled in a slot, or null. The index is built from virtualFrames
// on the first call and not refreshed, so the triggerings and their timings must be complete by
// then. The returned pointer refers into virtualFrames and lasts as long as that entry does.
ToVFTX12* ToCClusterX12::FindFrameInSlot(std::int16_t slot) {
    if (!slotIndexBuilt) {
        slotIndexBuilt = true;
        for (auto& [frameId, triggering] : virtualFrames) {
            for (const cXmlElement* timing : triggering.timings) {
                std::int16_t timingSlot = 0;
                // When several frames share a slot, the first one met keeps it; timings without a
                // readable absolute slot are left out.
                if (ReadAbsolutelyScheduledSlot(timing, timingSlot)) frameInSlot.try_emplace(timingSlot, &triggering);
            }
        }
    }
    const auto found = frameInSlot.find(slot);
    return found == frameInSlot.end() ? nullptr : found->second;
}

// Reads the controller's key slot and marks the frame that already occupies it. Only when
// FindFrameInSlot finds none is a frame created for the slot.
void ToTransferContextX12::ConvertKeySlot(ToVORNConnectorX12& group) {
    if (status_.HoldsError()) return;
    ToCClusterX12& cluster = *group.cluster;
    const cXmlElement* usage = group.controller->GetChild("fr:KEY-SLOT-USAGE");
    std::int16_t slot = 0;
    std::uint32_t kind = 0;
    // Startup-sync is tried first and wins when both children are present. With neither readable
    // there is no key slot and nothing is changed.
    if (usage->GetChildI16("fr:STARTUP-SYNC", slot))
        kind = kKeySlotStartupSync;
    else if (usage->GetChildI16("fr:SYNC", slot))
        kind = kKeySlotSync;
    else
        return;
    const std::uint32_t property = kind == kKeySlotStartupSync ? IDIP_TRIG_IS_STARTUP_SYNC_I16 : IDIP_TRIG_IS_SYNC_I16;
    if (ToVFTX12* triggering = cluster.FindFrameInSlot(slot)) {
        // The kind is kept on the triggering as well, because ConvertFrames reads flexBehavior
        // when it creates the frame's object.
        triggering->flexBehavior.value.Set(kind);
        const ToCElementVORNidX12* frame = cluster.frames.Lookup(triggering->ownId);
        // The property can be written directly only if the frame's object already exists, which a
        // nonzero ioid tells.
        if (frame && frame->ioid != 0) SetValue<std::int16_t>(frame->ioid, property, 12);
        return;
    }
    const char* frameName = nullptr;
    const char* pduName = nullptr;
    if (!cluster.MakeKeySlotNames(*this, kind == kKeySlotStartupSync ? "StartupSync" : "Sync", frameName, pduName))
        return;
    CreateKeySlotFrame(group, frameName, pduName, kind, slot);
}

// Builds an empty frame for the key slot: a TRIGGERING and a PDU under the cluster, a PDU_INST and
// an ABSOLUTE_TIMING under the frame, and a TX_TRIG under the connector so that this ECU sends it.
// Each step needs the id of an earlier one, so a failure ends the method; objects created before
// it are not removed here.
void ToTransferContextX12::CreateKeySlotFrame(ToVORNConnectorX12& group, const char* frameName, const char* pduName,
                                              std::uint32_t kind, std::int16_t slot) {
    ToCClusterX12& cluster = *group.cluster;
    // An id of 0 counts as failure even when the status holds no error, since no child can be
    // attached to it.
    const auto failed = [this](ImportObjectId id) { return status_.HoldsError() || id == 0; };
    ImportObjectId frame = 0;
    CreateChildObject(TRIGGERING, frameName, CLUSTER, cluster.ioid, &frame);
    if (failed(frame)) return;
    ImportObjectId pdu = 0;
    CreateChildObject(PDU, pduName, CLUSTER, cluster.ioid, &pdu);
    if (failed(pdu)) return;
    ImportObjectId instance = 0;
    CreateChildObject(PDU_INST, "", TRIGGERING, frame, &instance);
    if (failed(instance)) return;
    // The instance is a child of the frame; this second link tells which PDU it places there.
    LinkToParent(PDU, pdu, PDU_INST, instance);
    SetValue<std::uint16_t>(instance, IDIP_PDUI_START_BIT_U16, 0);
    ImportObjectId timing = 0;
    CreateChildObject(ABSOLUTE_TIMING, "", TRIGGERING, frame, &timing);
    if (failed(timing)) return;
    SetValue<std::uint32_t>(frame, IDIP_TRIG_NUM_BYTES_U32, 0);
    SetProperty(frame, IDIP_TRIG_COMMENT_STR, "", 0);
    SetValue<std::int16_t>(frame, kind == kKeySlotStartupSync ? IDIP_TRIG_IS_STARTUP_SYNC_I16 : IDIP_TRIG_IS_SYNC_I16,
                           12);
    SetValue<std::uint32_t>(pdu, IDI_PDU_NUM_BYTES_U32, 0);
    // Base cycle 0 with repetition 1 means the slot is used in every cycle: 0, 1, 2 and so on.
    SetValue<std::int16_t>(timing, IDIP_AT_BASE_CYCLE_I16, 0);
    SetValue<std::int16_t>(timing, IDIP_AT_CYCLE_REPETITION_I16, 1);
    // The channels come from the cluster, not from the connected channels worked out for this ECU.
    SetValue<std::int16_t>(timing, IDIP_AT_FLX_CHANNELS_I16, cluster.flexRayChannels);
    SetValue<std::int16_t>(timing, IDIP_AT_SLOT_ID_I16, slot);
    ImportObjectId trigger = 0;
    CreateChildObject(TX_TRIG, "", CONNECTOR, group.connectorId, &trigger);
    if (trigger != 0) SetValue<ImportObjectId>(trigger, IDIP_TX_TRIG_IOID, frame);
}

}  // namespace kelvornfx
