// The schema-3 converter on a CAN cluster: ECUs and ports, frames, PDUs and
// their placements, signals with codings, multiplexed PDUs and timings.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace arxmltest;

namespace {

// Converts one schema-3 CAN document into a database and checks the rows with SQL and the report
// with text searches. The string helpers assemble triggerings, mappings, signals, ports and
// connectors; canDocument() joins them under package "P", where they refer to each other by path.
// Each test runs the whole conversion again and then looks at its own group of tables. The
// document mixes sound elements with deliberately odd ones, so a changed name, position or order
// in it usually shifts expected rows in several tests.
std::string canTriggering(const std::string& name, const std::string& frame, const std::string& more) {
    return named("CAN-FRAME-TRIGGERING", name, ref("FRAME-REF", "FRAME", frame) + more);
}

// `dest` is the kind of PDU the reference claims to point to, and `more` carries the optional
// update bit. The start position is passed as text so that unreadable values can be written too.
std::string pduMapping(const std::string& name, const std::string& dest, const std::string& pdu,
                       const std::string& start, const std::string& order, const std::string& more = "") {
    return named("PDU-TO-FRAME-MAPPING", name,
                 tag("PACKING-BYTE-ORDER", order) + ref("PDU-REF", dest, pdu) + tag("START-POSITION", start) + more);
}

// The byte order is free text rather than a flag, which lets a mapping carry an unknown word such
// as "BIG".
std::string signalMapping(const std::string& name, const std::string& signal, const std::string& start,
                          const std::string& order) {
    return named("I-SIGNAL-TO-I-PDU-MAPPING", name,
                 ref("SIGNAL-REF", "I-SIGNAL", signal) + tag("PACKING-BYTE-ORDER", order) +
                     tag("START-POSITION", start));
}

// An I-SIGNAL "I<name>" of the system signal <name> with LENGTH `length`.
std::string signal(const std::string& name, const std::string& length) {
    // LENGTH is the signal's size in bits. No data type is referenced, so the coding has nothing
    // but the bit length to go by: 4 bits give the limits 0 and 15.
    return named("I-SIGNAL", "I" + name, ref("SYSTEM-SIGNAL-REF", "SYSTEM-SIGNAL", "/P/" + name)) +
           named("SYSTEM-SIGNAL", name, tag("LENGTH", length));
}

std::string framePort(const std::string& name, const std::string& direction) {
    return named("FRAME-PORT", name, tag("COMMUNICATION-DIRECTION", direction));
}

// The channel path ties the ECU to a cluster. A connector whose path leads to another channel than
// the converted one creates no row.
std::string connector(const std::string& name, const std::string& channel, const std::string& ports = "") {
    return named("CAN-COMMUNICATION-CONNECTOR", name,
                 ref("CHANNEL-REF", "PHYSICAL-CHANNEL", channel) + tag("ECU-COMM-PORT-INSTANCES", ports));
}

const std::string kBigEndian = "MOST-SIGNIFICANT-BYTE-FIRST";
const std::string kLittleEndian = "MOST-SIGNIFICANT-BYTE-LAST";

// The single input of all tests in this file. Many values are there for one expected row or report
// line, so check every test before changing one, and prefer adding a new element to altering an
// existing one.
std::string canDocument() {
    // "/P/Ecu" is the path of both a frame and an ECU: the frame reference of T1 has to reach the
    // frame, while the port paths go through the ECU of the same name. The identifiers cover
    // hexadecimal text (0x123 is stored as 291), a repeated triggering of F2 whose 6 must not
    // replace the 5, and -1, which is stored as it stands.
    const std::string triggerings =
        canTriggering("T1", "/P/Ecu",
                      tag("FRAME-PORT-REFS", ref("FRAME-PORT-REF", "FRAME-PORT", "/P/Ecu/C1/Out1") +
                                                 ref("FRAME-PORT-REF", "FRAME-PORT", "/P/Other/C/In1") +
                                                 ref("FRAME-PORT-REF", "FRAME-PORT", "/P/Ecu/C1/Both")) +
                          tag("IDENTIFIER", "0x123") + tag("CAN-ADDRESSING-MODE", "EXTENDED")) +
        canTriggering("T2", "/P/F2",
                      tag("FRAME-PORT-REFS", ref("FRAME-PORT-REF", "FRAME-PORT", "/P/Ecu/C2/In2")) +
                          tag("IDENTIFIER", "5") + tag("CAN-ADDRESSING-MODE", "STANDARD")) +
        canTriggering("T2again", "/P/F2", tag("IDENTIFIER", "6")) +
        canTriggering("T3", "/P/F3", tag("FRAME-PORT-REFS", "") + tag("IDENTIFIER", "-1"));
    std::string pduTriggerings;
    // Only PDUs triggered on the channel get a row. "Elsewhere" is defined below and placed in F3
    // but is absent from this list, which makes its placement fail. The list is not in name order,
    // so the sorted rows expected later come from the converter and not from the input. "F3"
    // shares its name with a frame to force the suffix.
    const std::pair<const char*, const char*> triggered[] = {
        {"PduA", "SIGNAL-I-PDU"}, {"PduB", "N-PDU"},         {"Mux", "MULTIPLEXED-I-PDU"},
        {"Mux2", "MULTIPLEXED-I-PDU"}, {"AltA", "SIGNAL-I-PDU"}, {"AltB", "SIGNAL-I-PDU"},
        {"Static", "SIGNAL-I-PDU"}, {"Odd", "SIGNAL-I-PDU"},  {"F3", "SIGNAL-I-PDU"}};
    for (const auto& [pdu, dest] : triggered)
        pduTriggerings += named("I-PDU-TRIGGERING", std::string("PT") + pdu,
                                ref("I-PDU-REF", dest, std::string("/P/") + pdu));
    const std::string cluster = named(
        "CAN-CLUSTER", "Bus",
        tag("PHYSICAL-CHANNELS", named("PHYSICAL-CHANNEL", "Ch",
                                       tag("FRAME-TRIGGERINGSS", triggerings) +
                                           tag("I-PDU-TRIGGERINGS", pduTriggerings))) +
            tag("SPEED", "500000"));
    // C1 and C2 of "Ecu" lead to the same channel, and "Far" points to a channel that this
    // document does not define. Of four connectors two remain, one for each ECU.
    const std::string ecus =
        named("ECU-INSTANCE", "Ecu",
              tag("CONNECTORS", connector("C1", "/P/Bus/Ch", framePort("Out1", "OUT") + framePort("Both", "INOUT")) +
                                    connector("C2", "/P/Bus/Ch", framePort("In2", "IN")))) +
        named("ECU-INSTANCE", "Other",
              tag("CONNECTORS", connector("C", "/P/Bus/Ch", framePort("In1", "IN")) + connector("Far", "/P/Away/Ch")));
    // The start positions cover both byte orders. In "Ecu" they are little-endian and stored
    // unchanged, 0 and 16; in F2 they are big-endian, where 23 is the top bit of a byte and 20 is
    // not. F3 has no length, and its last mapping names the PDU that is never triggered.
    const std::string frames =
        named("FRAME", "Ecu",
              tag("FRAME-LENGTH", "8") +
                  tag("PDU-TO-FRAME-MAPPINGS",
                      pduMapping("a", "SIGNAL-I-PDU", "/P/PduA", "0", kLittleEndian,
                                 tag("UPDATE-INDICATION-BIT-POSITION", "x")) +
                          pduMapping("m", "MULTIPLEXED-I-PDU", "/P/Mux", "16", kLittleEndian,
                                     tag("UPDATE-INDICATION-BIT-POSITION", "63")))) +
        named("FRAME", "F2",
              tag("FRAME-LENGTH", "4") +
                  tag("PDU-TO-FRAME-MAPPINGS", pduMapping("a2", "SIGNAL-I-PDU", "/P/PduA", "23", kBigEndian) +
                                                   pduMapping("b", "N-PDU", "/P/PduB", "20", kBigEndian))) +
        named("FRAME", "F3",
              tag("PDU-TO-FRAME-MAPPINGS", pduMapping("o", "SIGNAL-I-PDU", "/P/Odd", "0", kLittleEndian) +
                                               pduMapping("m2", "MULTIPLEXED-I-PDU", "/P/Mux2", "8", kLittleEndian) +
                                               pduMapping("x", "SIGNAL-I-PDU", "/P/Elsewhere", "0", kLittleEndian)));
    // Lengths are in bits and stored in bytes, so 16 becomes 2, while 12 is no whole number of
    // bytes. PduA maps Wide and Small twice each to show that every mapping makes its own signal.
    // AltA and Static are used by both multiplexed PDUs, with selector code 1 for AltA in Mux and
    // 3 in Mux2, so nothing derived from them may be kept for one PDU only.
    const std::string pdus =
        named("SIGNAL-I-PDU", "PduA",
              tag("LENGTH", "16") +
                  tag("SIGNAL-TO-PDU-MAPPINGS", signalMapping("s1", "/P/IWide", "7", kBigEndian) +
                                                    signalMapping("s2", "/P/ISmall", "7", kLittleEndian) +
                                                    signalMapping("s3", "/P/ISmall", "3", "BIG") +
                                                    signalMapping("s4", "/P/IZero", "0", kLittleEndian) +
                                                    signalMapping("s5", "/P/IWide", "0", kLittleEndian)) +
                  tag("I-PDU-TIMING-SPECIFICATION", tag("CYCLIC-TIMING", tag("REPEATING-TIME", tag("VALUE", "0.5"))))) +
        named("N-PDU", "PduB", tag("LENGTH", "16")) +
        named("MULTIPLEXED-I-PDU", "Mux",
              tag("LENGTH", "64") + tag("SELECTOR-FIELD-START-POSITION", "0") +
                  tag("SELECTOR-FIELD-BYTE-ORDER", kLittleEndian) + tag("SELECTOR-FIELD-LENGTH", "4") +
                  tag("DYNAMIC-PART",
                      tag("DYNAMIC-PART-ALTERNATIVES",
                          tag("DYNAMIC-PART-ALTERNATIVE",
                              ref("I-PDU-REF", "SIGNAL-I-PDU", "/P/AltA") + tag("SELECTOR-FIELD-CODE", "1")) +
                              tag("DYNAMIC-PART-ALTERNATIVE",
                                  ref("I-PDU-REF", "SIGNAL-I-PDU", "/P/AltB") + tag("SELECTOR-FIELD-CODE", "2")))) +
                  tag("STATIC-PART", ref("I-PDU-REF", "SIGNAL-I-PDU", "/P/Static"))) +
        named("MULTIPLEXED-I-PDU", "Mux2",
              tag("LENGTH", "64") + tag("SELECTOR-FIELD-START-POSITION", "0") +
                  tag("DYNAMIC-PART", tag("DYNAMIC-PART-ALTERNATIVES",
                                          tag("DYNAMIC-PART-ALTERNATIVE",
                                              ref("I-PDU-REF", "SIGNAL-I-PDU", "/P/AltA") +
                                                  tag("SELECTOR-FIELD-CODE", "3")))) +
                  tag("STATIC-PART", ref("I-PDU-REF", "SIGNAL-I-PDU", "/P/Static"))) +
        named("SIGNAL-I-PDU", "AltA",
              tag("LENGTH", "64") +
                  tag("SIGNAL-TO-PDU-MAPPINGS", signalMapping("sa", "/P/IAlphaSig", "8", kLittleEndian))) +
        named("SIGNAL-I-PDU", "AltB",
              tag("LENGTH", "64") +
                  tag("SIGNAL-TO-PDU-MAPPINGS", signalMapping("sb", "/P/IBetaSig", "8", kLittleEndian))) +
        named("SIGNAL-I-PDU", "Static",
              tag("LENGTH", "64") +
                  tag("SIGNAL-TO-PDU-MAPPINGS", signalMapping("st", "/P/IStaticSig", "40", kLittleEndian))) +
        named("SIGNAL-I-PDU", "Odd", tag("LENGTH", "12")) + named("SIGNAL-I-PDU", "F3", tag("LENGTH", "8")) +
        named("SIGNAL-I-PDU", "Elsewhere", tag("LENGTH", "8"));
    // "Zero" has a length of 0 bits and is there to be refused; the mapping s4 of PduA refers to
    // it.
    const std::string signals = signal("Wide", "16") + signal("Small", "4") + signal("Zero", "0") +
                                signal("AlphaSig", "8") + signal("BetaSig", "8") + signal("StaticSig", "8");
    // The system lists just the cluster and the two ECUs. Frames, PDUs and signals are found from
    // there through the triggerings and mappings.
    return ar3Package(systemOf({{"CAN-CLUSTER", "/P/Bus"}, {"ECU-INSTANCE", "/P/Ecu"}, {"ECU-INSTANCE", "/P/Other"}}) +
                      cluster + ecus + frames + pdus + signals);
}

// Adds nothing to the fixture but gives the tests their own suite name. GoogleTest creates a new
// fixture object for each test, so the parts and the status of one conversion do not reach the
// next.
class ArxmlConverter3Can : public ConvertFixture {};

TEST_F(ArxmlConverter3Can, ClusterEcusAndPorts) {
    // A warning is the expected outcome, not plain success, because the document holds elements
    // that the converter has to leave out. On a mismatch the code is printed in hexadecimal.
    ASSERT_EQ(convert(canDocument()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_EQ(column("SELECT name || '|' || protocol || '|' || speedL FROM tClusters"),
              std::vector<std::string>{"Bus|0|500000"});
    // ECUs are named first, so the frame "Ecu" gets the suffix. The second
    // connector of "Ecu" on the same cluster and the connector of "Other" on
    // another channel are left out silently.
    EXPECT_EQ(column("SELECT name FROM tECUs ORDER BY ROWID"), (std::vector<std::string>{"Ecu", "Other"}));
    // One connector for each ECU. The ports of C2 are still used: In2 belongs to it and appears
    // among the receive rows below under "Ecu".
    EXPECT_EQ(count("tConnectors"), 2);
    // The joins lead from the transmit row over its connector to the ECU and over its triggering
    // to the frame, so the text shows both ends. Out1 is the only port with direction "OUT".
    EXPECT_EQ(column("SELECT e.name || '>' || t.name FROM tTxTrigs x JOIN tConnectors c ON c.ROWID=x.idCon "
                     "JOIN tECUs e ON e.ROWID=c.idECU JOIN tTrigs t ON t.ROWID=x.idTrig"),
              std::vector<std::string>{"Ecu>Ecu_frm"});
    // The port of the ignored connector still names "Ecu", whose record is
    // the first connector; the "INOUT" port creates nothing.
    EXPECT_EQ(column("SELECT e.name || '<' || t.name FROM tRxTrigs x JOIN tConnectors c ON c.ROWID=x.idCon "
                     "JOIN tECUs e ON e.ROWID=c.idECU JOIN tTrigs t ON t.ROWID=x.idTrig ORDER BY x.ROWID"),
              (std::vector<std::string>{"Other<Ecu_frm", "Ecu<F2"}));
    // A CAN cluster has no schedule tables.
    EXPECT_EQ(count("tSchedules"), 0);
}

// Follows frames to PDUs to placements. The stepped bit 37 of PduB comes from walking 16 bits from
// bit 20 in big-endian order: 20 to 16 are five bits, 31 to 24 eight more, and 39, 38 and 37 the
// last three. PduA starts at 23, the top of its byte, and is stored with the lowest bit of that
// byte, 16.
TEST_F(ArxmlConverter3Can, FramesPdusAndPlacements) {
    ASSERT_EQ(convert(canDocument()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    // The second triggering of F2 is ignored; F3 has no FRAME-LENGTH and no
    // addressing mode.
    EXPECT_EQ(column("SELECT name || '|' || identifier || '|' || IFNULL(extended,'-') || '|' || IFNULL(bytes,'-') "
                     "FROM tTrigs ORDER BY ROWID"),
              (std::vector<std::string>{"Ecu_frm|291|1|8", "F2|5|0|4", "F3|-1|-|-"}));
    EXPECT_TRUE(logged("<FRAME> (file=0, line=2, column=") && logged("): missing <FRAME-LENGTH> element"));
    // PDU rows in name order; a PDU named like a frame gets "_pdu"; LENGTH 12
    // is refused; PduA is cyclic (0.5 s), the others event-driven.
    EXPECT_EQ(column("SELECT name || '|' || IFNULL(bytes,'-') || '|' || tType || '|' || IFNULL(txTime,'-') "
                     "FROM tPDUs ORDER BY ROWID"),
              (std::vector<std::string>{"AltA|8|1|-", "AltB|8|1|-", "F3_pdu|1|1|-", "Mux|8|1|-", "Mux2|8|1|-",
                                        "Odd|-|1|-", "PduA|2|0|0.5", "PduB|2|1|-", "Static|8|1|-"}));
    // This line belongs to "Odd" with its 12 bits. The PDU still gets its row and its placement in
    // F3, only without a byte count.
    EXPECT_TRUE(logged("invalid <LENGTH> value (need to be above 0 and multiple of 8)"));
    // Positions are numbered per frame. Big-endian PDU start positions: 23
    // in a 2-byte PDU gives 16; 20 is not a byte limit and keeps the stepped
    // bit 37. The unreadable update bit "x" is left out without a line.
    EXPECT_EQ(column("SELECT t.name || '|' || p.name || '|' || i.pos || '|' || i.bitPos || '|' || "
                     "IFNULL(i.updBit,'-') FROM tPDUInsts i JOIN tTrigs t ON t.ROWID=i.idTrig "
                     "JOIN tPDUs p ON p.ROWID=i.idPDU ORDER BY i.ROWID"),
              (std::vector<std::string>{"Ecu_frm|PduA|1|0|-", "Ecu_frm|Mux|2|16|63", "F2|PduA|1|16|-",
                                        "F2|PduB|2|37|-", "F3|Odd|1|0|-", "F3|Mux2|2|8|-"}));
    // Counted rather than merely searched for: the line is due for start position 20 alone, and a
    // second one would mean that 23 was refused as well.
    EXPECT_EQ(std::count_if(lines().begin(), lines().end(),
                            [](const std::string& line) {
                                return line.find("declares PDU start position which is not a byte limit") !=
                                       std::string::npos;
                            }),
              1);
    // Written for the mapping of "Elsewhere", which has no PDU row to refer to. The two other
    // placements of F3 are kept.
    EXPECT_TRUE(logged("): failed creating tPDUInst for that reference"));
}

// Follows signals from their PDU to the coding, with sub-frames for the multiplexed alternatives.
// The start bit 8 of the first Wide is its lowest bit: 16 bits walked big-endian from 7 cover 7 to
// 0 and then 15 to 8. The selector row is recognised by isMux being 1, and its 4 bits come from
// SELECTOR-FIELD-LENGTH.
TEST_F(ArxmlConverter3Can, SignalsAndMultiplexedPdus) {
    ASSERT_EQ(convert(canDocument()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    // PduA is placed in two frames: its signals are converted once. Wide is
    // big-endian at 7 with 16 bits (start bit 8), Small little-endian; the
    // unknown byte order "BIG" reads little-endian; Zero (LENGTH 0) is left
    // out with a line; the second mapping of Wide makes a second signal.
    // Mux: the alternatives' signals are linked to their sub-frames, then
    // the selector, then the static part; Mux2 has no SELECTOR-FIELD-LENGTH.
    EXPECT_EQ(column("SELECT p.name || '|' || s.name || '|' || i.bitPos || '|' || i.byteOrder || '|' || "
                     "IFNULL(i.isMux,0) || '|' || IFNULL(f.name,'-') || '|' || c.bitLen FROM tSigInsts i "
                     "JOIN tPDUs p ON p.ROWID=i.idPDU JOIN tSignals s ON s.ROWID=i.idSig "
                     "LEFT JOIN tSubFrames f ON f.ROWID=i.idSubFrm JOIN tCodings c ON c.ROWID=s.idCod "
                     "ORDER BY i.ROWID"),
              (std::vector<std::string>{"PduA|Wide|8|1|0|-|16", "PduA|Small|7|0|0|-|4", "PduA|Small|3|0|0|-|4",
                                        "PduA|Wide|0|0|0|-|16", "Mux|AlphaSig|8|0|0|AltA|8",
                                        "Mux|BetaSig|8|0|0|AltB|8", "Mux|selector|0|0|1|-|4",
                                        "Mux|StaticSig|40|0|0|-|8", "Mux2|AlphaSig|8|0|0|AltA|8",
                                        "Mux2|StaticSig|40|0|0|-|8"}));
    // This wording differs from the PDU one: a signal only needs more than 0 bits, while a PDU
    // also needs a multiple of 8.
    EXPECT_TRUE(logged("): invalid <LENGTH> value (need to be above 0)"));
    // A sub-frame belongs to one multiplexed PDU, so AltA appears twice, each time with the
    // selector code of its own alternative.
    EXPECT_EQ(column("SELECT f.name || '|' || p.name || '|' || f.swCode FROM tSubFrames f "
                     "JOIN tPDUs p ON p.ROWID=f.idPDU ORDER BY f.ROWID"),
              (std::vector<std::string>{"AltA|Mux|1", "AltB|Mux|2", "AltA|Mux2|3"}));
    // Codings without references: unsigned, 1:1, limits from the bit length.
    EXPECT_EQ(column("SELECT c.dType || '|' || c.fac || '|' || c.ofs || '|' || c.min || '|' || c.max || '|' || "
                     "c.unit FROM tSignals s JOIN tCodings c ON c.ROWID=s.idCod WHERE s.name='Small'"),
              (std::vector<std::string>{"1|1.0|0.0|0.0|15.0|", "1|1.0|0.0|0.0|15.0|"}));
}

}  // namespace
