// Which ECU sends and receives which frame: connector ports naming frame
// triggerings and function ports naming signals, gathered per group as
// (connector, frame) pairs and created as TX_TRIG and RX_TRIG objects once
// the ECU pass is over.
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"
#include "database/fibex/ToVORNConnectorX12.h"

namespace kelvornfx {

using namespace kelvorndb;

namespace {

// Exact comparison including the prefix, used to pass over children of other kinds in a list.
bool isNamed(const cXmlElement* element, const char* name) { return std::strcmp(element->GetName(), name) == 0; }

// Signals of the "fx:SIGNAL-INSTANCE" children of an element.
template <class Visit>
void visitSignalRefs(const cXmlElement* owner, Visit visit) {
    // The visitor receives the reference text as it stands, whether or not a signal with that ID
    // exists.
    for (const cXmlElement* instance : owner->GetChild("fx:SIGNAL-INSTANCES")->GetChildren()) {
        if (isNamed(instance, "fx:SIGNAL-INSTANCE")) visit(instance->GetChild("fx:SIGNAL-REF")->GetAttribute("ID-REF"));
    }
}

}  // namespace

// Builds the two lookups the port methods share: triggering ID to frame ID, and signal ID to the
// frames carrying it. It runs once per cluster, so virtualFrames, frames and the PDU map must be
// filled before the first port is collected.
void ToCClusterX12::BuildPortIndexes(ToTransferContextX12& context) {
    if (portIndexesBuilt) return;
    portIndexesBuilt = true;
    for (auto& [frameId, triggering] : virtualFrames) {
        // A frame may be triggered on two channels under different IDs; both lead to the same
        // frame. An empty ID means there is no such triggering and is not indexed.
        for (const char* id : {triggering.firstTriggeringId, triggering.secondTriggeringId}) {
            if (*id) frameOfTriggering.try_emplace(id, triggering.ownId);
        }
    }
    for (auto& [frameId, frame] : frames) {
        // The index stores the address of the map entry, not its ioid, so an object id assigned
        // later is still seen through it.
        ToCElementVORNidX12* entry = &frame;
        const auto add = [this, entry](const char* signalId) {
            std::vector<ToCElementVORNidX12*>& carriers = framesOfSignal[signalId];
            // Frames are handled one after another, so comparing with the last entry is enough to
            // avoid duplicates: a signal found in two PDUs of one frame lists that frame once.
            if (carriers.empty() || carriers.back() != entry) carriers.push_back(entry);
        };
        visitSignalRefs(frame.element, add);
        // Signals may hang directly on the element, as visited above, or on the PDUs it contains;
        // only an "fx:FRAME" is searched for the latter.
        if (!isNamed(frame.element, "fx:FRAME")) continue;
        for (const cXmlElement* instance : frame.element->GetChild("fx:PDU-INSTANCES")->GetChildren()) {
            if (!isNamed(instance, "fx:PDU-INSTANCE")) continue;
            if (const ToCElementBaseX12* pdu =
                    context.Maps().pdus.Lookup(instance->GetChild("fx:PDU-REF")->GetAttribute("ID-REF")))
                visitSignalRefs(pdu->element, add);
        }
    }
}

// Direction 0 collects received frames from input ports, any other value sent frames from output
// ports. The pairs only go into the Triggers set here; CreateFrameTriggers makes the objects
// later.
void ToTransferContextX12::CollectConnectorPorts(ToVORNConnectorX12& group, int direction) {
    if (status_.HoldsError() || group.connectorId == 0 || group.ecuId == 0) return;
    ToCClusterX12& cluster = *group.cluster;
    cluster.BuildPortIndexes(*this);
    const char* list = direction == 0 ? "fx:INPUTS" : "fx:OUTPUTS";
    const char* port = direction == 0 ? "fx:INPUT-PORT" : "fx:OUTPUT-PORT";
    for (const cXmlElement* connector : {group.firstConnector, group.secondConnector}) {
        if (!connector->IsValid()) continue;
        for (const cXmlElement* child : connector->GetChild(list)->GetChildren()) {
            if (!isNamed(child, port)) continue;
            const cXmlElement* triggeringRef = child->GetChild("fx:FRAME-TRIGGERING-REF");
            // A port without the reference is not a frame port; one whose
            // "ID-REF" is empty names nothing and is reported below.
            if (!triggeringRef->IsValid()) continue;
            const char* reference = triggeringRef->GetAttribute("ID-REF");
            // Triggerings of both channels are in this one index, so a frame referenced through
            // each connector yields the same pair and is kept once.
            const auto found = cluster.frameOfTriggering.find(reference);
            if (found == cluster.frameOfTriggering.end()) {
                // A triggering whose own frame is missing was reported with it.
                if (!cluster.firstChannelTriggerings.Lookup(reference))
                    ResolveReference(cluster.secondChannelTriggerings, triggeringRef, "FRAME-TRIGGERING");
                continue;
            }
            // The frame's ioid may still be 0 here if its object was not created;
            // CreateFrameTriggers leaves such pairs out.
            if (const ToCElementVORNidX12* frame = cluster.frames.Lookup(found->second))
                Triggers(direction).emplace(group.connectorId, frame->ioid);
        }
    }
}

// Follows the ECU's function references to port elements, their signals, and through
// framesOfSignal to the frames. The pairs join the same set that CollectConnectorPorts fills, so a
// frame known from both ways is created once.
void ToTransferContextX12::CollectFunctionPorts(ToVORNConnectorX12& group, const cXmlElement* ecu, int direction) {
    if (status_.HoldsError()) return;
    ToCClusterX12& cluster = *group.cluster;
    cluster.BuildPortIndexes(*this);
    report_.Log(kCatDebug, 0, "ECU \"%s\", FUNCTION-REFS \"%s\"", ecu->GetAttribute("ID"),
                direction == 0 ? "Input" : "Output");
    const char* list = direction == 0 ? "fx:INPUT-PORTS" : "fx:OUTPUT-PORTS";
    for (const cXmlElement* ref : ecu->GetChild("fx:FUNCTION-REFS")->GetChildren()) {
        if (!isNamed(ref, "fx:FUNCTION-REF")) continue;
        // Every indent is matched by its negative at the end of the same pass; an early exit added
        // in between would shift all later report lines.
        report_.Indent(2);
        const char* functionId = ref->GetAttribute("ID-REF");
        report_.Log(kCatDebug, 0, "FUNCTION \"%s\"", functionId);
        if (const ToCFunctionMapEntry* function = ResolveReference(maps_.functions, ref, "FUNCTION")) {
            for (const cXmlElement* portElement : function->element->GetChild(list)->GetChildren()) {
                const cXmlElement* signalRef = portElement->GetChild("fx:SIGNAL-REF");
                if (!ResolveReference(maps_.signals, signalRef, "SIGNAL")) continue;
                const char* signalId = signalRef->GetAttribute("ID-REF");
                const auto carriers = cluster.framesOfSignal.find(signalId);
                // The signal exists in the file but no frame of this cluster carries it, so it
                // gives no pair.
                if (carriers == cluster.framesOfSignal.end()) continue;
                for (const ToCElementVORNidX12* frame : carriers->second) {
                    // Tested only here, so the references above are resolved even for a group
                    // without a connector object.
                    if (group.connectorId == 0 || frame->ioid == 0) continue;
                    // The insertion reports whether the pair is new; a known pair is not logged
                    // again.
                    if (!Triggers(direction).emplace(group.connectorId, frame->ioid).second) continue;
                    report_.Indent(2);
                    report_.Log(kCatDebug, 0, "SIGNAL \"%s\" --> FRAME \"%s\"", signalId,
                                frame->element->GetAttribute("ID"));
                    report_.Indent(-2);
                }
            }
        }
        report_.Indent(-2);
    }
}

// Turns the collected pairs of one direction into RX_TRIG or TX_TRIG children of the connectors,
// each pointing at its frame. The set is not emptied, so a second call for the same direction
// would go through the same pairs again.
void ToTransferContextX12::CreateFrameTriggers(int direction) {
    TriggerSet& triggers = Triggers(direction);
    if (status_.HoldsError() || triggers.empty()) return;
    const std::uint32_t type = direction == 0 ? RX_TRIG : TX_TRIG;
    const std::uint32_t property = direction == 0 ? IDIP_RX_TRIG_IOID : IDIP_TX_TRIG_IOID;
    for (const auto& [connector, frame] : triggers) {
        if (connector == 0 || frame == 0) continue;
        ImportObjectId id = 0;
        CreateChildObject(type, "", CONNECTOR, connector, &id);
        if (!status_.HoldsError() && id != 0) SetValue<ImportObjectId>(id, property, frame);
    }
}

}  // namespace kelvornfx
