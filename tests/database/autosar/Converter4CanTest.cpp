// The schema-4 converter on CAN clusters: bit rates, CAN FD modes of
// cluster and frames, ECUs with controllers and frame ports, frames, PDUs
// placed once or twice, signals and multiplexed PDUs.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace arxmltest;

// A named namespace: these helpers share unity files with the schema-3 tests'.
namespace converter4can {

// Schema 4 wraps each reference in a conditional element. The tests list only the cluster here, so
// ECUs, frames and PDUs have to be found by following references from the channel.
std::string system4(const std::vector<std::pair<std::string, std::string>>& refs) {
    std::string body;
    for (const auto& [dest, path] : refs)
        body += tag("FIBEX-ELEMENT-REF-CONDITIONAL", ref("FIBEX-ELEMENT-REF", dest, path));
    return named("SYSTEM", "Sys", tag("FIBEX-ELEMENTS", body));
}

// A CAN cluster "Bus" whose conditional holds `attributes` and channel "Ch".
std::string canCluster4(const std::string& attributes, const std::string& channel,
                        const std::string& name = "Bus") {
    // The attributes are placed unchecked in front of the channels, so a test can leave out the
    // bit rate or repeat it in two forms. With another name than "Bus", the path given to
    // system4() must change too.
    return named("CAN-CLUSTER", name,
                 tag("CAN-CLUSTER-VARIANTS",
                     tag("CAN-CLUSTER-CONDITIONAL",
                         attributes + tag("PHYSICAL-CHANNELS", named("CAN-PHYSICAL-CHANNEL", "Ch", channel)))));
}

// The order of the paths is the order in which the ECUs are expected in tECUs.
std::string connectorRefs(const std::vector<std::string>& paths) {
    std::string body;
    for (const std::string& path : paths)
        body += tag("COMMUNICATION-CONNECTOR-REF-CONDITIONAL",
                    ref("COMMUNICATION-CONNECTOR-REF", "CAN-COMMUNICATION-CONNECTOR", path));
    return tag("COMM-CONNECTORS", body);
}

// An ECU with connector "C" (ports as given) and a controller whose FD
// element holds `fd` ("" for no FD element at all).
std::string canEcu(const std::string& name, const std::string& fd, const std::string& ports = "",
                   const std::string& moreConnectors = "") {
    // An empty `fd` drops the FD element altogether. To get an FD element whose bit-rate switch
    // has no text, the caller passes the empty TX-BIT-RATE-SWITCH tag instead, as E1 does.
    const std::string fdElement = fd.empty() ? "" : tag("CAN-CONTROLLER-FD-ATTRIBUTES", fd);
    // The names "Ctl" and "C" are fixed, so ports are addressed as "/P/<ECU>/C/<port>". Extra
    // connectors go into the same CONNECTORS element and may refer to the same controller.
    return named(
        "ECU-INSTANCE", name,
        tag("COMM-CONTROLLERS",
            named("CAN-COMMUNICATION-CONTROLLER", "Ctl",
                  tag("CAN-COMMUNICATION-CONTROLLER-VARIANTS",
                      tag("CAN-COMMUNICATION-CONTROLLER-CONDITIONAL",
                          tag("CAN-CONTROLLER-ATTRIBUTES", tag("CAN-CONTROLLER-CONFIGURATION", fdElement)))))) +
            tag("CONNECTORS",
                named("CAN-COMMUNICATION-CONNECTOR", "C",
                      ref("COMM-CONTROLLER-REF", "CAN-COMMUNICATION-CONTROLLER", "/P/" + name + "/Ctl") +
                          tag("ECU-COMM-PORT-INSTANCES", ports)) +
                moreConnectors));
}

// The direction is passed through as written, which lets a test give "in" in lower case and check
// that it is not taken for "IN".
std::string port(const std::string& name, const std::string& direction) {
    return named("FRAME-PORT", name, tag("COMMUNICATION-DIRECTION", direction));
}

// The frame is named without its package. It need not exist, and one test relies on that to get an
// unresolved reference.
std::string frameTriggering(const std::string& name, const std::string& frame, const std::string& more) {
    return named("CAN-FRAME-TRIGGERING", name, ref("FRAME-REF", "CAN-FRAME", "/P/" + frame) + more);
}

std::string pduTriggering(const std::string& pdu, const std::string& dest) {
    return named("PDU-TRIGGERING", "PT" + pdu, ref("I-PDU-REF", dest, "/P/" + pdu));
}

std::string frame(const std::string& name, const std::string& length, const std::string& mappings) {
    return named("CAN-FRAME", name, tag("FRAME-LENGTH", length) + tag("PDU-TO-FRAME-MAPPINGS", mappings));
}

// The start position counts bits: "32" puts a PDU right behind one of 4 bytes that starts at 0.
std::string pduMapping(const std::string& name, const std::string& dest, const std::string& pdu,
                       const std::string& start) {
    return named("PDU-TO-FRAME-MAPPING", name,
                 tag("PACKING-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-LAST") + ref("PDU-REF", dest, "/P/" + pdu) +
                     tag("START-POSITION", start));
}

// The signal is named without the leading "I", which is added here to reach the I-SIGNAL made by
// signal4(). An empty `order` leaves the byte order element out, which is not the same as writing
// an empty one.
std::string signalMapping(const std::string& name, const std::string& signal, const std::string& start,
                          const std::string& order) {
    return named("I-SIGNAL-TO-I-PDU-MAPPING", name,
                 ref("I-SIGNAL-REF", "I-SIGNAL", "/P/I" + signal) +
                     (order.empty() ? "" : tag("PACKING-BYTE-ORDER", order)) + tag("START-POSITION", start));
}

// I-SIGNAL "I<name>" of LENGTH `length` and its SYSTEM-SIGNAL <name>.
std::string signal4(const std::string& name, const std::string& length) {
    // The length stands on the I-SIGNAL alone and is in bits; it is read back from tCodings as
    // bitLen.
    return named("I-SIGNAL", "I" + name,
                 tag("LENGTH", length) + ref("SYSTEM-SIGNAL-REF", "SYSTEM-SIGNAL", "/P/" + name)) +
           named("SYSTEM-SIGNAL", name);
}

// The length is in bytes here, unlike in signal4(), and must be large enough for the mapped
// signals: 4 bytes hold the bits 0 to 31.
std::string signalPdu(const std::string& name, const std::string& length, const std::string& mappings) {
    return named("I-SIGNAL-I-PDU", name, tag("LENGTH", length) + tag("I-SIGNAL-TO-PDU-MAPPINGS", mappings));
}

const std::string kBig = "MOST-SIGNIFICANT-BYTE-FIRST";
const std::string kLittle = "MOST-SIGNIFICANT-BYTE-LAST";

// Three tests share this document. It holds deliberate defects, so a plain import of it ends with
// the warning status and not with 0. The expected rows of those tests depend on the order of the
// parts as well as on their content.
std::string canDocument4() {
    // T1 lists four ports to cover a sender, a receiver, a direction in the wrong case and a
    // second connector of one ECU. T3 carries a TX behaviour and a support flag that contradict
    // each other. T1again repeats frame F1 with identifier 99, which must not show up in any row.
    const std::string triggerings =
        frameTriggering("T1", "F1",
                        tag("FRAME-PORT-REFS", ref("FRAME-PORT-REF", "FRAME-PORT", "/P/E1/C/Out") +
                                                   ref("FRAME-PORT-REF", "FRAME-PORT", "/P/E2/C/In") +
                                                   ref("FRAME-PORT-REF", "FRAME-PORT", "/P/E3/C/Lower") +
                                                   ref("FRAME-PORT-REF", "FRAME-PORT", "/P/E1/C2/Out2")) +
                            tag("CAN-ADDRESSING-MODE", "EXTENDED") + tag("CAN-FRAME-TX-BEHAVIOR", "CAN-FD") +
                            tag("IDENTIFIER", "0x10")) +
        frameTriggering("T2", "F2", tag("CAN-FD-FRAME-SUPPORT", "true") + tag("IDENTIFIER", "2")) +
        frameTriggering("T3", "F3", tag("CAN-FRAME-TX-BEHAVIOR", "CAN-20") + tag("CAN-FD-FRAME-SUPPORT", "true") +
                                        tag("IDENTIFIER", "3")) +
        frameTriggering("T1again", "F1", tag("IDENTIFIER", "99"));
    // The triggerings and the frame mappings differ on purpose. "Unplaced" has a triggering but
    // stands in no frame, while "Nowhere" stands in F2 but has no triggering, so its placement
    // fails. "Alt" and "Static" have none either, because they are reached through "Mux".
    const std::string channel =
        connectorRefs({"/P/E1/C", "/P/E2/C", "/P/E3/C", "/P/E1/C2"}) + tag("FRAME-TRIGGERINGS", triggerings) +
        tag("PDU-TRIGGERINGS", pduTriggering("Pdu1", "I-SIGNAL-I-PDU") + pduTriggering("Mux", "MULTIPLEXED-I-PDU") +
                                   pduTriggering("Unplaced", "I-SIGNAL-I-PDU"));
    // E3 is the last new ECU, so its "false" meets a cluster mode that is already 2 and must not
    // lower it. C2 shares the controller of E1 and brings the same ECU to the cluster a second
    // time.
    const std::string ecus =
        canEcu("E1", tag("TX-BIT-RATE-SWITCH", ""), port("Out", "OUT"),
               named("CAN-COMMUNICATION-CONNECTOR", "C2",
                     ref("COMM-CONTROLLER-REF", "CAN-COMMUNICATION-CONTROLLER", "/P/E1/Ctl") +
                         tag("ECU-COMM-PORT-INSTANCES", port("Out2", "OUT")))) +
        canEcu("E2", tag("TX-BIT-RATE-SWITCH", "true"), port("In", "IN")) +
        canEcu("E3", tag("TX-BIT-RATE-SWITCH", "false"), port("Lower", "in"));
    // F1 is filled exactly: Pdu1 takes the bits 0 to 31 and Mux the bits 32 to 63. F2 holds Pdu1
    // once more, which gives that PDU its second instance. F3 has an empty mapping list and must
    // still be stored as a frame.
    const std::string frames =
        frame("F1", "8", pduMapping("M1", "I-SIGNAL-I-PDU", "Pdu1", "0") + pduMapping("M2", "MULTIPLEXED-I-PDU", "Mux", "32")) +
        frame("F2", "8", pduMapping("M3", "I-SIGNAL-I-PDU", "Pdu1", "0") + pduMapping("M4", "I-SIGNAL-I-PDU", "Nowhere", "0")) +
        frame("F3", "8", "");
    // Inside Mux nothing overlaps: the selector takes the bits 0 and 1, AltA the bits 2 to 7, AltB
    // 8 to 15 and Stat 16 to 23. The start positions and the lengths given to signal4() therefore
    // belong together.
    const std::string pdus =
        signalPdu("Pdu1", "4", signalMapping("S1", "Sig1", "7", kBig) + signalMapping("S2", "Sig2", "8", "")) +
        signalPdu("Unplaced", "1", signalMapping("S3", "Sig3", "0", kLittle)) +
        signalPdu("Nowhere", "1", "") +
        named("MULTIPLEXED-I-PDU", "Mux",
              tag("LENGTH", "4") +
                  tag("DYNAMIC-PARTS",
                      named("DYNAMIC-PART", "D",
                            tag("DYNAMIC-PART-ALTERNATIVES",
                                tag("DYNAMIC-PART-ALTERNATIVE",
                                    ref("I-PDU-REF", "I-SIGNAL-I-PDU", "/P/Alt") + tag("SELECTOR-FIELD-CODE", "1"))))) +
                  tag("SELECTOR-FIELD-BYTE-ORDER", kLittle) + tag("SELECTOR-FIELD-LENGTH", "2") +
                  tag("SELECTOR-FIELD-START-POSITION", "0") +
                  tag("STATIC-PARTS", named("STATIC-PART", "St", ref("I-PDU-REF", "I-SIGNAL-I-PDU", "/P/Static")))) +
        signalPdu("Alt", "4", signalMapping("A1", "AltA", "2", kLittle) + signalMapping("A2", "AltB", "8", kLittle)) +
        signalPdu("Static", "4", signalMapping("St1", "Stat", "16", kLittle));
    // Each name must match a mapping above, since signalMapping() builds its reference from the
    // same name. AltA has 6 bits so that it fits behind the selector in the first byte.
    const std::string signals =
        signal4("Sig1", "8") + signal4("Sig2", "4") + signal4("Sig3", "8") + signal4("AltA", "6") +
        signal4("AltB", "8") + signal4("Stat", "8");
    return ar4Package(system4({{"CAN-CLUSTER", "/P/Bus"}}) +
                      canCluster4(tag("BAUDRATE", "500000"), channel) + ecus + frames + pdus + signals);
}

class ArxmlConverter4Can : public ConvertFixture {};

TEST_F(ArxmlConverter4Can, ClusterEcusAndPorts) {
    ASSERT_EQ(convert(canDocument4()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_TRUE(logged("Found \"<FIBEX-ELEMENTS>\"."));
    // Controllers raise the mode: FD attributes 1, a bit-rate switch 2, "false" keeps 2.
    EXPECT_EQ(column("SELECT name || '|' || speedL || '|' || canFDmode || '|' || IFNULL(canFDspeedL,'-') "
                     "FROM tClusters"),
              std::vector<std::string>{"Bus|500000|2|-"});
    EXPECT_EQ(column("SELECT name FROM tECUs ORDER BY ROWID"), (std::vector<std::string>{"E1", "E2", "E3"}));
    // This message is about connector C2 of E1. The ECU is kept once, with its first connector.
    EXPECT_TRUE(logged("): unable inserting that ECU several times to the cluster"));
    // T1 names two OUT ports, both of E1. Only the one on connector C leads to a row, so a second
    // "E1>F1" would mean that C2 had been taken in as well.
    EXPECT_EQ(column("SELECT e.name || '>' || t.name FROM tTxTrigs x JOIN tConnectors c ON c.ROWID=x.idCon "
                     "JOIN tECUs e ON e.ROWID=c.idECU JOIN tTrigs t ON t.ROWID=x.idTrig"),
              std::vector<std::string>{"E1>F1"});
    // "in" in lower case makes no trigger; E1's second connector has no ECU record.
    EXPECT_EQ(column("SELECT e.name || '<' || t.name FROM tRxTrigs x JOIN tConnectors c ON c.ROWID=x.idCon "
                     "JOIN tECUs e ON e.ROWID=c.idECU JOIN tTrigs t ON t.ROWID=x.idTrig"),
              std::vector<std::string>{"E2<F1"});
}

TEST_F(ArxmlConverter4Can, FramesPdusAndSignals) {
    ASSERT_EQ(convert(canDocument4()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    // The first triggering of a frame wins; the frame mode follows the TX behaviour, else the support flag.
    EXPECT_EQ(column("SELECT name || '|' || identifier || '|' || IFNULL(extended,'-') || '|' || bytes || '|' || "
                     "canIoMode FROM tTrigs ORDER BY name"),
              (std::vector<std::string>{"F1|16|1|8|2", "F2|2|-|8|2", "F3|3|-|8|0"}));
    // The three rows are the PDUs named by a PDU-TRIGGERING. "Unplaced" is among them although no
    // frame holds it, while "Alt", "Static" and "Nowhere" get no row.
    EXPECT_EQ(column("SELECT name || '|' || bytes FROM tPDUs ORDER BY name"),
              (std::vector<std::string>{"Mux|4", "Pdu1|4", "Unplaced|1"}));
    EXPECT_TRUE(logged("<PDU-REF> (file=0, line=2, column="));
    EXPECT_TRUE(logged("): failed creating tPDUInst for that reference"));
    // Pdu1 is in two frames: two instances, its signals once.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tPDUInsts i JOIN tPDUs p ON p.ROWID=i.idPDU WHERE p.name='Pdu1'"), "2");
    // Sig1 is big endian, so its start position 7 names its most significant bit. With 8 bits the
    // lowest one is bit 0, and that is the stored position. Sig2 has no byte order and is stored
    // with order 0 at its start position 8 unchanged.
    EXPECT_EQ(column("SELECT s.name || '|' || i.bitPos || '|' || i.byteOrder || '|' || c.bitLen FROM tSigInsts i "
                     "JOIN tSignals s ON s.ROWID=i.idSig JOIN tCodings c ON c.ROWID=s.idCod JOIN tPDUs p ON "
                     "p.ROWID=i.idPDU WHERE p.name='Pdu1' ORDER BY i.ROWID"),
              (std::vector<std::string>{"Sig1|0|1|8", "Sig2|8|0|4"}));
    // A missing byte order is logged, but the signal is still stored, as the row of Sig2 above
    // shows.
    EXPECT_TRUE(logged("): missing <PACKING-BYTE-ORDER> element"));
    // The unplaced PDU's signals wait for the unmapped-signals switch.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tSignals WHERE name='Sig3'"), "0");
    // Multiplexed PDU: selector, one sub-frame with two signals, the static signal.
    EXPECT_EQ(column("SELECT IFNULL(s.name,'selector') || '|' || i.bitPos || '|' || IFNULL(f.name || '=' || f.swCode,'-') "
                     "FROM tSigInsts i LEFT JOIN tSignals s ON s.ROWID=i.idSig LEFT JOIN tSubFrames f ON "
                     "f.ROWID=i.idSubFrm JOIN tPDUs p ON p.ROWID=i.idPDU WHERE p.name='Mux' ORDER BY i.ROWID"),
              (std::vector<std::string>{"AltA|2|Alt=1", "AltB|8|Alt=1", "selector|0|-", "Stat|16|-"}));
}

// A channel without PDU-TRIGGERINGS: the frame is kept, its PDU and signals
// are not placed, and the import says so with its warning status.
TEST_F(ArxmlConverter4Can, FrameOfAChannelWithoutPduTriggeringsIsAWarning) {
    // The channel has no connectors either, so no ECU takes part here. The frame triggering alone
    // must be enough to store the frame.
    const std::string channel = tag("FRAME-TRIGGERINGS", frameTriggering("T1", "F1", tag("IDENTIFIER", "5")));
    const std::string document =
        ar4Package(system4({{"CAN-CLUSTER", "/P/Bus"}}) + canCluster4(tag("BAUDRATE", "500000"), channel) +
                   frame("F1", "8", pduMapping("M1", "I-SIGNAL-I-PDU", "Pdu1", "0")) +
                   signalPdu("Pdu1", "1", signalMapping("S1", "Sig1", "0", kLittle)) + signal4("Sig1", "8"));
    EXPECT_EQ(convert(document), kelvornWarnDbImport);
    // The status must be a warning in kind as well as in value, so that a caller who tests for
    // fatal errors goes on with the database.
    EXPECT_FALSE(status_.IsFatal());
    EXPECT_TRUE(logged("): failed creating tPDUInst for that reference"));
    EXPECT_EQ(column("SELECT name || '|' || identifier FROM tTrigs"), (std::vector<std::string>{"F1|5"}));
    // Signals are stored through the placement of their PDU. Pdu1 is defined and mapped in the
    // frame, yet without a placement Sig1 is not stored.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tSignals"), "0");
}

// A FRAME-REF that names no frame: the other frames are kept, the import
// says so with its warning status.
TEST_F(ArxmlConverter4Can, FrameReferenceToNoFrameIsAWarning) {
    // Unlike in the test before, the PDU triggering is present, so the placement of Pdu1 succeeds
    // and the unresolved frame reference is left as the reason for the warning.
    const std::string channel = tag("FRAME-TRIGGERINGS", frameTriggering("T1", "F1", tag("IDENTIFIER", "5")) +
                                                             frameTriggering("T2", "Missing", tag("IDENTIFIER", "6"))) +
                                tag("PDU-TRIGGERINGS", pduTriggering("Pdu1", "I-SIGNAL-I-PDU"));
    const std::string document =
        ar4Package(system4({{"CAN-CLUSTER", "/P/Bus"}}) + canCluster4(tag("BAUDRATE", "500000"), channel) +
                   frame("F1", "8", pduMapping("M1", "I-SIGNAL-I-PDU", "Pdu1", "0")) +
                   signalPdu("Pdu1", "1", signalMapping("S1", "Sig1", "0", kLittle)) + signal4("Sig1", "8"));
    EXPECT_EQ(convert(document), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_TRUE(logged("): unresolved reference"));
    EXPECT_EQ(column("SELECT name || '|' || identifier FROM tTrigs"), (std::vector<std::string>{"F1|5"}));
    // Sig1 comes from F1, so this shows that the bad reference of T2 does not disturb the content
    // of the frame before it.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tSignals"), "1");
}

TEST_F(ArxmlConverter4Can, UnmappedSignalsConvertEveryPduOnce) {
    // The second argument switches the unmapped signals on. The status is still the warning,
    // because the defects in the document are unchanged.
    ASSERT_EQ(convert(canDocument4(), true), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_EQ(value("SELECT COUNT(*) FROM tSignals WHERE name='Sig3'"), "1");
    // Sig1 is already stored through the frames, and its PDU even has two instances. A count of 2
    // would mean that the pass for unmapped signals had converted Pdu1 again.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tSignals WHERE name='Sig1'"), "1");
    // AltA is reached through Mux, and its own PDU "Alt" has no triggering. It must neither be
    // lost nor be stored a second time.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tSignals WHERE name='AltA'"), "1");
}

TEST_F(ArxmlConverter4Can, BitRates) {
    struct Case {
        std::string attributes;
        // The expected values are text as the query returns it, with "-" for NULL.
        std::string speed, fdMode, fdSpeed;
        // An empty line means that the log is not checked for that case.
        std::string line;
        int32_t status = 0;
    };
    // SPEED is scaled by 1000, so "500" gives 500000, while BAUDRATE is taken as it is. An empty
    // BAUDRATE still hides a SPEED next to it, and no rate is stored. An unreadable FD rate leaves
    // the FD mode NULL too, but keeps the normal rate. 18446744073709551616 is 2 to the power of
    // 64, one more than an unsigned 64-bit number can hold.
    const Case cases[] = {
        {tag("BAUDRATE", "500000"), "500000", "-", "-", ""},
        {tag("SPEED", "500"), "500000", "-", "-", ""},
        {"", "-", "-", "-", "): missing <SPEED> element"},
        {"<BAUDRATE></BAUDRATE>" + tag("SPEED", "500"), "-", "-", "-", ""},
        {tag("BAUDRATE", "500000") + tag("CAN-FD-BAUDRATE", "2000000"), "500000", "1", "2000000", ""},
        {tag("BAUDRATE", "500000") + tag("CAN-FD-BAUDRATE", "2000000k"), "500000", "-", "-",
         "<CAN-FD-BAUDRATE> (file=0, line=2, column=", kelvornWarnDbImport},
        {tag("BAUDRATE", "18446744073709551616"), "-", "-", "-", "<BAUDRATE> (file=0, line=2, column=",
         kelvornWarnDbImport},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Each case has its own cluster name, "Bus0", "Bus1" and so on, and the query below
        // selects by it. A row left from another case could therefore not pass for the expected
        // one.
        const std::string name = "Bus" + std::to_string(index++);
        const std::string channel = tag("FRAME-TRIGGERINGS", "") + tag("PDU-TRIGGERINGS", "");
        // There are no ECUs in these documents, so no controller can raise the FD mode and the
        // value 1 comes from CAN-FD-BAUDRATE alone. A wrong status ends the whole test, and the
        // later cases are then not run.
        ASSERT_EQ(convert(ar4Package(system4({{"CAN-CLUSTER", "/P/" + name}}) +
                                     canCluster4(c.attributes, channel, name))),
                  c.status);
        EXPECT_EQ(column("SELECT IFNULL(speedL,'-') || '|' || IFNULL(canFDmode,'-') || '|' || "
                         "IFNULL(canFDspeedL,'-') FROM tClusters WHERE name='" + name + "'"),
                  std::vector<std::string>{c.speed + "|" + c.fdMode + "|" + c.fdSpeed});
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line));
        }
    }
}

}  // namespace converter4can
