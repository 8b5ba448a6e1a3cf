// fx:ECUS: one ECU per pair of cluster and ECU joined by a connector, with
// its controller and one connector per channel of the cluster.
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/fibex/writer/FibexRows.h"
#include "database/props/FlexRayValues.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

// A frame with its channel bits, worked out once per connector so that writePorts can test them
// for each channel without reading the database again.
struct FrameOnChannels {
    std::uint32_t row;
    std::uint8_t mask;
};

// Only FlexRay frames have a channel assignment; another frame's read fails
// (and is not tried).
std::uint8_t frameAssignmentMask(FibexDocument& doc, std::uint32_t frame, int protocol) {
    // Bit 0 is the channel of a CAN or LIN cluster, so its frames match the one connector written
    // there.
    if (protocol != kProtocolFlexRay) return kSingleChannel;
    const std::optional<std::uint32_t> assignment = readU32(doc.handle(frame), qvPropFrm_FlexRayChAssign);
    if (!assignment) return kSingleChannel;
    switch (*assignment) {
        case 1: return kChannelA;
        case 2: return kChannelB;
        case 3: return kChannelA | kChannelB;
        default: return static_cast<std::uint8_t>(*assignment);
    }
}

// The statement decides whether these are the received or the sent frames. The order of the rows
// is kept and becomes the order of the ports.
std::vector<FrameOnChannels> framesOfConnector(FibexDocument& doc, unsigned statement, std::uint32_t connector,
                                               int protocol) {
    std::vector<FrameOnChannels> frames;
    for (std::uint32_t frame : loadRows(doc.db, statement, connector))
        frames.push_back({frame, frameAssignmentMask(doc, frame, protocol)});
    return frames;
}

// The FlexRay channel values of a connector; other connectors have none.
std::uint8_t connectedChannels(FibexDocument& doc, std::uint32_t connector, std::uint8_t clusterMask, int protocol) {
    // Without a FlexRay assignment the connector is attached to every channel its cluster has.
    if (protocol != kProtocolFlexRay) return clusterMask;
    static constexpr std::uint8_t kMasks[] = {0, kChannelA, kChannelB, kChannelA | kChannelB, kSingleChannel};
    const std::optional<std::uint32_t> value = readU32(doc.handle(connector), qvPropECU_FlexRayConnectedChs);
    // A missing value or one outside the table falls back to the whole cluster; the test also
    // keeps the index within the five entries.
    if (!value || *value < 1 || *value > 4) return clusterMask;
    const std::uint8_t mask = kMasks[*value];
    // An assignment that shares no bit with the cluster is ignored. With cluster mask 6, value 1
    // gives mask 2 and is kept, but value 4 gives mask 1, and 1 & 6 is 0, so the result is 6. The
    // result may hold bits outside the cluster; writeConnectors visits only the cluster's own.
    return (mask & clusterMask) ? mask : clusterMask;
}

// There is no fallback to the cluster mask here: a missing or unlisted value gives 0, and each
// WAKE-UP-CHANNEL is then written as false.
std::uint8_t wakeUpChannels(FibexDocument& doc, std::uint32_t connector, int protocol) {
    if (protocol != kProtocolFlexRay) return 0;
    const std::optional<std::uint32_t> value = readU32(doc.handle(connector), qvPropECU_FlexRayWakeupChs);
    if (!value) return 0;
    switch (*value) {
        case 1: return kChannelA;
        case 2: return kChannelB;
        case 3: return kChannelA | kChannelB;
        default: return 0;
    }
}

// The connector row ("SELECT *"), its columns by name.
struct ConnectorRow {
    // The three lists run in parallel: position i is the same column in each. Every column is read
    // both as an integer and as a real, and the caller picks the form it needs.
    std::vector<std::string> names;
    std::vector<std::optional<std::int64_t>> ints;
    std::vector<std::optional<double>> reals;
    std::optional<std::string> comment;

    // Compares names exactly and returns -1 for a column the row does not have.
    int columnOf(const char* column) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == column) return static_cast<int>(i);
        return -1;
    }
    // A column that does not exist and one that is NULL give the same empty result, so callers
    // cannot tell them apart.
    std::optional<std::int64_t> integer(const char* column) const {
        const int i = columnOf(column);
        return i >= 0 ? ints[static_cast<std::size_t>(i)] : std::nullopt;
    }
    std::optional<double> real(const char* column) const {
        const int i = columnOf(column);
        return i >= 0 ? reals[static_cast<std::size_t>(i)] : std::nullopt;
    }
};

// Copies the row out of the statement. The column functions read whatever row was selected last,
// and writeFlexRayController runs other statements, such as the one for the key slot, before it
// has used all the values.
ConnectorRow readConnector(FibexDocument& doc, std::uint32_t connector) {
    requireRow(doc.db, kStmtConnector, connector, kelvornErrDbRowNotFound);
    ConnectorRow row;
    row.names = columnNames();
    for (std::size_t i = 0; i < row.names.size(); ++i) {
        row.ints.push_back(columnInt(static_cast<int>(i)));
        row.reals.push_back(columnDouble(static_cast<int>(i)));
    }
    row.comment = columnText(row.columnOf("comment"));
    return row;
}

void writeJ1939Extension(FibexDocument& doc, std::uint32_t connector) {
    // A connector without a J1939 row is normal and gets no extension.
    if (selectRow(doc.db, kStmtJ1939, connector) != 0) return;
    const std::optional<std::int64_t> address = columnInt(0);
    const std::optional<std::int64_t> high = columnInt(1);
    const std::optional<std::int64_t> low = columnInt(2);
    // The node name is stored in two halves and counts only when both are there; the address can
    // be written without it.
    const bool name = high && low;
    if (!address && !name) return;
    doc.out.writeLine(6, "<fx:MANUFACTURER-EXTENSION>");
    doc.out.writeLine(7, "<kel:KEL-VORN-EXTENSION>");
    if (address)
        doc.out.writeLine(8, "<kel:J1939-NODE-ADDRESS>%u</kel:J1939-NODE-ADDRESS>",
                          static_cast<std::uint32_t>(*address));
    // Each half is padded to eight hexadecimal digits, so that the low half keeps its leading
    // zeros: high 1 and low 2 give 0x0000000100000002.
    if (name)
        doc.out.writeLine(8, "<kel:J1939-NODE-NAME>0x%08x%08x</kel:J1939-NODE-NAME>",
                          static_cast<std::uint32_t>(*high), static_cast<std::uint32_t>(*low));
    doc.out.writeLine(7, "</kel:KEL-VORN-EXTENSION>");
    doc.out.writeLine(6, "</fx:MANUFACTURER-EXTENSION>");
}

// One line of the controller tables: the connector column, the element it fills and what to do
// when the column is NULL.
struct ControllerValue {
    const char* column;
    const char* element;
    // Written when NULL; none leaves the element out (also for -1).
    std::optional<std::int64_t> whenNull;
};

// Writes one table in its own order, taking the values from the copied row.
void writeControllerValues(FibexDocument& doc, const ConnectorRow& row, const ControllerValue* values,
                           std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ControllerValue& v = values[i];
        std::optional<std::int64_t> value = row.integer(v.column);
        // A NULL takes the default if the entry has one. The value -1 means "not set" only for
        // entries without a default: fxDecCorr NULL gives 14, fxLstTmOut NULL or -1 gives no
        // element, and a -1 in fxDecCorr is written as it stands.
        if (!value) value = v.whenNull;
        else if (!v.whenNull && *value == -1) value.reset();
        if (!value) continue;
        // The one element of the tables that is written as true or false. The name is made a
        // std::string because comparing two char pointers would compare addresses and not text.
        if (std::string(v.element) == "ALLOW-HALT-DUE-TO-CLOCK")
            doc.out.writeLine(6, "<flexray:%s>%s</flexray:%s>", v.element, *value != 0 ? "true" : "false", v.element);
        else
            doc.out.writeLine(6, "<flexray:%s>%d</flexray:%s>", v.element, static_cast<int>(*value), v.element);
    }
}

// KEY-SLOT-USAGE always gets exactly one child: STARTUP-SYNC, SYNC or NONE. Finding no sync frame
// is not an error and leads to NONE.
void writeKeySlotUsage(FibexDocument& doc, std::uint32_t connector) {
    doc.out.writeLine(6, "<flexray:KEY-SLOT-USAGE>");
    std::uint32_t frame = 0, sync = 0;
    bool written = false;
    if (kelvorndb::findSyncFrameOfConnector(doc.db, connector, &frame, &sync) == 0 && frame != 0) {
        requireRow(doc.db, kStmtFrameSlots, frame, kelvornErrDbRowNotFound);
        std::uint32_t count = 0;
        const std::optional<std::string> slots = columnText(2);
        // A NULL slot list is passed on as a null pointer. The count is tested before values[0] is
        // read, since an empty list has no first entry.
        const std::int32_t* values = kelvorndb::parseIntList4(slots ? slots->c_str() : nullptr, &count);
        // Only the first slot is used, and -1 there counts as no slot. Of the sync bits, 2 takes
        // precedence over 1: sync 3 or 2 gives STARTUP-SYNC, 1 gives SYNC, and 0 or 4 gives NONE.
        if (count > 0 && values[0] != -1 && (sync & 3) != 0) {
            if (sync & 2)
                doc.out.writeLine(7, "<flexray:STARTUP-SYNC>%d</flexray:STARTUP-SYNC>", values[0]);
            else
                doc.out.writeLine(7, "<flexray:SYNC>%d</flexray:SYNC>", values[0]);
            written = true;
        }
    }
    if (!written) doc.out.writeLine(7, "<flexray:NONE/>");
    doc.out.writeLine(6, "</flexray:KEY-SLOT-USAGE>");
}

// Writes the FlexRay part of a controller. The microtick figures are settled first, because
// MICRO-PER-CYCLE goes out between the two large tables while the microtick it depends on comes
// last.
void writeFlexRayController(FibexDocument& doc, std::uint32_t clusterRow, std::uint32_t connector,
                            std::uint32_t clusterCycle) {
    const ConnectorRow row = readConnector(doc, connector);
    const std::optional<double> microtickColumn = row.real("fxMicrotick");
    // A NULL becomes -1, so a negative number means that no ratio is stored.
    const double microPerMacroNom = row.real("fxMicPerMaxNom").value_or(-1.0);
    double microtick = -1;
    int microPerCycle = 0;
    // Without a stored microtick there are two cases. With a ratio, microtick stays -1 and the
    // count per cycle is fixed at 640; without one, a microtick of 0.125 is assumed and the count
    // is computed below.
    if (!microtickColumn) {
        if (microPerMacroNom < 0) microtick = 0.125;
        else microPerCycle = 640;
    } else {
        microtick = *microtickColumn;
    }
    if (microtickColumn || microPerMacroNom < 0) {
        // The negated test also catches NaN, and it keeps a microtick of 0 out of the division.
        // The cast cuts off the fraction, so adding 0.4 rounds up only from 0.6: cycle 5000 with
        // microtick 0.125 gives 40000.4 and is written as 40000.
        if (!(microtick > 0)) microPerCycle = 640;
        else microPerCycle = static_cast<int>(clusterCycle / microtick + 0.4);
    }
    if (row.comment && !row.comment->empty())
        doc.out.writeLine(6, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*row.comment).c_str());
    writeKeySlotUsage(doc, connector);
    // Halved like the static payload length of the cluster: 254 is written as 127.
    if (const std::optional<std::uint32_t> dynamic =
            readU32(doc.handle(clusterRow), qvPropClst_FlexRayPayldLenDynMax))
        doc.out.writeLine(6, "<flexray:MAX-DYNAMIC-PAYLOAD-LENGTH>%d</flexray:MAX-DYNAMIC-PAYLOAD-LENGTH>",
                          static_cast<int>(*dynamic / 2));
    // The third member is the value written for NULL; std::nullopt leaves the element out instead.
    static const ControllerValue kFirst[] = {
        {"fxCluDriftDamp", "CLUSTER-DRIFT-DAMPING", 0}, {"fxDecCorr", "DECODING-CORRECTION", 14},
        {"fxLstTmOut", "LISTEN-TIMEOUT", std::nullopt}, {"fxMaxDrift", "MAX-DRIFT", 2},
        {"fxExtOfsCorr", "EXTERN-OFFSET-CORRECTION", std::nullopt},
        {"fxExtRateCorr", "EXTERN-RATE-CORRECTION", std::nullopt}, {"fxLatestTx", "LATEST-TX", 0},
    };
    static const ControllerValue kSecond[] = {
        {"fxOfsCorrOut", "OFFSET-CORRECTION-OUT", 8196}, {"fxRateCorrOut", "RATE-CORRECTION-OUT", 2},
        {"fxSamplesPerMic", "SAMPLES-PER-MICROTICK", std::nullopt}, {"fxDelCompA", "DELAY-COMPENSATION-A", 0},
        {"fxDelCompB", "DELAY-COMPENSATION-B", 0}, {"fxWakePattern", "WAKE-UP-PATTERN", 2},
        {"fxAllowHalt", "ALLOW-HALT-DUE-TO-CLOCK", 0}, {"fxAllowPasToAct", "ALLOW-PASSIVE-TO-ACTIVE", std::nullopt},
        {"fxStartupRange", "ACCEPTED-STARTUP-RANGE", 0},
    };
    static const ControllerValue kMicroOffsets[] = {
        {"fxMicIniOfsA", "MICRO-INITIAL-OFFSET-A", std::nullopt},
        {"fxMicIniOfsB", "MICRO-INITIAL-OFFSET-B", std::nullopt},
    };
    writeControllerValues(doc, row, kFirst, std::size(kFirst));
    // The count is 0 when the cluster has no cycle length, since 0 / microtick + 0.4 is cut to 0;
    // the element is then left out.
    if (microPerCycle != 0)
        doc.out.writeLine(6, "<flexray:MICRO-PER-CYCLE>%d</flexray:MICRO-PER-CYCLE>", microPerCycle);
    writeControllerValues(doc, row, kSecond, std::size(kSecond));
    const char* macroColumns[] = {"fxMacIniOfsA", "fxMacIniOfsB"};
    // Channel 1 is A and channel 2 is B, both for the column names and for the call that derives
    // the value.
    for (std::uint32_t channel = 1; channel <= 2; ++channel) {
        const char* element = channel == 1 ? "MACRO-INITIAL-OFFSET-A" : "MACRO-INITIAL-OFFSET-B";
        std::int64_t value = row.integer(macroColumns[channel - 1]).value_or(0);
        // NULL and 0 both mean that no offset is stored, so it is derived from the connector. If
        // that fails, this channel's element is skipped and the loop goes on with the other one.
        if (value == 0) {
            std::uint32_t derived = 0;
            if (kelvorndb::getFlexRayConnectorChannelValue(doc.handle(connector), channel, &derived) != 0) continue;
            value = derived;
        }
        doc.out.writeLine(6, "<flexray:%s>%d</flexray:%s>", element, static_cast<int>(value), element);
    }
    writeControllerValues(doc, row, kMicroOffsets, std::size(kMicroOffsets));
    // Exactly one of the two elements is written. The microtick is still -1 here when only the
    // ratio was stored, and the ratio is then written in its place.
    if (microtick >= 0)
        doc.out.writeLine(6, "<flexray:MICROTICK>%s</flexray:MICROTICK>", formatNumber(microtick).c_str());
    else
        doc.out.writeLine(6, "<flexray:MICRO-PER-MACRO-NOM>%s</flexray:MICRO-PER-MACRO-NOM>",
                          formatNumber(microPerMacroNom).c_str());
}

// Writes the one controller of an ECU. It shares the ECU's number e, which lets the connectors
// refer to it as ctrl followed by e.
void writeController(FibexDocument& doc, std::uint32_t clusterRow, int protocol, std::uint32_t connector, int e) {
    const std::uint32_t cycle = readU32(doc.handle(clusterRow), qvPropClst_FlexRayCycle).value_or(0);
    // -1 marks a LIN value as not stored. Zero is a real value, so the tests below use >= 0.
    std::int64_t linVersion = -1, linMaster = 0;
    double timeBase = -1, jitter = -1;
    if (protocol == kProtocolLin) {
        // The connector row is read here for LIN only; writeFlexRayController reads it for
        // FlexRay.
        const ConnectorRow row = readConnector(doc, connector);
        linVersion = row.integer("linVers").value_or(-1);
        linMaster = row.integer("linIsMaster").value_or(0);
        timeBase = row.real("linTimeBase").value_or(-1.0);
        jitter = row.real("linJitter").value_or(-1.0);
    }
    const char* type = "";
    // CAN and unknown protocols keep the plain controller without a type. A LIN connector whose
    // master flag is NULL counts as a slave.
    if (protocol == kProtocolFlexRay) type = " xsi:type=\"flexray:CONTROLLER-TYPE\"";
    else if (protocol == kProtocolLin)
        type = linMaster != 0 ? " xsi:type=\"lin:MASTER-CONTROLLER-TYPE\"" : " xsi:type=\"lin:SLAVE-CONTROLLER-TYPE\"";
    doc.out.writeLine(4, "<fx:CONTROLLERS>");
    doc.out.writeLine(5, "<fx:CONTROLLER ID=\"ctrl%d\"%s>", e, type);
    doc.out.writeLine(6, "<ho:SHORT-NAME>Controller%d</ho:SHORT-NAME>", e);
    writeJ1939Extension(doc, connector);
    // Master and slave write different elements: a master its time base and jitter, a slave its
    // protocol version.
    if (protocol == kProtocolLin && linMaster != 0) {
        if (timeBase >= 0) doc.out.writeLine(6, "<lin:TIME-BASE>%s</lin:TIME-BASE>", formatDuration(timeBase).c_str());
        if (jitter >= 0) doc.out.writeLine(6, "<lin:JITTER>%s</lin:JITTER>", formatDuration(jitter).c_str());
    } else if (protocol == kProtocolLin && linVersion >= 0) {
        doc.out.writeLine(6, "<fx:PROTOCOL-VERSION>%s</fx:PROTOCOL-VERSION>", linVersionText(linVersion));
    }
    if (protocol == kProtocolFlexRay) writeFlexRayController(doc, clusterRow, connector, cycle);
    doc.out.writeLine(5, "</fx:CONTROLLER>");
    doc.out.writeLine(4, "</fx:CONTROLLERS>");
}

// Writes the ports of one connector for one channel bit. A frame on both channels has mask 6 and
// gets a port in the A connector and another in the B connector.
void writePorts(FibexDocument& doc, const std::vector<FrameOnChannels>& frames, int bit, bool input) {
    bool open = false;
    for (const FrameOnChannels& frame : frames) {
        if (!(frame.mask & (1u << bit))) continue;
        if (!open) doc.out.writeLine(6, input ? "<fx:INPUTS>" : "<fx:OUTPUTS>");
        open = true;
        const int m = doc.frames.numberOf(frame.row);
        // A frame outside the document's list has no number to build a triggering reference from,
        // so it gets no port and uses up no port number.
        if (m == 0) continue;
        // The port counters belong to the document and are never reset here, which keeps the IDs
        // unique over all ECUs and clusters.
        if (input) doc.out.writeLine(7, "<fx:INPUT-PORT ID=\"inp%d\">", ++doc.inputPorts);
        else doc.out.writeLine(7, "<fx:OUTPUT-PORT ID=\"outp%d\">", ++doc.outputPorts);
        // Must match the ID of the frame triggering: frame 3 on bit 1 is trig3_A, and on bit 0 it
        // is trig3.
        doc.out.writeLine(8, "<fx:FRAME-TRIGGERING-REF ID-REF=\"trig%d%s\"/>", m, channelSuffix(bit));
        doc.out.writeLine(8, "<fx:COMPLETE-FRAME/>");
        doc.out.writeLine(7, input ? "</fx:INPUT-PORT>" : "</fx:OUTPUT-PORT>");
    }
    if (open) doc.out.writeLine(6, input ? "</fx:INPUTS>" : "</fx:OUTPUTS>");
}

// Everything that depends on the connector is read once before the loop, and the loop then only
// picks out the bit of its channel.
void writeConnectors(FibexDocument& doc, int n, std::uint8_t clusterMask, int protocol, std::uint32_t connector,
                     int e) {
    const std::vector<FrameOnChannels> received = framesOfConnector(doc, kStmtReceivedFrames, connector, protocol);
    const std::vector<FrameOnChannels> sent = framesOfConnector(doc, kStmtSentFrames, connector, protocol);
    const std::uint8_t connected = connectedChannels(doc, connector, clusterMask, protocol);
    const std::uint8_t wakeUp = wakeUpChannels(doc, connector, protocol);
    doc.out.writeLine(4, "<fx:CONNECTORS>");
    // The cluster mask decides how many connectors there are. For ECU 4, mask 6 gives con4_A and
    // con4_B, and mask 1 gives con4.
    for (int bit = 0; bit < 3; ++bit) {
        if (!(clusterMask & (1u << bit))) continue;
        const char* suffix = channelSuffix(bit);
        // Bits 1 and 2 are the FlexRay channels, so the bit alone decides whether the type
        // attribute is needed.
        doc.out.writeLine(5, "<fx:CONNECTOR %s ID=\"con%d%s\">", bit != 0 ? "xsi:type=\"flexray:CONNECTOR-TYPE\"" : "",
                          e, suffix);
        // A connector is written for each cluster channel, but it refers to the channel only when
        // it is attached to it. With cluster mask 6 and connected mask 2, con4_A has a CHANNEL-REF
        // and con4_B has none.
        if (connected & (1u << bit)) doc.out.writeLine(6, "<fx:CHANNEL-REF ID-REF=\"channel%d%s\"/>", n, suffix);
        doc.out.writeLine(6, "<fx:CONTROLLER-REF ID-REF=\"ctrl%d\"/>", e);
        writePorts(doc, received, bit, true);
        writePorts(doc, sent, bit, false);
        if (protocol == kProtocolFlexRay)
            doc.out.writeLine(6, "<flexray:WAKE-UP-CHANNEL>%s</flexray:WAKE-UP-CHANNEL>",
                              (wakeUp & (1u << bit)) ? "true" : "false");
        doc.out.writeLine(5, "</fx:CONNECTOR>");
    }
    doc.out.writeLine(4, "</fx:CONNECTORS>");
}

std::uint32_t findConnector(FibexDocument& doc, std::uint32_t clusterRow, std::uint32_t ecu) {
    // The select's own status code ends the save here, unlike the lookups whose failure only
    // leaves out an element.
    if (const std::int32_t code = selectRow(doc.db, kStmtConnectorOfEcu, {clusterRow, ecu}); code != 0)
        failSave(code);
    // A NULL and a 0 both mean that there is no connector, and the save ends as for a missing row.
    const std::int64_t connector = columnInt(0).value_or(0);
    if (connector == 0) failSave(kelvornErrDbRowNotFound);
    return static_cast<std::uint32_t>(connector);
}

}  // namespace

// Must run after writeClusters, which sets the protocols and channel masks read here, and needs
// doc.frames filled before it, because writePorts takes the frame numbers from there.
void writeFibexEcus(FibexDocument& doc) {
    // Stops the save before the loop would index past the end of a protocol list that is too
    // short.
    if (doc.protocols.size() < doc.clusters.size()) failSave(kelvornErrInternal);
    bool open = false;
    for (std::size_t i = 0; i < doc.clusters.size(); ++i) {
        const std::uint32_t clusterRow = doc.clusters.rows()[i];
        const int n = static_cast<int>(i + 1);
        const int protocol = doc.protocols[i];
        const std::uint8_t mask = doc.channelMasks[i];
        // An ECU that belongs to two clusters is listed under both, so it becomes two ECU elements
        // with different numbers.
        for (std::uint32_t ecu : loadRows(doc.db, kStmtEcusOfCluster, clusterRow)) {
            if (!open) doc.out.writeLine(2, "<fx:ECUS>");
            open = true;
            // Counts on over all clusters, unlike n, and numbers the ECU, its controller and its
            // connectors alike.
            const int e = ++doc.ecus;
            doc.out.writeLine(3, "<fx:ECU ID=\"ecu%d\">", e);
            const std::uint32_t connector = findConnector(doc, clusterRow, ecu);
            // Selected after findConnector, because that runs a statement of its own and
            // columnText reads the row selected last. Both texts are copied before anything else
            // is selected.
            requireRow(doc.db, kStmtEcu, ecu, kelvornErrDbRowNotFound);
            const std::optional<std::string> name = columnText(0);
            // The name is required and its absence ends the save, while a missing or empty comment
            // only leaves out the description.
            if (!name) failSave(kelvornErrDbValueUndefined);
            const std::optional<std::string> comment = columnText(1);
            writeShortName(doc.out, 4, *name);
            if (comment && !comment->empty())
                doc.out.writeLine(4, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());
            // With an empty channel mask there is nothing to connect to, so the ECU is written
            // with its name and description alone.
            if (mask != 0) {
                writeController(doc, clusterRow, protocol, connector, e);
                writeConnectors(doc, n, mask, protocol, connector, e);
            }
            doc.out.writeLine(3, "</fx:ECU>");
        }
    }
    // Closed only if some cluster had an ECU; otherwise the section leaves no element behind.
    if (open) doc.out.writeLine(2, "</fx:ECUS>");
}

}  // namespace kelvornfxw
