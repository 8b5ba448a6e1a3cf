// The schema-4 converter on a LIN cluster: master and slave connectors,
// schedule tables in position order, frame entries with collision tables,
// and the request bytes of node-configuration entries.
#include <gtest/gtest.h>

#include "ConvertTestSupport.h"

using namespace arxmltest;

// A named namespace: these helpers share unity files with other tests'.
namespace converter4lin {

// Builds one schema-4 document from nested string helpers, converts it through the fixture and
// compares the rows read back from the database with expected text. linDocument4 joins a system, a
// LIN cluster, a master, four slaves and four frames, and both tests convert that same document,
// so a value changed there can shift the expectations of either test. Elements refer to each other
// by absolute path under /P, so the names fixed in the helpers and those in linDocument4 have to
// agree. The fixture turns row numbers back into names before comparing.
std::string linSlave(const std::string& ecu, const std::string& values, const std::string& connectorMore = "") {
    // The controller is called Slave in every ECU built here, because command() forms its path
    // from the ECU name alone. The extra text goes into the connector, not the controller, so a
    // test value can be placed on either side.
    return named("ECU-INSTANCE", ecu,
                 tag("COMM-CONTROLLERS",
                     named("LIN-SLAVE", "Slave",
                           tag("LIN-SLAVE-VARIANTS", tag("LIN-SLAVE-CONDITIONAL", values)))) +
                     tag("CONNECTORS", named("LIN-COMMUNICATION-CONNECTOR", "C",
                                             ref("COMM-CONTROLLER-REF", "LIN-SLAVE", "/P/" + ecu + "/Slave") +
                                                 connectorMore)));
}

// Gives each entry the same delay, which is why 0.01 stands in every expected row. The position is
// written as given, so entries may be out of order or share a position.
std::string linEntry(const std::string& kind, const std::string& position, const std::string& body) {
    return tag(kind, tag("DELAY", "0.01") + tag("POSITION-IN-TABLE", position) + body);
}

// Takes the name of the triggering, not of the frame. The path holds only while the cluster is Lin
// and its channel is Ch.
std::string application(const std::string& position, const std::string& triggering) {
    return linEntry("APPLICATION-ENTRY", position,
                    ref("FRAME-TRIGGERING-REF", "LIN-FRAME-TRIGGERING", "/P/Lin/Ch/" + triggering));
}

// Addresses the slave by its controller, although the expected rows name the ECU that owns the
// matching connector.
std::string command(const std::string& kind, const std::string& position, const std::string& slave,
                    const std::string& body = "") {
    return linEntry(kind, position, ref("ASSIGNED-CONTROLLER-REF", "LIN-SLAVE", "/P/" + slave + "/Slave") + body);
}

// Keeps the order of the texts, which is the order of the data bytes in the expected requests.
std::string values(const std::string& container, const std::string& item, const std::vector<std::string>& texts) {
    std::string body;
    for (const std::string& text : texts) body += tag(item, text);
    return tag(container, body);
}

// The dest argument names the element kind of the frame, so one helper serves unconditional,
// event-triggered and sporadic frames.
std::string linTriggering(const std::string& name, const std::string& dest, const std::string& frame,
                          const std::string& identifier) {
    return named("LIN-FRAME-TRIGGERING", name,
                 ref("FRAME-REF", dest, "/P/" + frame) + tag("IDENTIFIER", identifier));
}

std::string linDocument4() {
    // Positions 2, 1, 1, 3 are out of order on purpose of the ordering check: TF2 and TF1 both
    // claim position 1, and the expected table keeps TF2, the earlier in the text. The 17 entries
    // therefore give 16 rows. The commands from position 5 on pair complete requests with ones
    // that cannot be formed, such as six data bytes or a slave lacking a needed value.
    const std::string entries =
        application("2", "TF1") + application("1", "TF2") + application("1", "TF1") + application("3", "TEv") +
        application("4", "TSp") +
        command("ASSIGN-NAD", "5", "S1", tag("NEW-NAD", "0x20")) + command("ASSIGN-NAD", "6", "S3") +
        command("SAVE-CONFIGURATION-ENTRY", "7", "S1") +
        command("DATA-DUMP-ENTRY", "8", "S1", values("BYTE-VALUES", "BYTE-VALUE", {"1", "2", "3", "4", "5"})) +
        command("DATA-DUMP-ENTRY", "9", "S1", values("BYTE-VALUES", "BYTE-VALUE", {"1", "2", "3", "4", "5", "6"})) +
        command("ASSIGN-FRAME-ID-RANGE", "10", "S1",
                tag("START-INDEX", "1") + values("FRAME-PIDS", "FRAME-PID", {"0x80", "0xC1", "bad"})) +
        command("CONDITIONAL-CHANGE-NAD", "11", "S1",
                tag("ID", "1") + tag("BYTE", "2") + tag("MASK", "0xFF") + tag("INVERT", "0") + tag("NEW-NAD", "5")) +
        command("ASSIGN-FRAME-ID", "12", "S3",
                ref("ASSIGNED-FRAME-TRIGGERING-REF", "LIN-FRAME-TRIGGERING", "/P/Lin/Ch/TF1")) +
        command("ASSIGN-FRAME-ID", "13", "S1",
                ref("ASSIGNED-FRAME-TRIGGERING-REF", "LIN-FRAME-TRIGGERING", "/P/Lin/Ch/TF1")) +
        linEntry("FREE-FORMAT", "14", values("BYTE-VALUES", "BYTE-VALUE", {"1", "2", "3", "4", "5", "6", "7", "8"})) +
        command("SAVE-CONFIGURATION-ENTRY", "15", "S2") + command("ASSIGN-NAD", "16", "S4");
    std::string connectors;
    // Every ECU calls its connector C, so only the ECU part of the path tells them apart.
    for (const char* ecu : {"M", "S1", "S2", "S3", "S4"})
        connectors += tag("COMMUNICATION-CONNECTOR-REF-CONDITIONAL",
                          ref("COMMUNICATION-CONNECTOR-REF", "LIN-COMMUNICATION-CONNECTOR",
                              std::string("/P/") + ecu + "/C"));
    // Of the four triggerings only TF1 and TF2 are expected as rows of tTrigs. The identifier of
    // TEv, 0x3A, comes back as the event id 58 of its schedule entry instead.
    const std::string channel =
        named("LIN-PHYSICAL-CHANNEL", "Ch",
              tag("COMM-CONNECTORS", connectors) +
                  tag("FRAME-TRIGGERINGS", linTriggering("TF1", "LIN-UNCONDITIONAL-FRAME", "F1", "0x10") +
                                               linTriggering("TF2", "LIN-UNCONDITIONAL-FRAME", "F2", "0x11") +
                                               linTriggering("TEv", "LIN-EVENT-TRIGGERED-FRAME", "Ev", "0x3A") +
                                               linTriggering("TSp", "LIN-SPORADIC-FRAME", "Sp", "0x3B")) +
                  tag("PDU-TRIGGERINGS", "") +
                  tag("SCHEDULE-TABLES", named("LIN-SCHEDULE-TABLE", "Tab",
                                               tag("RUN-MODE", "RUN-ONCE") + tag("TABLE-ENTRYS", entries))));
    const std::string cluster =
        named("LIN-CLUSTER", "Lin",
              tag("LIN-CLUSTER-VARIANTS",
                  tag("LIN-CLUSTER-CONDITIONAL", tag("BAUDRATE", "19200") + tag("PHYSICAL-CHANNELS", channel))));
    // Only the master carries a time base and jitter; the slaves' columns for them are expected to
    // be null.
    const std::string master = named(
        "ECU-INSTANCE", "M",
        tag("COMM-CONTROLLERS", named("LIN-MASTER", "Mst",
                                      tag("LIN-MASTER-VARIANTS",
                                          tag("LIN-MASTER-CONDITIONAL",
                                              tag("PROTOCOL-VERSION", "2.1") + tag("TIME-BASE", "0.005") +
                                                  tag("TIME-BASE-JITTER", "0.0001"))))) +
            tag("CONNECTORS", named("LIN-COMMUNICATION-CONNECTOR", "C",
                                    ref("COMM-CONTROLLER-REF", "LIN-MASTER", "/P/M/Mst"))));
    // S1 is complete. S2 puts its initial NAD on the connector and has a configured NAD and
    // function id that are too large. S3 has protocol 2.0 and a message id for F1, which its
    // ASSIGN-FRAME-ID request needs, but no initial NAD. S4 has a supplier id of 0x12345, which
    // exceeds 16 bits.
    const std::string slaves =
        linSlave("S1", tag("PROTOCOL-VERSION", "2.1") + tag("CONFIGURED-NAD", "0x0A") + tag("INITIAL-NAD", "0x7F") +
                           tag("SUPPLIER-ID", "0x1234") + tag("FUNCTION-ID", "0x5678")) +
        linSlave("S2", tag("PROTOCOL-VERSION", "2.0") + tag("CONFIGURED-NAD", "300") + tag("SUPPLIER-ID", "1") +
                           tag("FUNCTION-ID", "0x10000"),
                 tag("INITIAL-NAD", "3")) +
        linSlave("S3", tag("PROTOCOL-VERSION", "2.0") + tag("CONFIGURED-NAD", "0x0B") + tag("SUPPLIER-ID", "0x0102") +
                           tag("FUNCTION-ID", "3"),
                 tag("LIN-CONFIGURABLE-FRAMES",
                     tag("LIN-CONFIGURABLE-FRAME", ref("FRAME-REF", "LIN-UNCONDITIONAL-FRAME", "/P/F1") +
                                                       tag("MESSAGE-ID", "0x1234")))) +
        linSlave("S4", tag("PROTOCOL-VERSION", "2.1") + tag("CONFIGURED-NAD", "0x0C") + tag("SUPPLIER-ID", "0x12345") +
                           tag("FUNCTION-ID", "1"));
    // Ev covers F1 and F2, so its entry lists both and they fill the collision table in this
    // order. Sp substitutes F2 alone.
    const std::string frames =
        named("LIN-UNCONDITIONAL-FRAME", "F1", tag("FRAME-LENGTH", "2")) +
        named("LIN-UNCONDITIONAL-FRAME", "F2", tag("FRAME-LENGTH", "1")) +
        named("LIN-EVENT-TRIGGERED-FRAME", "Ev",
              tag("LIN-UNCONDITIONAL-FRAME-REFS",
                  ref("LIN-UNCONDITIONAL-FRAME-REF", "LIN-UNCONDITIONAL-FRAME", "/P/F1") +
                      ref("LIN-UNCONDITIONAL-FRAME-REF", "LIN-UNCONDITIONAL-FRAME", "/P/F2"))) +
        named("LIN-SPORADIC-FRAME", "Sp",
              tag("SUBSTITUTED-FRAME-REFS", ref("SUBSTITUTED-FRAME-REF", "LIN-UNCONDITIONAL-FRAME", "/P/F2")));
    std::string system;
    // The system lists just the cluster; the ECUs are tied in through the channel's connectors and
    // the frames through its triggerings.
    system = named("SYSTEM", "Sys",
                   tag("FIBEX-ELEMENTS", tag("FIBEX-ELEMENT-REF-CONDITIONAL",
                                             ref("FIBEX-ELEMENT-REF", "LIN-CLUSTER", "/P/Lin"))));
    // The cluster precedes the ECUs and frames it refers to, so its references point forward in
    // the text.
    return ar4Package(system + cluster + master + slaves + frames);
}

class ArxmlConverter4Lin : public ConvertFixture {
protected:
    // Takes a comma-separated list of tTrigs row numbers and looks each one up: with rows 1 and 2
    // named F1 and F2, "1,2" becomes "F1+F2". An empty list skips the loop and gives an empty
    // string.
    std::string frameNames(const std::string& rows) {
        std::string names;
        std::istringstream in(rows);
        for (std::string row; std::getline(in, row, ',');)
            names += (names.empty() ? "" : "+") + value("SELECT name FROM tTrigs WHERE ROWID=" + row);
        return names;
    }
    // type|service|frames|event id|collision table|request bytes|connector's ECU, per entry of a table.
    std::vector<std::string> entries(const std::string& table) {
        std::vector<std::string> result;
        // Sorting by ROWID shows the order in which the entries were stored, so the comparison
        // also proves that the converter sorted them by position.
        for (const std::string& id : column("SELECT e.ROWID FROM tSchedEntrs e JOIN tSchedules s ON "
                                            "s.ROWID=e.idSchedule WHERE s.name='" + table + "' ORDER BY e.ROWID")) {
            const std::string where = " FROM tSchedEntrs WHERE ROWID=" + id;
            // Each text has nine fields, with the delay third and the name of the assigned frame
            // last. IFNULL guards every nullable column, since in SQLite one null operand of ||
            // would make the whole text null. The bytes are printed only for type 3; an entry
            // without frames shows an empty field, not a dash.
            result.push_back(
                value("SELECT IFNULL(entryType,'-') || '|' || IFNULL(lncService,'-') || '|' || IFNULL(delay,'-')" +
                      where) +
                "|" + frameNames(value("SELECT IFNULL(frames,'')" + where)) + "|" +
                value("SELECT IFNULL(evFrmID,'-') || '|' || IFNULL((SELECT name FROM tSchedules WHERE "
                      "ROWID=idColResTab),'-') || '|' || CASE WHEN entryType=3 THEN printf('%02X %02X %02X %02X %02X %02X %02X %02X', "
                      "lncD1, lncD2, lncD3, lncD4, lncD5, lncD6, lncD7, lncD8) ELSE '-' END || '|' || IFNULL((SELECT "
                      "e.name FROM tConnectors c JOIN tECUs e ON e.ROWID=c.idECU WHERE c.ROWID=lncIdCon),'-') || "
                      "'|' || IFNULL((SELECT name FROM tTrigs WHERE ROWID=lncIdTrig),'-')" +
                      where));
        }
        return result;
    }
};

TEST_F(ArxmlConverter4Lin, MasterAndSlaveConnectors) {
    // The import status is expected although rows are stored, because the document holds refused
    // values. The assertion stops the test here on another status, before the queries add failures
    // of their own.
    ASSERT_EQ(convert(linDocument4()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_EQ(column("SELECT name || '|' || speedL FROM tClusters"), std::vector<std::string>{"Lin|19200"});
    // A configured NAD above 255 and a function id above 65535 are not stored;
    // the NAD, which does not fit its byte when read, is reported at its line.
    EXPECT_TRUE(logged("<CONFIGURED-NAD> (file=0, line=2, column="));
    // The two searched texts leave out the column number between them, so the check does not
    // depend on where the element starts in its line.
    EXPECT_TRUE(logged("): number \"300\" not taken: malformed or out of range for its field"));
    // Versions 2.0 and 2.1 are stored as 4 and 5, and hexadecimal texts as plain numbers: 0x1234
    // is 4660 and 0x5678 is 22136. S2 shows initial NAD 3, read from its connector, and a dash for
    // both oversized values.
    EXPECT_EQ(column("SELECT e.name || '|' || IFNULL(c.linIsMaster,'-') || '|' || IFNULL(c.linVers,'-') || '|' || "
                     "IFNULL(c.linTimeBase,'-') || '|' || IFNULL(c.linJitter,'-') || '|' || IFNULL(c.lsConfNAD,'-') "
                     "|| '|' || IFNULL(c.lsInitNAD,'-') || '|' || IFNULL(c.lsSupplierID,'-') || '|' || "
                     "IFNULL(c.lsFuncID,'-') FROM tConnectors c JOIN tECUs e ON e.ROWID=c.idECU ORDER BY c.ROWID"),
              (std::vector<std::string>{"M|1|5|0.005|0.0001|-|-|-|-", "S1|0|5|-|-|10|-|4660|22136",
                                        "S2|0|4|-|-|-|3|1|-", "S3|0|4|-|-|11|-|258|3", "S4|0|5|-|-|12|-|-|1"}));
    // The rows carry the names of the frames, F1 and F2, not those of the triggerings TF1 and TF2.
    EXPECT_EQ(column("SELECT name || '|' || identifier FROM tTrigs ORDER BY ROWID"),
              (std::vector<std::string>{"F1|16", "F2|17"}));
}

TEST_F(ArxmlConverter4Lin, ScheduleEntriesAndRequests) {
    ASSERT_EQ(convert(linDocument4()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    // CollisionResolver is not in the document; the conversion adds it for the event-triggered
    // frame, after Tab and without a run mode.
    EXPECT_EQ(column("SELECT name || '|' || IFNULL(runMode,'-') FROM tSchedules ORDER BY ROWID"),
              (std::vector<std::string>{"Tab|1", "CollisionResolver|-"}));
    // A request starts with the NAD, a length byte and the service byte, and 16-bit ids follow low
    // byte first: supplier 0x1234 gives 34 12. S3 has no initial NAD, so its configured 0x0B
    // stands first as well as last. In the frame id range both the text "bad" and the absent
    // fourth id become FF. A request that cannot be formed keeps its row and service number, but
    // its type is null and it names no connector.
    EXPECT_EQ(entries("Tab"),
              (std::vector<std::string>{
                  "0|-|0.01|F2|-|-|-|-|-",  // position 1: the first of two
                  "0|-|0.01|F1|-|-|-|-|-",
                  "2|-|0.01|F1+F2|58|CollisionResolver|-|-|-",
                  "1|-|0.01|F2|-|-|-|-|-",
                  // ASSIGN-NAD from the initial NAD; without NEW-NAD the configured NAD.
                  "3|1|0.01||-|-|7F 06 B0 34 12 78 56 20|S1|-",
                  "3|1|0.01||-|-|0B 06 B0 02 01 03 00 0B|S3|-",
                  "3|4|0.01||-|-|0A 06 B6 FF FF FF FF FF|S1|-",
                  "3|3|0.01||-|-|0A 06 B4 01 02 03 04 05|S1|-",
                  "-|3|0.01||-|-|-|-|-",  // six data bytes
                  "3|5|0.01||-|-|0A 06 B7 01 80 C1 FF FF|S1|-",
                  "3|2|0.01||-|-|0A 06 B3 01 02 FF 00 05|S1|-",
                  // ASSIGN-FRAME-ID: LIN 2.0 only; identifier 0x10 gives the protected id 0x50.
                  "3|6|0.01||-|-|0B 06 B1 02 01 34 12 50|S3|F1",
                  "-|6|0.01||-|-|-|-|-",
                  "3|0|0.01||-|-|01 02 03 04 05 06 07 08|-|-",
                  // A configured NAD above 255, a supplier id above 65535: no request.
                  "-|4|0.01||-|-|-|-|-",
                  "-|1|0.01||-|-|-|-|-",
              }));
    // One plain entry per frame of Ev, in reference order and with the delay of the event entry.
    EXPECT_EQ(entries("CollisionResolver"),
              (std::vector<std::string>{"0|-|0.01|F1|-|-|-|-|-", "0|-|0.01|F2|-|-|-|-|-"}));
}

}  // namespace converter4lin
