// Frame and PDU contents: PDU instances in frames, each PDU's signals once
// per cluster, multiplexed PDUs (FIBEX 3) and frame multiplexers of older
// files, whose signals go to the PDU generated for the frame.
#include <cstring>

#include "database/fibex/ToTransferContextX12.h"

namespace kelvornfx {

using namespace kelvorndb;

// Works in two rounds: first the frames, which convert the PDUs they contain, then the PDUs that
// no frame has reached. The second round relies on the pending flag that ConvertPdu clears, so the
// rounds cannot be swapped without changing which names the signals get.
void ToCClusterX12::ConvertContents(ToTransferContextX12& context) {
    if (context.GetStatus().HoldsError()) return;
    for (auto& [frameId, triggering] : virtualFrames) {
        const ToCElementVORNidX12* frame = frames.Lookup(frameId);
        if (!frame || frame->ioid == 0) continue;
        // One registry for the whole frame, so signal names are unique across all PDUs in it,
        // while another frame starts afresh.
        NameRegistry signalNames;
        if (frame->element->GetChild("fx:PDU-INSTANCES")->IsValid())
            ConvertPduInstances(context, triggering, frame->element, signalNames);
        else
            ConvertFrameSignals(context, triggering, frame->element, signalNames);
    }
    for (auto& [pduId, pdu] : pdus) {
        if (!pdu.pending) continue;
        // These PDUs belong to no converted frame, so each has a name space of its own.
        NameRegistry signalNames;
        ConvertPdu(context, pdu, signalNames);
    }
    // Has to wait until both rounds are done, because the placements and PDU layouts it works on
    // are added during them.
    layout.FinishFrames(context, protocol);
}

// The length owner is the PDU element, or the frame element for a PDU generated for a frame. A
// missing length is passed on as such instead of ending the conversion.
void ToCClusterX12::FinishPduLayout(ToTransferContextX12& context, const cXmlElement* lengthOwner) {
    std::uint32_t bytes = 0;
    const bool hasBytes = lengthOwner->GetChildU32("fx:BYTE-LENGTH", bytes);
    layout.FinishPdu(context, hasBytes, bytes, canFdMode, appProtocol);
}

void ToCClusterX12::ConvertPduInstances(ToTransferContextX12& context, ToVFTX12& triggering,
                                        const cXmlElement* frameElement, NameRegistry& signalNames) {
    ToStatusX12& status = context.GetStatus();
    iReport& report = context.GetReport();
    if (status.HoldsError()) return;
    const ToCElementVORNidX12* frame = frames.Lookup(triggering.ownId);
    if (!frame) return;
    for (const cXmlElement* instance : frameElement->GetChild("fx:PDU-INSTANCES")->GetChildren()) {
        if (std::strcmp(instance->GetName(), "fx:PDU-INSTANCE") != 0) continue;
        const cXmlElement* pduRef = instance->GetChild("fx:PDU-REF");
        ToCClusterPDUMapEntry* pdu = GetOrCreatePdu(context, pduRef->GetAttribute("ID-REF"));
        // No entry can also mean that the PDU is known but could not be set up. Just an ID that is
        // absent from the PDU map is reported as unresolved.
        if (!pdu && !context.Maps().pdus.Lookup(pduRef->GetAttribute("ID-REF")))
            context.ReportUnresolvedReference(pduRef, "PDU");
        if (!pdu || pdu->ioid == 0) continue;
        std::uint16_t position = 0;
        const bool hasPosition = instance->GetChildU16("fx:BIT-POSITION", position);
        bool bigEndian = false;
        instance->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", bigEndian);
        std::int32_t byteLength = 0;
        const bool hasLength = pdu->element->GetChildI32("fx:BYTE-LENGTH", byteLength);
        std::uint16_t startBit = 0;
        // The field being placed is the whole PDU, so its width is the byte length times 8: 8
        // bytes give 64 bits. This comes before the object is created, so a position that cannot
        // be converted leaves no empty instance behind.
        if (!context.ConvertStoredStartBit(instance, highLowBitOrder, sawtoothBitCounting, bigEndian,
                                           hasPosition ? position : 0, 8 * byteLength, startBit))
            continue;
        ImportObjectId id = 0;
        context.CreateChildObject(PDU_INST, "", TRIGGERING, frame->ioid, &id);
        if (status.HoldsError() || id == 0) continue;
        // A missing position is warned of but does not drop the instance, which is then placed
        // from position 0. The missing length below is treated the same way.
        if (!hasPosition) {
            status.Set(X12WSemantic);
            report.Log(kCatWarn, 0, "%s: missing or wrong BIT-POSITION declaration.",
                       context.DescribeElement(0, instance));
        }
        report.Log(kCatDebug, 0, "%s: BIT-POSITION = %d", context.DescribeElement(0, instance), position);
        report.Log(kCatDebug, 0, "%s: IS-HIGH-LOW-BYTE-ORDER = %s", context.DescribeElement(0, instance),
                   bigEndian ? "true" : "false");
        if (!hasLength) {
            status.Set(X12WSemantic);
            report.Log(kCatWarn, 0, "%s: missing or wrong BYTE-LENGTH declaration.",
                       context.DescribeElementId(0, pdu->element));
        }
        report.Log(kCatDebug, 0, "%s: BYTE-LENGTH = %ld", context.DescribeElementId(0, pdu->element),
                   static_cast<long>(byteLength));
        context.SetValue<std::uint16_t>(id, IDIP_PDUI_START_BIT_U16, startBit);
        std::uint16_t updateBit = 0;
        bool hasUpdateBit = false;
        // 0xFFFF is taken to mean that there is no update bit. Any other position is converted
        // like the PDU's own, with a width of 1.
        if (instance->GetChildU16("fx:PDU-UPDATE-BIT-POSITION", updateBit) && updateBit != 0xFFFF) {
            std::uint16_t converted = 0;
            hasUpdateBit = context.ConvertStoredStartBit(instance, highLowBitOrder, sawtoothBitCounting, bigEndian,
                                                         updateBit, 1, converted);
            if (hasUpdateBit) context.SetValue<std::uint16_t>(id, IDIP_PDUI_UPDATE_BIT_U16, converted);
        }
        context.LinkToParent(PDU, pdu->ioid, PDU_INST, id);
        // The last argument is false just for a PDU that starts at bit 0 and has no update bit,
        // that is, one that can fill its frame plainly. An update bit that could not be converted
        // does not count.
        layout.AddPlacement(frame->ioid, pdu->ioid, startBit != 0 || hasUpdateBit);
        // A PDU used in several frames gets an instance in each, but this call does its work the
        // first time and returns at once afterwards. Its signal names are thus settled by the
        // first frame that holds it.
        ConvertPdu(context, *pdu, signalNames);
    }
}

namespace {

// Start bit, byte order and subframe of one placement of a signal.
void placeSignal(ToCSignalX12& signal, const cXmlElement* instance, ImportObjectId subFrame) {
    // The placement is stored in the shared signal entry and overwrites the one before.
    // ConvertSignal must therefore follow directly, before the same signal is placed again in
    // another sub-frame.
    signal.subFrameIoid = subFrame;
    std::int32_t position = 0;
    signal.hasStartBit = instance->GetChildI32("fx:BIT-POSITION", position);
    signal.startBit = position;
    // hasByteOrder tells whether bigEndian was read from this instance.
    signal.hasByteOrder = instance->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", signal.bigEndian);
}

// The signal an instance of a static or switched PDU names; none (reported)
// when the reference names no signal.
ToCSignalX12* referencedSignal(ToTransferContextX12& context, const cXmlElement* instance) {
    const cXmlElement* reference = instance->GetChild("fx:SIGNAL-REF");
    ToCSignalX12* signal = context.Maps().signals.Lookup(reference->GetAttribute("ID-REF"));
    if (!signal) context.ReportUnresolvedReference(reference, "SIGNAL");
    return signal;
}

}  // namespace

// Puts the signals of the PDU, and of the PDUs it multiplexes, into one PDU object. The static
// part goes in without a sub-frame, then come the switch and one sub-frame per switched PDU.
void ToCClusterX12::ConvertPdu(ToTransferContextX12& context, ToCClusterPDUMapEntry& pdu, NameRegistry& signalNames) {
    if (!pdu.pending) return;
    // Cleared before the work, so a PDU whose element is invalid is not tried again in the second
    // round.
    pdu.pending = false;
    if (!pdu.element->IsValid()) return;
    // Opens the layout that FinishPduLayout closes. From here on, each way out of this method goes
    // through that call.
    layout.BeginPdu(pdu.ioid, protocol);
    // A null map, as the instances of a PDU name no sub-frames of an older frame multiplexer.
    ConvertSignalInstances(context, pdu.element, pdu.ioid, nullptr, signalNames);
    const cXmlElement* multiplexer = pdu.element->GetChild("fx:MULTIPLEXER");
    if (!multiplexer->IsValid()) return FinishPduLayout(context, pdu.element);
    const cXmlElement* staticRef =
        multiplexer->GetChild("fx:STATIC-PART")->GetChild("fx:STATIC-PDU-INSTANCE")->GetChild("fx:PDU-REF");
    const ToCElementBaseX12* staticPdu = context.Maps().pdus.Lookup(staticRef->GetAttribute("ID-REF"));
    // The static part is optional: its absence passes silently, while a reference to an unknown
    // PDU is reported.
    if (!staticPdu && staticRef->IsValid()) context.ReportUnresolvedReference(staticRef, "PDU");
    if (staticPdu) {
        for (const cXmlElement* instance : staticPdu->element->GetChild("fx:SIGNAL-INSTANCES")->GetChildren()) {
            ToCSignalX12* signal = referencedSignal(context, instance);
            if (!signal) continue;
            // Sub-frame 0 marks the signal as present whatever the switch value is.
            placeSignal(*signal, instance, 0);
            ConvertSignal(context, pdu.ioid, *signal, signalNames);
        }
    }
    const cXmlElement* switchElement = multiplexer->GetChild("fx:SWITCH");
    if (switchElement->IsValid()) {
        // A missing switch or dynamic part is warned of, and the other one is still converted.
        ConvertSwitch(context, switchElement, pdu.ioid, signalNames);
    } else {
        context.GetStatus().Set(X12WSemantic);
        context.GetReport().Log(kCatWarn, 0, "%s: Missing SWITCH declaration.",
                                context.DescribeElementId(0, pdu.element));
    }
    const cXmlElement* dynamicPart = multiplexer->GetChild("fx:DYNAMIC-PART");
    if (dynamicPart->IsValid()) {
        ConvertSwitchedPduInstances(context, dynamicPart, pdu.ioid, signalNames);
    } else {
        context.GetStatus().Set(X12WSemantic);
        context.GetReport().Log(kCatWarn, 0, "%s: Missing DYNAMIC-PART declaration.",
                                context.DescribeElementId(0, pdu.element));
    }
    FinishPduLayout(context, pdu.element);
}

// Creates the MULTIPLEXER object that describes where the selecting value lies in the PDU. It is
// made just when byte order, position and length can all be read and the position converts;
// otherwise the PDU goes on without one.
void ToCClusterX12::ConvertSwitch(ToTransferContextX12& context, const cXmlElement* switchElement, ImportObjectId pdu,
                                  NameRegistry& signalNames) {
    bool bigEndian = false;
    std::int32_t position = 0;
    std::int32_t bitLength = 0;
    if (!switchElement->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", bigEndian) ||
        !switchElement->GetChildI32("fx:BIT-POSITION", position) ||
        !switchElement->GetChildI32("ho:BIT-LENGTH", bitLength))
        return;
    std::uint16_t startBit = 0;
    if (!context.ConvertStoredStartBit(switchElement, highLowBitOrder, sawtoothBitCounting, bigEndian, position,
                                       bitLength, startBit))
        return;
    const char* name = context.GetShortName(switchElement);
    if (!*name) return;
    // Uses the signals' registry, so the switch cannot share a name with a signal of the same
    // frame.
    if (!context.MakeUniqueName(signalNames, name, "", switchElement)) return;
    ImportObjectId id = 0;
    context.CreateChildObject(MULTIPLEXER, name, PDU, pdu, &id);
    if (context.GetStatus().HoldsError() || id == 0) return;
    context.TransferDescription(switchElement, IDIP_MUX_COMMENT_STR, id);
    context.SetValue<std::uint16_t>(id, IDIP_MUX_SW_START_BIT_U16, startBit);
    context.SetValue<std::int16_t>(id, IDIP_MUX_SW_BYTE_ORDER_I16, bigEndian ? 1 : 0);
    context.SetValue<std::uint32_t>(id, IDIP_MUX_SW_NUM_BITS_U32, static_cast<std::uint32_t>(bitLength));
    // The object exists but not all its values could be written, so the layout is told of an
    // incomplete entry instead of being given numbers that the object may lack.
    if (context.GetStatus().HoldsError()) return layout.AddIncompleteSignal();
    layout.AddMultiplexer(context, pdu, id, startBit, bigEndian, static_cast<std::uint32_t>(bitLength));
}

// A switched PDU becomes a SUB_FRAME of the multiplexed PDU here, not a PDU of its own. Two
// switched PDUs with codes 0 and 1 give two sub-frames, whose signals may lie on the same bits.
void ToCClusterX12::ConvertSwitchedPduInstances(ToTransferContextX12& context, const cXmlElement* dynamicPart,
                                                ImportObjectId pdu, NameRegistry& signalNames) {
    ToStatusX12& status = context.GetStatus();
    for (const cXmlElement* instance : dynamicPart->GetChild("fx:SWITCHED-PDU-INSTANCES")->GetChildren()) {
        const cXmlElement* switchedRef = instance->GetChild("fx:PDU-REF");
        const ToCElementBaseX12* switched = context.Maps().pdus.Lookup(switchedRef->GetAttribute("ID-REF"));
        if (!switched) {
            context.ReportUnresolvedReference(switchedRef, "PDU");
            continue;
        }
        const char* name = context.GetShortName(switched->element);
        if (!*name) continue;
        ImportObjectId subFrame = 0;
        context.CreateChildObject(SUB_FRAME, name, PDU, pdu, &subFrame);
        if (status.HoldsError() || subFrame == 0) continue;
        std::uint32_t code = 0;
        // Writes the code to the sub-frame and also hands it back for the layout. A sub-frame
        // without a code is still added, with hasCode false.
        const bool hasCode =
            context.TransferU32Value(instance, "fx:SWITCH-CODE", IDIP_SUBF_SWITCH_CODE_U32, subFrame, &code);
        layout.AddSubFrame(subFrame, hasCode, code);
        for (const cXmlElement* signalInstance : switched->element->GetChild("fx:SIGNAL-INSTANCES")->GetChildren()) {
            ToCSignalX12* signal = referencedSignal(context, signalInstance);
            if (!signal) continue;
            // The id ties the signal to this sub-frame. A signal named by several switched PDUs is
            // placed and converted once for each.
            placeSignal(*signal, signalInstance, subFrame);
            ConvertSignal(context, pdu, *signal, signalNames);
        }
    }
}

// Handles a frame without PDU instances: its signals, and its multiplexer if it has one, go to the
// PDU generated for it. Without the ids of that PDU and its instance there is nothing to attach
// them to.
void ToCClusterX12::ConvertFrameSignals(ToTransferContextX12& context, ToVFTX12& triggering,
                                        const cXmlElement* frame, NameRegistry& signalNames) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError() || triggering.generatedPdu == 0 || triggering.generatedPduInstance == 0) return;
    const ImportObjectId pdu = triggering.generatedPdu;
    layout.BeginPdu(pdu, protocol);
    ToSubFrameMap subFrames;
    const cXmlElement* multiplexer = kelvorndb::xmlparse::GetNullElement();
    const cXmlElement* multiplexers = frame->GetChild("fx:MULTIPLEXERS");
    // One multiplexer at most is supported. With several, the null element stays in place, so the
    // multiplexer part is skipped and the frame's signals are still converted, against an empty
    // sub-frame map.
    if (multiplexers->GetChildCount() == 1) {
        multiplexer = multiplexers->GetChildren().front();
        subFrames.Fill(multiplexer->GetChild("fx:DATA"), "fx:SUB-FRAMES", "ID");
    } else if (multiplexers->GetChildCount() > 1) {
        status.Set(X12WSemantic);
        context.GetReport().Log(kCatWarn, 0, "Too many MULTIPLEXERs found within %s.",
                                context.DescribeElementId(0, frame));
    }
    if (multiplexer->IsValid()) {
        const cXmlElement* switchElement = multiplexer->GetChild("fx:SWITCH");
        const char* name = context.GetShortName(switchElement);
        if (!*name) return;
        bool bigEndian = false;
        std::int32_t position = 0;
        std::uint32_t bitLength = 0;
        switchElement->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", bigEndian);
        switchElement->GetChildI32("fx:BIT-POSITION", position);
        switchElement->GetChildU32("ho:BIT-LENGTH", bitLength);
        std::uint16_t startBit = 0;
        const bool startBitFits =
            context.ConvertStoredStartBit(switchElement, highLowBitOrder, sawtoothBitCounting, bigEndian, position,
                                          static_cast<std::int32_t>(bitLength), startBit);
        ImportObjectId id = 0;
        // A switch position that cannot be converted costs the MULTIPLEXER object alone; the
        // sub-frames below are still made, so that signals can be tied to them.
        if (startBitFits) {
            context.CreateChildObject(MULTIPLEXER, name, PDU, pdu, &id);
            if (status.HoldsError() || id == 0) return;
            context.TransferDescription(switchElement, IDIP_MUX_COMMENT_STR, id);
            context.SetValue<std::uint16_t>(id, IDIP_MUX_SW_START_BIT_U16, startBit);
            context.SetValue<std::int16_t>(id, IDIP_MUX_SW_BYTE_ORDER_I16, bigEndian ? 1 : 0);
            context.SetValue<std::uint32_t>(id, IDIP_MUX_SW_NUM_BITS_U32, bitLength);
            if (status.HoldsError()) return layout.AddIncompleteSignal();
            layout.AddMultiplexer(context, pdu, id, startBit, bigEndian, bitLength);
        }
        for (auto& [subFrameId, subFrame] : subFrames) {
            const char* subFrameName = context.GetShortName(subFrame.element);
            if (!*subFrameName) continue;
            // The id is written into the map entry itself. ConvertSignalInstances receives this
            // map, so the sub-frames must be created before it is called.
            context.CreateChildObject(SUB_FRAME, subFrameName, PDU, pdu, &subFrame.ioid);
            if (!status.HoldsError() && subFrame.ioid != 0) {
                std::uint32_t code = 0;
                const bool hasCode = context.TransferU32Value(subFrame.element, "fx:SWITCH-CODE",
                                                              IDIP_SUBF_SWITCH_CODE_U32, subFrame.ioid, &code);
                layout.AddSubFrame(subFrame.ioid, hasCode, code);
            }
        }
    }
    if (frame->GetChild("fx:SIGNAL-INSTANCES")->IsValid())
        ConvertSignalInstances(context, frame, pdu, &subFrames, signalNames);
    // The generated PDU has no element of its own, so the length comes from the frame.
    FinishPduLayout(context, frame);
}

}  // namespace kelvornfx
