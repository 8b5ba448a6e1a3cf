// Shared queries over a small database.
#include <gtest/gtest.h>

#include <algorithm>

#include "CoreTestSupport.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

namespace {

// Runs the shared queries against a small network that SetUp builds anew in memory for each test.
// The rows are linked by id: clusters own frames and PDUs, placements join frames to PDUs, signal
// instances hang on PDUs, and connectors join ECUs to clusters. The tests look up lists, owners
// and protocols, or change rows and read them back with SQL. Row id lists arrive as arrays ended
// by 0, which toVector copies, taking null as an empty list. Several rows are inserted out of
// order or with columns left NULL on purpose, so changing SetUp affects many expected values.
std::vector<uint32_t> toVector(const uint32_t* rows) {
    std::vector<uint32_t> out;
    for (const uint32_t* r = rows; r != nullptr && *r != 0; ++r) out.push_back(*r);
    return out;
}

}  // namespace

// Two clusters; frames, PDUs and placements; signals with a subframe;
// two ECU connectors; a LIN schedule with one entry.
class SqlQueriesTest : public dbcoretest::CoreTest {
protected:
    // Every id below is a row of this database and is 0 until SetUp has inserted the row.
    DbIndex db;
    uint32_t c1 = 0, c2 = 0;
    uint32_t f1 = 0, f2 = 0, f3 = 0, f4 = 0;
    uint32_t p1 = 0, p2 = 0, p3 = 0;
    uint32_t pi1 = 0, pi2 = 0, pi3 = 0;
    uint32_t sig1 = 0, sig2 = 0, si1 = 0, si2 = 0, sf1 = 0, cod1 = 0;
    uint32_t ecu1 = 0, ecu2 = 0, con1 = 0, con2 = 0;
    uint32_t sched1 = 0, entry1 = 0;

    // Runs one INSERT and returns the id of the new row. lastRow must follow directly, before
    // another insert changes it.
    uint32_t insert(const std::string& sql) {
        exec(db, sql);
        return lastRow(db);
    }

    void SetUp() override {
        CoreTest::SetUp();
        db = openMemory();
        // Protocol 0 is a defined value. The second cluster leaves protocol NULL, which the
        // protocol queries must report as undefined.
        c1 = insert("INSERT INTO tClusters(name, protocol, canFDmode) VALUES('c1', 0, 1)");
        c2 = insert("INSERT INTO tClusters(name) VALUES('c2')");
        f1 = insert("INSERT INTO tTrigs(name, bytes, idCluster, syncStartUp) VALUES('F1', 8, " + s(c1) + ", 0)");
        // The nonzero syncStartUp makes this the synchronisation frame that
        // findSyncFrameOfConnector looks for; F1 has 0 and must be passed over.
        f2 = insert("INSERT INTO tTrigs(name, bytes, idCluster, syncStartUp) VALUES('F2', 16, " + s(c1) + ", 3)");
        // Has no cluster and no placement, and a quote in its name, so it tests both the missing
        // owner and the quoting.
        f3 = insert("INSERT INTO tTrigs(name, bytes) VALUES('it''s F3', 4)");
        // Belongs to the second cluster, but has neither a placement nor a connector.
        f4 = insert("INSERT INTO tTrigs(name, idCluster) VALUES('F4', " + s(c2) + ")");
        // The names run against the row order: sorted by name the PDUs are Pa, Pm, Pz, that is p2,
        // p3, p1.
        p1 = insert("INSERT INTO tPDUs(name, idCluster, bytes) VALUES('Pz', " + s(c1) + ", 8)");
        p2 = insert("INSERT INTO tPDUs(name, idCluster) VALUES('Pa', " + s(c1) + ")");
        p3 = insert("INSERT INTO tPDUs(name, idCluster) VALUES('Pm', " + s(c2) + ")");
        pi1 = insert("INSERT INTO tPDUInsts(idTrig, idPDU, pos, bitPos) VALUES(" + s(f1) + "," + s(p1) + ",1,0)");
        // Inserted before pi2 although its pos is higher, so a list by position differs from one
        // by row id. Its PDU belongs to c2 while the frame belongs to c1.
        pi3 = insert("INSERT INTO tPDUInsts(idTrig, idPDU, pos, bitPos) VALUES(" + s(f2) + "," + s(p3) + ",2,8)");
        pi2 = insert("INSERT INTO tPDUInsts(idTrig, idPDU, pos, bitPos) VALUES(" + s(f2) + "," + s(p2) + ",1,0)");
        cod1 = insert("INSERT INTO tCodings(bitLen) VALUES(8)");
        sig1 = insert("INSERT INTO tSignals(name, idCod) VALUES('Speed', " + s(cod1) + ")");
        sig2 = insert("INSERT INTO tSignals(name, idCod) VALUES('Mux', " + s(cod1) + ")");
        sf1 = insert("INSERT INTO tSubFrames(name, idPDU, swCode) VALUES('sf1', " + s(p1) + ", 1)");
        // The only signal instance within a subframe. The next one belongs to the PDU directly and
        // is the multiplexer.
        si1 = insert("INSERT INTO tSigInsts(idPDU, idSig, idSubFrm, isMux) VALUES(" + s(p1) + "," + s(sig1) + "," + s(sf1) + ", 0)");
        si2 = insert("INSERT INTO tSigInsts(idPDU, idSig, isMux) VALUES(" + s(p1) + "," + s(sig2) + ", 1)");
        ecu1 = insert("INSERT INTO tECUs(name) VALUES('Engine')");
        ecu2 = insert("INSERT INTO tECUs(name) VALUES('Brake')");
        // The two connectors differ in linVers, so the minimum depends on which of them are tied
        // to a frame.
        con1 = insert("INSERT INTO tConnectors(idCluster, idECU, linVers) VALUES(" + s(c1) + "," + s(ecu1) + ", 3)");
        con2 = insert("INSERT INTO tConnectors(idCluster, idECU, linVers) VALUES(" + s(c1) + "," + s(ecu2) + ", 2)");
        // con1 sends both frames and also receives F1, while con2 only receives F1. F1 is thus
        // tied to versions 3 and 2, F2 only to 3.
        insert("INSERT INTO tTxTrigs(idCon, idTrig) VALUES(" + s(con1) + "," + s(f1) + ")");
        insert("INSERT INTO tTxTrigs(idCon, idTrig) VALUES(" + s(con1) + "," + s(f2) + ")");
        insert("INSERT INTO tRxTrigs(idCon, idTrig) VALUES(" + s(con1) + "," + s(f1) + ")");
        insert("INSERT INTO tRxTrigs(idCon, idTrig) VALUES(" + s(con2) + "," + s(f1) + ")");
        sched1 = insert("INSERT INTO tSchedules(name, idCluster) VALUES('s1', " + s(c1) + ")");
        entry1 = insert("INSERT INTO tSchedEntrs(name, idSchedule, tabPos) VALUES('e1', " + s(sched1) + ", 1)");
    }

    static std::string s(uint32_t v) { return std::to_string(v); }
    // Joins a row id with this database, as the queries that take a handle need both.
    DbRowHandle h(uint32_t row) const { return DbRowHandle(DbRowId(row), db); }

    std::vector<uint32_t> rows(uint32_t kind, uint32_t parentKind, uint32_t parent, int32_t* code = nullptr) {
        uint32_t* array = nullptr;
        const int32_t rc = queryRowIds(db, kind, parentKind, parent, &array);
        if (code != nullptr) *code = rc;
        // Takes over the array before it is copied, so it is released when the function returns.
        RowIdArrayPtr owned(array);
        return toVector(array);
    }
};

TEST_F(SqlQueriesTest, RowIdListsByKindAndParent) {
    // Some lists pass through a linking table. Signal instances of f1 are found through its PDU
    // p1, and the ECU list of c1 gives rows of tECUs, not the connectors that link them. f3 is
    // absent from the list of all frames because it has no cluster.
    struct Case {
        uint32_t kind, parentKind, parent;
        std::vector<uint32_t> expected;
    } const cases[] = {
        {kListClusters, kParentDatabase, 0, {c1, c2}},
        {kListClusters, kParentFrame, f1, {c1, c2}},  // any parent
        {kListFrames, kParentDatabase, 0, {f1, f2, f4}},  // frames of a cluster only
        {kListFrames, kParentCluster, c1, {f1, f2}},
        {kListFrames, kParentPdu, p1, {f1}},
        {kListPduPlacements, kParentFrame, f2, {pi2, pi3}},  // by position
        {kListPdus, kParentDatabase, 0, {p2, p3, p1}},       // by name
        {kListPdus, kParentCluster, c1, {p1, p2}},
        {kListPdus, kParentFrame, f2, {p3, p2}},
        {kListSignalInstances, kParentFrame, f1, {si1, si2}},
        {kListSignalInstances, kParentPdu, p1, {si1, si2}},
        {kListSignalInstances, kParentSubframe, sf1, {si1}},
        {kListSubframes, kParentPdu, p1, {sf1}},
        {kListSignalDefinitions, kParentDatabase, 0, {sig1, sig2}},
        {kListCodings, kParentDatabase, 0, {cod1}},
        {kListEcuNames, kParentCluster, c1, {ecu1, ecu2}},
        {kListFramesTransmitted, kParentConnector, con1, {f1, f2}},
        {kListFramesReceived, kParentConnector, con1, {f1}},
        {kListLinSchedules, kParentCluster, c1, {sched1}},
        {kListLinSchedules, kParentCluster, c2, {}},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 checked below must come from the query.
        int32_t code = -1;
        std::vector<uint32_t> got = rows(c.kind, c.parentKind, c.parent, &code);
        std::vector<uint32_t> expected = c.expected;
        // Only placements (by position) and all PDUs (by name) have a defined order.
        const bool ordered = c.kind == kListPduPlacements || (c.kind == kListPdus && c.parentKind == kParentDatabase);
        // Both sides are sorted where the query promises no order, so these cases compare only
        // which rows are found.
        if (!ordered) {
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(got, expected) << "kind " << c.kind << " parent " << c.parentKind;
        EXPECT_EQ(code, 0);
    }
}

TEST_F(SqlQueriesTest, RowIdListErrors) {
    // The code depends on the kind of list. For frames, placements, PDUs and signal instances an
    // unsuitable parent gives kelvornErrInternal; for subframes and ECU names it gives
    // kelvornErrBadArgument, as do the kinds 5, 10 and 24.
    struct Case {
        uint32_t kind, parentKind;
        int32_t code;
    } const cases[] = {
        {10, kParentDatabase, kelvornErrBadArgument},
        {5, kParentDatabase, kelvornErrBadArgument},
        {24, kParentDatabase, kelvornErrBadArgument},
        {kListFrames, kParentSubframe, kelvornErrInternal},
        {kListPduPlacements, kParentCluster, kelvornErrInternal},
        {kListPdus, kParentSubframe, kelvornErrInternal},
        {kListSignalInstances, kParentDatabase, kelvornErrInternal},
        {kListSubframes, kParentFrame, kelvornErrBadArgument},
        {kListEcuNames, kParentDatabase, kelvornErrBadArgument},
    };
    for (const Case& c : cases) {
        // A junk pointer shows that the output is set to null on failure, so a caller can release
        // it without checking the code first.
        uint32_t* array = reinterpret_cast<uint32_t*>(0x1);
        EXPECT_EQ(queryRowIds(db, c.kind, c.parentKind, 1, &array), c.code) << c.kind << "/" << c.parentKind;
        EXPECT_EQ(array, nullptr);
    }
    uint32_t* array = nullptr;
    // An index that is not open gives kelvornErrInternal here, not kelvornErrDbNotOpen.
    EXPECT_EQ(queryRowIds(DbIndex(40), kListClusters, kParentDatabase, 0, &array), kelvornErrInternal);
}

TEST_F(SqlQueriesTest, NameUniquenessPerClass) {
    struct Case {
        // Selects what is searched and which error a duplicate gives: frames, ECUs, schedules or
        // PDUs. The code 0x30000 has no such check and gives kelvornErrInternal.
        uint32_t classCode;
        const char* name;
        // Names are compared only within the parent cluster, and the row own is left out, so an
        // object may keep its name. 0 stands for a new object with no row yet. For an ECU own is
        // the connector row: con1 excludes "Engine", although the name is stored in tECUs.
        uint32_t parent, own;
        int32_t code;
    } const cases[] = {
        {0x20000, "F1", c1, f1, 0},                               // renaming to its own name
        {0x20000, "F2", c1, f1, kelvornErrDbFrameNotUnique},      // to a sibling's name
        {0x20000, "F1", c1, 0, kelvornErrDbFrameNotUnique},       // a new frame
        {0x20000, "F1", c2, 0, 0},                                // another cluster
        {0x20000, "f1", c1, 0, 0},                                // names compare exactly
        {0x20000, "F1' OR '1'='1", c1, 0, 0},                     // quotes are data
        {0x50000, "Engine", c1, 0, kelvornErrDbEcuNotUnique},
        {0x50000, "Engine", c1, con1, 0},
        {0x50000, "Engine", c2, 0, 0},
        {0x60000, "s1", c1, 0, kelvornErrDbScheduleNotUnique},
        {0x60000, "s1", c1, sched1, 0},
        {0x80000, "Pa", c1, 0, kelvornErrDbPduNotUnique},
        {0x80000, "Pa", c1, p1, kelvornErrDbPduNotUnique},
        {0x80000, "Pa", c2, 0, 0},
        {0x30000, "Speed", c1, 0, kelvornErrInternal},
    };
    for (const Case& c : cases) {
        cEnsStatus status;
        checkNameUnique(db, c.classCode, c.name, c.parent, c.own, status);
        EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.classCode << " " << c.name;
    }
}

TEST_F(SqlQueriesTest, GetOrCreateFramePduMakesOneSafelyNamedPdu) {
    uint32_t pdu = 0;
    // F3 has no placement, so the call creates both a PDU and its placement. The PDU takes the
    // length 4 and the missing cluster from the frame, and it is placed at pos 1, bit 0.
    ASSERT_EQ(getOrCreateFramePdu(h(f3), &pdu), 0);
    ASSERT_NE(pdu, 0u);
    EXPECT_EQ(query(db, "SELECT name || '|' || bytes || '|' || ifnull(idCluster, 'NULL') FROM tPDUs WHERE ROWID=" + s(pdu)),
              std::vector<std::string>{"it's F3_pdu|4|NULL"});
    EXPECT_EQ(query(db, "SELECT idTrig || ',' || pos || ',' || bitPos FROM tPDUInsts WHERE idPDU=" + s(pdu)),
              std::vector<std::string>{s(f3) + ",1,0"});
    uint32_t again = 0;
    // The second call finds the placement made by the first and must not create another PDU.
    EXPECT_EQ(getOrCreateFramePdu(h(f3), &again), 0);
    EXPECT_EQ(again, pdu);

    // An existing single placement is used as it is, so p1 comes back without the _pdu suffix.
    EXPECT_EQ(getOrCreateFramePdu(h(f1), &again), 0);
    EXPECT_EQ(again, p1);
    EXPECT_EQ(getOrCreateFramePdu(h(f2), &again), kelvornErrDbFrameHasSeveralPdus);
    // p3 belongs to pi3, which was inserted first but has pos 2, so "first" does not mean the
    // lowest pos here.
    EXPECT_EQ(again, p3) << "the first placement's PDU is still returned";
}

TEST_F(SqlQueriesTest, GetOrCreateFramePduWithAHostileFrameName) {
    // The name as it should be stored. The INSERT below writes the same text with each quote
    // doubled, as an SQL literal requires.
    const std::string hostile = "x','1','1'); DROP TABLE tTrigs; --" + std::string(150, 'y');
    const uint32_t frame = insert("INSERT INTO tTrigs(name, bytes, idCluster) VALUES('" +
                                  std::string("x'',''1'',''1''); DROP TABLE tTrigs; --") + std::string(150, 'y') +
                                  "', 2, " + s(c2) + ")");
    uint32_t pdu = 0;
    ASSERT_EQ(getOrCreateFramePdu(h(frame), &pdu), 0);
    // The name has 34 + 150 = 184 characters. The first 124 are kept, and with the suffix the
    // result is exactly 128 long.
    EXPECT_EQ(query(db, "SELECT name FROM tPDUs WHERE ROWID=" + s(pdu)),
              std::vector<std::string>{hostile.substr(0, 124) + "_pdu"});
    EXPECT_EQ(query(db, "SELECT idCluster FROM tPDUs WHERE ROWID=" + s(pdu)), std::vector<std::string>{s(c2)});
    // Four frames from SetUp plus this one: the table still exists, so the DROP in the name stayed
    // plain text.
    EXPECT_EQ(query(db, "SELECT count(*) FROM tTrigs"), std::vector<std::string>{"5"});
}

TEST_F(SqlQueriesTest, GetOrCreateFramePduOfAMissingFrame) {
    // The nonzero start shows that the failed call writes 0.
    uint32_t pdu = 7;
    EXPECT_EQ(getOrCreateFramePdu(h(999), &pdu), kelvornErrDbRowNotFound);
    EXPECT_EQ(pdu, 0u);
    EXPECT_EQ(getOrCreateFramePdu(DbRowHandle(1, 30), &pdu), kelvornErrDbNotOpen);
}

TEST_F(SqlQueriesTest, FrameMinLinVersion) {
    struct Case {
        // F1 is tied to connectors with versions 3 and 2, so 2 is the minimum. F2 has only con1
        // with 3, and F4 has no connector, which gives 5.
        uint32_t frame, version;
    } const cases[] = {{f1, 2}, {f2, 3}, {f4, 5}};
    for (const Case& c : cases) {
        cEnsStatus status;
        uint32_t version = 0;
        getFrameMinLinVersion(h(c.frame), &version, status);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(version, c.version) << c.frame;
    }
    // Without the 2 of con2 only the 3 of con1 remains for F1.
    exec(db, "UPDATE tConnectors SET linVers=NULL WHERE ROWID=" + s(con2));
    cEnsStatus status;
    uint32_t version = 0;
    getFrameMinLinVersion(h(f1), &version, status);
    EXPECT_EQ(version, 3u) << "NULL versions are skipped";
}

TEST_F(SqlQueriesTest, SyncFrameOfConnector) {
    uint32_t frame = 0, value = 0;
    // con1 sends F1 and F2, but only F2 has a nonzero syncStartUp. That number is returned along
    // with the frame.
    EXPECT_EQ(findSyncFrameOfConnector(db, con1, &frame, &value), 0);
    EXPECT_EQ(frame, f2);
    EXPECT_EQ(value, 3u);
    // con2 sends nothing. The frame found by the call before must be reset to 0 and not remain.
    EXPECT_EQ(findSyncFrameOfConnector(db, con2, &frame, &value), kelvornErrDbRowNotFound);
    EXPECT_EQ(frame, 0u);
}

TEST_F(SqlQueriesTest, FrameHasPduLayout) {
    // Starts as true, so the first expected false has to be written by the call.
    bool layout = true;
    EXPECT_EQ(frameHasPduLayout(db, f1, &layout), 0);
    EXPECT_FALSE(layout) << "one plain placement of a PDU only this frame carries";
    EXPECT_EQ(frameHasPduLayout(db, f2, &layout), 0);
    EXPECT_TRUE(layout) << "two placements";
    EXPECT_EQ(frameHasPduLayout(db, f4, &layout), 0);
    EXPECT_FALSE(layout) << "no placement";

    // 0 is a real bit position, so it counts as an update bit. NULL, as inserted by SetUp, does
    // not.
    exec(db, "UPDATE tPDUInsts SET updBit=0 WHERE ROWID=" + s(pi1));
    EXPECT_EQ(frameHasPduLayout(db, f1, &layout), 0);
    EXPECT_TRUE(layout) << "an update bit";
    // -1 also means no update bit, which leaves the start bit 8 as the only reason for a layout.
    exec(db, "UPDATE tPDUInsts SET updBit=-1, bitPos=8 WHERE ROWID=" + s(pi1));
    EXPECT_EQ(frameHasPduLayout(db, f1, &layout), 0);
    EXPECT_TRUE(layout) << "a start bit";
    // With updBit -1 and bitPos 0 the placement is plain again, which prepares the last case.
    exec(db, "UPDATE tPDUInsts SET bitPos=0 WHERE ROWID=" + s(pi1));
    EXPECT_EQ(frameHasPduLayout(db, f1, &layout), 0);
    EXPECT_FALSE(layout);
    // Changes nothing in F1 itself. Placing p1 in F4 as well is enough to give F1 a layout, so the
    // answer for one frame can depend on the placements of others.
    insert("INSERT INTO tPDUInsts(idTrig, idPDU, pos, bitPos) VALUES(" + s(f4) + "," + s(p1) + ",1,0)");
    EXPECT_EQ(frameHasPduLayout(db, f1, &layout), 0);
    EXPECT_TRUE(layout) << "a PDU carried by two frames";
}

TEST_F(SqlQueriesTest, OwningClusterRows) {
    struct Case {
        // The class code tells which table the row belongs to; for 0x50000 it is a connector, not
        // an ECU. A frame that exists without a cluster gives kelvornErrInternal, while a row that
        // does not exist gives kelvornErrDbRowNotFound.
        uint32_t classCode, row, cluster;
        int32_t code;
    } const cases[] = {
        {0x20000, f1, c1, 0},
        {0x20000, f4, c2, 0},
        {0x20000, f3, 0, kelvornErrInternal},  // a frame without cluster
        {0x20000, 999, 0, kelvornErrDbRowNotFound},
        {0x50000, con2, c1, 0},
        {0x60000, sched1, c1, 0},
        {0x80000, p3, c2, 0},
        {0x30000, si1, 0, kelvornErrInternal},
    };
    for (const Case& c : cases) {
        cEnsStatus status;
        uint32_t cluster = 0;
        getOwningClusterRow(c.classCode, h(c.row), &cluster, status);
        EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.classCode << " row " << c.row;
        // The cluster is compared only after success, so nothing is demanded of the output on
        // failure.
        if (c.code == 0) {
            EXPECT_EQ(cluster, c.cluster);
        }
    }
}

TEST_F(SqlQueriesTest, ScheduleOfEntry) {
    cEnsStatus status;
    uint32_t schedule = 0, cluster = 0;
    getScheduleOfEntry(h(entry1), &schedule, status);
    EXPECT_EQ(schedule, sched1);
    // Goes from the entry over its schedule to the cluster, so both links must be set.
    getScheduleEntryClusterRow(h(entry1), &cluster, status);
    EXPECT_EQ(cluster, c1);
    EXPECT_TRUE(status.IsEmpty());

    cEnsStatus missing;
    getScheduleOfEntry(h(999), &schedule, missing);
    EXPECT_EQ(missing.GetCode(), 1);
    // This entry exists but its idSchedule is NULL, so the way to the cluster ends at the first
    // link.
    const uint32_t orphan = insert("INSERT INTO tSchedEntrs(name) VALUES('orphan')");
    cEnsStatus noSchedule;
    getScheduleEntryClusterRow(h(orphan), &cluster, noSchedule);
    EXPECT_EQ(noSchedule.GetCode(), kelvornErrDbRowNotFound);
}

TEST_F(SqlQueriesTest, ClusterProtocols) {
    // Starting at 9 proves that the zeros expected below are really written.
    uint32_t protocol = 9, fdMode = 9, app = 9;
    EXPECT_EQ(getFrameClusterProtocol(db, f1, &protocol), 0);
    EXPECT_EQ(protocol, 0u);
    // Two failures are kept apart: F4 has a cluster whose protocol is NULL, while F3 has no
    // cluster at all and gives row not found.
    EXPECT_EQ(getFrameClusterProtocol(db, f4, &protocol), kelvornErrDbProtocolUndefined);
    EXPECT_EQ(getFrameClusterProtocol(db, f3, &protocol), kelvornErrDbRowNotFound);
    EXPECT_EQ(getPduClusterParams(db, p1, &protocol, &fdMode, &app), 0);
    EXPECT_EQ(fdMode, 1u);
    EXPECT_EQ(app, 0u) << "NULL application protocol reads 0";
    EXPECT_EQ(getPduClusterParams(db, p3, &protocol, &fdMode, &app), kelvornErrDbProtocolUndefined);
    EXPECT_EQ(getPduClusterParams(db, 999, &protocol, &fdMode, &app), kelvornErrDbRowNotFound);
}

TEST_F(SqlQueriesTest, LayoutFlagResets) {
    // Marks every frame and PDU, so the rows that a reset must not touch can be told from the
    // cleared ones.
    exec(db, "UPDATE tTrigs SET flags=5; UPDATE tPDUs SET flags=6");
    cEnsStatus status;
    // Clears only the rows of c1. F3 without a cluster and F4 in c2 keep 5, and p3 in c2 keeps 6.
    clearClusterFrameFlags(h(c1), status);
    clearClusterPduFlags(h(c1), status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(query(db, "SELECT ifnull(flags, 'NULL') FROM tTrigs ORDER BY ROWID"),
              (std::vector<std::string>{"NULL", "NULL", "5", "5"}));
    EXPECT_EQ(query(db, "SELECT ifnull(flags, 'NULL') FROM tPDUs ORDER BY ROWID"),
              (std::vector<std::string>{"NULL", "NULL", "6"}));
    EXPECT_EQ(clearFrameLayoutFlags(h(f4), status), 0);
    clearPduLayoutFlags(h(p3), status);
    // f3 is left out because neither the cluster reset nor the single one reached it, so it still
    // holds 5.
    EXPECT_EQ(query(db, "SELECT count(*) FROM tTrigs WHERE flags IS NOT NULL AND ROWID<>" + s(f3)),
              std::vector<std::string>{"0"});
    EXPECT_EQ(query(db, "SELECT count(*) FROM tPDUs WHERE flags IS NOT NULL"), std::vector<std::string>{"0"});

    cEnsStatus untouched;
    // The error for an index that is not open comes only as the return value; the status stays
    // empty, so a caller must check the result.
    EXPECT_EQ(clearFrameLayoutFlags(DbRowHandle(1, 33), untouched), kelvornErrDbNotOpen);
    EXPECT_TRUE(untouched.IsEmpty());
}

TEST_F(SqlQueriesTest, MuxSignalInstances) {
    EXPECT_FALSE(isMuxSignalInstance(db, si1));
    EXPECT_TRUE(isMuxSignalInstance(db, si2));
    // A row that does not exist counts as not multiplexed, and the caller gets no sign that it is
    // missing.
    EXPECT_FALSE(isMuxSignalInstance(db, 999));
}
