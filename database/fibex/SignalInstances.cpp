// Signal instances of a PDU or frame: signals (created on first use, linked
// afterwards), signal groups, codings, and update bits turned into one-bit
// signals of their own.
#include <cstring>
#include <string>

#include "database/fibex/ToTransferContextX12.h"
#include "database/import/ImportInterface.h"
#include "database/xmldom/ToStringPoolSTL.h"

namespace kelvornfx {

using namespace kelvorndb;

namespace {

constexpr const char* kUpdateBitCodingKey = "UpdateBitCoding_t5IegkO4sDUy3mOO";

// All update bits share this one coding, which is made on first use. It has no element to read
// from, so its values are set here: one unsigned bit with the range 0 to 1.
ToCCodingX12& updateBitCoding(ToTransferContextX12& context) {
    if (ToCCodingX12* known = context.Maps().codings.Lookup(kUpdateBitCodingKey)) return *known;
    ToCCodingX12& coding = context.Maps().codings.Add(kUpdateBitCodingKey, nullptr);
    coding.numBits = 1;
    coding.dataType = kDataUnsigned;
    coding.factor = 1.0;
    coding.offset = 0.0;
    coding.minimum = 0.0;
    coding.maximum = 1.0;
    coding.converted = true;
    return coding;
}

// The coding's values on the row, or the coding itself once it has a row.
void setCoding(ImportSignalRow& row, const ToCCodingX12& coding) {
    // Callers store the coding ioid returned by WriteSignalRows back into the coding. Only until
    // then does a row carry the values itself; later signals with the same coding refer to the
    // existing row.
    row.coding = coding.ioid;
    if (coding.ioid != 0) return;
    row.numBits = coding.numBits;
    row.dataType = coding.dataType;
    row.factor = coding.factor;
    row.offset = coding.offset;
    row.minimum = coding.minimum;
    row.maximum = coding.maximum;
    row.unit = coding.unit;
}

}  // namespace

// Places each signal instance of the owner in the PDU. Start bit, byte order and sub-frame are
// written into the shared signal record right before ConvertSignal reads them, so each instance
// overwrites the placement of the one before. The record's ioid stays, which lets a later instance
// link to the signal already created. With a null subFrames, SUB-FRAME-REF is not looked at.
void ToCClusterX12::ConvertSignalInstances(ToTransferContextX12& context, const cXmlElement* owner,
                                           ImportObjectId pdu, ToSubFrameMap* subFrames, NameRegistry& signalNames) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError()) return;
    ElementMaps& maps = context.Maps();
    for (const cXmlElement* instance : owner->GetChild("fx:SIGNAL-INSTANCES")->GetChildren()) {
        std::int32_t position = 0;
        instance->GetChildI32("fx:BIT-POSITION", position);
        const cXmlElement* signalRef = instance->GetChild("fx:SIGNAL-REF");
        // A SIGNAL-REF present names the signal, an empty one names nothing.
        if (signalRef->IsValid()) {
            ToCSignalX12* signal = context.ResolveReference(maps.signals, signalRef, "SIGNAL");
            if (!signal) continue;
            const ToCElementVORNidX12* subFrame = nullptr;
            if (subFrames) {
                const cXmlElement* subFrameRef = instance->GetChild("fx:SUB-FRAME-REF");
                subFrame = context.ResolveReference(*subFrames, subFrameRef, "SUB-FRAME");
                // A SUB-FRAME-REF that is present but does not resolve drops the instance. An
                // absent one places the signal in the PDU without a sub-frame.
                if (!subFrame && subFrameRef->IsValid()) continue;
            }
            std::uint32_t updateBit = 0;
            // The value read here only shows that an update bit exists; ConvertUpdateBit reads the
            // position again as a signed number. It also adds a record to maps.signals while the
            // signal pointer is in use, so that map must keep its records in place when it grows.
            if (instance->GetChildU32("fx:SIGNAL-UPDATE-BIT-POSITION", updateBit))
                ConvertUpdateBit(context, pdu, instance, signalNames);
            signal->hasByteOrder = instance->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", signal->bigEndian);
            signal->startBit = position;
            // Set whether or not BIT-POSITION was read, unlike for a group member, where a missing
            // position means no start bit.
            signal->hasStartBit = true;
            signal->subFrameIoid = subFrame ? subFrame->ioid : 0;
            if (!status.HoldsError()) ConvertSignal(context, pdu, *signal, signalNames);
            continue;
        }
        // Reached only when the instance has no SIGNAL-REF. It then places all members of a signal
        // group at once.
        const cXmlElement* groupRef = instance->GetChild("fx:SIGNAL-GROUP-REF");
        const ToCElementBaseX12* group = context.ResolveReference(maps.signalGroups, groupRef, "SIGNAL-GROUP");
        if (!group) continue;
        for (const cXmlElement* member : group->element->GetChild("fx:ORDERED-SIGNALS")->GetChildren()) {
            const cXmlElement* memberRef = member->GetChild("fx:SIGNAL-REF");
            ToCSignalX12* signal = context.ResolveReference(maps.signals, memberRef, "SIGNAL");
            if (!signal) {
                // A member without a reference places nothing either.
                if (!memberRef->IsValid()) context.ReportUnresolvedReference(memberRef, "SIGNAL");
                continue;
            }
            std::int32_t own = 0;
            signal->hasStartBit = member->GetChildI32("fx:BIT-POSITION", own);
            // A member's position counts from that of the group: a group at 16 and a member at 4
            // give start bit 20. The sum is formed in 64 bits because two 32-bit positions could
            // overflow.
            signal->startBit = static_cast<std::int64_t>(own) + position;
            signal->hasByteOrder = member->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", signal->bigEndian);
            // Group members are placed without a sub-frame; this clears a value that an earlier
            // instance may have left in the record.
            signal->subFrameIoid = 0;
            if (!status.HoldsError()) ConvertSignal(context, pdu, *signal, signalNames);
        }
    }
}

// Short name, coding and start bit are checked before any object is created, so a signal rejected
// for one of them leaves nothing in the PDU. ConvertNewSignal then gets the first try, and the
// property calls below run only when it returns false.
void ToCClusterX12::ConvertSignal(ToTransferContextX12& context, ImportObjectId pdu, ToCSignalX12& signal,
                                  NameRegistry& signalNames) {
    ToStatusX12& status = context.GetStatus();
    iReport& report = context.GetReport();
    if (status.HoldsError()) return;
    const char* shortName = context.GetShortName(signal.element);
    if (!*shortName) return;
    ToCCodingX12* coding =
        context.Maps().codings.Lookup(signal.element->GetChild("fx:CODING-REF")->GetAttribute("ID-REF"));
    if (!coding) {
        // The signal is lost: a warning status, not only a line.
        status.Set(X12WSemantic);
        report.Log(kCatWarn, 0, "Discard %s: Cannot find CODING.", context.DescribeElementId(0, signal.element));
        return;
    }
    // The note is stored with the coding but logged for each signal that uses it, and only if it
    // is a warning of one of these two kinds.
    if (coding->noteCategory == kCatWarn &&
        (coding->noteSubSwitch == kSubWarnBaseDataType || coding->noteSubSwitch == kSubWarnCompuMethod))
        report.Log(kCatWarn, coding->noteSubSwitch, "%s: %s", context.DescribeElementShortName(0, signal.element),
                   coding->noteText.c_str());
    // Without a stated byte order the start bit is converted as for little endian, and the byte
    // order property is not set further down.
    const bool bigEndian = signal.hasByteOrder && signal.bigEndian;
    std::uint16_t startBit = 0;
    // Without a start bit there is nothing to convert: startBit stays 0, and hasStartBit keeps
    // that 0 from being written as a position.
    if (signal.hasStartBit &&
        !context.ConvertStoredStartBit(signal.element, highLowBitOrder, sawtoothBitCounting, bigEndian,
                                       signal.startBit,
                                       static_cast<std::int32_t>(coding->numBits), startBit))
        return;
    if (ConvertNewSignal(context, pdu, signal, *coding, shortName, startBit, signalNames)) return;
    ImportObjectId instance = 0;
    context.CreateChildObject(SIG_INST, "", PDU, pdu, &instance);
    if (status.HoldsError() || instance == 0) return;
    if (signal.subFrameIoid != 0) context.LinkToParent(SIG_INST, instance, SUB_FRAME, signal.subFrameIoid);
    // The signal object is created once, under its first instance. Later instances are only linked
    // to it and do not take a new name.
    if (signal.ioid != 0) {
        context.LinkToParent(SIGNAL, signal.ioid, SIG_INST, instance);
    } else {
        const char* name = shortName;
        // The instance object exists by now, so a failure from here on is passed to the layout as
        // an incomplete signal instead of a plain return.
        if (!context.MakeUniqueName(signalNames, name, "", signal.element)) return layout.AddIncompleteSignal();
        context.CreateChildObject(SIGNAL, name, SIG_INST, instance, &signal.ioid);
        if (status.HoldsError() || signal.ioid == 0) return layout.AddIncompleteSignal();
        context.TransferDoubleValue(signal.element, "fx:DEFAULT-VALUE", IDIP_SIG_DEFAULT_VALUE_F64, signal.ioid);
    }
    context.TransferDescription(signal.element, IDIP_SIG_COMMENT_STR, signal.ioid);
    if (status.HoldsError()) return layout.AddIncompleteSignal();
    if (signal.hasStartBit) context.SetValue<std::uint16_t>(instance, IDIP_SGI_START_BIT_U16, startBit);
    if (signal.hasByteOrder) context.SetValue<std::int16_t>(instance, IDIP_SGI_BYTE_ORDER_I16, signal.bigEndian ? 1 : 0);
    coding->TransferToSignal(context, signal.ioid);
    if (status.HoldsError()) return layout.AddIncompleteSignal();
    layout.AddSignal(context, pdu, instance, signal.subFrameIoid, signal.hasStartBit, startBit, signal.hasByteOrder,
                     signal.bigEndian, coding->numBits);
}

// Writes a signal without an ioid as whole rows in place of single property calls. True means the
// signal has been dealt with, even if it failed, and ConvertSignal must stop. False means that
// nothing has been created yet, so ConvertSignal can start from the beginning.
bool ToCClusterX12::ConvertNewSignal(ToTransferContextX12& context, ImportObjectId pdu, ToCSignalX12& signal,
                                     ToCCodingX12& coding, const char* shortName, std::uint16_t startBit,
                                     NameRegistry& signalNames) {
    // The report lists each property call; values the rows refuse fail
    // there as the calls fail them.
    if (signal.ioid != 0 || context.GetReport().IsWriting()) return false;
    ImportSignalRow row;
    row.comment = signal.element->GetChildText("ho:DESC");
    row.hasDefaultValue = signal.element->GetChildDouble("fx:DEFAULT-VALUE", row.defaultValue);
    row.startBit = startBit;
    row.hasStartBit = signal.hasStartBit;
    row.byteOrder = signal.bigEndian ? 1 : 0;
    row.hasByteOrder = signal.hasByteOrder;
    row.hasLayoutFlags = false;  // set with the PDU's layout
    setCoding(row, coding);
    if (!importSignalRowWritable(row)) return false;

    ToStatusX12& status = context.GetStatus();
    const char* name = shortName;
    if (!context.MakeUniqueName(signalNames, name, "", signal.element)) {
        // What the property calls leave: the placement alone.
        ImportObjectId instance = 0;
        context.CreateChildObject(SIG_INST, "", PDU, pdu, &instance);
        if (status.HoldsError() || instance == 0) return true;
        if (signal.subFrameIoid != 0) context.LinkToParent(SIG_INST, instance, SUB_FRAME, signal.subFrameIoid);
        layout.AddIncompleteSignal();
        return true;
    }
    // The row path does not go through TransferDoubleValue, so the missing value is reported here.
    if (!row.hasDefaultValue) context.ReportMissingValue(signal.element, "fx:DEFAULT-VALUE");
    row.name = name;
    ImportSignalRowIds ids;
    context.WriteSignalRows(pdu, signal.subFrameIoid, row, &ids);
    if (status.HoldsError() || ids.sigInst == 0) return true;
    // These two ioids let the next instance link to this signal and the next signal with this
    // coding refer to its row.
    signal.ioid = ids.signal;
    coding.ioid = ids.coding;
    layout.AddSignal(context, pdu, ids.sigInst, signal.subFrameIoid, signal.hasStartBit, startBit, signal.hasByteOrder,
                     signal.bigEndian, coding.numBits);
    return true;
}

// Adds a one-bit signal named after the data signal, so Speed gets Speed_UB. Name, comment and
// default value derive from the data signal, while byte order and position come from the instance.
void ToCClusterX12::ConvertUpdateBit(ToTransferContextX12& context, ImportObjectId pdu, const cXmlElement* instance,
                                     NameRegistry& signalNames) {
    ToStatusX12& status = context.GetStatus();
    if (status.HoldsError()) return;
    ElementMaps& maps = context.Maps();
    const ToCSignalX12* data = maps.signals.Lookup(instance->GetChild("fx:SIGNAL-REF")->GetAttribute("ID-REF"));
    if (!data) return;
    const char* dataName = context.GetShortName(data->element);
    if (!*dataName) return;
    // Interned because the joined string ends with this statement, while the pointer is used to
    // the end of the method.
    const char* updateName = context.StringPool().Intern((std::string(dataName) + "_UB").c_str());
    if (!updateName) return;
    const char* name = updateName;
    if (!context.MakeUniqueName(signalNames, name, "", data->element)) return;
    // The update bit has no element, so its record is keyed by its name. If that key is already in
    // use, no signal is made.
    if (maps.signals.Lookup(name)) return;
    ToCSignalX12& record = maps.signals.Add(name, nullptr);
    ImportObjectId id = 0;
    bool bigEndian = false;
    std::int32_t position = 0;
    instance->GetChildBool("fx:IS-HIGH-LOW-BYTE-ORDER", bigEndian);
    instance->GetChildI32("fx:SIGNAL-UPDATE-BIT-POSITION", position);
    std::uint16_t startBit = 0;
    // The position goes through the same conversion as that of a data signal, with a length of 1
    // bit.
    if (!context.ConvertStoredStartBit(instance, highLowBitOrder, sawtoothBitCounting, bigEndian, position, 1,
                                       startBit))
        return;
    record.bigEndian = bigEndian;
    record.hasByteOrder = true;
    record.startBit = position;
    record.hasStartBit = true;
    const std::string comment = std::string("update bit for signal ") + dataName;
    ToCCodingX12& coding = updateBitCoding(context);
    if (!context.GetReport().IsWriting()) {
        // Written as whole rows, as ConvertNewSignal writes them.
        ImportSignalRow row;
        row.name = name;
        row.comment = comment;
        row.hasDefaultValue = data->element->GetChildDouble("fx:DEFAULT-VALUE", row.defaultValue);
        row.startBit = startBit;
        row.byteOrder = bigEndian ? 1 : 0;
        row.hasLayoutFlags = false;
        setCoding(row, coding);
        // A row that is refused falls through to the property calls below; no object has been
        // created up to this point.
        if (importSignalRowWritable(row)) {
            if (!row.hasDefaultValue) context.ReportMissingValue(data->element, "fx:DEFAULT-VALUE");
            ImportSignalRowIds ids;
            // The 0 stands for no sub-frame: the update bit is placed in the PDU itself, even when
            // its data signal lies in a sub-frame.
            context.WriteSignalRows(pdu, 0, row, &ids);
            if (status.HoldsError() || ids.sigInst == 0) return;
            record.ioid = ids.signal;
            coding.ioid = ids.coding;
            layout.AddSignal(context, pdu, ids.sigInst, 0, true, startBit, true, bigEndian, coding.numBits);
            return;
        }
    }
    // Reached when the report is writing or the row was refused. The instance comes first because
    // the signal is created as its child.
    context.CreateChildObject(SIG_INST, "", PDU, pdu, &id);
    if (status.HoldsError() || id == 0) return;
    context.CreateChildObject(SIGNAL, name, SIG_INST, id, &record.ioid);
    if (status.HoldsError() || record.ioid == 0) return layout.AddIncompleteSignal();
    context.TransferDoubleValue(data->element, "fx:DEFAULT-VALUE", IDIP_SIG_DEFAULT_VALUE_F64, record.ioid);
    context.SetProperty(record.ioid, IDIP_SIG_COMMENT_STR, comment.c_str(), comment.size());
    if (status.HoldsError()) return layout.AddIncompleteSignal();
    context.SetValue<std::uint16_t>(id, IDIP_SGI_START_BIT_U16, startBit);
    context.SetValue<std::int16_t>(id, IDIP_SGI_BYTE_ORDER_I16, bigEndian ? 1 : 0);
    coding.TransferToSignal(context, record.ioid);
    if (status.HoldsError()) return layout.AddIncompleteSignal();
    layout.AddSignal(context, pdu, id, 0, true, startBit, true, bigEndian, coding.numBits);
}

}  // namespace kelvornfx
