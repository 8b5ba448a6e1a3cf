// The cluster's frames and PDUs, and the PDUs generated for the frames of
// files older than FIBEX 3.0, which carry their signals themselves.
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using namespace kelvorndb;

// Creates a TRIGGERING object for each triggered frame that has an element and a short name, and
// stores its id in the frame's ioid. CreateFramePdus and the port methods depend on that id, and
// the layout must know a frame before placements are added to it.
void ToCClusterX12::ConvertFrames(ToTransferContextX12& context) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError()) return;
    for (auto& [frameId, triggering] : virtualFrames) {
        ToCElementVORNidX12* frame = frames.Lookup(frameId);
        // A nonzero ioid means the frame already has its object, which keeps a repeated pass from
        // creating it twice.
        if (!frame || frame->ioid != 0 || !frame->element->IsValid()) continue;
        const char* name = context.GetShortName(frame->element);
        if (!*name) continue;
        // Without a usable name the whole pass ends, not just this frame.
        if (!context.MakeUniqueName(names, name, "_frm", frame->element, true)) return;
        context.CreateChildObject(TRIGGERING, name, CLUSTER, ioid, &frame->ioid);
        if (status.HoldsError() || frame->ioid == 0) continue;
        const ImportObjectId id = frame->ioid;
        if (triggering.identifier.read)
            context.SetValue<std::int32_t>(id, IDIP_TRIG_IDENTIFIER_I32, triggering.identifier.value.identifier);
        // FlexRay frames carry a sync role in place of the extended flag, and a missing identifier
        // is no reason for a warning there.
        if (protocol == kProtocolFlexRay) {
            if (triggering.flexBehavior.value.behavior == kFlexSync)
                context.SetValue<std::int16_t>(id, IDIP_TRIG_IS_SYNC_I16, 12);
            else if (triggering.flexBehavior.value.behavior == kFlexStartup)
                context.SetValue<std::int16_t>(id, IDIP_TRIG_IS_STARTUP_SYNC_I16, 12);
        } else if (triggering.identifier.read) {
            context.SetValue<std::int16_t>(id, IDIP_TRIG_EXTENDED_I16, triggering.identifier.value.extended ? 1 : 0);
        } else {
            // The frame object stays although its identifier could not be read; the layout learns
            // of this through hasIdentifier below.
            status.Set(X12WSemantic);
            context.GetReport().Log(kCatWarn, 0, "Warning %s: Unable to find or translate the IDENTIFIER value.",
                                    context.DescribeElementId(0, frame->element));
        }
        context.SetValue<std::uint32_t>(id, IDIP_TRIG_APP_PROTOCOL_U32, triggering.appProtocol.value.protocol);
        // The property is left unset when the file gives no mode for the frame.
        if (triggering.canIoMode.read)
            context.SetValue<std::uint32_t>(id, IDIP_TRIG_CAN_FD_MODE_U32, triggering.canIoMode.value.mode);
        // Keeps the length for the layout; hasBytes tells a missing length apart from a length of
        // 0.
        std::uint32_t bytes = 0;
        const bool hasBytes =
            context.TransferU32Value(frame->element, "fx:BYTE-LENGTH", IDIP_TRIG_NUM_BYTES_U32, id, &bytes);
        context.TransferDescription(frame->element, IDIP_TRIG_COMMENT_STR, id);
        // Only CAN and LIN frames are handed to the layout, so FinishFrames has no entry for
        // FlexRay ones.
        if (protocol == kProtocolCan || protocol == kProtocolLin) {
            CanFrameValues can;
            can.hasIdentifier = triggering.identifier.read;
            can.identifier = triggering.identifier.value.identifier;
            can.extended =
                protocol == kProtocolCan && triggering.identifier.read && triggering.identifier.value.extended;
            // -1 stands for "no mode of its own"; FinishFrames then uses the cluster's canFdMode.
            can.ioMode = triggering.canIoMode.read ? static_cast<std::int32_t>(triggering.canIoMode.value.mode) : -1;
            can.canFdMode = static_cast<std::int32_t>(canFdMode);
            can.appProtocol = static_cast<std::int32_t>(appProtocol);
            layout.AddFrame(id, hasBytes, bytes, can);
        }
    }
}

void ToCClusterX12::ConvertTriggeredPdus(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    // The returned entry is not needed: the call is made to have the PDU created and registered. A
    // PDU that cannot be created is passed over.
    for (auto& [pduId, triggering] : virtualPdus) GetOrCreatePdu(context, pduId);
}

// Returns the cluster's entry for a PDU, creating the object on first use. Null means the ID is
// unknown, the short name is empty, or naming or creation failed. Nothing is registered in those
// cases, so a later call tries again.
ToCClusterPDUMapEntry* ToCClusterX12::GetOrCreatePdu(ToTransferContextX12& context, const char* pduId) {
    if (ToCClusterPDUMapEntry* known = pdus.Lookup(pduId)) return known;
    ToCElementBaseX12* pdu = context.Maps().pdus.Lookup(pduId);
    if (!pdu) return nullptr;
    const char* name = context.GetShortName(pdu->element);
    if (!*name) return nullptr;
    if (!context.MakeUniqueName(names, name, "_pdu", pdu->element, true)) return nullptr;
    ImportObjectId id = 0;
    context.CreateChildObject(PDU, name, CLUSTER, ioid, &id);
    if (context.GetStatus().HoldsError() || id == 0) return nullptr;
    context.TransferU32Value(pdu->element, "fx:BYTE-LENGTH", IDI_PDU_NUM_BYTES_U32, id);
    context.TransferDescription(pdu->element, IDI_PDU_COMMENT_STR, id);
    // The key is the PDU element's own "ID" text, which lives as long as the document.
    ToCClusterPDUMapEntry& entry = pdus.Add(pdu->element->GetAttribute("ID"), pdu->element);
    entry.ioid = id;
    entry.pending = true;
    return &entry;
}

// Gives each frame without "fx:PDU-INSTANCES" one PDU that spans it, so its signals have a PDU to
// belong to. It must follow ConvertFrames, as frames whose ioid is 0 are skipped.
void ToCClusterX12::CreateFramePdus(ToTransferContextX12& context) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError()) return;
    for (auto& [frameId, triggering] : virtualFrames) {
        const ToCElementVORNidX12* frame = frames.Lookup(frameId);
        if (!frame || frame->ioid == 0 || frame->element->GetChild("fx:PDU-INSTANCES")->IsValid() ||
            triggering.generatedPdu != 0)
            continue;
        const char* name = context.GetShortName(frame->element);
        if (!*name) continue;
        // The generated name is checked against the reserved names as well as those in use,
        // whereas GetOrCreatePdu checks only the latter.
        if (!context.MakeUniqueName(reservedNames, name, "_pdu", frame->element, false) ||
            !context.MakeUniqueName(names, name, "_pdu", frame->element, false))
            return;
        context.CreateChildObject(PDU, name, CLUSTER, ioid, &triggering.generatedPdu);
        if (status.HoldsError() || triggering.generatedPdu == 0) continue;
        // The PDU has no element of its own, so it takes the byte length of the frame.
        context.TransferU32Value(frame->element, "fx:BYTE-LENGTH", IDI_PDU_NUM_BYTES_U32, triggering.generatedPdu);
        if (triggering.generatedPduInstance != 0) continue;
        context.CreateChildObject(PDU_INST, "", TRIGGERING, frame->ioid, &triggering.generatedPduInstance);
        if (status.HoldsError() || triggering.generatedPduInstance == 0) continue;
        context.SetValue<std::uint16_t>(triggering.generatedPduInstance, IDIP_PDUI_START_BIT_U16, 0);
        context.LinkToParent(PDU, triggering.generatedPdu, PDU_INST, triggering.generatedPduInstance);
        // The PDU sits alone at bit 0, hence not shifted. With one placement of a PDU used once,
        // FinishFrames sets no PDU layout flag for the frame.
        layout.AddPlacement(frame->ioid, triggering.generatedPdu, false);
    }
}

}  // namespace kelvornfx
