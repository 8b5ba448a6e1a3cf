// fx:PDUS: every PDU with its signal instances; a multiplexed PDU as a
// multiplexer whose parts follow as PDUs of their own.
#include <tuple>

#include "database/fibex/writer/FibexRows.h"
#include "database/props/BitPosition.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

using InstanceRow = SignalInstanceRow;

const InstanceRow& readInstance(FibexDocument& doc, std::uint32_t instance) { return readSignalInstance(doc, instance); }


// The bit-numbering flags of the instance's cluster (the same for every
// instance of a PDU); each true unless its column reads 0.
void getSignalInstanceBitNumbering(FibexDocument& doc, std::uint32_t instance, std::uint32_t pdu, bool& highLow,
                                   bool& sawtooth) {
    // Row id 0 means the instance belongs to no PDU directly. Such instances are neither looked up
    // nor stored, as they may come from different clusters and must not share one result.
    if (const auto it = doc.bitNumberingOfPdu.find(pdu); pdu != 0 && it != doc.bitNumberingOfPdu.end()) {
        std::tie(highLow, sawtooth) = it->second;
        return;
    }
    requireRow(doc.db, kStmtBitNumbering, instance, kelvornErrDbRowNotFound);
    highLow = columnInt(0).value_or(1) != 0;
    sawtooth = columnInt(1).value_or(1) != 0;
    if (pdu != 0) doc.bitNumberingOfPdu.emplace(pdu, std::make_pair(highLow, sawtooth));
}

// The stored start bit moved to the most significant bit of a big-endian
// signal; refused (and kept) when exactly one flag is set.
std::int64_t fibexStartBit(FibexDocument& doc, std::uint32_t instance, const InstanceRow& row, std::int32_t bits) {
    // Callers must make sure that byteOrder and bitPosition both have values, since both are
    // dereferenced here. A byteOrder of 1 means big-endian.
    bool highLow = true, sawtooth = true;
    getSignalInstanceBitNumbering(doc, instance, row.pdu, highLow, sawtooth);
    std::int32_t converted = 0;
    if (kelvorndb::motorolaLsbToMsbStartBit(highLow, sawtooth, *row.byteOrder == 1,
                                            static_cast<std::int32_t>(*row.bitPosition), bits, &converted) != 0)
        return *row.bitPosition;
    return converted;
}

// Goes from the instance to its coding and takes the length from the coding's row. The result is 0
// if there is no coding or its row can't be read, but a missing instance row ends the save.
std::int32_t codingBitLength(FibexDocument& doc, std::uint32_t instance) {
    requireRow(doc.db, kStmtCodingOfInstance, instance, kelvornErrDbRowNotFound);
    const std::int64_t coding = columnInt(0).value_or(0);
    if (coding == 0 || selectRow(doc.db, kStmtCoding, static_cast<std::uint32_t>(coding)) != 0) return 0;
    return static_cast<std::int32_t>(columnInt(0).value_or(0));
}

// Describes one segment that covers the whole payload from bit 0, so 8 bytes give a length of 64.
// The dynamic and the static part both use it and therefore span the same bits.
void writeSegmentBlock(FibexDocument& doc, const std::string& name, std::uint32_t payloadLength) {
    const int s = 6;
    writeShortName(doc.out, s, name);
    doc.out.writeLine(s, "<fx:SEGMENT-POSITIONS>");
    doc.out.writeLine(s + 1, "<fx:SEGMENT-POSITION>");
    doc.out.writeLine(s + 2, "<fx:BIT-POSITION>0</fx:BIT-POSITION>");
    doc.out.writeLine(s + 2, "<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>");
    doc.out.writeLine(s + 2, "<ho:BIT-LENGTH>%u</ho:BIT-LENGTH>", 8 * payloadLength);
    doc.out.writeLine(s + 1, "</fx:SEGMENT-POSITION>");
    doc.out.writeLine(s, "</fx:SEGMENT-POSITIONS>");
}

// The comment comes from the signal row, while the name and bit length are read as properties of
// the instance. The length is optional: without it no BIT-LENGTH is written, and the start bit
// conversion gets 0.
void writeSwitch(FibexDocument& doc, std::uint32_t switchInstance) {
    const InstanceRow row = readInstance(doc, switchInstance);
    requireRow(doc.db, kStmtSignal, row.signal, kelvornErrDbRowNotFound);
    // Copied out at once, because the reads that follow may select other rows.
    const std::optional<std::string> comment = columnText(1);
    const DbRowHandle instance = doc.handle(switchInstance);
    const std::optional<std::uint32_t> bits = readU32(instance, qvPropSig_NumBits);
    doc.out.writeLine(5, "<fx:SWITCH ID=\"swi%u\">", switchInstance);
    if (const std::optional<std::string> name = readName(qvClassSignal, instance))
        writeShortName(doc.out, 7, *name);
    if (comment && !comment->empty()) doc.out.writeLine(7, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());
    if (row.bitPosition) {
        std::int64_t start = *row.bitPosition;
        // Without a byte order the stored position is written unconverted.
        if (row.byteOrder) start = fibexStartBit(doc, switchInstance, row, static_cast<std::int32_t>(bits.value_or(0)));
        doc.out.writeLine(7, "<fx:BIT-POSITION>%d</fx:BIT-POSITION>", static_cast<int>(start));
    }
    if (row.byteOrder)
        doc.out.writeLine(7, "<fx:IS-HIGH-LOW-BYTE-ORDER>%s</fx:IS-HIGH-LOW-BYTE-ORDER>",
                          *row.byteOrder == 1 ? "true" : "false");
    if (bits) doc.out.writeLine(7, "<ho:BIT-LENGTH>%d</ho:BIT-LENGTH>", static_cast<int>(*bits));
    doc.out.writeLine(5, "</fx:SWITCH>");
}

// The part IDs carry the switch instance's row id; a PDU without switch
// (subframes only) adds its own number, as "0" alone would repeat.
std::string partNumber(std::uint32_t switchInstance, int k) {
    // Switch instance 17 gives "17"; without a switch, the third PDU gives "0p3".
    return switchInstance != 0 ? std::to_string(switchInstance) : "0p" + std::to_string(k);
}

// Writes the multiplexer element and stores a MuxPduRecord. The parts are only referenced here;
// writePdus writes their PDUs later from the records, once all ordinary PDUs are done.
void writeMultiplexer(FibexDocument& doc, std::uint32_t pdu, int k, const std::string& name,
                      const RowList& instances, std::uint32_t switchInstance) {
    const std::string x = partNumber(switchInstance, k);
    MuxPduRecord record;
    record.name = name;
    record.payloadLength = readU32(doc.handle(pdu), qvPropPDU_PayloadLen).value_or(0);
    doc.out.writeLine(4, "<fx:MULTIPLEXER>");
    if (switchInstance != 0) writeSwitch(doc, switchInstance);
    // A multiplexer always has its dynamic part, even a switch without
    // multiplexed signals: readers take a missing one for a broken file.
    RowList subframes;
    // An empty list still produces the dynamic part, just without switched instances; it is left
    // out when the list can't be loaded.
    if (tryLoadRows(doc.db, kStmtSubframesOfPdu, pdu, subframes) == 0) {
        doc.out.writeLine(5, "<fx:DYNAMIC-PART ID=\"xdp%s\">", x.c_str());
        writeSegmentBlock(doc, name, record.payloadLength);
        doc.out.writeLine(6, "<fx:SWITCHED-PDU-INSTANCES>");
        for (std::uint32_t subframe : subframes) {
            const std::int32_t code = selectRow(doc.db, kStmtSubframe, subframe);
            // Skipped before a part number is taken, so numbers and stored records stay in step.
            if (code == kelvornErrDbRowNotFound) continue;
            if (code != 0) failSave(code);
            SubframeRecord part;
            part.switchCode = static_cast<std::int32_t>(columnInt(0).value_or(0));
            part.name = columnText(2).value_or("");
            tryLoadRows(doc.db, kStmtInstancesOfSubframe, subframe, part.instances);
            // This number must equal the one writePdus counts up to for the same part, as it is
            // the only link between reference and PDU. Both sides go through the subframes first
            // and then the static part. A first multiplexer with two subframes and a static part
            // gives dpdu1, dpdu2 and spdu3, and the next one starts at 4. Changing the order on
            // one side breaks the references.
            const int j = ++doc.pduParts;
            doc.out.writeLine(7, "<fx:SWITCHED-PDU-INSTANCE ID=\"spi%d\">", j);
            doc.out.writeLine(8, "<fx:PDU-REF ID-REF=\"dpdu%d\"/>", j);
            doc.out.writeLine(8, "<fx:SWITCH-CODE>%d</fx:SWITCH-CODE>", part.switchCode);
            doc.out.writeLine(7, "</fx:SWITCHED-PDU-INSTANCE>");
            record.subframes.push_back(std::move(part));
        }
        doc.out.writeLine(6, "</fx:SWITCHED-PDU-INSTANCES>");
        doc.out.writeLine(5, "</fx:DYNAMIC-PART>");
    }
    for (std::uint32_t instance : instances) {
        // The static part takes what is neither the switch nor in a subframe. A second instance
        // marked as multiplexer also ends up here if it has no subframe.
        if (instance == switchInstance || readInstance(doc, instance).subframe != 0) continue;
        // The empty list doubles as the sign that the static part has not been started, so the
        // instance may be added only after this check. All static signals share one part and one
        // number.
        if (record.staticInstances.empty()) {
            doc.out.writeLine(5, "<fx:STATIC-PART ID=\"xsp%s\">", x.c_str());
            writeSegmentBlock(doc, name, record.payloadLength);
            const int j = ++doc.pduParts;
            doc.out.writeLine(6, "<fx:STATIC-PDU-INSTANCE ID=\"spi%d\">", j);
            doc.out.writeLine(7, "<fx:PDU-REF ID-REF=\"spdu%d\"/>", j);
            doc.out.writeLine(6, "</fx:STATIC-PDU-INSTANCE>");
        }
        record.staticInstances.push_back(instance);
    }
    if (!record.staticInstances.empty()) doc.out.writeLine(5, "</fx:STATIC-PART>");
    // An empty record is stored too; it takes no numbers in writePdus, just as it took none here.
    doc.muxPdus.push_back(std::move(record));
    doc.out.writeLine(4, "</fx:MULTIPLEXER>");
}

// k is the PDU's 1-based place in doc.pdus and has to match doc.pdus.numberOf, from which
// references to "pdu" IDs are built.
void writePdu(FibexDocument& doc, std::uint32_t pdu, int k) {
    const DbRowHandle handle = doc.handle(pdu);
    doc.out.writeLine(3, "<fx:PDU ID=\"pdu%d\">", k);
    const std::optional<std::string> name = readName(qvClassPDU, handle);
    if (name) writeShortName(doc.out, 4, *name);
    if (const std::optional<std::string> comment = readText(handle, qvPropPDU_Comment))
        doc.out.writeLine(4, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());
    if (const std::optional<std::uint32_t> length = readU32(handle, qvPropPDU_PayloadLen))
        doc.out.writeLine(4, "<fx:BYTE-LENGTH>%d</fx:BYTE-LENGTH>", static_cast<int>(*length));
    doc.out.writeLine(4, "<fx:PDU-TYPE>APPLICATION</fx:PDU-TYPE>");
    const RowList instances = loadRows(doc.db, kStmtInstancesOfPdu, pdu);
    std::uint32_t switchInstance = 0;
    bool hasSubframes = false;
    for (std::uint32_t instance : instances) {
        const InstanceRow& row = readInstance(doc, instance);
        // The first instance marked as multiplexer becomes the switch; later ones do not replace
        // it.
        if (row.isMux != 0 && switchInstance == 0) switchInstance = instance;
        if (row.subframe != 0) hasSubframes = true;
    }
    // Subframes alone are enough for a multiplexer, which is then written without a SWITCH
    // element.
    if (switchInstance == 0 && !hasSubframes)
        writeSignalInstances(doc, instances, 4);
    else
        writeMultiplexer(doc, pdu, k, name.value_or(""), instances, switchInstance);
    doc.out.writeLine(3, "</fx:PDU>");
}

// Writes one part of a multiplexer as a PDU of its own. prefix and c together must give the ID
// that writeMultiplexer put in its PDU-REF.
void writeExtraPdu(FibexDocument& doc, const char* prefix, int c, const std::string& name,
                   std::uint32_t payloadLength, const RowList& instances) {
    doc.out.writeLine(3, "<fx:PDU ID=\"%s%d\">", prefix, c);
    writeShortName(doc.out, 4, name);
    doc.out.writeLine(4, "<fx:BYTE-LENGTH>%u</fx:BYTE-LENGTH>", payloadLength);
    doc.out.writeLine(4, "<fx:PDU-TYPE>APPLICATION</fx:PDU-TYPE>");
    writeSignalInstances(doc, instances, 4);
    doc.out.writeLine(3, "</fx:PDU>");
}

}  // namespace

// Each row is read from the database once and then served from doc.instanceRows, as a multiplexed
// PDU asks for the same instance several times. Position and byte order stay optional, so that a
// null is left out of the document; the other columns turn null into 0, which means none. A
// missing row ends the save.
const SignalInstanceRow& readSignalInstance(FibexDocument& doc, std::uint32_t instance) {
    if (const auto it = doc.instanceRows.find(instance); it != doc.instanceRows.end()) return it->second;
    requireRow(doc.db, kStmtSignalInstance, instance, kelvornErrDbRowNotFound);
    InstanceRow row;
    row.bitPosition = columnInt(0);
    row.byteOrder = columnInt(1);
    row.isMux = columnInt(2).value_or(0);
    row.pdu = static_cast<std::uint32_t>(columnInt(3).value_or(0));
    row.subframe = static_cast<std::uint32_t>(columnInt(4).value_or(0));
    row.signal = static_cast<std::uint32_t>(columnInt(5).value_or(0));
    return doc.instanceRows.emplace(instance, row).first->second;
}

// Needs doc.signals, which writePdus fills first. d is the depth of the outer element, so the same
// code serves ordinary PDUs and multiplexer parts.
void writeSignalInstances(FibexDocument& doc, const RowList& instances, int d) {
    if (instances.empty()) return;
    doc.out.writeLine(d, "<fx:SIGNAL-INSTANCES>");
    for (std::uint32_t instance : instances) {
        const InstanceRow row = readInstance(doc, instance);
        const int number = doc.signals.numberOf(row.signal);
        // A signal that is not in the document is passed over before the counter moves, so the
        // "sgi" numbers have no gaps.
        if (number == 0) continue;
        std::optional<std::int64_t> start = row.bitPosition;
        // Conversion needs both values; with just one of them the stored position is kept. The
        // length comes from the signal's coding here, whereas writeSwitch uses the instance's bit
        // count property.
        if (row.bitPosition && row.byteOrder) start = fibexStartBit(doc, instance, row, codingBitLength(doc, instance));
        doc.out.writeLine(d + 1, "<fx:SIGNAL-INSTANCE ID=\"sgi%d\">", ++doc.signalInstances);
        if (start) doc.out.writeLine(d + 2, "<fx:BIT-POSITION>%d</fx:BIT-POSITION>", static_cast<int>(*start));
        if (row.byteOrder)
            doc.out.writeLine(d + 2, "<fx:IS-HIGH-LOW-BYTE-ORDER>%s</fx:IS-HIGH-LOW-BYTE-ORDER>",
                              *row.byteOrder == 1 ? "true" : "false");
        doc.out.writeLine(d + 2, "<fx:SIGNAL-REF ID-REF=\"sig%d\"/>", number);
        doc.out.writeLine(d + 1, "</fx:SIGNAL-INSTANCE>");
    }
    doc.out.writeLine(d, "</fx:SIGNAL-INSTANCES>");
}

void writePdus(FibexDocument& doc) {
    // Done before the early return, so the signal numbers are set even for a document without
    // PDUs.
    doc.signals.assign(loadRows(doc.db, kStmtSignals));
    if (doc.pdus.empty()) return;
    doc.out.writeLine(2, "<fx:PDUS>");
    for (std::size_t i = 0; i < doc.pdus.size(); ++i) writePdu(doc, doc.pdus.rows()[i], static_cast<int>(i + 1));
    // Counts the parts again in the order in which writeMultiplexer numbered them, which requires
    // doc.pduParts to have started at 0. Nothing called in this loop adds to doc.muxPdus, so the
    // list stays fixed while it is walked.
    int c = 0;
    for (const MuxPduRecord& record : doc.muxPdus) {
        for (const SubframeRecord& part : record.subframes)
            writeExtraPdu(doc, "dpdu", ++c, part.name, record.payloadLength, part.instances);
        // Only a record with static instances took a number for them, so c may advance only in
        // that case.
        if (!record.staticInstances.empty()) {
            ++c;
            // The static part has no stored name and uses its ID, such as "spdu3", as the short
            // name.
            writeExtraPdu(doc, "spdu", c, "spdu" + std::to_string(c), record.payloadLength, record.staticInstances);
        }
    }
    doc.out.writeLine(2, "</fx:PDUS>");
}

}  // namespace kelvornfxw
