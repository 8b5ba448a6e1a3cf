// Names of every shape an import may bring (AUTOSAR SHORT-NAMEs allow
// them), saved through every writer: a writer either refuses the database
// with 0xBFF6313D and keeps the target as it was, or saves a file our reader
// imports with status 0 and the same names. A writer refuses exactly what
// its format's reader would not take back whole.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "database/dbc/db/DbcDbFixture.h"

namespace {

// Each search resumes behind the text just inserted, so `to` may itself contain `from` without
// being replaced again. `from` must not be empty: an empty string is found at every position, and
// the loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // With "/P/@ecu@/C", "@ecu@" and "Gear-Box", the match at 3 gives way to eight characters and
    // the search goes on at 11, on the "/C" that follows.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The placeholders @cluster@, @frame@, @signal@ and @ecu@ name the cluster,
// its one frame, the frame's signal and the frame's sender.
const char* const kCanSource = R"(<?xml version="1.0"?>
<AUTOSAR xmlns="http://autosar.org/schema/r4.0"><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>
<SYSTEM><SHORT-NAME>Sys</SHORT-NAME><FIBEX-ELEMENTS><FIBEX-ELEMENT-REF-CONDITIONAL><FIBEX-ELEMENT-REF DEST="CAN-CLUSTER">/P/@cluster@</FIBEX-ELEMENT-REF></FIBEX-ELEMENT-REF-CONDITIONAL></FIBEX-ELEMENTS></SYSTEM>
<CAN-CLUSTER><SHORT-NAME>@cluster@</SHORT-NAME><CAN-CLUSTER-VARIANTS><CAN-CLUSTER-CONDITIONAL><BAUDRATE>500000</BAUDRATE><PHYSICAL-CHANNELS><CAN-PHYSICAL-CHANNEL><SHORT-NAME>Ch</SHORT-NAME>
<COMM-CONNECTORS><COMMUNICATION-CONNECTOR-REF-CONDITIONAL><COMMUNICATION-CONNECTOR-REF DEST="CAN-COMMUNICATION-CONNECTOR">/P/@ecu@/C</COMMUNICATION-CONNECTOR-REF></COMMUNICATION-CONNECTOR-REF-CONDITIONAL>
<COMMUNICATION-CONNECTOR-REF-CONDITIONAL><COMMUNICATION-CONNECTOR-REF DEST="CAN-COMMUNICATION-CONNECTOR">/P/Other/C</COMMUNICATION-CONNECTOR-REF></COMMUNICATION-CONNECTOR-REF-CONDITIONAL></COMM-CONNECTORS>
<FRAME-TRIGGERINGS><CAN-FRAME-TRIGGERING><SHORT-NAME>T</SHORT-NAME><FRAME-REF DEST="CAN-FRAME">/P/@frame@</FRAME-REF>
<FRAME-PORT-REFS><FRAME-PORT-REF DEST="FRAME-PORT">/P/@ecu@/C/Out</FRAME-PORT-REF><FRAME-PORT-REF DEST="FRAME-PORT">/P/Other/C/In</FRAME-PORT-REF></FRAME-PORT-REFS>
<CAN-ADDRESSING-MODE>STANDARD</CAN-ADDRESSING-MODE><IDENTIFIER>0x10</IDENTIFIER></CAN-FRAME-TRIGGERING></FRAME-TRIGGERINGS>
<PDU-TRIGGERINGS><PDU-TRIGGERING><SHORT-NAME>PT</SHORT-NAME><I-PDU-REF DEST="I-SIGNAL-I-PDU">/P/Pdu</I-PDU-REF></PDU-TRIGGERING></PDU-TRIGGERINGS>
</CAN-PHYSICAL-CHANNEL></PHYSICAL-CHANNELS></CAN-CLUSTER-CONDITIONAL></CAN-CLUSTER-VARIANTS></CAN-CLUSTER>
<ECU-INSTANCE><SHORT-NAME>@ecu@</SHORT-NAME><COMM-CONTROLLERS><CAN-COMMUNICATION-CONTROLLER><SHORT-NAME>Ctl</SHORT-NAME></CAN-COMMUNICATION-CONTROLLER></COMM-CONTROLLERS>
<CONNECTORS><CAN-COMMUNICATION-CONNECTOR><SHORT-NAME>C</SHORT-NAME><COMM-CONTROLLER-REF DEST="CAN-COMMUNICATION-CONTROLLER">/P/@ecu@/Ctl</COMM-CONTROLLER-REF>
<ECU-COMM-PORT-INSTANCES><FRAME-PORT><SHORT-NAME>Out</SHORT-NAME><COMMUNICATION-DIRECTION>OUT</COMMUNICATION-DIRECTION></FRAME-PORT></ECU-COMM-PORT-INSTANCES></CAN-COMMUNICATION-CONNECTOR></CONNECTORS></ECU-INSTANCE>
<ECU-INSTANCE><SHORT-NAME>Other</SHORT-NAME><COMM-CONTROLLERS><CAN-COMMUNICATION-CONTROLLER><SHORT-NAME>Ctl</SHORT-NAME></CAN-COMMUNICATION-CONTROLLER></COMM-CONTROLLERS>
<CONNECTORS><CAN-COMMUNICATION-CONNECTOR><SHORT-NAME>C</SHORT-NAME><COMM-CONTROLLER-REF DEST="CAN-COMMUNICATION-CONTROLLER">/P/Other/Ctl</COMM-CONTROLLER-REF>
<ECU-COMM-PORT-INSTANCES><FRAME-PORT><SHORT-NAME>In</SHORT-NAME><COMMUNICATION-DIRECTION>IN</COMMUNICATION-DIRECTION></FRAME-PORT></ECU-COMM-PORT-INSTANCES></CAN-COMMUNICATION-CONNECTOR></CONNECTORS></ECU-INSTANCE>
<CAN-FRAME><SHORT-NAME>@frame@</SHORT-NAME><FRAME-LENGTH>8</FRAME-LENGTH><PDU-TO-FRAME-MAPPINGS><PDU-TO-FRAME-MAPPING><SHORT-NAME>M</SHORT-NAME><PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST</PACKING-BYTE-ORDER><PDU-REF DEST="I-SIGNAL-I-PDU">/P/Pdu</PDU-REF><START-POSITION>0</START-POSITION></PDU-TO-FRAME-MAPPING></PDU-TO-FRAME-MAPPINGS></CAN-FRAME>
<I-SIGNAL-I-PDU><SHORT-NAME>Pdu</SHORT-NAME><LENGTH>8</LENGTH><I-SIGNAL-TO-PDU-MAPPINGS><I-SIGNAL-TO-I-PDU-MAPPING><SHORT-NAME>S</SHORT-NAME><I-SIGNAL-REF DEST="I-SIGNAL">/P/ISig</I-SIGNAL-REF><PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST</PACKING-BYTE-ORDER><START-POSITION>0</START-POSITION></I-SIGNAL-TO-I-PDU-MAPPING></I-SIGNAL-TO-PDU-MAPPINGS></I-SIGNAL-I-PDU>
<I-SIGNAL><SHORT-NAME>ISig</SHORT-NAME><LENGTH>8</LENGTH><SYSTEM-SIGNAL-REF DEST="SYSTEM-SIGNAL">/P/@signal@</SYSTEM-SIGNAL-REF></I-SIGNAL>
<SYSTEM-SIGNAL><SHORT-NAME>@signal@</SHORT-NAME></SYSTEM-SIGNAL>
</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>
)";

// The same for a LIN cluster whose master (@ecu@) publishes the frame.
const char* const kLinSource = R"(<?xml version="1.0"?>
<AUTOSAR xmlns="http://autosar.org/schema/r4.0"><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>
<SYSTEM><SHORT-NAME>Sys</SHORT-NAME><FIBEX-ELEMENTS><FIBEX-ELEMENT-REF-CONDITIONAL><FIBEX-ELEMENT-REF DEST="LIN-CLUSTER">/P/@cluster@</FIBEX-ELEMENT-REF></FIBEX-ELEMENT-REF-CONDITIONAL></FIBEX-ELEMENTS></SYSTEM>
<LIN-CLUSTER><SHORT-NAME>@cluster@</SHORT-NAME><LIN-CLUSTER-VARIANTS><LIN-CLUSTER-CONDITIONAL><BAUDRATE>19200</BAUDRATE><PHYSICAL-CHANNELS><LIN-PHYSICAL-CHANNEL><SHORT-NAME>Ch</SHORT-NAME>
<COMM-CONNECTORS><COMMUNICATION-CONNECTOR-REF-CONDITIONAL><COMMUNICATION-CONNECTOR-REF DEST="LIN-COMMUNICATION-CONNECTOR">/P/@ecu@/C</COMMUNICATION-CONNECTOR-REF></COMMUNICATION-CONNECTOR-REF-CONDITIONAL>
<COMMUNICATION-CONNECTOR-REF-CONDITIONAL><COMMUNICATION-CONNECTOR-REF DEST="LIN-COMMUNICATION-CONNECTOR">/P/Slave/C</COMMUNICATION-CONNECTOR-REF></COMMUNICATION-CONNECTOR-REF-CONDITIONAL></COMM-CONNECTORS>
<FRAME-TRIGGERINGS><LIN-FRAME-TRIGGERING><SHORT-NAME>T</SHORT-NAME><FRAME-REF DEST="LIN-UNCONDITIONAL-FRAME">/P/@frame@</FRAME-REF>
<FRAME-PORT-REFS><FRAME-PORT-REF DEST="FRAME-PORT">/P/@ecu@/C/Out</FRAME-PORT-REF><FRAME-PORT-REF DEST="FRAME-PORT">/P/Slave/C/In</FRAME-PORT-REF></FRAME-PORT-REFS>
<IDENTIFIER>0x10</IDENTIFIER></LIN-FRAME-TRIGGERING></FRAME-TRIGGERINGS>
<PDU-TRIGGERINGS><PDU-TRIGGERING><SHORT-NAME>PT</SHORT-NAME><I-PDU-REF DEST="I-SIGNAL-I-PDU">/P/Pdu</I-PDU-REF></PDU-TRIGGERING></PDU-TRIGGERINGS>
</LIN-PHYSICAL-CHANNEL></PHYSICAL-CHANNELS></LIN-CLUSTER-CONDITIONAL></LIN-CLUSTER-VARIANTS></LIN-CLUSTER>
<ECU-INSTANCE><SHORT-NAME>@ecu@</SHORT-NAME><COMM-CONTROLLERS><LIN-MASTER><SHORT-NAME>Mst</SHORT-NAME><LIN-MASTER-VARIANTS><LIN-MASTER-CONDITIONAL><PROTOCOL-VERSION>2.1</PROTOCOL-VERSION><TIME-BASE>0.005</TIME-BASE><TIME-BASE-JITTER>0.0001</TIME-BASE-JITTER></LIN-MASTER-CONDITIONAL></LIN-MASTER-VARIANTS></LIN-MASTER></COMM-CONTROLLERS>
<CONNECTORS><LIN-COMMUNICATION-CONNECTOR><SHORT-NAME>C</SHORT-NAME><COMM-CONTROLLER-REF DEST="LIN-MASTER">/P/@ecu@/Mst</COMM-CONTROLLER-REF>
<ECU-COMM-PORT-INSTANCES><FRAME-PORT><SHORT-NAME>Out</SHORT-NAME><COMMUNICATION-DIRECTION>OUT</COMMUNICATION-DIRECTION></FRAME-PORT></ECU-COMM-PORT-INSTANCES></LIN-COMMUNICATION-CONNECTOR></CONNECTORS></ECU-INSTANCE>
<ECU-INSTANCE><SHORT-NAME>Slave</SHORT-NAME><COMM-CONTROLLERS><LIN-SLAVE><SHORT-NAME>Slv</SHORT-NAME><LIN-SLAVE-VARIANTS><LIN-SLAVE-CONDITIONAL><PROTOCOL-VERSION>2.1</PROTOCOL-VERSION><CONFIGURED-NAD>0x0A</CONFIGURED-NAD><INITIAL-NAD>0x0A</INITIAL-NAD><SUPPLIER-ID>0x1234</SUPPLIER-ID><FUNCTION-ID>0x5678</FUNCTION-ID></LIN-SLAVE-CONDITIONAL></LIN-SLAVE-VARIANTS></LIN-SLAVE></COMM-CONTROLLERS>
<CONNECTORS><LIN-COMMUNICATION-CONNECTOR><SHORT-NAME>C</SHORT-NAME><COMM-CONTROLLER-REF DEST="LIN-SLAVE">/P/Slave/Slv</COMM-CONTROLLER-REF>
<ECU-COMM-PORT-INSTANCES><FRAME-PORT><SHORT-NAME>In</SHORT-NAME><COMMUNICATION-DIRECTION>IN</COMMUNICATION-DIRECTION></FRAME-PORT></ECU-COMM-PORT-INSTANCES></LIN-COMMUNICATION-CONNECTOR></CONNECTORS></ECU-INSTANCE>
<LIN-UNCONDITIONAL-FRAME><SHORT-NAME>@frame@</SHORT-NAME><FRAME-LENGTH>1</FRAME-LENGTH><PDU-TO-FRAME-MAPPINGS><PDU-TO-FRAME-MAPPING><SHORT-NAME>M</SHORT-NAME><PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST</PACKING-BYTE-ORDER><PDU-REF DEST="I-SIGNAL-I-PDU">/P/Pdu</PDU-REF><START-POSITION>0</START-POSITION></PDU-TO-FRAME-MAPPING></PDU-TO-FRAME-MAPPINGS></LIN-UNCONDITIONAL-FRAME>
<I-SIGNAL-I-PDU><SHORT-NAME>Pdu</SHORT-NAME><LENGTH>1</LENGTH><I-SIGNAL-TO-PDU-MAPPINGS><I-SIGNAL-TO-I-PDU-MAPPING><SHORT-NAME>S</SHORT-NAME><I-SIGNAL-REF DEST="I-SIGNAL">/P/ISig</I-SIGNAL-REF><PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST</PACKING-BYTE-ORDER><START-POSITION>0</START-POSITION></I-SIGNAL-TO-I-PDU-MAPPING></I-SIGNAL-TO-PDU-MAPPINGS></I-SIGNAL-I-PDU>
<I-SIGNAL><SHORT-NAME>ISig</SHORT-NAME><LENGTH>8</LENGTH><SYSTEM-SIGNAL-REF DEST="SYSTEM-SIGNAL">/P/@signal@</SYSTEM-SIGNAL-REF></I-SIGNAL>
<SYSTEM-SIGNAL><SHORT-NAME>@signal@</SHORT-NAME></SYSTEM-SIGNAL>
</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>
)";

// The rows compare the save status with exactly this value, so a save that fails for another
// reason does not pass as a refusal.
constexpr int32_t kRefused = kelvornErrDbInvalidName;

// The frame, signal and ECU names of every cluster, and the cluster names
// when `withClusters` (DBC and LDF files carry no cluster name).
std::set<std::string> names(tDbObjectRef database, bool withClusters) {
    // A set, so the order in which a reader lists the objects does not matter when two databases
    // are compared. It also means that a name repeated within one kind counts once.
    std::set<std::string> out;
    dbcdb::Reader r;
    for (tDbObjectRef cluster : r.refs(database, qvPropDatabase_ClstRefs)) {
        // The word in front keeps the kinds apart: a frame and a signal that swapped their names
        // would still show up as a difference. The test looks names up as `Row::kind`, a blank and
        // the name, so these four words must stay the same as the kinds used in the rows.
        if (withClusters) out.insert("cluster " + r.text(cluster, qvPropClst_Name));
        for (tDbObjectRef f : r.refs(cluster, qvPropClst_FrmRefs)) out.insert("frame " + r.text(f, qvPropFrm_Name));
        for (tDbObjectRef s : r.refs(cluster, qvPropClst_SigRefs)) out.insert("signal " + r.text(s, qvPropSig_Name));
        for (tDbObjectRef e : r.refs(cluster, qvPropClst_ECURefs)) out.insert("ecu " + r.text(e, qvPropECU_Name));
    }
    return out;
}

// Adds to the database fixture what a long table of rows needs: a cache folder for each read-back
// and a way to close databases between rows. `reimport` checks nothing itself; the caller judges
// the reference and the status it gets.
class NameRoundTrip : public dbcdb::DbcDbTest {
protected:
    // `path` imported into a cache folder of its own (a save marks the cache
    // fresh for the saved file).
    tDbObjectRef reimport(const std::string& path, int32_t* code) {
        // The number is raised before use, so the folders are cache-1, cache-2 and so on, and none
        // is the plain "cache" folder from which the test imports its sources.
        const std::string cache = file("cache-" + std::to_string(++caches_));
        // Writing a file into the folder puts it on disk before it is named as the cache
        // directory.
        keltest::writeFile(cache + "/.keep", "");
        // The setting outlasts this call. After a read-back, the second save of a row still runs
        // with this folder set, and the test sets the common folder again before it imports the
        // next source.
        SetDatabaseCacheDir(cache.c_str());
        return open(path, code);
    }
    // Closes what the row opened (at most 63 databases are open at once).
    void closeAll() {
        // The close status is not looked at: closing is housekeeping here and does not decide
        // whether a row passes.
        for (tDbObjectRef ref : opened_) {
            cEnsStatus status;
            dbaCloseDatabase(0, ref, 1, &status);
        }
        // Without this the call after the next row would close the same references a second time.
        opened_.clear();
    }
    // Not reset by `closeAll`, because a folder number used again within the test could bring back
    // the cache of an earlier file.
    int caches_ = 0;
};

// Runs every row against both sources. Each round builds an AUTOSAR text with one special name,
// imports it, and saves it as FIBEX and in the bus's own format. A refused save must leave the
// target untouched, and an accepted one must read back with equal names. Failed EXPECTs let the
// remaining rows run, while a failed ASSERT on the import ends the whole test.
TEST_F(NameRoundTrip, EveryWriterRefusesOrReadsBackWhatItWasGiven) {
    // One name to try and the status expected from each writer. The name is put into the XML
    // source as it stands, without escaping, so a row cannot use characters such as & or <
    // directly.
    struct Row {
        // Only a label, shown in failure messages to tell which row was running.
        const char* what;
        std::string kind;  // the object named: its placeholder and names() key
        std::string name;
        // Save status of the FIBEX, DBC (CAN source) and LDF (LIN source)
        // writers.
        int32_t fibex, dbc, ldf;
    };
    // Each row varies one name and leaves the others plain, so a refusal can be traced to that
    // name. Rows on either side of a limit belong together: a signal of 62 characters passes the
    // DBC writer and one of 63 does not. The limit depends on the kind, as 64 characters are
    // refused for a DBC frame but accepted for an ECU. The dotted cluster name is refused by FIBEX
    // alone, since the other two formats do not carry it.
    const Row rows[] = {
        {"identifiers throughout", "frame", "RealPowerCommand", 0, 0, 0},
        {"cluster with a dot", "cluster", "test.kcd", kRefused, 0, 0},
        {"frame with a blank", "frame", "RealPower command", kRefused, kRefused, kRefused},
        {"signal with a dot", "signal", "Power.Real", kRefused, kRefused, kRefused},
        {"ECU with a dash", "ecu", "Gear-Box", kRefused, kRefused, kRefused},
        {"frame with a letter beyond ASCII", "frame", "\xC3\x84nderung", kRefused, kRefused, kRefused},
        // The DBC reader takes names with leading digits (two public DBC
        // files have signals 0_COUNTER and 5_SEC_DISABLE_TIMER); the LDF
        // reader takes none.
        {"frame starting with a digit", "frame", "1stFrame", 0, 0, kRefused},
        {"signal starting with a digit", "signal", "0_COUNTER", 0, 0, kRefused},
        {"ECU starting with a digit", "ecu", "5_SEC_DISABLE_TIMER", 0, 0, kRefused},
        {"signal of the DBC reader's 62 characters", "signal", std::string(62, 'S'), 0, 0, 0},
        {"signal beyond the DBC reader's 62 characters", "signal", std::string(63, 'S'), 0, kRefused, 0},
        {"signal of 64 characters", "signal", std::string(64, 'S'), 0, kRefused, 0},
        {"frame of 64 characters", "frame", std::string(64, 'F'), 0, kRefused, 0},
        {"ECU of the DBC reader's 64 characters", "ecu", std::string(64, 'E'), 0, 0, 0},
        {"DBC keywords", "signal", "SG_", 0, 0, 0},
        {"DBC keyword as a frame", "frame", "BO_", 0, 0, 0},
        {"DBC keyword as an ECU", "ecu", "BU_", 0, 0, 0},
        {"LDF keyword as a signal", "signal", "Signals", 0, 0, 0},
        {"LDF keyword as a frame", "frame", "Frames", 0, 0, 0},
        {"LDF keyword as an ECU", "ecu", "Nodes", 0, 0, 0},
    };
    // `otherExtension` does two jobs: it is the ending of the second target file, and it tells the
    // loop below whether the LDF or the DBC column applies.
    const struct {
        const char* label;
        const char* text;
        const char* otherExtension;
    } kSources[] = {{"CAN", kCanSource, ".dbc"}, {"LIN", kLinSource, ".ldf"}};
    // Both counters run on across sources and rows, giving 40 source files and 80 targets with
    // names of their own, so no file is written over by a later row.
    int sources = 0, saves = 0;
    for (const auto& source : kSources) {
        for (const Row& row : rows) {
            // The row's own name has to go in first. For the frame "1stFrame" this fills the
            // SHORT-NAME and the references to it alike, so the paths still resolve; the loop
            // after it then finds no @frame@ left.
            std::string text = replaced(source.text, "@" + row.kind + "@", row.name);
            // The remaining placeholders become their own kind word, such as "signal" for
            // @signal@. These are plain identifiers that all three writers accept, as the first
            // row's zeros require.
            for (const char* kind : {"cluster", "frame", "signal", "ecu"})
                text = replaced(text, std::string("@") + kind + "@", kind);
            // Needed in each round, because a read-back in the previous row leaves its own cache
            // folder set.
            SetDatabaseCacheDir(file("cache").c_str());
            // Starts at a value other than success, so the check for 0 below cannot pass merely
            // because the status was never filled in.
            int32_t code = -1;
            const tDbObjectRef database = open(write("source-" + std::to_string(++sources) + ".arxml", text), &code);
            ASSERT_NE(database, 0u) << source.label << " " << row.what;
            ASSERT_EQ(code, 0) << source.label << " " << row.what;
            // The DBC and LDF saves take a single cluster, so the source must yield exactly one
            // before `front()` is used.
            dbcdb::Reader r;
            const std::vector<tDbObjectRef> clusters = r.refs(database, qvPropDatabase_ClstRefs);
            ASSERT_EQ(clusters.size(), 1u);
            const tDbObjectRef cluster = clusters.front();
            // The `std::string` on the right makes this a comparison of text; two `const char*`
            // would be compared as pointers. The test for ".xml" below does the same.
            const bool lin = source.otherExtension == std::string(".ldf");
            // If the import had altered the name, the saves below would be testing a different one
            // and their statuses would say nothing about this row.
            ASSERT_EQ(names(database, true).count(row.kind + " " + row.name), 1u) << "the import keeps the name";
            for (const char* extension : {".xml", source.otherExtension}) {
                const bool fibex = extension == std::string(".xml");
                SCOPED_TRACE(std::string(source.label) + ", " + row.what + ", " + extension);
                const std::string target = file("saved-" + std::to_string(++saves) + extension);
                // Gives the target a known content beforehand, so that a refused save can be shown
                // to have left the existing file alone.
                keltest::writeFile(target, "old");
                // The FIBEX column serves both sources; otherwise the bus decides. "1stFrame" is
                // thus expected to be refused for the LIN source's .ldf, but saved for the CAN
                // source's .dbc.
                const int32_t expected = fibex ? row.fibex : lin ? row.ldf : row.dbc;
                // FIBEX is saved from the whole database, the other formats from its one cluster.
                const int32_t saved = save(fibex ? database : cluster, target);
                EXPECT_EQ(saved, expected);
                // Follows the status actually returned, not the expected one, so even a save with
                // an unexpected result is checked for what it left behind.
                if (saved != 0) {
                    EXPECT_EQ(keltest::readFile(target), "old");
                    continue;
                }
                int32_t again = -1;
                const tDbObjectRef copy = reimport(target, &again);
                // A warning counts as a failure too: the read-back has to end with status 0, not
                // just deliver a database.
                EXPECT_EQ(again, 0);
                if (!copy) continue;
                // For DBC and LDF the cluster names are left out on both sides; otherwise
                // "test.kcd" would be missed in a file that has no place for it.
                EXPECT_EQ(names(copy, fibex), names(database, fibex));
            }
            // Has to wait until both formats are done, since the second save and the comparisons
            // still read the source database. With the statuses in the table, the test opens 40
            // sources and 56 read-backs, 96 in all, which is more than may be open at once.
            closeAll();
        }
    }
}

}  // namespace
