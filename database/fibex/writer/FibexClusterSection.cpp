// fx:CLUSTERS: one cluster per row of tClusters, recording each cluster's
// protocol and channel mask for the later sections.
#include <cinttypes>

#include "database/fibex/writer/FibexRows.h"
#include "database/props/FlexRayValues.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

// Channel mask from qvPropClst_FlexRayChannels: a NULL value is the single
// channel of a CAN or LIN cluster; another failure ends the save.
std::uint8_t readClusterChannelMask(const DbRowHandle& cluster) {
    // The code tells a NULL column from a failed read, which an empty optional alone does not
    // show.
    std::int32_t code = 0;
    const std::optional<std::uint32_t> channels = readU32(cluster, qvPropClst_FlexRayChannels, &code);
    if (!channels) {
        if (code == kelvornErrDbValueUndefined) return kSingleChannel;
        // failSave does not return, so channels holds a value from here on.
        failSave(code);
    }
    // Value 3 gives 2 | 4 = 6, so both FlexRay bits are set. A value outside 1 to 3 gives 0:
    // writeCluster then writes no CHANNEL-REFS, and writeFibexEcus writes that cluster's ECUs
    // without controllers and connectors.
    switch (*channels) {
        case 1: return kChannelA;
        case 2: return kChannelB;
        case 3: return kChannelA | kChannelB;
        default: return 0;
    }
}

}  // namespace

// Kept outside the unnamed namespaces because the ECU section prints the version of a LIN slave
// controller with it too.
const char* linVersionText(std::int64_t version) {
    switch (version) {
        case 2: return "1.2";
        case 3: return "1.3";
        case 4: return "2.0";
        case 6: return "2.2";
        default: return "2.1";
    }
}

namespace {

// The master's LIN version, else the largest of the connectors.
const char* clusterLinVersion(FibexDocument& doc, std::uint32_t clusterRow) {
    RowList connectors;
    // A connector list that cannot be loaded does not end the save; the cluster gets the text that
    // linVersionText uses for unlisted numbers.
    if (tryLoadRows(doc.db, kStmtConnectorsOfCluster, clusterRow, connectors) != 0) return "2.1";
    // Stays 0 when no connector has a version, which linVersionText turns into "2.1".
    std::uint32_t largest = 0;
    for (std::uint32_t connector : connectors) {
        // columnInt names no row and reads the one selected last, so each connector is selected
        // before its columns are read. A failed select gives up the versions gathered so far and
        // returns "2.1".
        if (selectRow(doc.db, kStmtConnector, connector) != 0) return linVersionText(0);
        const std::optional<std::int64_t> version = columnInt(columnIndex("linVers"));
        // A connector without a version is passed over before its master flag is read, so a master
        // with a NULL version does not decide the result.
        if (!version) continue;
        const std::optional<std::int64_t> master = columnInt(columnIndex("linIsMaster"));
        // The first master with a version wins at once, even over a larger slave version: master 3
        // and slave 4 give "1.3", while slaves 3 and 4 without a master give "2.0".
        if (master && *master != 0) return linVersionText(*version);
        largest = std::max(largest, static_cast<std::uint32_t>(*version));
    }
    return linVersionText(largest);
}

// Writes the bus settings that go into the kel elements. A value that is 0 and one that cannot be
// read are treated alike: its element is left out.
void writeManufacturerExtension(FibexDocument& doc, const DbRowHandle& cluster) {
    const std::uint32_t ioMode = readU32(cluster, qvPropClst_CanIoMode).value_or(0);
    const std::uint64_t fdSpeed = readU64(cluster, qvPropClst_CanFdBaudRate64).value_or(0);
    const std::uint32_t appProtocol = readU32(cluster, qvPropClst_ApplicationProtocol).value_or(0);
    // Tested before anything is written, so that a cluster with none of the three values gets no
    // empty extension element.
    if (ioMode == 0 && fdSpeed == 0 && appProtocol == 0) return;
    doc.out.writeLine(4, "<fx:MANUFACTURER-EXTENSION>");
    doc.out.writeLine(5, "<kel:KEL-VORN-EXTENSION>");
    // The number itself is not written; every value other than 0 gives the same J1939 text.
    if (appProtocol != 0) doc.out.writeLine(6, "<kel:APPLICATION-PROTOCOL>J1939</kel:APPLICATION-PROTOCOL>");
    if (ioMode != 0) doc.out.writeLine(6, "<kel:CAN-FD-MODE>%u</kel:CAN-FD-MODE>", ioMode);
    if (fdSpeed != 0) doc.out.writeLine(6, "<kel:CAN-FD-SPEED>%" PRIu64 "</kel:CAN-FD-SPEED>", fdSpeed);
    doc.out.writeLine(5, "</kel:KEL-VORN-EXTENSION>");
    doc.out.writeLine(4, "</fx:MANUFACTURER-EXTENSION>");
}

// One line of the parameter tables below: the element name without its flexray prefix and the
// cluster property that supplies its number. The order of a table is the order of its elements in
// the output.
struct FlexRayParameter {
    const char* element;
    std::uint32_t property;
};

// A property that cannot be read leaves its element out and does not end the save. The element
// name is passed twice, for the start tag and the end tag.
void writeParameter(FibexDocument& doc, const DbRowHandle& cluster, const FlexRayParameter& p, int depth) {
    if (const std::optional<std::uint32_t> value = readU32(cluster, p.property))
        doc.out.writeLine(depth, "<flexray:%s>%d</flexray:%s>", p.element, static_cast<int>(*value), p.element);
}

void writeWakeUpGroup(FibexDocument& doc, const DbRowHandle& cluster) {
    // Only a stored false suppresses the group. An empty optional does not equal false, so a
    // cluster whose flag is missing still gets the wake-up values it has.
    if (readBool(cluster, qvPropClst_FlexRayUseWakeup) == std::optional<bool>(false)) return;
    static constexpr FlexRayParameter kWakeUp[] = {
        {"WAKE-UP-SYMBOL-RX-IDLE", qvPropClst_FlexRayWakeSymRxIdl},
        {"WAKE-UP-SYMBOL-RX-LOW", qvPropClst_FlexRayWakeSymRxLow},
        {"WAKE-UP-SYMBOL-RX-WINDOW", qvPropClst_FlexRayWakeSymRxWin},
        {"WAKE-UP-SYMBOL-TX-IDLE", qvPropClst_FlexRayWakeSymTxIdl},
        {"WAKE-UP-SYMBOL-TX-LOW", qvPropClst_FlexRayWakeSymTxLow},
    };
    // The enclosing element is opened at the first value found, so a cluster with none of the five
    // values gets no empty WAKE-UP element.
    bool open = false;
    for (const FlexRayParameter& p : kWakeUp) {
        const std::optional<std::uint32_t> value = readU32(cluster, p.property);
        if (!value) continue;
        if (!open) doc.out.writeLine(4, "<flexray:WAKE-UP>");
        open = true;
        doc.out.writeLine(5, "<flexray:%s>%d</flexray:%s>", p.element, static_cast<int>(*value), p.element);
    }
    if (open) doc.out.writeLine(4, "</flexray:WAKE-UP>");
}

// Writes the parameters in a fixed sequence. They are split over four tables because the wake-up
// group, the macrotick, the initialization error and the static payload length come between them
// and are not plain property copies. A new parameter belongs in the table that matches its place
// in the output.
void writeFlexRayParameters(FibexDocument& doc, const DbRowHandle& cluster) {
    static constexpr FlexRayParameter kBeforeWakeUp[] = {
        {"COLD-START-ATTEMPTS", qvPropClst_FlexRayColdStAts},
        {"ACTION-POINT-OFFSET", qvPropClst_FlexRayActPtOff},
        {"DYNAMIC-SLOT-IDLE-PHASE", qvPropClst_FlexRayDynSlotIdlPh},
        {"MINISLOT", qvPropClst_FlexRayMinislot},
        {"MINISLOT-ACTION-POINT-OFFSET", qvPropClst_FlexRayMinislotActPt},
        {"N-I-T", qvPropClst_FlexRayNIT},
        {"STATIC-SLOT", qvPropClst_FlexRayStatSlot},
        {"SYMBOL-WINDOW", qvPropClst_FlexRaySymWin},
        {"T-S-S-TRANSMITTER", qvPropClst_FlexRayTSSTx},
    };
    static constexpr FlexRayParameter kBeforeMacrotick[] = {
        {"LISTEN-NOISE", qvPropClst_FlexRayLisNoise},
        {"MACRO-PER-CYCLE", qvPropClst_FlexRayMacroPerCycle},
    };
    static constexpr FlexRayParameter kAfterInitError[] = {
        {"MAX-WITHOUT-CLOCK-CORRECTION-FATAL", qvPropClst_FlexRayMaxWoClkCorFat},
        {"MAX-WITHOUT-CLOCK-CORRECTION-PASSIVE", qvPropClst_FlexRayMaxWoClkCorPas},
        {"NETWORK-MANAGEMENT-VECTOR-LENGTH", qvPropClst_FlexRayNMVecLen},
        {"NUMBER-OF-MINISLOTS", qvPropClst_FlexRayNumMinislt},
        {"NUMBER-OF-STATIC-SLOTS", qvPropClst_FlexRayNumStatSlt},
        {"OFFSET-CORRECTION-START", qvPropClst_FlexRayOffCorSt},
    };
    static constexpr FlexRayParameter kLast[] = {
        {"SYNC-NODE-MAX", qvPropClst_FlexRaySyncNodeMax},
        {"CAS-RX-LOW-MAX", qvPropClst_FlexRayCASRxLMax},
        {"CYCLE", qvPropClst_FlexRayCycle},
        {"CLUSTER-DRIFT-DAMPING", qvPropClst_FlexRayClstDriftDmp},
    };
    for (const FlexRayParameter& p : kBeforeWakeUp) writeParameter(doc, cluster, p, 4);
    writeWakeUpGroup(doc, cluster);
    for (const FlexRayParameter& p : kBeforeMacrotick) writeParameter(doc, cluster, p, 4);
    double macrotick = 0;
    // The macrotick is derived from the cluster rather than read as a property; when that fails,
    // only this element is missing.
    if (kelvorndb::getFlexRaySampleClockPeriod(cluster, &macrotick) == 0)
        doc.out.writeLine(4, "<flexray:MACROTICK>%s</flexray:MACROTICK>", formatNumber(macrotick).c_str());
    // Written with the constant 1 for every FlexRay cluster; no property is read for it.
    doc.out.writeLine(4, "<flexray:MAX-INITIALIZATION-ERROR>%s</flexray:MAX-INITIALIZATION-ERROR>",
                      formatNumber(1.0).c_str());
    for (const FlexRayParameter& p : kAfterInitError) writeParameter(doc, cluster, p, 4);
    // Stored in bytes, written in two-byte words.
    if (const std::optional<std::uint32_t> bytes = readU32(cluster, qvPropClst_FlexRayPayldLenSt))
        doc.out.writeLine(4, "<flexray:PAYLOAD-LENGTH-STATIC>%d</flexray:PAYLOAD-LENGTH-STATIC>",
                          static_cast<int>(*bytes / 2));
    for (const FlexRayParameter& p : kLast) writeParameter(doc, cluster, p, 4);
}

// Needs doc.protocols[index] to be set already, and fills doc.channelMasks[index] itself. The
// index counts from 0 and the number in the IDs from 1, so index 0 becomes cluster1 with channels
// channel1, channel1_A and channel1_B.
void writeCluster(FibexDocument& doc, std::size_t index) {
    const int n = static_cast<int>(index + 1);
    const DbRowHandle cluster = doc.handle(doc.clusters.rows()[index]);
    const int protocol = doc.protocols[index];
    doc.out.writeLine(3, "<fx:CLUSTER ID=\"cluster%d\"%s>", n,
                      protocol == kProtocolFlexRay ? " xsi:type=\"flexray:CLUSTER-TYPE\"" : "");
    if (const std::optional<std::string> name = readName(qvClassCluster, cluster))
        writeShortName(doc.out, 4, *name);
    if (const std::optional<std::string> comment = readText(cluster, qvPropClst_Comment))
        doc.out.writeLine(4, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());
    // Unlike the optional elements around it, the speed is always written, as 0 when it cannot be
    // read.
    doc.out.writeLine(4, "<fx:SPEED>%" PRIu64 "</fx:SPEED>", readU64(cluster, qvPropClst_BaudRate64).value_or(0));
    // Default for the two bit-order elements when the cluster stores no flag: true and SAWTOOTH,
    // but false and MONOTONE for LIN. A stored flag takes precedence over the protocol. An
    // unreadable protocol, -1, counts as not LIN.
    const bool notLin = protocol != kProtocolLin;
    doc.out.writeLine(4, "<fx:IS-HIGH-LOW-BIT-ORDER>%s</fx:IS-HIGH-LOW-BIT-ORDER>",
                      readBool(cluster, qvPropInternalClst_BitOrderDecr).value_or(notLin) ? "true" : "false");
    doc.out.writeLine(4, "<fx:BIT-COUNTING-POLICY>%s</fx:BIT-COUNTING-POLICY>",
                      readBool(cluster, qvPropInternalClst_BitCountingSAW).value_or(notLin) ? "SAWTOOTH" : "MONOTONE");
    // A protocol outside 0 to 2 has no PROTOCOL element.
    static const char* const kProtocols[] = {"xsi:type=\"can:PROTOCOL-TYPE\">CAN",
                                             "xsi:type=\"flexray:PROTOCOL-TYPE\">FlexRay",
                                             "xsi:type=\"lin:PROTOCOL-TYPE\">LIN"};
    // The table is indexed by the protocol constants, so its order must follow them, and the range
    // test keeps -1 from being used as an index. Each entry also holds the ">" that ends the start
    // tag, which is why the format string has none.
    if (protocol >= 0 && protocol <= 2) doc.out.writeLine(4, "<fx:PROTOCOL %s</fx:PROTOCOL>", kProtocols[protocol]);
    if (protocol == kProtocolLin)
        doc.out.writeLine(4, "<fx:PROTOCOL-VERSION>%s</fx:PROTOCOL-VERSION>",
                          clusterLinVersion(doc, cluster.row.value));
    const std::uint8_t mask = readClusterChannelMask(cluster);
    // Kept in the document because writeFibexEcus uses the mask to decide which connectors an ECU
    // gets.
    doc.channelMasks[index] = mask;
    if (mask != 0) {
        doc.out.writeLine(4, "<fx:CHANNEL-REFS>");
        // Bits are visited in the order single channel, A, B. Mask 6 in cluster 1 gives channel1_A
        // and channel1_B; mask 1 gives channel1 with an empty suffix.
        for (int bit = 0; bit < 3; ++bit)
            if (mask & (1u << bit))
                doc.out.writeLine(5, "<fx:CHANNEL-REF ID-REF=\"channel%d%s\"/>", n, channelSuffix(bit));
        doc.out.writeLine(4, "</fx:CHANNEL-REFS>");
    }
    doc.out.writeLine(4, "<fx:MEDIUM>ELECTRICAL</fx:MEDIUM>");
    // Read for every protocol, whatever the property's name says; a cluster without the value gets
    // no element.
    if (const std::optional<std::uint32_t> length = readU32(cluster, qvPropClst_FlexRayPayldLenMax))
        doc.out.writeLine(4, "<fx:MAX-FRAME-LENGTH>%d</fx:MAX-FRAME-LENGTH>", static_cast<int>(*length));
    writeManufacturerExtension(doc, cluster);
    if (protocol == kProtocolFlexRay) writeFlexRayParameters(doc, cluster);
    doc.out.writeLine(3, "</fx:CLUSTER>");
}

}  // namespace

// Runs before the sections that need cluster numbers, protocols or channel masks, since it fills
// all three.
void writeClusters(FibexDocument& doc) {
    doc.clusters.assign(loadRows(doc.db, kStmtClusters));
    const std::size_t count = doc.clusters.size();
    // Both lists get their full length before the loop, so writeCluster can store by index. Until
    // a cluster is reached it has protocol -1 and an empty mask.
    doc.protocols.assign(count, -1);
    doc.channelMasks.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::uint32_t> protocol = readU32(doc.handle(doc.clusters.rows()[i]), qvPropClst_Protocol);
        // Stored before writeCluster is called, because that function takes the protocol from the
        // document and not as an argument. A failed read leaves -1 and the save goes on.
        doc.protocols[i] = protocol ? static_cast<int>(*protocol) : -1;
        // Opened with the first row, so that an empty table leaves no CLUSTERS element at all.
        if (i == 0) doc.out.writeLine(2, "<fx:CLUSTERS>");
        writeCluster(doc, i);
    }
    if (count > 0) doc.out.writeLine(2, "</fx:CLUSTERS>");
}

}  // namespace kelvornfxw
