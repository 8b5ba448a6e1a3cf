// fx:FRAMES: every frame of the document with its PDU instances, then one
// frame per LIN event-triggered or sporadic schedule entry.
#include <algorithm>

#include "database/fibex/writer/FibexRows.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

// A list that fails to load is treated like an empty one: the frame simply gets no PDU-INSTANCES
// element. A failure on a single instance row is stricter and ends the save, unless the row is
// just not found.
void writePduInstances(FibexDocument& doc, std::uint32_t frame) {
    RowList instances;
    if (tryLoadRows(doc.db, kStmtPduInstancesOfFrame, frame, instances) != 0 || instances.empty()) return;
    doc.out.writeLine(4, "<fx:PDU-INSTANCES>");
    for (std::uint32_t instance : instances) {
        // The number is taken before the row is read, so a missing instance leaves a gap: with the
        // second of three rows gone, the IDs are pduinst1 and pduinst3. They stay unique across
        // frames because the counter lives in doc.
        const int number = ++doc.pduInstances;
        const std::int32_t code = selectRow(doc.db, kStmtPduInstance, instance);
        if (code == kelvornErrDbRowNotFound) continue;
        if (code != 0) failSave(code);
        const std::uint32_t pdu = static_cast<std::uint32_t>(columnInt(0).value_or(0));
        const std::optional<std::int64_t> bitPosition = columnInt(2);
        const std::optional<std::int64_t> updateBit = columnInt(3);
        doc.out.writeLine(5, "<fx:PDU-INSTANCE ID=\"pduinst%d\">", number);
        // numberOf gives 0 for a PDU that is not in the document; the instance is then written
        // without a reference.
        if (const int k = doc.pdus.numberOf(pdu)) doc.out.writeLine(6, "<fx:PDU-REF ID-REF=\"pdu%d\"/>", k);
        if (bitPosition) {
            doc.out.writeLine(6, "<fx:BIT-POSITION>%d</fx:BIT-POSITION>", static_cast<int>(*bitPosition));
            doc.out.writeLine(6, "<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>");
        }
        // Null and negative values both mean that no update bit is written, while 0 is a valid
        // position.
        if (updateBit && *updateBit >= 0)
            doc.out.writeLine(6, "<fx:PDU-UPDATE-BIT-POSITION>%d</fx:PDU-UPDATE-BIT-POSITION>",
                              static_cast<int>(*updateBit));
        doc.out.writeLine(5, "</fx:PDU-INSTANCE>");
    }
    doc.out.writeLine(4, "</fx:PDU-INSTANCES>");
}

// m is the frame's 1-based place in doc.frames and has to equal what doc.frames.numberOf returns
// for the row, since references elsewhere are built as "frm" plus that number.
void writeFrame(FibexDocument& doc, std::uint32_t frame, int m) {
    const DbRowHandle handle = doc.handle(frame);
    doc.out.writeLine(3, "<fx:FRAME ID=\"frm%d\">", m);
    if (const std::optional<std::string> name = readName(qvClassFrame, handle))
        writeShortName(doc.out, 4, *name);
    if (const std::optional<std::string> comment = readText(handle, qvPropFrm_Comment))
        doc.out.writeLine(4, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());
    if (const std::optional<std::uint32_t> length = readU32(handle, qvPropFrm_PayloadLen))
        doc.out.writeLine(4, "<fx:BYTE-LENGTH>%d</fx:BYTE-LENGTH>", static_cast<int>(*length));
    writePduInstances(doc, frame);
    doc.out.writeLine(3, "</fx:FRAME>");
}

// The largest payload of the frames; the scan stops at a frame that cannot
// be read.
std::int64_t getMaxFramePayload(FibexDocument& doc, const RowList& frames) {
    // Starting at 0 covers an empty list and a null payload. With payloads 8, 4, an unreadable
    // frame and then 16, the result is 8.
    std::int64_t largest = 0;
    for (std::uint32_t frame : frames) {
        if (selectRow(doc.db, kStmtFrame, frame) != 0) break;
        largest = std::max(largest, columnInt(0).value_or(0));
    }
    return largest;
}

// Writes the frame that stands for a schedule entry, from the record writeLinEntryTriggerings
// stored. The triggering there already refers to "frm" plus record.number, so the ID here must use
// the same number.
void writeEntryFrame(FibexDocument& doc, const LinEntryFrameRecord& record) {
    const bool eventTriggered = record.type == 2;
    doc.out.writeLine(3, "<fx:FRAME ID=\"frm%d\"%s>", record.number,
                      eventTriggered ? " xsi:type=\"lin:EVENT-TRIGGERED-FRAME-TYPE\""
                                     : " xsi:type=\"lin:SPORADIC-FRAME-TYPE\"");
    doc.out.writeLine(4, "<ho:SHORT-NAME>frm%d</ho:SHORT-NAME>", record.number);
    doc.out.writeLine(4, "<fx:BYTE-LENGTH>%d</fx:BYTE-LENGTH>",
                      static_cast<int>(getMaxFramePayload(doc, record.frames)));
    // Frames that are not in the document get no reference (it would
    // resolve nowhere).
    std::vector<int> numbers;
    for (std::uint32_t frame : record.frames)
        if (const int m = doc.frames.numberOf(frame)) numbers.push_back(m);
    // The two kinds treat an empty list differently: an event-triggered frame drops the whole
    // reference element, a sporadic one keeps an empty ORDERED-FRAMES.
    if (eventTriggered) {
        if (!numbers.empty()) {
            doc.out.writeLine(4, "<lin:UNCONDITIONAL-FRAME-REFS>");
            for (int m : numbers) doc.out.writeLine(5, "<lin:UNCONDITIONAL-FRAME-REF ID-REF=\"frm%d\"/>", m);
            doc.out.writeLine(4, "</lin:UNCONDITIONAL-FRAME-REFS>");
        }
        // Row id 0 stands for no collision schedule. Other values match the "lst" IDs of
        // writeScheduleTable, which are also row ids.
        if (record.collisionSchedule != 0)
            doc.out.writeLine(4, "<lin:SCHEDULE-TABLE-REF ID-REF=\"lst%u\"/>", record.collisionSchedule);
    } else {
        doc.out.writeLine(4, "<lin:ORDERED-FRAMES>");
        // Priorities follow the order of the stored list and count only the frames that were
        // found: if the second of three is not in the document, the others get 1 and 2.
        int priority = 0;
        for (int m : numbers) {
            doc.out.writeLine(5, "<lin:ORDERED-FRAME>");
            doc.out.writeLine(6, "<lin:PRIORITY>%d</lin:PRIORITY>", ++priority);
            doc.out.writeLine(6, "<lin:UNCONDITIONAL-FRAME-REF ID-REF=\"frm%d\"/>", m);
            doc.out.writeLine(5, "</lin:ORDERED-FRAME>");
        }
        doc.out.writeLine(4, "</lin:ORDERED-FRAMES>");
    }
    doc.out.writeLine(3, "</fx:FRAME>");
}

}  // namespace

// Runs after writeLinEntryTriggerings, which fills doc.linEntryFrames. Both loops write "frm" IDs,
// so the record numbers must lie outside 1 to doc.frames.size() to keep the IDs unique.
void writeFrames(FibexDocument& doc) {
    if (doc.frames.empty() && doc.linEntryFrames.empty()) return;
    doc.out.writeLine(2, "<fx:FRAMES>");
    for (std::size_t i = 0; i < doc.frames.size(); ++i)
        writeFrame(doc, doc.frames.rows()[i], static_cast<int>(i + 1));
    for (const LinEntryFrameRecord& record : doc.linEntryFrames) writeEntryFrame(doc, record);
    doc.out.writeLine(2, "</fx:FRAMES>");
}

}  // namespace kelvornfxw
