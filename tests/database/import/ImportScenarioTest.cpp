// A reader's whole run through the import interface: a CAN, a LIN and a
// FlexRay cluster, checked in the tables and through the property exports.
#include <cstring>
#include <limits>
#include <vector>

#include "database/api/LastReadCache.h"
#include "database/core/DbCoreState.h"
#include "database/import/ImportInterface.h"
#include "database/objects/ModelFixture.h"
#include "database/props/PropertyRead.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

// Runs with the writes of the import interface held back (as an open's
// import runs) and without; both must leave the same rows.
class ImportScenarioTest : public modeltest::ModelTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base SetUp must run first, as it opens the database whose record is looked up through
    // db_. Holding is switched on before the first import call, so the whole run goes through it.
    void SetUp() override {
        ModelTest::SetUp();
        if (GetParam()) openDbTable().find(db_)->pendingWrites.setEnabled(true);
    }
    // The end of the reader's run: what is held is written.
    void endImport() {
        // Holding is switched off before the flush, so writes after it go directly to the tables.
        // It must run before any SQL check, because rows still held are not in the tables yet. In
        // the direct run there is nothing to write and the flush returns 0.
        PendingRowWrites& held = openDbTable().find(db_)->pendingWrites;
        held.setEnabled(false);
        ASSERT_EQ(held.flush(*openDbTable().find(db_)), 0);
    }
    // Reads a text property by size query then read, as callers do.
    std::string readText(DbObjectRef ref, uint32_t id) {
        // The reported size counts the closing NUL, which pop_back removes so that the result
        // compares equal to a plain string. A size of 0 gives an empty string and skips that step.
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetPropertySize(ref, id, &size, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        std::string text(size, '\0');
        dbaGetProperty(ref, id, size, text.data(), &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        if (!text.empty()) text.pop_back();
        return text;
    }
    uint32_t readU32(DbObjectRef ref, uint32_t id) {
        cEnsStatus status;
        uint32_t value = 0;
        dbaGetProperty(ref, id, sizeof value, &value, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        return value;
    }
    // The size is in bytes and a reference takes four, so a size of 12 means three references.
    std::vector<DbObjectRef> readRefs(DbObjectRef ref, uint32_t id) {
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetPropertySize(ref, id, &size, &status);
        std::vector<DbObjectRef> refs(size / 4);
        dbaGetProperty(ref, id, size, refs.data(), &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        return refs;
    }
    // Turns the row id of an import into the reference that the dba calls take. The narrowing to
    // 32 bits loses nothing, since import ids end at 0x1FFFFFFF.
    DbObjectRef ref(uint32_t classCode, ImportObjectId row) {
        return refRegistry().findOrCreate(classCode, handle(static_cast<uint32_t>(row)));
    }
};

// Builds all three clusters first and checks them afterwards, so that rows of one cluster can be
// held while another is being imported. The checks then go twice over the same data: with SQL on
// the tables, and through the property read with object references.
TEST_P(ImportScenarioTest, CanLinAndFlexRayClustersLandInTheirTablesAndReadBack) {
    // CAN: a frame with one PDU of two signals, one of them shared with a
    // second instance, and an ECU that sends the frame.
    const ImportObjectId can = create(CLUSTER, "Powertrain", DATABASE, 0);
    EXPECT_EQ(set<int16_t>(can, IDIP_CLUSTER_PROTOCOL_I16, 0), 0);
    EXPECT_EQ(set<uint32_t>(can, IDIP_CLUSTER_SPEED_U32, 500000), 0);
    const ImportObjectId engine = create(TRIGGERING, "EngineData", CLUSTER, can);
    EXPECT_EQ(set<uint32_t>(engine, IDIP_TRIG_NUM_BYTES_U32, 8), 0);
    EXPECT_EQ(set<int32_t>(engine, IDIP_TRIG_IDENTIFIER_I32, 0x123), 0);
    // The placement is created before its PDU exists, and the link further down fills in its
    // idPDU. With writes held, that link may have to change a row that is not in the table yet.
    const ImportObjectId placement = create(PDU_INST, nullptr, TRIGGERING, engine);
    EXPECT_EQ(set<uint16_t>(placement, IDIP_PDUI_START_BIT_U16, 0), 0);
    const ImportObjectId pdu = create(PDU, "EngineData_pdu", CLUSTER, can);
    EXPECT_EQ(set<uint32_t>(pdu, IDI_PDU_NUM_BYTES_U32, 8), 0);
    EXPECT_EQ(Link(&db_, PDU, pdu, PDU_INST, placement), 0);
    const ImportObjectId rpmInst = create(SIG_INST, nullptr, PDU, pdu);
    // The chain runs from placement to signal to coding. Creating a child stores its id in the
    // parent's row, as idSig in the placement and idCod in the signal, and the joins below follow
    // these columns.
    const ImportObjectId rpm = create(SIGNAL, "Rpm", SIG_INST, rpmInst);
    const ImportObjectId rpmCoding = create(CODING, nullptr, SIGNAL, rpm);
    EXPECT_EQ(set<uint16_t>(rpmInst, IDIP_SGI_START_BIT_U16, 0), 0);
    EXPECT_EQ(set<int16_t>(rpmInst, IDIP_SGI_BYTE_ORDER_I16, 0), 0);
    EXPECT_EQ(set<uint32_t>(rpmCoding, IDIP_COD_NUM_BITS_U32, 16), 0);
    EXPECT_EQ(set<double>(rpmCoding, IDIP_COD_FACTOR_F64, 0.25), 0);
    EXPECT_EQ(setText(rpmCoding, IDIP_COD_UNIT_STR, "rpm"), 0);
    const ImportObjectId tempInst = create(SIG_INST, nullptr, PDU, pdu);
    const ImportObjectId temp = create(SIGNAL, "Temp", SIG_INST, tempInst);
    EXPECT_EQ(Link(&db_, CODING, rpmCoding, SIGNAL, temp), 0);  // one coding, two signals
    EXPECT_EQ(set<uint16_t>(tempInst, IDIP_SGI_START_BIT_U16, 16), 0);
    EXPECT_EQ(set<int16_t>(tempInst, IDIP_SGI_BYTE_ORDER_I16, 0), 0);
    const ImportObjectId ecm = create(CONNECTOR, nullptr, CLUSTER, can);
    const ImportObjectId ecmEcu = create(ECU, "ECM", CONNECTOR, ecm);
    EXPECT_EQ(setText(ecmEcu, IDIP_ECU_COMMENT_STR, "engine control"), 0);
    const ImportObjectId tx = create(TX_TRIG, nullptr, CONNECTOR, ecm);
    // The value is the id of the sent frame, passed as 64 bits. It becomes idTrig of the transmit
    // row, and the connector it was created under becomes idCon.
    EXPECT_EQ(set<uint64_t>(tx, IDIP_TX_TRIG_IOID, engine), 0);
    EXPECT_EQ(importAddAttribute(&db_, TRIGGERING, engine, "GenMsgCycleTime", "100", 0), 0);

    // LIN: a master connector and a schedule of two entries.
    const ImportObjectId lin = create(CLUSTER, "Body", DATABASE, 0);
    EXPECT_EQ(set<int16_t>(lin, IDIP_CLUSTER_PROTOCOL_I16, 2), 0);
    const ImportObjectId master = create(CONNECTOR, nullptr, CLUSTER, lin);
    create(ECU, "BCM", CONNECTOR, master);
    EXPECT_EQ(set<uint32_t>(master, IDIP_CON_LIN_IS_MASTER_U32, 1), 0);
    EXPECT_EQ(set<double>(master, IDIP_CON_LIN_TIMEBASE_F64, 0.005), 0);
    const ImportObjectId linFrame = create(TRIGGERING, "Switches", CLUSTER, lin);
    const ImportObjectId table = create(SCHED_TABLE, "Normal", CLUSTER, lin);
    const ImportObjectId entry1 = create(SCHED_ENTRY, nullptr, SCHED_TABLE, table);
    const ImportObjectId entry2 = create(SCHED_ENTRY, nullptr, SCHED_TABLE, table);
    // The first entry gets a delay but no frame and the second a frame but no delay, so the frames
    // column must stay NULL in one row and hold a single id in the other.
    EXPECT_EQ(set<double>(entry1, IDIP_SCHED_ENTRY_DELAY_F64, 0.01), 0);
    EXPECT_EQ(set<uint64_t>(entry2, IDIP_SCHED_ENTRY_TRIGS_IOIDS, linFrame), 0);

    // FlexRay: cluster parameters and a static frame on slot 3, channel A.
    const ImportObjectId fr = create(CLUSTER, "Chassis", DATABASE, 0);
    EXPECT_EQ(set<int16_t>(fr, IDIP_CLUSTER_PROTOCOL_I16, 1), 0);
    EXPECT_EQ(set<int16_t>(fr, IDIP_CLUSTER_FLX_NUM_STATIC_SLOTS_I16, 60), 0);
    EXPECT_EQ(set<int16_t>(fr, IDIP_CLUSTER_FLX_PAYLOAD_LEN_STATIC_I16, 8), 0);  // words
    EXPECT_EQ(set<double>(fr, IDIP_CLUSTER_FLX_MACROTICK_F64, 1.0), 0);
    const ImportObjectId brake = create(TRIGGERING, "Brake", CLUSTER, fr);
    // Absolute timing has no row. The id returned is the frame's own, and the properties set
    // through it change the row of Brake.
    const ImportObjectId absolute = create(ABSOLUTE_TIMING, nullptr, TRIGGERING, brake);
    EXPECT_EQ(absolute, brake);
    EXPECT_EQ(set<int16_t>(absolute, IDIP_AT_SLOT_ID_I16, 3), 0);
    EXPECT_EQ(set<int16_t>(absolute, IDIP_AT_FLX_CHANNELS_I16, 1), 0);
    EXPECT_EQ(set<int16_t>(absolute, IDIP_AT_BASE_CYCLE_I16, 0), 0);
    EXPECT_EQ(set<int16_t>(absolute, IDIP_AT_CYCLE_REPETITION_I16, 4), 0);

    // From here on the tables are read with SQL, which would miss rows still held.
    endImport();
    // The tables.
    EXPECT_EQ(column("SELECT name FROM tClusters ORDER BY ROWID"),
              (std::vector<std::string>{"Powertrain", "Body", "Chassis"}));
    // The dashes mark columns left NULL. Setting the 32-bit speed of the CAN cluster also wrote 0
    // into its high half, while the LIN and FlexRay clusters had no speed set.
    EXPECT_EQ(column("SELECT protocol||','||IFNULL(speedL,'-')||','||IFNULL(speedH,'-') FROM tClusters ORDER BY ROWID"),
              (std::vector<std::string>{"0,500000,0", "2,-,-", "1,-,-"}));
    // The payload was given as 8 words and is stored in bytes, so 16 is expected.
    EXPECT_EQ(value("SELECT fxPayLenStat FROM tClusters WHERE name='Chassis'"), "16");
    EXPECT_EQ(value("SELECT idTrig||','||idPDU||','||pos FROM tPDUInsts"),
              std::to_string(engine) + "," + std::to_string(pdu) + ",1");
    // Temp was given no bit count of its own. Its 16 comes from the coding it shares with Rpm,
    // which is also why tCodings holds one row.
    EXPECT_EQ(column("SELECT tSignals.name||':'||tSigInsts.bitPos||':'||tCodings.bitLen FROM tSigInsts "
                     "JOIN tSignals ON tSignals.ROWID=tSigInsts.idSig JOIN tCodings ON tCodings.ROWID=tSignals.idCod "
                     "ORDER BY tSigInsts.ROWID"),
              (std::vector<std::string>{"Rpm:0:16", "Temp:16:16"}));
    EXPECT_EQ(value("SELECT unit||' '||fac FROM tCodings"), "rpm 0.25");
    EXPECT_EQ(value("SELECT tECUs.name||' '||tECUs.comment FROM tConnectors JOIN tECUs ON tECUs.ROWID=idECU "
                    "WHERE tConnectors.ROWID=" + std::to_string(ecm)),
              "ECM engine control");
    EXPECT_EQ(value("SELECT idCon||','||idTrig FROM tTxTrigs"), std::to_string(ecm) + "," + std::to_string(engine));
    EXPECT_EQ(value("SELECT linIsMaster||' '||linTimeBase FROM tConnectors WHERE ROWID=" + std::to_string(master)),
              "1 0.005");
    // The names se1 and se2 and the positions 0 and 1 were assigned on creation, also when the
    // first entry was still held as the second was numbered.
    EXPECT_EQ(column("SELECT name||','||tabPos||','||IFNULL(frames,'-') FROM tSchedEntrs ORDER BY ROWID"),
              (std::vector<std::string>{"se1,0,-", "se2,1," + std::to_string(linFrame)}));
    EXPECT_EQ(value("SELECT slotIDs||'|'||fxChans||'|'||basCyc||'|'||cycRep FROM tTrigs WHERE name='Brake'"),
              "3|1|0|4");
    EXPECT_EQ(value("SELECT name||'='||value||','||isDef FROM tFrmAttrs WHERE idTrig=" + std::to_string(engine)),
              "GenMsgCycleTime=100,0");

    // The property read the exports use.
    const DbObjectRef canRef = ref(qvClassCluster, can);
    EXPECT_EQ(readText(canRef, qvPropClst_Name), "Powertrain");
    EXPECT_EQ(readU32(ref(qvClassCluster, fr), qvPropClst_Protocol), 1u);
    EXPECT_EQ(readU32(ref(qvClassPDU, pdu), qvPropPDU_PayloadLen), 8u);
    // The frame is reached from the cluster by reference, and its signals from the frame, so this
    // path crosses the placement, the PDU and both signal placements.
    const std::vector<DbObjectRef> frames = readRefs(canRef, qvPropClst_FrmRefs);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(readText(frames[0], qvPropFrm_Name), "EngineData");
    std::vector<std::string> signalNames;
    for (DbObjectRef signal : readRefs(frames[0], qvPropFrm_SigRefs)) signalNames.push_back(readText(signal, qvPropSig_Name));
    EXPECT_EQ(signalNames, (std::vector<std::string>{"Rpm", "Temp"}));
    const std::vector<DbObjectRef> ecus = readRefs(canRef, qvPropClst_ECURefs);
    ASSERT_EQ(ecus.size(), 1u);
    EXPECT_EQ(readText(ecus[0], qvPropECU_Name), "ECM");
    // Comparing the lists directly relies on one object having the same reference whichever
    // property leads to it.
    EXPECT_EQ(readRefs(ecus[0], qvPropECU_TxFrmRefs), frames);
    // The connector has a transmit row but no receive row, so the ECU must not list the frame as
    // received.
    EXPECT_TRUE(readRefs(ecus[0], qvPropECU_RxFrmRefs).empty());
    EXPECT_EQ(readRefs(ref(qvClassPDU, pdu), qvPropPDU_FrmRefs), frames);
}

// The parameter is the held setting: false runs with direct writes, true with held ones.
INSTANTIATE_TEST_SUITE_P(HeldAndDirect, ImportScenarioTest, ::testing::Bool());

// Base for tests that compare ways of writing. The same calls run on a fresh database with writes
// held or direct, and the full text of the tables is compared, so a changed value, a missing row
// or a different row id shows up.
class HeldImportTest : public modeltest::ModelTest {
protected:
    // A frame of more signals than rows are held at a time, each with its
    // coding, comment, value table and attribute, then a timing that reads
    // the PDU back; every table's rows in ROWID order.
    std::string importFrameAndDump(bool held) {
        // A new database for each run makes the row ids start over. Without it the second dump
        // would differ from the first even for equal data.
        closeAllAndReopen();
        // The record is looked up after the reopening because db_ names a different open database
        // from then on.
        OpenDatabaseRecord& record = *openDbTable().find(db_);
        record.pendingWrites.setEnabled(held);
        const ImportObjectId bus = create(CLUSTER, "Bus", DATABASE, 0);
        const ImportObjectId frame = create(TRIGGERING, "Frame", CLUSTER, bus);
        const ImportObjectId placement = create(PDU_INST, nullptr, TRIGGERING, frame);
        create(PDU_INST, nullptr, TRIGGERING, frame);  // numbered after the first, held or not
        const ImportObjectId pdu = create(PDU, "Frame_pdu", CLUSTER, bus);
        EXPECT_EQ(Link(&db_, PDU, pdu, PDU_INST, placement), 0);
        EXPECT_EQ(set<uint32_t>(pdu, IDI_PDU_NUM_BYTES_U32, 64), 0);
        const ImportObjectId mux = create(MULTIPLEXER, "Selector", PDU, pdu);
        const ImportObjectId subframe = create(SUB_FRAME, "Sub1", PDU, pdu);
        for (int i = 0; i < 20; ++i) {
            const std::string name = "S" + std::to_string(i);
            const ImportObjectId inst = create(SIG_INST, nullptr, PDU, pdu);
            const ImportObjectId signal = create(SIGNAL, name.c_str(), SIG_INST, inst);
            EXPECT_EQ(set<uint16_t>(inst, IDIP_SGI_START_BIT_U16, static_cast<uint16_t>(8 * i)), 0);
            EXPECT_EQ(setText(signal, IDIP_SIG_COMMENT_STR, name.c_str()), 0);
            const ImportObjectId coding = create(CODING, nullptr, SIGNAL, signal);
            EXPECT_EQ(set<uint32_t>(coding, IDIP_COD_NUM_BITS_U32, 8), 0);
            EXPECT_EQ(set<double>(coding, IDIP_COD_FACTOR_F64, 0.5 * i), 0);
            // The value table and the attribute both take the placement's id, although the
            // attribute type is SIGNAL. Passing the signal's id would attach them to another row
            // number.
            EXPECT_EQ(importAddValueTable(&db_, inst, "0 off 1 on"), 0);
            EXPECT_EQ(importAddAttribute(&db_, SIGNAL, inst, "GenSigStartValue", name.c_str(), 0), 0);
            // True for 3, 10 and 17, so a few placements receive a subframe while their neighbours
            // keep NULL. Held rows of one table therefore do not all have the same columns set.
            if (i % 7 == 3) {
                EXPECT_EQ(Link(&db_, SIG_INST, inst, SUB_FRAME, subframe), 0);
            }
        }
        EXPECT_EQ(set<uint16_t>(mux, IDIP_SGI_START_BIT_U16, 0), 0);  // a row written long before
        ImportObjectId timing = 0;
        EXPECT_EQ(CreateChildObject(&db_, CYCLIC_TIMING, nullptr, PDU, pdu, &timing), 0);
        EXPECT_EQ(set<double>(timing, IDIP_CYCT_TIME_RANGE_VALUE_F64, 0.1), 0);
        // One more placement after the timing gives the run a row that is added after the PDU was
        // read back.
        create(SIG_INST, nullptr, PDU, pdu);
        // Both modes end with the same two calls, since the dump reads the tables and would miss
        // rows still held.
        record.pendingWrites.setEnabled(false);
        EXPECT_EQ(record.pendingWrites.flush(record), 0);

        return dumpTables();
    }
    // Every table's rows in ROWID order, each value with its type.
    std::string dumpTables() {
        // The table names are sorted, so the text does not depend on the order in which tables
        // were created.
        std::string dump;
        for (const std::string& table : column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
            dump += table + ":\n";
            sqlite3_stmt* rows = nullptr;
            // The ROWID is selected along with all columns, which makes a row stored under another
            // id count as a difference.
            EXPECT_EQ(sqlite3_prepare_v2(connection(), ("SELECT ROWID,* FROM " + table).c_str(), -1, &rows, nullptr),
                      SQLITE_OK);
            while (rows && sqlite3_step(rows) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                    // SQL NULL yields a null pointer, which is written as empty text, and the type
                    // number in front tells it from a stored empty string. The value is read as a
                    // C string, so the dump shows text up to its first NUL.
                    const unsigned char* text = sqlite3_column_text(rows, c);
                    dump += std::to_string(sqlite3_column_type(rows, c)) + ":" +
                            (text ? reinterpret_cast<const char*>(text) : "") + "|";
                }
                dump += "\n";
            }
            sqlite3_finalize(rows);
        }
        return dump;
    }
    // Closes what is open and replaces db_ with a new in-memory database. Such a database starts
    // empty, so ids and records from before the call must not be used with it.
    void closeAllAndReopen() {
        modeltest::closeAll();
        cEnsStatus status;
        openDatabaseFile(":memory:", "model", &db_, status);
        ASSERT_FALSE(status.IsFatal());
    }
};

// The direct run is the reference. Finding S19, the last of the twenty signals, makes sure that
// the import got that far and that two empty dumps are not being compared.
TEST_F(HeldImportTest, HeldWritesLeaveTheRowsDirectWritesLeave) {
    const std::string direct = importFrameAndDump(false);
    EXPECT_NE(direct.find("S19"), std::string::npos);
    EXPECT_EQ(importFrameAndDump(true), direct);
}

// Signals written whole by importSignalRow leave the rows and row ids the
// property calls leave, held or not, around the rows other calls hold.
class SignalRowTest : public HeldImportTest {
protected:
    // Three samples: an ordinary signal, one with empty texts and zeros, and one at the edges. The
    // last has the largest 16-bit start bit, infinities, negative zero, the smallest positive
    // double, a quote in the unit and a NUL inside the comment.
    static std::vector<ImportSignalRow> signals() {
        // The length is given because construction from a plain literal would stop at the NUL: 6
        // characters, the NUL and 5 more make 12.
        static const std::string nulInComment("before\0after", 12);
        const double inf = std::numeric_limits<double>::infinity();
        return {
            {"Speed", 7, 0, 3, 1.5, "km/h comment", 16, 0, 0.01, -40, -1e300, 1e300, "km/h"},
            {"Empty", 0, 1, 0, 0, "", 1, 1, 1, 0, 0, 0, ""},
            {"Edges", 65535, -1, 0xFFFFFFFF, -inf, nulInComment, 0xFFFFFFFF, -2, inf, -inf, -0.0, 5e-324, "It's"},
        };
    }
    // The property calls a reader made before importSignalRow existed; values
    // left out are not set, a shared coding is linked.
    ImportSignalRowIds writeByProperties(const ImportSignalRow& s, ImportObjectId pdu, ImportObjectId subFrame) {
        ImportSignalRowIds ids;
        // Creation order matters for the comparison. Placement, signal and coding are made in a
        // fixed order for each signal, so the ids match only if the whole-row call produces the
        // same sequence.
        const ImportObjectId inst = ids.sigInst = create(SIG_INST, nullptr, PDU, pdu);
        // A has flag that is false skips the call, which leaves the column NULL. Writing a default
        // such as 0 would be a different row.
        if (s.hasLayoutFlags) {
            EXPECT_EQ(importSetLayoutFlags(&db_, SIG_INST, inst, s.layoutFlags), 0);
        }
        const ImportObjectId signal = ids.signal = create(SIGNAL, s.name, SIG_INST, inst);
        if (s.hasStartBit) {
            EXPECT_EQ(set<uint16_t>(inst, IDIP_SGI_START_BIT_U16, s.startBit), 0);
        }
        if (s.hasByteOrder) {
            EXPECT_EQ(set<int16_t>(inst, IDIP_SGI_BYTE_ORDER_I16, s.byteOrder), 0);
        }
        if (s.hasDefaultValue) {
            EXPECT_EQ(set<double>(signal, IDIP_SIG_DEFAULT_VALUE_F64, s.defaultValue), 0);
        }
        // Data and size are passed apart, so the text needs no closing NUL and the embedded one is
        // handed over with the rest.
        EXPECT_EQ(importSetProperty(&db_, signal, IDIP_SIG_COMMENT_STR, s.comment.data(), s.comment.size()), 0);
        // A nonzero coding names an existing row. It is linked to the new signal, and the coding
        // values in s are left alone, since writing them would change the signals that already use
        // that row.
        if (s.coding != 0) {
            EXPECT_EQ(Link(&db_, CODING, s.coding, SIGNAL, signal), 0);
            ids.coding = s.coding;
        } else {
            const ImportObjectId coding = ids.coding = create(CODING, s.name, SIGNAL, signal);
            EXPECT_EQ(set<uint32_t>(coding, IDIP_COD_NUM_BITS_U32, s.numBits), 0);
            EXPECT_EQ(set<int16_t>(coding, IDIP_COD_DATA_TYPE_I16, s.dataType), 0);
            EXPECT_EQ(set<double>(coding, IDIP_COD_FACTOR_F64, s.factor), 0);
            EXPECT_EQ(set<double>(coding, IDIP_COD_OFFSET_F64, s.offset), 0);
            EXPECT_EQ(set<double>(coding, IDIP_COD_MIN_VAL_F64, s.minimum), 0);
            EXPECT_EQ(set<double>(coding, IDIP_COD_MAX_VAL_F64, s.maximum), 0);
            EXPECT_EQ(importSetProperty(&db_, coding, IDIP_COD_UNIT_STR, s.unit.data(), s.unit.size()), 0);
        }
        if (subFrame != 0) {
            EXPECT_EQ(Link(&db_, SIG_INST, inst, SUB_FRAME, subFrame), 0);
        }
        return ids;
    }
    // Runs one signal through either way of writing and returns the ids of its placement, signal
    // and coding, so a caller can reuse the coding without knowing which way was taken.
    ImportSignalRowIds write(bool wholeRows, const ImportSignalRow& s, ImportObjectId pdu, ImportObjectId subFrame) {
        if (!wholeRows) return writeByProperties(s, pdu, subFrame);
        ImportSignalRowIds ids;
        EXPECT_EQ(importSignalRows(&db_, pdu, subFrame, s, &ids), 0);
        return ids;
    }
    // Two messages of the signals, a multiplexer and subframe between them,
    // an attribute on each placement.
    std::string importAndDump(bool held, bool wholeRows) {
        // As in importFrameAndDump, a fresh database comes first so that the ids of two runs can
        // be compared.
        closeAllAndReopen();
        OpenDatabaseRecord& record = *openDbTable().find(db_);
        record.pendingWrites.setEnabled(held);
        const ImportObjectId bus = create(CLUSTER, "Bus", DATABASE, 0);
        for (int message = 0; message < 2; ++message) {
            const ImportObjectId pdu = create(PDU, message == 0 ? "A_pdu" : "B_pdu", CLUSTER, bus);
            const ImportObjectId mux = create(MULTIPLEXER, "Mode", PDU, pdu);
            const ImportObjectId subFrame = create(SUB_FRAME, "Mode_1", PDU, pdu);
            // Changes the multiplexer's row after a subframe was created, so with writes held an
            // earlier row is updated and not the newest one.
            EXPECT_EQ(set<uint16_t>(mux, IDIP_MUX_SW_START_BIT_U16, 4), 0);
            for (const ImportSignalRow& s : signals()) {
                // Each sample is written twice, once outside the subframe and once in it. With 3
                // samples and 2 messages this makes 12 placements besides those of the
                // multiplexers.
                for (const ImportObjectId inSubFrame : {ImportObjectId{0}, subFrame}) {
                    ImportObjectId inst = 0;
                    if (wholeRows)
                        EXPECT_EQ(importSignalRow(&db_, pdu, inSubFrame, s, &inst), 0);
                    else
                        inst = writeByProperties(s, pdu, inSubFrame).sigInst;
                    EXPECT_NE(inst, 0u);
                    // The attribute belongs to another table and follows each signal directly, so
                    // signal rows and other held rows alternate. The placement's id must already
                    // be valid here, even when its row has not been written.
                    EXPECT_EQ(importAddAttribute(&db_, SIGNAL, inst, "GenSigStartValue", s.name, 0), 0);
                }
            }
        }
        record.pendingWrites.setEnabled(false);
        EXPECT_EQ(record.pendingWrites.flush(record), 0);
        return dumpTables();
    }
};

// One direct run with property calls is the reference for four more runs: both ways of writing,
// each direct and held. The repeated direct run also shows that the dump itself is stable from run
// to run.
TEST_F(SignalRowTest, WholeRowsLeaveTheRowsThePropertyCallsLeave) {
    const std::string byProperties = importAndDump(false, false);
    // Confirms that the sample with the NUL reached the tables. The bar is the dump's own
    // separator, so the text as dumped ends right after "before".
    EXPECT_NE(byProperties.find("before|"), std::string::npos);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "direct");
        EXPECT_EQ(importAndDump(held, false), byProperties);
        EXPECT_EQ(importAndDump(held, true), byProperties);
    }
}

// Each value left out stays NULL and a coding given is shared, as when the
// property call is left out and the coding linked.
TEST_F(SignalRowTest, LeftOutValuesAndSharedCodingsLeaveThePropertyCallsRows) {
    // Hides the member of the same name inside this test. It uses signals with missing values and
    // shared codings, and it also counts rows before dumping.
    const auto importAndDump = [this](bool held, bool wholeRows) {
        closeAllAndReopen();
        OpenDatabaseRecord& record = *openDbTable().find(db_);
        record.pendingWrites.setEnabled(held);
        const ImportObjectId bus = create(CLUSTER, "Bus", DATABASE, 0);
        const ImportObjectId pdu = create(PDU, "A_pdu", CLUSTER, bus);
        const ImportObjectId subFrame = create(SUB_FRAME, "Mode_1", PDU, pdu);
        // Pointers to the has flags let one loop switch off a different value in each round, while
        // the other three stay as signals() gives them.
        bool ImportSignalRow::*const values[] = {&ImportSignalRow::hasStartBit, &ImportSignalRow::hasByteOrder,
                                                 &ImportSignalRow::hasLayoutFlags, &ImportSignalRow::hasDefaultValue};
        for (bool ImportSignalRow::*leftOut : values) {
            // s is a copy, because the flag, the coding and the factor are changed below.
            for (ImportSignalRow s : signals()) {
                s.*leftOut = false;
                // Passing no subframe and no coding makes this call create a coding row, whose id
                // the second call then reuses.
                const ImportSignalRowIds first = write(wholeRows, s, pdu, 0);
                EXPECT_NE(first.coding, 0u);
                // Values of a shared coding are not written, a NaN among them neither.
                s.coding = first.coding;
                // A NaN factor is refused when a coding is to be written, so success with the
                // shared coding shows that the value is not looked at.
                s.factor = std::numeric_limits<double>::quiet_NaN();
                const ImportSignalRowIds second = write(wholeRows, s, pdu, subFrame);
                EXPECT_EQ(second.coding, first.coding);
                // The coding is shared, but the signal must still be a row of its own.
                EXPECT_NE(second.signal, first.signal);
            }
        }
        record.pendingWrites.setEnabled(false);
        EXPECT_EQ(record.pendingWrites.flush(record), 0);
        // Each value left out of the six placements of its round.
        for (const char* nulls : {"tSigInsts WHERE bitPos IS NULL", "tSigInsts WHERE byteOrder IS NULL",
                                  "tSigInsts WHERE flags IS NULL", "tSignals WHERE defVal IS NULL"})
            EXPECT_EQ(count(nulls), 6) << nulls;
        // 4 rounds with 3 samples and 2 writes give 24 signals. One coding per pair gives 12, half
        // as many.
        EXPECT_EQ(count("tSignals"), 24);
        EXPECT_EQ(count("tCodings"), 12);
        return dumpTables();
    };
    const std::string byProperties = importAndDump(false, false);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "direct");
        EXPECT_EQ(importAndDump(held, true), byProperties);
    }
}

// Frames written whole by importFrameRows leave the rows the property and
// timing calls leave, for each kind of timing.
class FrameRowTest : public HeldImportTest {
protected:
    // Leaves everything but the name at the defaults of the struct, as the signal is here just to
    // add rows between frames.
    static ImportSignalRow namedSignal(const char* name) {
        ImportSignalRow signal;
        signal.name = name;
        return signal;
    }
    // The seven rows cover cyclic, cyclic with event, debounced and plain event timing, followed
    // by a negative, a NaN and an infinite cycle time. Some carry values that their timing does
    // not use, such as the debounce time of Cyclic and the cycle time of OnEvent, and these must
    // not reach the row.
    static std::vector<ImportFrameRow> frames() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<ImportFrameRow> rows(7);
        rows[0] = {"Cyclic", "Cyclic_pdu", 0x123, 0, 8, "every 100 ms", 0, 0, 1, 2, true, 0.1, false, 0.5};
        rows[1] = {"Both", "Both_pdu", -1, 1, 64, "", 1, 2, 0xFFFFFFFF, 0, true, 0.02, true, 0};
        rows[2] = {"Debounced", "Debounced_pdu", 7, 0, 0xFFFFFFFF, "It's", 0, 1, 0, 0, false, 0, false, 0.25};
        rows[3] = {"OnEvent", "OnEvent_pdu", 8, 0, 8, "", 0, 0, 0, 0, false, 1.0, true, 0};
        rows[4] = {"NegativeCycle", "NegativeCycle_pdu", 9, 0, 8, "", 0, 0, 0, 0, true, -1.0, false, 0};
        rows[5] = {"NoCycle", "NoCycle_pdu", 10, 0, 8, "", 0, 0, 0, 0, true, nan, false, -1.0};
        rows[6] = {"Endless", "Endless_pdu", 11, 0, 8, "", 0, 0, 0, 0, true, inf, true, 0};
        return rows;
    }
    // The calls a reader made before importFrameRows existed.
    void writeByProperties(const ImportFrameRow& f, ImportObjectId bus) {
        // Frame, PDU and placement are created in this order and joined by the link. The attribute
        // is added before the PDU here but after all three rows in the whole-row run, which makes
        // no difference because it lies in another table with its own ids.
        const ImportObjectId frame = create(TRIGGERING, f.name, CLUSTER, bus);
        EXPECT_EQ(set<int32_t>(frame, IDIP_TRIG_IDENTIFIER_I32, f.identifier), 0);
        EXPECT_EQ(set<int16_t>(frame, IDIP_TRIG_EXTENDED_I16, f.extended), 0);
        EXPECT_EQ(set<uint32_t>(frame, IDIP_TRIG_NUM_BYTES_U32, f.numBytes), 0);
        EXPECT_EQ(importSetProperty(&db_, frame, IDIP_TRIG_COMMENT_STR, f.comment.data(), f.comment.size()), 0);
        EXPECT_EQ(importAddAttribute(&db_, TRIGGERING, frame, "GenMsgSendType", "1", 0), 0);
        EXPECT_EQ(set<uint32_t>(frame, IDIP_TRIG_APP_PROTOCOL_U32, f.appProtocol), 0);
        EXPECT_EQ(set<uint32_t>(frame, IDIP_TRIG_CAN_FD_MODE_U32, f.canFdMode), 0);
        EXPECT_EQ(importSetLayoutFlags(&db_, TRIGGERING, frame, f.frameLayoutFlags), 0);
        const ImportObjectId pdu = create(PDU, f.pduName, CLUSTER, bus);
        EXPECT_EQ(set<uint32_t>(pdu, IDI_PDU_NUM_BYTES_U32, f.numBytes), 0);
        EXPECT_EQ(importSetLayoutFlags(&db_, PDU, pdu, f.pduLayoutFlags), 0);
        const ImportObjectId placement = create(PDU_INST, "", TRIGGERING, frame);
        EXPECT_EQ(Link(&db_, PDU, pdu, PDU_INST, placement), 0);
        EXPECT_EQ(set<uint16_t>(placement, IDIP_PDUI_START_BIT_U16, 0), 0);
        ImportObjectId timing = 0;
        // A cyclic frame may get an event timing on top, which combines both into one type. Its
        // debounce time is not set in this branch, even when it is positive.
        if (f.cyclic) {
            EXPECT_EQ(CreateChildObject(&db_, CYCLIC_TIMING, "", PDU, pdu, &timing), 0);
            set<double>(timing, IDIP_CYCT_TIME_RANGE_VALUE_F64, f.cycleTime);  // NaN refused, nothing stored
            if (f.alsoOnEvent) {
                EXPECT_EQ(CreateChildObject(&db_, EVENT_TIMING, "", PDU, pdu, &timing), 0);
            }
        } else {
            EXPECT_EQ(CreateChildObject(&db_, EVENT_TIMING, "", PDU, pdu, &timing), 0);
            // Zero counts as no debounce time, so OnEvent gets the event type but no time, while
            // Debounced stores 0.25.
            if (f.debounceTime > 0) {
                EXPECT_EQ(set<double>(timing, IDIP_EVT_DEBOUNCE_TIME_F64, f.debounceTime), 0);
            }
        }
        // A signal of the frame, held between frames.
        ImportObjectId inst = 0;
        // Both ways of writing frames use the same call for the signal, so a difference in the
        // dumps comes from the frame rows. In the held runs it also leaves signal rows waiting
        // while the next frame is written.
        EXPECT_EQ(importSignalRow(&db_, pdu, 0, namedSignal(f.name), &inst), 0);
    }
    std::string importAndDump(bool held, bool wholeRows) {
        closeAllAndReopen();
        OpenDatabaseRecord& record = *openDbTable().find(db_);
        record.pendingWrites.setEnabled(held);
        const ImportObjectId bus = create(CLUSTER, "Bus", DATABASE, 0);
        for (const ImportFrameRow& f : frames()) {
            if (!wholeRows) {
                writeByProperties(f, bus);
                continue;
            }
            // importFrameRows hands back the ids of the frame and the PDU, which the attribute and
            // the signal need as their owners.
            ImportObjectId frame = 0, pdu = 0;
            EXPECT_EQ(importFrameRows(&db_, bus, f, &frame, &pdu), 0);
            EXPECT_EQ(importAddAttribute(&db_, TRIGGERING, frame, "GenMsgSendType", "1", 0), 0);
            ImportObjectId inst = 0;
            EXPECT_EQ(importSignalRow(&db_, pdu, 0, namedSignal(f.name), &inst), 0);
        }
        record.pendingWrites.setEnabled(false);
        EXPECT_EQ(record.pendingWrites.flush(record), 0);
        return dumpTables();
    }
};

// The reference is the direct run with property and timing calls, and four further runs must match
// it. Finding Endless_pdu, the last sample, shows that all seven frames were reached.
TEST_F(FrameRowTest, WholeRowsLeaveTheRowsThePropertyAndTimingCallsLeave) {
    const std::string byProperties = importAndDump(false, false);
    EXPECT_NE(byProperties.find("Endless_pdu"), std::string::npos);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "direct");
        EXPECT_EQ(importAndDump(held, false), byProperties);
        EXPECT_EQ(importAndDump(held, true), byProperties);
    }
}

// Each call has one bad input: too long a comment, bus id 0, a bus id past the limit, a null out
// pointer or a null database. The row counts at the end cover them all together.
TEST_F(FrameRowTest, RefusalsWriteNoRow) {
    closeAllAndReopen();
    const ImportObjectId bus = create(CLUSTER, "Bus", DATABASE, 0);
    const std::string longText(0x10000, 'x');
    ImportFrameRow longComment{};
    longComment.comment = longText;
    // Starting at 99 shows that the refused call resets both ids to 0, so a caller cannot go on
    // with old values.
    ImportObjectId frame = 99, pdu = 99;
    EXPECT_EQ(importFrameRows(&db_, bus, longComment, &frame, &pdu), kelvornErrBadArgument);
    EXPECT_EQ(frame + pdu, 0u);
    EXPECT_EQ(importFrameRows(&db_, 0, ImportFrameRow{}, &frame, &pdu), kelvornErrBadArgument);
    EXPECT_EQ(importFrameRows(&db_, kMaxImportObjectId + 1, ImportFrameRow{}, &frame, &pdu), kelvornErrBadArgument);
    EXPECT_EQ(importFrameRows(&db_, bus, ImportFrameRow{}, nullptr, &pdu), kelvornErrBadArgument);
    EXPECT_NE(importFrameRows(nullptr, bus, ImportFrameRow{}, &frame, &pdu), 0);
    // A frame import writes to these three tables, so a check made after the first insert would
    // show up here as a leftover row.
    EXPECT_EQ(count("tTrigs") + count("tPDUs") + count("tPDUInsts"), 0);
}

// Tries bad ids, a NaN factor and overlong texts one at a time, and compares the import with
// importSignalRowWritable, which sees the row but not the ids of PDU and subframe.
TEST_F(SignalRowTest, RefusalsWriteNoRow) {
    closeAllAndReopen();
    const ImportObjectId bus = create(CLUSTER, "Bus", DATABASE, 0);
    const ImportObjectId pdu = create(PDU, "P", CLUSTER, bus);
    // 0x10000 characters is one more than a text may have.
    const std::string longText(0x10000, 'x');
    ImportSignalRow nanFactor{};
    nanFactor.factor = std::numeric_limits<double>::quiet_NaN();
    ImportSignalRow longComment{};
    longComment.comment = longText;
    ImportSignalRow longUnit{};
    longUnit.unit = longText;
    struct Case {
        const char* what;
        ImportObjectId pdu;
        ImportObjectId subFrame;
        // A reference and not a copy, because the check below recognises the two long-text rows by
        // their address. The rows must therefore be declared before the table and outlive it.
        const ImportSignalRow& row;
        int32_t expected;
    };
    const ImportSignalRow plain{};
    ImportSignalRow codingBeyond{};
    // One past the largest id. The limit applies to the coding, the PDU and the subframe alike.
    codingBeyond.coding = kMaxImportObjectId + 1;
    const Case cases[] = {
        {"coding beyond the ids", pdu, 0, codingBeyond, kelvornErrBadArgument},
        {"no pdu", 0, 0, plain, kelvornErrBadArgument},
        {"pdu beyond the ids", kMaxImportObjectId + 1, 0, plain, kelvornErrBadArgument},
        {"subframe beyond the ids", pdu, kMaxImportObjectId + 1, plain, kelvornErrBadArgument},
        {"NaN", pdu, 0, nanFactor, kelvornErrInternal},
        {"comment too long", pdu, 0, longComment, kelvornErrBadArgument},
        {"unit too long", pdu, 0, longUnit, kelvornErrBadArgument},
    };
    for (const Case& c : cases) {
        ImportObjectId inst = 99;
        EXPECT_EQ(importSignalRow(&db_, c.pdu, c.subFrame, c.row, &inst), c.expected) << c.what;
        // The placement id goes from 99 to 0 on refusal, whichever check failed.
        EXPECT_EQ(inst, 0u) << c.what;
        // The row counts as not writable for a NaN, a long comment or a long unit. It still counts
        // as writable when the coding id is too high, so a true result does not promise that the
        // import will accept it.
        EXPECT_EQ(importSignalRowWritable(c.row), c.expected != kelvornErrInternal && &c.row != &longComment &&
                                                      &c.row != &longUnit)
            << c.what;
    }
    EXPECT_EQ(importSignalRow(&db_, pdu, 0, plain, nullptr), kelvornErrBadArgument);
    ImportObjectId inst = 0;
    EXPECT_NE(importSignalRow(nullptr, pdu, 0, plain, &inst), 0);
    // All three tables must be empty. A check placed after the insert of the placement, for
    // example, would leave a row in tSigInsts without its signal.
    EXPECT_EQ(count("tSigInsts") + count("tSignals") + count("tCodings"), 0);
}

}  // namespace
