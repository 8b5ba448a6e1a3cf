// Creating objects under their parents and deleting them with what belongs
// only to them, checked by row counts.
#include "database/objects/ModelFixture.h"
#include "database/objects/ObjectModel.h"

using namespace kelvorndb;

namespace {

// Checks creation and deletion through sqlCreateObject and sqlDeleteObject: which requests are
// refused, which extra rows a creation brings along, and which rows a deletion takes or spares.
// Objects are made through the model, while SQL adds the sharing and odd values the tests need.
// The row handed back identifies the object for later calls; for a signal it is the placement in
// tSigInsts and for an ECU the row in tConnectors. Deletions are then judged by counting table
// rows, so a leftover or a row too many shows up.
class CreateDeleteTest : public modeltest::ModelTest {
protected:
    // Creates and expects success; returns the new handle's row.
    uint32_t make(uint32_t parentClass, uint32_t parentRow, uint32_t classCode, const char* name) {
        // A failure is reported but does not stop the test, which goes on with whatever row the
        // handle then holds.
        cEnsStatus status;
        DbRowHandle created;
        sqlCreateObject(parentClass, handle(parentRow), classCode, name, &created, status);
        EXPECT_FALSE(status.IsFatal()) << name << " 0x" << std::hex << status.GetCode();
        EXPECT_EQ(created.index.value, db_.value);
        return created.row.value;
    }
    // Returns the status code for requests that may be refused. The handle starts with row 99 so
    // that a refusal which writes to it is noticed. A request that succeeds really creates its
    // object, and later calls in the same test see it.
    int32_t makeCode(uint32_t parentClass, uint32_t parentRow, uint32_t classCode, const char* name) {
        cEnsStatus status;
        DbRowHandle created(DbRowId(99), DbIndex(5));
        sqlCreateObject(parentClass, handle(parentRow), classCode, name, &created, status);
        if (status.IsFatal()) {
            EXPECT_EQ(created.row.value, 99u) << "a refused creation hands back no handle";
        }
        return status.GetCode();
    }
    int32_t remove(uint32_t row, uint32_t classCode) {
        cEnsStatus status;
        sqlDeleteObject(handle(row), classCode, status);
        return status.GetCode();
    }
    // Lists the row counts as one line, with the leading 't' cut from the table names and a space
    // after each number, the last one included. Expected strings must match that exactly. The
    // frame lists tTxTrigs and tRxTrigs are not covered and are counted separately.
    std::string counts() {
        std::string text;
        for (const char* table : {"tClusters", "tTrigs", "tPDUs", "tPDUInsts", "tSigInsts", "tSignals", "tCodings",
                                  "tSubFrames", "tConnectors", "tECUs", "tSchedules", "tSchedEntrs"})
            text += std::string(table).substr(1) + "=" + std::to_string(count(table)) + " ";
        return text;
    }
};

TEST_F(CreateDeleteTest, RefusalsFollowTheClassRules) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t other = make(qvClassDatabase, 1, qvClassCluster, "Other");
    make(qvClassCluster, bus, qvClassPDU, "Shared");
    make(qvClassCluster, bus, qvClassLINSched, "Table");
    // 128 characters is the longest name accepted; the case with one more 'a' must fail.
    const std::string longest(128, 'a');
    // Names are unique within a cluster across kinds of object, and the error names the kind that
    // already holds the name: a frame called Shared collides with the PDU, an ECU called Table
    // with the schedule. The same frame name in the other cluster is accepted. A class that exists
    // but does not fit the parent gives the wrong-parent error, while an unknown class, the
    // database class or parent row 0 gives a bad argument.
    struct Case {
        uint32_t parentClass;
        uint32_t parentRow;
        uint32_t classCode;
        std::string name;
        int32_t expected;
    } cases[] = {
        {qvClassCluster, bus, qvClassCluster, "Inner", kelvornErrDbWrongParentClass},
        {qvClassDatabase, 1, qvClassCluster, "Bus", kelvornErrDbClusterNotUnique},
        {qvClassDatabase, 1, qvClassCluster, "bus", 0},  // names compare exactly
        {qvClassCluster, bus, qvClassFrame, "Shared", kelvornErrDbPduNotUnique},
        {qvClassCluster, bus, qvClassECU, "Table", kelvornErrDbScheduleNotUnique},
        {qvClassCluster, other, qvClassFrame, "Shared", 0},
        {qvClassCluster, bus, qvClassFrame, longest, 0},
        {qvClassCluster, bus, qvClassFrame, longest + "a", kelvornErrDbInvalidName},
        {qvClassCluster, bus, qvClassFrame, "1st", kelvornErrDbInvalidName},
        {qvClassCluster, bus, qvClassFrame, "a-b", kelvornErrDbInvalidName},
        {qvClassCluster, bus, qvClassECU, "", kelvornErrDbInvalidName},
        {qvClassCluster, bus, qvClassLINSchedEntry, "E", kelvornErrDbWrongParentClass},
        {qvClassCluster, bus, 0x90000, "X", kelvornErrBadArgument},
        {qvClassDatabase, 1, qvClassDatabase, "X", kelvornErrBadArgument},
        {qvClassCluster, 0, qvClassFrame, "NoRow", kelvornErrBadArgument},
        {qvClassDatabase, 1, qvClassFrame, "F", kelvornErrDbWrongParentClass},
    };
    // The cases run in order on one database, so those that succeed leave their objects behind for
    // the ones after them.
    for (const Case& c : cases) EXPECT_EQ(makeCode(c.parentClass, c.parentRow, c.classCode, c.name.c_str()), c.expected) << c.name;
    // Bus, Other and the lower-case bus; the refused cluster requests added no row.
    EXPECT_EQ(count("tClusters"), 3);
}

TEST_F(CreateDeleteTest, ScheduleEntriesGoAfterTheHighestPosition) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t table = make(qvClassCluster, bus, qvClassLINSched, "Table");
    // Entry names are not held to the identifier rules: a space and a hyphen pass here, though a
    // hyphen is refused for a frame.
    make(qvClassLINSched, table, qvClassLINSchedEntry, "not an-identifier");
    EXPECT_EQ(value("SELECT tabPos FROM tSchedEntrs"), "1");
    // Tells the highest position plus one apart from a row count: with a single entry at 5 the
    // next must get 6, where counting would give 2.
    exec("UPDATE tSchedEntrs SET tabPos=5");
    make(qvClassLINSched, table, qvClassLINSchedEntry, "Second");
    EXPECT_EQ(value("SELECT tabPos FROM tSchedEntrs WHERE name='Second'"), "6");
    // Within one schedule an entry name may still occur just once.
    EXPECT_EQ(makeCode(qvClassLINSched, table, qvClassLINSchedEntry, "Second"), kelvornErrDbScheduleEntryNameRepeated);
}

TEST_F(CreateDeleteTest, SignalsGetTheFramesDefaultPduAndSubframeSignalsTheirSubframe) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t frame = make(qvClassCluster, bus, qvClassFrame, "Frame");
    // A new frame has no PDU yet. The first signal created under it brings one, named after the
    // frame with _pdu added, and the second signal must join that PDU.
    EXPECT_EQ(count("tPDUs"), 0);
    const uint32_t first = make(qvClassFrame, frame, qvClassSignal, "A");
    make(qvClassFrame, frame, qvClassSignal, "B");
    EXPECT_EQ(column("SELECT name FROM tPDUs"), (std::vector<std::string>{"Frame_pdu"}));
    EXPECT_EQ(value("SELECT COUNT(DISTINCT idPDU) FROM tSigInsts"), "1");
    EXPECT_EQ(makeCode(qvClassFrame, frame, qvClassSignal, "A"), kelvornErrDbSignalNotUnique);
    const uint32_t sub = make(qvClassFrame, frame, qvClassSubframe, "Page");
    // The signal is created under the subframe, yet its placement must name both the subframe and
    // the PDU of the frame's static signals. The query joins the two into one text: the subframe
    // row, then 1 when the PDU equals that of signal A.
    const uint32_t muxed = make(qvClassSubframe, sub, qvClassSignal, "C");
    EXPECT_EQ(value("SELECT idSubFrm||','||(idPDU=(SELECT idPDU FROM tSigInsts WHERE ROWID=" + std::to_string(first) +
                    ")) FROM tSigInsts WHERE ROWID=" + std::to_string(muxed)),
              std::to_string(sub) + ",1");
    EXPECT_EQ(makeCode(qvClassFrame, frame, qvClassSubframe, "Page"), kelvornErrDbSubframeNotUnique);
    // One coding per signal A, B and C. The refused second A must not leave a coding behind.
    EXPECT_EQ(count("tCodings"), 3);
}

TEST_F(CreateDeleteTest, AnEcuIsAConnectorWithDefaults) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t ecu = make(qvClassCluster, bus, qvClassECU, "Gateway");
    // The row returned is looked up in tConnectors and leads to the name through idECU. Taking it
    // for a tECUs row would go wrong as soon as the two tables number their rows differently.
    EXPECT_EQ(value("SELECT tECUs.name FROM tConnectors JOIN tECUs ON tECUs.ROWID=idECU WHERE tConnectors.ROWID=" +
                    std::to_string(ecu)),
              "Gateway");
    // In SQL, joining text with NULL gives NULL, so the column expected to be unset goes through
    // IFNULL and shows as '-'. Without that the whole answer would be lost.
    EXPECT_EQ(value("SELECT idCluster||','||fxMaxDynPayl||','||fxDecCorr||','||fxMaxDrift||','||fxMicPerCyc||','||"
                    "fxRateCorrOut||','||fxWUPat||','||fxMicrotick||','||IFNULL(fxLstTmOut,'-')||','||comment "
                    "FROM tConnectors"),
              std::to_string(bus) + ",127,28,2,640,2,2,0.0125,-,KEL-VORN DEFAULT CONTROLLER. Adjust parameters before use.");
}

TEST_F(CreateDeleteTest, LargeRowIdsAreFlaggedAndTheLastUsableRowIdIsKept) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    // SQLite gives a new row the highest row id plus one, so the filler decides the next id:
    // 0x8FFFFFE leads to 0x8FFFFFF. The filler is written by SQL, past the model, and so leaves
    // the flag at 0; the frame created next sets it.
    exec("INSERT INTO tTrigs(ROWID,name) VALUES(150994942,'Filler')");  // 0x8FFFFFE
    EXPECT_EQ(openDbTable().find(db_)->largeRowId, 0);
    make(qvClassCluster, bus, qvClassFrame, "Big");
    EXPECT_EQ(openDbTable().find(db_)->largeRowId, 1);
    // The next id would be 0x1FFFFFFF, which the model must refuse instead of handing out.
    exec("INSERT INTO tPDUs(ROWID,name) VALUES(536870910,'Filler')");  // 0x1FFFFFFE
    EXPECT_EQ(makeCode(qvClassCluster, bus, qvClassPDU, "TooBig"), kelvornErrInternal);
}

TEST_F(CreateDeleteTest, DeletingAFrameKeepsAPduPlacedElsewhere) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t f1 = make(qvClassCluster, bus, qvClassFrame, "F1");
    const uint32_t f2 = make(qvClassCluster, bus, qvClassFrame, "F2");
    const uint32_t pdu = make(qvClassCluster, bus, qvClassPDU, "Shared");
    make(qvClassPDU, pdu, qvClassSignal, "S");
    // One PDU is placed in both frames, so it belongs to neither alone.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(" + std::to_string(f1) + "," + std::to_string(pdu) + ",1)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(" + std::to_string(f2) + "," + std::to_string(pdu) + ",1)");
    // No connector 9 exists here. The row is there to show that deleting the frame clears the send
    // list by frame.
    exec("INSERT INTO tTxTrigs(idCon,idTrig) VALUES(9," + std::to_string(f1) + ")");

    EXPECT_EQ(remove(f1, qvClassFrame), 0);
    // One frame and one placement are gone; the PDU stays with its signal and coding because F2
    // still holds it.
    EXPECT_EQ(counts(), "Clusters=1 Trigs=1 PDUs=1 PDUInsts=1 SigInsts=1 Signals=1 Codings=1 SubFrames=0 "
                        "Connectors=0 ECUs=0 Schedules=0 SchedEntrs=0 ");
    EXPECT_EQ(count("tTxTrigs"), 0);
    // With its last placement gone the PDU is deleted as well, and takes its signal and coding
    // along.
    EXPECT_EQ(remove(f2, qvClassFrame), 0);
    EXPECT_EQ(counts(), "Clusters=1 Trigs=0 PDUs=0 PDUInsts=0 SigInsts=0 Signals=0 Codings=0 SubFrames=0 "
                        "Connectors=0 ECUs=0 Schedules=0 SchedEntrs=0 ");
}

TEST_F(CreateDeleteTest, SharedSignalAndCodingRowsStayWhileOthersUseThem) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t p1 = make(qvClassCluster, bus, qvClassPDU, "P1");
    const uint32_t p2 = make(qvClassCluster, bus, qvClassPDU, "P2");
    const uint32_t a = make(qvClassPDU, p1, qvClassSignal, "A");
    const uint32_t b = make(qvClassPDU, p2, qvClassSignal, "B");
    const uint32_t c = make(qvClassPDU, p2, qvClassSignal, "C");
    // A's signal row is placed twice (in P1 and P2); C's signal shares B's coding.
    const std::string sigA = value("SELECT idSig FROM tSigInsts WHERE ROWID=" + std::to_string(a));
    const uint32_t a2 = insert("INSERT INTO tSigInsts(idPDU,idSig) VALUES(" + std::to_string(p2) + "," + sigA + ")");
    // C now points to B's coding. The coding made for C stays in the table with nothing pointing
    // to it, so three codings remain.
    exec("UPDATE tSignals SET idCod=(SELECT idCod FROM tSignals WHERE name='B') WHERE name='C'");
    // Gives both PDUs a set value, so that a reset to NULL can be told from flags nobody touched.
    exec("UPDATE tPDUs SET flags=0");

    // The placement in P1 goes, but the signal row stays for the one in P2. Only P1 has lost a
    // signal, so its flags are reset and those of P2 are kept.
    EXPECT_EQ(remove(a, qvClassSignal), 0);
    EXPECT_EQ(count("tSignals"), 3);
    EXPECT_EQ(value("SELECT IFNULL(flags,'NULL') FROM tPDUs WHERE ROWID=" + std::to_string(p1)), "NULL");
    EXPECT_EQ(value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(p2)), "0");
    // This was the last placement of A: signals drop from 3 to 2 and codings from 3 to 2.
    EXPECT_EQ(remove(a2, qvClassSignal), 0);
    EXPECT_EQ(count("tSignals"), 2);
    EXPECT_EQ(count("tCodings"), 2);  // A's coding, used by A alone, went with it
    EXPECT_EQ(remove(b, qvClassSignal), 0);
    EXPECT_EQ(column("SELECT name FROM tSignals"), (std::vector<std::string>{"C"}));
    EXPECT_EQ(count("tCodings"), 2);  // B's coding stays for C
    // C was the last user of B's coding, so that coding goes now. A deletion follows the coding
    // the signal points to at that time and does not sweep up unused ones.
    EXPECT_EQ(remove(c, qvClassSignal), 0);
    EXPECT_EQ(count("tCodings"), 1);  // the unused coding of C's own creation
    EXPECT_EQ(remove(a, qvClassSignal), kelvornInternalErrorCode);  // a placement that is gone
}

TEST_F(CreateDeleteTest, AnEcuInTwoClustersKeepsItsEcuRowUntilTheLastConnector) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t other = make(qvClassDatabase, 1, qvClassCluster, "Other");
    const uint32_t first = make(qvClassCluster, bus, qvClassECU, "Gateway");
    const std::string ecuRow = value("SELECT idECU FROM tConnectors");
    // Written by SQL so that both connectors share one tECUs row. The row that make returned is a
    // connector row, which is why the ECU row is read separately above.
    const uint32_t second =
        insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(" + std::to_string(other) + "," + ecuRow + ")");
    // A received frame of the first connector; the entry must go with that connector even though
    // the ECU stays.
    exec("INSERT INTO tRxTrigs(idCon,idTrig) VALUES(" + std::to_string(first) + ",5)");

    EXPECT_EQ(remove(first, qvClassECU), 0);
    EXPECT_EQ(count("tConnectors"), 1);
    EXPECT_EQ(count("tECUs"), 1);
    EXPECT_EQ(count("tRxTrigs"), 0);
    // Deleting the cluster removes the connector in it. That was the last one for the ECU, so the
    // tECUs row goes too.
    EXPECT_EQ(remove(other, qvClassCluster), 0);
    EXPECT_EQ(count("tConnectors") + count("tECUs"), 0);
    (void)second;
}

TEST_F(CreateDeleteTest, DeletingAClusterTakesEverythingInIt) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t keep = make(qvClassDatabase, 1, qvClassCluster, "Keep");
    const uint32_t frame = make(qvClassCluster, bus, qvClassFrame, "F");
    make(qvClassFrame, frame, qvClassSignal, "S");
    const uint32_t sub = make(qvClassFrame, frame, qvClassSubframe, "Page");
    make(qvClassSubframe, sub, qvClassSignal, "M");
    // A PDU in no frame: it is reached through its cluster and not through a frame, and must still
    // be deleted.
    const uint32_t loose = make(qvClassCluster, bus, qvClassPDU, "Loose");
    make(qvClassPDU, loose, qvClassSignal, "L");
    make(qvClassCluster, bus, qvClassECU, "E");
    const uint32_t table = make(qvClassCluster, bus, qvClassLINSched, "T");
    make(qvClassLINSched, table, qvClassLINSchedEntry, "e1");
    make(qvClassLINSched, table, qvClassLINSchedEntry, "e2");
    // The second cluster holds one frame with one signal, which brings its default PDU. The single
    // rows counted below are these, so the deletion must not reach beyond its own cluster.
    const uint32_t kept = make(qvClassCluster, keep, qvClassFrame, "K");
    make(qvClassFrame, kept, qvClassSignal, "KS");

    EXPECT_EQ(remove(bus, qvClassCluster), 0);
    EXPECT_EQ(counts(), "Clusters=1 Trigs=1 PDUs=1 PDUInsts=1 SigInsts=1 Signals=1 Codings=1 SubFrames=0 "
                        "Connectors=0 ECUs=0 Schedules=0 SchedEntrs=0 ");
    // The database itself is no object that can be deleted.
    EXPECT_EQ(remove(1, qvClassDatabase), kelvornErrBadArgument);
}

TEST_F(CreateDeleteTest, DeletingASubframeRemovesItsSignalsAndResetsItsPdu) {
    const uint32_t bus = make(qvClassDatabase, 1, qvClassCluster, "Bus");
    const uint32_t pdu = make(qvClassCluster, bus, qvClassPDU, "P");
    make(qvClassPDU, pdu, qvClassSignal, "Static");
    const uint32_t sub = make(qvClassPDU, pdu, qvClassSubframe, "Page");
    make(qvClassSubframe, sub, qvClassSignal, "D1");
    make(qvClassSubframe, sub, qvClassSignal, "D2");
    // A value other than NULL, so that the reset is visible afterwards.
    exec("UPDATE tPDUs SET flags=8");
    // Both signals of the subframe go with it, while the static signal and the PDU stay. The flags
    // return to NULL because the PDU has lost signals.
    EXPECT_EQ(remove(sub, qvClassSubframe), 0);
    EXPECT_EQ(column("SELECT tSignals.name FROM tSigInsts JOIN tSignals ON tSignals.ROWID=idSig"),
              (std::vector<std::string>{"Static"}));
    EXPECT_EQ(value("SELECT IFNULL(flags,'NULL') FROM tPDUs"), "NULL");
    EXPECT_EQ(count("tSubFrames"), 0);
    EXPECT_EQ(count("tPDUs"), 1);
}

}  // namespace
