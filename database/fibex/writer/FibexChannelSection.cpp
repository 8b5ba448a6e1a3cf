// fx:CHANNELS: one channel per channel bit of each cluster, with the PDU
// triggerings, the frame triggerings and the LIN schedule tables.
#include "database/core/SqlHelpers.h"
#include "database/props/PduTiming.h"
#include "kelvornProperties.h"
#include "database/fibex/writer/FibexRows.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

// Slot data of one frame. slots and channels belong together by index, though channels may be
// shorter. A cycle field of -1 means no stored value, and its element is then left out.
struct SlotList {
    std::int64_t baseCycle = -1;
    std::int64_t cycleRepetition = -1;
    std::vector<std::int32_t> slots;
    std::vector<std::int32_t> channels;
};

std::vector<std::int32_t> intList4(const std::optional<std::string>& text) {
    std::uint32_t count = 0;
    // The values are copied into a vector, so the slot list does not depend on the parser's buffer
    // when the channel list is parsed next.
    const std::int32_t* values = kelvorndb::parseIntList4(text ? text->c_str() : nullptr, &count);
    return std::vector<std::int32_t>(values, values + count);
}

// The frame's cycle values and slot and channel lists; 0 or the read's code.
std::int32_t readSlotList(DbIndex db, std::uint32_t frameRow, SlotList& list) {
    // columnInt and columnText name no statement and read the row selected last, so the columns
    // are taken before any other query runs.
    if (std::int32_t code = selectRow(db, kStmtFrameSlots, frameRow); code != 0) return code;
    list.baseCycle = columnInt(0).value_or(-1);
    list.cycleRepetition = columnInt(1).value_or(-1);
    list.slots = intList4(columnText(2));
    list.channels = intList4(columnText(3));
    return 0;
}

// Whether slot i of the list belongs to the channel of `bit`.
bool slotOnChannel(const SlotList& list, std::size_t i, int bit) {
    // A slot without a channel entry counts for A and B but not for the unnamed channel, in line
    // with the default of 3 in getFrameChannelMask.
    if (i >= list.channels.size()) return bit != 0;
    const std::int32_t entry = list.channels[i];
    if (bit == 0) return entry == 0;
    // Entry 3 matches both bit 1 and bit 2. Entry 2 matches bit 2 only, since 2 & 1 is 0.
    return (entry & (bit == 1 ? 1 : 2)) != 0;
}

void writeValue(FibexDocument& doc, int depth, const char* range, double seconds) {
    doc.out.writeLine(depth, "<fx:%s>", range);
    doc.out.writeLine(depth + 1, "<fx:VALUE>%s</fx:VALUE>", formatDuration(seconds).c_str());
    doc.out.writeLine(depth, "</fx:%s>", range);
}

void writeCyclic(FibexDocument& doc, int depth, double cycle, double offset) {
    doc.out.writeLine(depth, "<fx:CYCLIC-TIMING>");
    writeValue(doc, depth + 1, "REPEATING-TIME-RANGE", cycle);
    // A negative offset means there is none; 0 is a real offset and is written.
    if (offset >= 0) writeValue(doc, depth + 1, "STARTING-TIME-RANGE", offset);
    doc.out.writeLine(depth, "</fx:CYCLIC-TIMING>");
}

void writeEvent(FibexDocument& doc, int depth, double debounce) {
    doc.out.writeLine(depth, "<fx:EVENT-CONTROLLED-TIMING>");
    writeValue(doc, depth + 1, "DEBOUNCE-TIME-RANGE", debounce);
    doc.out.writeLine(depth, "</fx:EVENT-CONTROLLED-TIMING>");
}

void writeRequest(FibexDocument& doc, int depth, double response) {
    doc.out.writeLine(depth, "<fx:REQUEST-CONTROLLED-TIMING>");
    writeValue(doc, depth + 1, "RESPONSE-TIME-RANGE", response);
    doc.out.writeLine(depth, "</fx:REQUEST-CONTROLLED-TIMING>");
}

std::int32_t countPdusOfFrame(DbIndex db, std::uint32_t frameRow, std::size_t& count) {
    RowList pdus;
    const std::int32_t code = tryLoadRows(db, kStmtPdusOfFrame, frameRow, pdus);
    count = pdus.size();
    return code;
}

// The frame triggering's manufacturer extension. Nothing for a frame row
// that cannot be read; a failure after the extension opened ends the save.
void writeFrameTriggeringExtension(FibexDocument& doc, int d, std::uint32_t frameRow) {
    if (selectRow(doc.db, kStmtFrame, frameRow) != 0) return;
    // The columns are copied out here because the queries further down replace the selected row.
    const std::int64_t sync = columnInt(3).value_or(0);
    const std::int64_t cluster = columnInt(4).value_or(0);
    const std::int64_t appProtocol = columnInt(8).value_or(0);
    const std::int64_t varLen = columnInt(9).value_or(0);
    const std::int64_t ioMode = columnInt(10).value_or(-1);
    if (cluster == 0) return;
    if (sync != 0) {
        // With a transmitter the startup and sync role goes into the ECU's
        // key-slot usage. Nothing is written yet: a failed list leaves the
        // extension out.
        RowList transmitters;
        if (tryLoadRows(doc.db, kStmtTransmitters, frameRow, transmitters) != 0 || !transmitters.empty()) return;
    }
    // ioMode is unset at -1 and not at 0, because mode 0 is a value that gets written. The other
    // three count as unset at 0.
    bool open = sync != 0 || appProtocol != 0 || varLen != 0 || ioMode != -1;
    auto openExtension = [&] {
        doc.out.writeLine(d, "<fx:MANUFACTURER-EXTENSION>");
        doc.out.writeLine(d + 1, "<kel:KEL-VORN-EXTENSION>");
    };
    auto closeExtension = [&] {
        doc.out.writeLine(d + 1, "</kel:KEL-VORN-EXTENSION>");
        doc.out.writeLine(d, "</fx:MANUFACTURER-EXTENSION>");
    };
    if (open) {
        openExtension();
        if (sync != 0) {
            // In sync, the value 2 marks startup and 1 marks sync. A sync of 3 writes true twice;
            // a sync of 1 writes startup false and sync true.
            doc.out.writeLine(d + 2, "<kel:VORN-STARTUP>%s</kel:VORN-STARTUP>", (sync & 2) ? "true" : "false");
            doc.out.writeLine(d + 2, "<kel:VORN-SYNC>%s</kel:VORN-SYNC>", (sync & 1) ? "true" : "false");
        }
        if (appProtocol != 0) doc.out.writeLine(d + 2, "<kel:APPLICATION-PROTOCOL>J1939</kel:APPLICATION-PROTOCOL>");
        if (varLen != 0) doc.out.writeLine(d + 2, "<kel:VARIABLE-PAYLOAD-LENGTH>true</kel:VARIABLE-PAYLOAD-LENGTH>");
        if (ioMode != -1)
            doc.out.writeLine(d + 2, "<kel:CAN-FD-MODE>%d</kel:CAN-FD-MODE>", static_cast<int>(ioMode));
    }
    std::size_t pdus = 0;
    if (std::int32_t code = countPdusOfFrame(doc.db, frameRow, pdus); code != 0) {
        // An opened extension would stay unclosed.
        if (open) failSave(code);
        return;
    }
    if (pdus == 0 && !open) {
        // A frame without PDUs carries its own timing here.
        std::uint32_t type = 0;
        double cycle = -1, offset = -1;
        if (kelvorndb::getPduTiming(doc.db, frameRow, 0, &type, &cycle, &offset) != 0) return;
        // With no type, cycle or offset stored there is nothing to write, so the extension is not
        // opened.
        if (static_cast<std::int32_t>(type) < 0 && cycle < 0 && offset < 0) return;
        openExtension();
        open = true;
    }
    // Serves an extension opened for the flags above as well as one opened just now for the
    // timing. Frames with PDUs get no timing here.
    if (pdus == 0 && open) writeTimings(doc, frameRow, true, d + 2);
    if (open) closeExtension();
}

// Writes the triggering of one frame on one channel. m is the frame's number in doc.frames; it
// forms the ID together with the channel suffix, and FRAME-REF uses the same number.
void writeFrameTriggering(FibexDocument& doc, std::uint32_t frameRow, int m, int bit) {
    const char* suffix = channelSuffix(bit);
    doc.out.writeLine(5, "<fx:FRAME-TRIGGERING ID=\"trig%d%s\">", m, suffix);
    SlotList list;
    // An unreadable slot list counts as an empty one: the triggering is still written, without
    // slot timings.
    if (readSlotList(doc.db, frameRow, list) != 0) list = SlotList();
    bool timingsOpen = false;
    for (std::size_t i = 0; i < list.slots.size(); ++i) {
        if (!slotOnChannel(list, i, bit)) continue;
        // Opened at the first slot that belongs to this channel, so a frame without such a slot
        // leaves no empty TIMINGS element.
        if (!timingsOpen) doc.out.writeLine(6, "<fx:TIMINGS>");
        timingsOpen = true;
        doc.out.writeLine(7, "<fx:ABSOLUTELY-SCHEDULED-TIMING>");
        doc.out.writeLine(8, "<fx:SLOT-ID>%d</fx:SLOT-ID>", list.slots[i]);
        if (list.baseCycle != -1)
            doc.out.writeLine(8, "<fx:BASE-CYCLE>%d</fx:BASE-CYCLE>", static_cast<int>(list.baseCycle));
        if (list.cycleRepetition != -1)
            doc.out.writeLine(8, "<fx:CYCLE-REPETITION>%d</fx:CYCLE-REPETITION>",
                              static_cast<int>(list.cycleRepetition));
        doc.out.writeLine(7, "</fx:ABSOLUTELY-SCHEDULED-TIMING>");
    }
    if (timingsOpen) doc.out.writeLine(6, "</fx:TIMINGS>");
    // Has to come after readSlotList, whose query selects another row; the columnInt calls below
    // read this one.
    requireRow(doc.db, kStmtFrame, frameRow, kelvornErrDbRowNotFound);
    if (const std::optional<std::int64_t> identifier = columnInt(1)) {
        doc.out.writeLine(6, "<fx:IDENTIFIER>");
        if (columnInt(2).value_or(0) != 0)
            doc.out.writeLine(7,
                              "<fx:IDENTIFIER-VALUE xsi:type=\"can:IDENTIFIER-VALUE-TYPE\" "
                              "EXTENDED-ADDRESSING=\"true\">%d</fx:IDENTIFIER-VALUE>",
                              static_cast<int>(*identifier));
        else
            doc.out.writeLine(7, "<fx:IDENTIFIER-VALUE>%d</fx:IDENTIFIER-VALUE>", static_cast<int>(*identifier));
        doc.out.writeLine(6, "</fx:IDENTIFIER>");
    }
    doc.out.writeLine(6, "<fx:FRAME-REF ID-REF=\"frm%d\"/>", m);
    // Comes after the identifier columns are used, because it selects rows of its own.
    writeFrameTriggeringExtension(doc, 6, frameRow);
    doc.out.writeLine(5, "</fx:FRAME-TRIGGERING>");
}

// Loaded once per cluster and shared by its channels. masks[i] is the channel mask of frames[i],
// so both must keep the same order.
struct ClusterFrames {
    RowList frames;
    std::vector<std::uint8_t> masks;
    RowList pdus;
};

void writeChannel(FibexDocument& doc, std::size_t index, const ClusterFrames& c, int protocol, int bit) {
    const int n = static_cast<int>(index + 1);
    const std::uint32_t clusterRow = doc.clusters.rows()[index];
    const char* suffix = channelSuffix(bit);
    const char* type = protocol == kProtocolFlexRay ? " xsi:type=\"flexray:CHANNEL-TYPE\""
                       : protocol == kProtocolLin   ? " xsi:type=\"lin:CHANNEL-TYPE\""
                                                    : "";
    doc.out.writeLine(3, "<fx:CHANNEL ID=\"channel%d%s\"%s>", n, suffix, type);
    doc.out.writeLine(4, "<ho:SHORT-NAME>Channel%d%s</ho:SHORT-NAME>", n, suffix);
    if (!c.pdus.empty()) {
        doc.out.writeLine(4, "<fx:PDU-TRIGGERINGS>");
        for (std::uint32_t pdu : c.pdus) {
            // The counter runs through the whole document, because a PDU of a cluster with two
            // channels is written once per channel and needs a new ID each time.
            doc.out.writeLine(5, "<fx:PDU-TRIGGERING ID=\"pdutrg%d\">", ++doc.pduTriggerings);
            writeTimings(doc, pdu, false, 6);
            if (const int number = doc.pdus.numberOf(pdu))
                doc.out.writeLine(6, "<fx:PDU-REF ID-REF=\"pdu%d\"/>", number);
            doc.out.writeLine(5, "</fx:PDU-TRIGGERING>");
        }
        doc.out.writeLine(4, "</fx:PDU-TRIGGERINGS>");
    }
    bool triggeringsOpen = false;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        const int m = doc.frames.numberOf(c.frames[i]);
        // A number of 0 means the frame cannot be referenced by an ID, so it gets no triggering.
        // The mask bit limits the rest to this channel.
        if (!(c.masks[i] & (1u << bit)) || m == 0) continue;
        if (!triggeringsOpen) doc.out.writeLine(4, "<fx:FRAME-TRIGGERINGS>");
        triggeringsOpen = true;
        writeFrameTriggering(doc, c.frames[i], m, bit);
    }
    // Called ahead of the closing tag and given the open flag, so that the LIN entry triggerings
    // can share one element with those of the frames.
    writeLinEntryTriggerings(doc, clusterRow, triggeringsOpen);
    if (triggeringsOpen) doc.out.writeLine(4, "</fx:FRAME-TRIGGERINGS>");
    writeLinScheduleTables(doc, clusterRow);
    if (bit == 1) doc.out.writeLine(4, "<flexray:FLEXRAY-CHANNEL-NAME>A</flexray:FLEXRAY-CHANNEL-NAME>");
    if (bit == 2) doc.out.writeLine(4, "<flexray:FLEXRAY-CHANNEL-NAME>B</flexray:FLEXRAY-CHANNEL-NAME>");
    doc.out.writeLine(3, "</fx:CHANNEL>");
}

void writeClusterChannels(FibexDocument& doc, std::size_t index) {
    const std::uint32_t clusterRow = doc.clusters.rows()[index];
    const std::uint8_t clusterMask = doc.channelMasks[index];
    ClusterFrames c;
    c.frames = loadRows(doc.db, kStmtFramesOfCluster, clusterRow);
    c.pdus = loadRows(doc.db, kStmtPdusOfCluster, clusterRow);
    c.masks.reserve(c.frames.size());
    for (std::uint32_t frame : c.frames) {
        const std::uint8_t mask = getFrameChannelMask(doc, frame);
        // A frame must not use a channel its cluster lacks. With cluster mask 2 and frame mask 6,
        // 6 & ~2 leaves 4 and the save fails.
        if (mask & ~clusterMask) failSave(kelvornErrDbFlexRayChannel);
        c.masks.push_back(mask);
    }
    const int protocol = static_cast<int>(readU32(doc.handle(clusterRow), qvPropClst_Protocol).value_or(0));
    // A cluster mask of 6 has bits 1 and 2 set and gives channel A, then channel B. A mask of 0
    // gives no channel.
    for (int bit = 0; bit < 3; ++bit)
        if (clusterMask & (1u << bit)) writeChannel(doc, index, c, protocol, bit);
}

}  // namespace

// Combines the channels of all slots of a frame into one mask: slots with entries 1 and 2 give
// kChannelA | kChannelB. A frame whose slot list is empty or unreadable goes to the single unnamed
// channel.
std::uint8_t getFrameChannelMask(FibexDocument& doc, std::uint32_t frameRow) {
    SlotList list;
    if (readSlotList(doc.db, frameRow, list) != 0 || list.slots.empty()) return kSingleChannel;
    std::uint8_t mask = 0;
    for (std::size_t i = 0; i < list.slots.size(); ++i) {
        const std::int32_t entry = i < list.channels.size() ? list.channels[i] : 3;
        if (entry & 1) mask |= kChannelA;
        if (entry & 2) mask |= kChannelB;
    }
    return mask;
}

// Writes the TIMINGS element of a frame or a PDU; the flag decides which of the two row arguments
// of getPduTiming is filled, the other being 0. On failure it returns 1003 with nothing written,
// so the caller's output stays well formed.
int writeTimings(FibexDocument& doc, std::uint32_t row, bool frame, int d) {
    std::uint32_t type = 0;
    double cycle = -1, offset = -1;
    const std::int32_t code =
        kelvorndb::getPduTiming(doc.db, frame ? row : 0, frame ? 0 : row, &type, &cycle, &offset);
    // The type is unsigned but is tested as signed, so that a stored negative value counts as no
    // timing.
    if (code != 0 || static_cast<std::int32_t>(type) < 0) return 1003;
    doc.out.writeLine(d, "<fx:TIMINGS>");
    switch (type) {
        case 0: writeCyclic(doc, d + 1, cycle, offset); break;
        case 1: writeEvent(doc, d + 1, cycle); break;
        case 2:
            // The offset of -1 suppresses STARTING-TIME-RANGE for this type. The one stored cycle
            // value serves as both the repeating and the response time.
            writeCyclic(doc, d + 1, cycle, -1);
            writeRequest(doc, d + 1, cycle);
            break;
        case 3:
            writeEvent(doc, d + 1, cycle);
            writeRequest(doc, d + 1, cycle);
            break;
        case 4:
            // Type 4 pairs the cyclic timing with an event timing whose debounce time is fixed at
            // 0, since the stored cycle is already used for the repetition.
            writeCyclic(doc, d + 1, cycle, offset);
            doc.out.writeLine(d + 1, "<fx:EVENT-CONTROLLED-TIMING>");
            doc.out.writeLine(d + 2, "<fx:DEBOUNCE-TIME-RANGE>");
            doc.out.writeLine(d + 3, "<fx:VALUE>%d</fx:VALUE>", 0);
            doc.out.writeLine(d + 2, "</fx:DEBOUNCE-TIME-RANGE>");
            doc.out.writeLine(d + 1, "</fx:EVENT-CONTROLLED-TIMING>");
            break;
        // A type above 4 leaves an empty TIMINGS element and still returns 0.
        default: break;
    }
    doc.out.writeLine(d, "</fx:TIMINGS>");
    return 0;
}

void writeChannels(FibexDocument& doc) {
    // The frame and PDU lists must be assigned before any channel is written, because writeChannel
    // asks them for the numbers used in IDs and references. They are filled even when the section
    // itself is left out.
    doc.frames.assign(loadRows(doc.db, kStmtFramesWithCluster));
    doc.pdus.assign(loadRows(doc.db, kStmtPdus));
    doc.entryFrames = static_cast<int>(doc.frames.size());
    bool any = false;
    // Without a single channel bit in any cluster, the CHANNELS element is omitted instead of
    // being written empty.
    for (std::uint8_t mask : doc.channelMasks) any = any || mask != 0;
    if (!any) return;
    doc.out.writeLine(2, "<fx:CHANNELS>");
    for (std::size_t i = 0; i < doc.clusters.size(); ++i) writeClusterChannels(doc, i);
    doc.out.writeLine(2, "</fx:CHANNELS>");
}

}  // namespace kelvornfxw
