// The schema-3 converter on a LIN cluster: master and slave connectors,
// schedule tables gathered from the frame triggerings' timings, sporadic
// and event-triggered entries with their collision resolvers, and
// free-format entries.
#include <gtest/gtest.h>

#include <sstream>

#include "ConvertTestSupport.h"

using namespace arxmltest;

namespace {

// A RELATIVELY-SCHEDULED-TIMING (or another timing kind) in table `table`.
std::string timing(const std::string& table, const std::string& position, const std::string& delay,
                   const std::string& kind = "RELATIVELY-SCHEDULED-TIMING", const std::string& more = "") {
    // Position and delay are passed as text and not checked here. What is given as `more` follows
    // them inside the same element, which is how freeFormat() adds its bytes. The table has to
    // stand in package P for the reference to resolve.
    return tag(kind, ref("SCHEDULE-TABLE-REF", "LIN-SCHEDULE-TABLE", "/P/" + table) + tag("DELAY", delay) +
                         tag("POSITION-IN-TABLE", position) + more);
}

// The bytes stay text so that a test can mix notations or pass a value too large for a byte, such
// as "256". The delay is fixed at 0.1, which is why the free-format rows expected below share that
// delay.
std::string freeFormat(const std::string& table, const std::string& position, std::vector<std::string> bytes) {
    std::string values;
    for (const std::string& byte : bytes) values += tag("BYTE-VALUE", byte);
    return timing(table, position, "0.1", "DATA-TIMING", tag("FREE-FORMAT", tag("BYTE-VALUES", values)));
}

// The DEST is a parameter because a triggering may name a plain FRAME or a SUBSTITUTION-FRAME.
// Several timings can be joined into one string, so that one frame appears in more than one table.
std::string linTriggering(const std::string& name, const std::string& dest, const std::string& frame,
                          const std::string& identifier, const std::string& timings) {
    return named("LIN-FRAME-TRIGGERING", name,
                 ref("FRAME-REF", dest, "/P/" + frame) + tag("IDENTIFIER", identifier) +
                     tag("RELATIVELY-SCHEDULED-TIMINGS", timings));
}

// The order of the frames given here is the order expected in the schedule entry: {"FA", "FB"} is
// read back as "FA+FB".
std::string substitution(const std::string& name, const std::string& type, std::vector<std::string> frames) {
    std::string refs;
    for (const std::string& frame : frames) refs += ref("SUBSTITUTED-FRAME-REF", "FRAME", "/P/" + frame);
    return named("SUBSTITUTION-FRAME", name, tag("SUBSTITUTION-TYPE", type) + tag("SUBSTITUTED-FRAME-REFS", refs));
}

// The kind serves both as the controller's element name and as the DEST of the reference to it, so
// the two cannot drift apart. The connector points at "/P/Lin/Ch", so the cluster and channel
// names in linDocument() must stay as they are.
std::string linEcu(const std::string& name, const std::string& kind, const std::string& controller) {
    return named("ECU-INSTANCE", name,
                 tag("COMM-CONTROLLERS", named(kind, "Ctl", controller)) +
                     tag("CONNECTORS", named("COMMUNICATION-CONNECTOR", "Conn",
                                             ref("CHANNEL-REF", "PHYSICAL-CHANNEL", "/P/Lin/Ch") +
                                                 ref("COMM-CONTROLLER-REF", kind, "/P/" + name + "/Ctl"))));
}

// Both tests convert this one document, so a change here can alter the expected rows of either.
// The order of the triggerings counts as well: TData comes first and names table "Diag", which
// makes that the first schedule row.
std::string linDocument() {
    // Decimal and hexadecimal text are mixed. The tests read back bytes 1, 7 and 8, so "1", "0x7"
    // and "255" must come out as 1, 7 and 255.
    const std::vector<std::string> eight = {"1", "2", "3", "4", "5", "6", "0x7", "255"};
    // The positions have gaps and are out of order on purpose. Table "Normal" gets 3 from TA, 1
    // from TB, 1 again from TC, 5 from TSpor and 7 from TEv1. Sorted, with the second 1 dropped,
    // that leaves 1, 3, 5 and 7, which are stored as positions 0 to 3.
    const std::string triggerings =
        linTriggering("TData", "FRAME", "Diag", "0x3C",
                      freeFormat("Diag", "5", eight) + freeFormat("Diag", "6", {"1", "2", "3", "4", "5", "6", "7"}) +
                          freeFormat("Diag", "7", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) +
                          freeFormat("Diag", "8", {"1", "2", "3", "4", "5", "6", "7", "256"}) +
                          timing("Diag", "9", "0.1", "ASSIGN-NAD-TIMING")) +
        linTriggering("TA", "FRAME", "FA", "0x10", timing("Normal", "3", "0.01") + timing("Diag", "0", "0.02")) +
        linTriggering("TB", "FRAME", "FB", "0x11", timing("Normal", "1", "0.02")) +
        linTriggering("TC", "FRAME", "FC", "0x12", timing("Normal", "1", "0.05")) +
        linTriggering("TSpor", "SUBSTITUTION-FRAME", "Spor", "0x13", timing("Normal", "5", "0.03")) +
        linTriggering("TEv1", "SUBSTITUTION-FRAME", "Ev1", "16", timing("Normal", "7", "0.04")) +
        linTriggering("TEv2", "SUBSTITUTION-FRAME", "Ev2", "17", timing("Diag", "2", "0.06")) +
        linTriggering("TEv3", "SUBSTITUTION-FRAME", "Ev3", "18", timing("Diag", "3", "0.07"));
    const std::string cluster =
        named("LIN-CLUSTER", "Lin",
              tag("PHYSICAL-CHANNELS", named("PHYSICAL-CHANNEL", "Ch",
                                             tag("FRAME-TRIGGERINGSS", triggerings) + tag("I-PDU-TRIGGERINGS", ""))) +
                  tag("SPEED", "19200"));
    // Master has no jitter element, which is logged and leaves the field NULL. Slave2 has a
    // version that is not recognised and a NAD above 255. Odd has a controller of the wrong kind,
    // so even its readable version "2.1" is not stored.
    const std::string ecus =
        linEcu("Master", "LIN-MASTER", tag("PROTOCOL-VERSION", "2.1") + tag("TIME-BASE", "0.005")) +
        linEcu("Slave1", "LIN-SLAVE", tag("PROTOCOL-VERSION", "2.0") + tag("CONFIGURED-NAD", "0x7F")) +
        linEcu("Slave2", "LIN-SLAVE", tag("PROTOCOL-VERSION", "9.9") + tag("CONFIGURED-NAD", "300")) +
        linEcu("Odd", "CAN-CONTROLLER", tag("PROTOCOL-VERSION", "2.1"));
    std::string frames;
    for (const char* frame : {"Diag", "FA", "FB", "FC"}) frames += named("FRAME", frame, tag("FRAME-LENGTH", "2"));
    frames += substitution("Spor", "SPORADIC", {"FA", "FB"}) + substitution("Ev1", "EVENT-TRIGGERED", {"FA", "FC"}) +
              substitution("Ev2", "EVENT-TRIGGERED", {"FB"}) + substitution("Ev3", "EVENT-TRIGGERED", {"FB"});
    // "Normal" has a priority and a known run mode, while "Diag" has no priority and a run mode
    // that is not recognised, so both of its columns stay NULL.
    const std::string tables = named("LIN-SCHEDULE-TABLE", "Normal", tag("PRIORITY", "1") + tag("RUN-MODE", "RUN-ONCE")) +
                               named("LIN-SCHEDULE-TABLE", "Diag", tag("RUN-MODE", "RUN-SOMETIMES"));
    // Only the cluster and the ECUs are listed in the SYSTEM. The frames and tables are found
    // through the references inside the triggerings and must be imported without an entry here.
    return ar3Package(systemOf({{"LIN-CLUSTER", "/P/Lin"},
                                {"ECU-INSTANCE", "/P/Master"},
                                {"ECU-INSTANCE", "/P/Slave1"},
                                {"ECU-INSTANCE", "/P/Slave2"},
                                {"ECU-INSTANCE", "/P/Odd"}}) +
                      cluster + ecus + frames + tables);
}

class ArxmlConverter3Lin : public ConvertFixture {
protected:
    // The frame names of a schedule entry's frame list.
    std::string frameNames(const std::string& rows) {
        // The list holds ROWIDs of tTrigs separated by commas. If FA and FB had the ROWIDs 2 and
        // 3, "2,3" would give "FA+FB". The stored order is kept, and an empty list gives an empty
        // string because getline() then reads nothing.
        std::string names;
        std::istringstream in(rows);
        for (std::string row; std::getline(in, row, ',');)
            names += (names.empty() ? "" : "+") + value("SELECT name FROM tTrigs WHERE ROWID=" + row);
        return names;
    }
    // Each entry becomes one line of text: name, position, delay, type, event identifier, resolver
    // table, frame names and three free-format bytes. In SQL a NULL operand makes a whole ||
    // expression NULL, so every nullable column needs its own IFNULL. For the bytes this is put to
    // use: one missing byte turns the three into a single "-".
    std::vector<std::string> entries(const std::string& table) {
        std::vector<std::string> result;
        for (const std::string& id : column("SELECT e.ROWID FROM tSchedEntrs e JOIN tSchedules s ON "
                                            "s.ROWID=e.idSchedule WHERE s.name='" +
                                            table + "' ORDER BY e.tabPos")) {
            const std::string where = " FROM tSchedEntrs WHERE ROWID=" + id;
            result.push_back(
                value("SELECT name || '|' || tabPos || '|' || IFNULL(delay,'-') || '|' || IFNULL(entryType,'-') || "
                      "'|' || IFNULL(evFrmID,'-') || '|' || IFNULL((SELECT name FROM tSchedules WHERE "
                      "ROWID=idColResTab),'-')" +
                      where) +
                "|" + frameNames(value("SELECT IFNULL(frames,'')" + where)) + "|" +
                value("SELECT IFNULL(lncD1 || ',' || lncD7 || ',' || lncD8, '-')" + where));
        }
        return result;
    }
};

TEST_F(ArxmlConverter3Lin, ConnectorsOfMasterAndSlaves) {
    // Slave2's configured NAD of 300 does not fit its byte: not stored, a warning at its line.
    ASSERT_EQ(convert(linDocument()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    EXPECT_TRUE(logged("<CONFIGURED-NAD> (file=0, line=2, column="));
    EXPECT_TRUE(logged("): number \"300\" not taken: malformed or out of range for its field"));
    EXPECT_EQ(column("SELECT name || '|' || protocol || '|' || speedL FROM tClusters"),
              std::vector<std::string>{"Lin|2|19200"});
    // The protocol version is stored as a number of its own, 5 for "2.1" and 4 for "2.0", and
    // "9.9" gives NULL. The NAD "0x7F" is read as 127. Slave2 and Odd still get their connector
    // rows, with the unreadable fields left empty.
    EXPECT_EQ(column("SELECT e.name || '|' || IFNULL(c.linIsMaster,'-') || '|' || IFNULL(c.linVers,'-') || '|' || "
                     "IFNULL(c.linTimeBase,'-') || '|' || IFNULL(c.linJitter,'-') || '|' || IFNULL(c.lsConfNAD,'-') "
                     "FROM tConnectors c JOIN tECUs e ON e.ROWID=c.idECU ORDER BY c.ROWID"),
              (std::vector<std::string>{"Master|1|5|0.005|-|-", "Slave1|0|4|-|-|127", "Slave2|0|-|-|-|-",
                                        "Odd|-|-|-|-|-"}));
    EXPECT_TRUE(logged("<LIN-MASTER> (file=0, line=2, column="));
    EXPECT_TRUE(logged("): missing <TIME-BASE-JITTER> element"));
    EXPECT_TRUE(logged("<CAN-CONTROLLER> (file=0, line=2, column="));
    EXPECT_TRUE(logged("): unexpected, the name should be  <LIN-MASTER> or <LIN-SLAVE>"));
    // Substitution frames get no frame row.
    EXPECT_EQ(column("SELECT name || '|' || identifier || '|' || bytes FROM tTrigs ORDER BY ROWID"),
              (std::vector<std::string>{"Diag|60|2", "FA|16|2", "FB|17|2", "FC|18|2"}));
}

TEST_F(ArxmlConverter3Lin, ScheduleTablesAndEntries) {
    ASSERT_EQ(convert(linDocument()), kelvornWarnDbImport) << std::hex << status_.GetCode();
    // Tables in creation order: the first timing naming a table creates it
    // ("Diag" is taken by a frame); each event-triggered frame adds a
    // collision resolver, named with "_crst" and then a counter.
    EXPECT_EQ(column("SELECT name || '|' || IFNULL(prio,'-') || '|' || IFNULL(runMode,'-') FROM tSchedules "
                     "ORDER BY ROWID"),
              (std::vector<std::string>{"Diag_st|-|-", "Normal|1|1", "CollisionResolver|-|-",
                                        "CollisionResolver_crst|-|-", "CollisionResolver_crst0|-|-"}));
    // Entries by POSITION-IN-TABLE (3, 1, 1: the second 1 is dropped), with
    // positions and names numbered per table. Sporadic: the substituted
    // frames; event-triggered: identifier and resolver table. Free format:
    // exactly 8 readable bytes give type 3; 7, 9 or "256" give nothing.
    EXPECT_EQ(entries("Normal"), (std::vector<std::string>{"se1|0|0.02|0|-|-|FB|-", "se2|1|0.01|0|-|-|FA|-",
                                                           "se3|2|0.03|1|-|-|FA+FB|-",
                                                           "se4|3|0.04|2|16|CollisionResolver|FA+FC|-"}));
    // The timings for this table stand at positions 0, 2, 3 and 5 to 9. The first four become se1
    // to se4, and the four at 6 to 9 leave three rows without a type. The frame list is empty for
    // a free-format entry, hence the two bars next to each other before the bytes.
    EXPECT_EQ(entries("Diag_st"),
              (std::vector<std::string>{"se1|0|0.02|0|-|-|FA|-", "se2|1|0.06|2|17|CollisionResolver_crst|FB|-",
                                        "se3|2|0.07|2|18|CollisionResolver_crst0|FB|-", "se4|3|0.1|3|-|-||1,7,255",
                                        "se5|4|0.1|-|-|-||-", "se6|5|0.1|-|-|-||-", "se7|6|0.1|-|-|-||-"}));
    // A resolver's entries: one unconditional entry per substituted frame
    // with the delay of the event-triggered frame's first timing.
    EXPECT_EQ(entries("CollisionResolver"),
              (std::vector<std::string>{"se1|0|0.04|0|-|-|FA|-", "se2|1|0.04|0|-|-|FC|-"}));
    // This resolver belongs to Ev3, the last event-triggered frame in the document. Its one
    // substituted frame FB gives one entry, with the delay 0.07 from the timing of TEv3.
    EXPECT_EQ(entries("CollisionResolver_crst0"), std::vector<std::string>{"se1|0|0.07|0|-|-|FB|-"});
}

}  // namespace
