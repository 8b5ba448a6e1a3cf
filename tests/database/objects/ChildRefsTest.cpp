// Child lists: their order, the show-invalid filter and the frame layouts
// that hide signals.
#include "database/layout/LayoutFlags.h"
#include "database/objects/ModelFixture.h"
#include "database/objects/ObjectModel.h"

using namespace kelvorndb;

namespace {

// Checks which rows getChildRefs returns for a parent, in what order and with which status code.
// The tests write rows straight into the tables with SQL, then read a list back through one helper
// that reduces the handles to row numbers. The expected values rely on SQLite numbering the rows
// of an empty table from 1 in insertion order, so reordering an INSERT changes them. The
// show-invalid switch sits in the entry of the open database and holds until it is set again.
class ChildRefsTest : public modeltest::ModelTest {
protected:
    // Uses a fresh status per call, so an error from one listing cannot spill into the next. The
    // database index in the handles is dropped and just the rows are compared; code is written
    // only when a pointer is passed.
    std::vector<uint32_t> list(uint32_t classCode, uint32_t parentClass, uint32_t parentRow, int32_t* code = nullptr) {
        std::vector<DbRowHandle> handles;
        cEnsStatus status;
        getChildRefs(classCode, parentClass, handle(parentRow), handles, status);
        if (code) *code = status.GetCode();
        std::vector<uint32_t> rows;
        for (const DbRowHandle& h : handles) rows.push_back(h.row.value);
        return rows;
    }
    void showInvalid(bool on) { openDbTable().find(db_)->showInvalid = on ? 1 : 0; }
};

// Insertion order is set against the expected order. Frames z and y are rows 1 and 2 and come back
// as {2, 1}, by name although their identifiers run the other way. Entries a, b, c have tabPos 2,
// 0, 1, which gives rows {2, 3, 1}: there the position decides, not the name.
TEST_F(ChildRefsTest, ListsComeInTheirOrder) {
    exec("INSERT INTO tClusters(name) VALUES('b'),('a')");
    exec("INSERT INTO tTrigs(name,idCluster,bytes,identifier,flags) VALUES('z',1,8,1,0),('y',1,8,2,0)");
    exec("INSERT INTO tSchedules(name,idCluster) VALUES('s',1)");
    exec("INSERT INTO tSchedEntrs(name,idSchedule,tabPos) VALUES('a',1,2),('b',1,0),('c',1,1)");
    exec("INSERT INTO tPDUs(name,idCluster,flags) VALUES('q',1,0),('p',1,0)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(1,1,2),(1,2,1)");
    EXPECT_EQ(list(qvClassCluster, qvClassDatabase, 1), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(list(qvClassFrame, qvClassCluster, 1), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(list(qvClassLINSchedEntry, qvClassLINSched, 1), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(list(qvClassPDU, qvClassCluster, 1), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(list(qvClassPDU, qvClassFrame, 1), (std::vector<uint32_t>{2, 1}));
    int32_t code = 0;
    // A schedule has no PDU list, so the pair is refused and the result stays empty. The plain
    // frame class is refused under an ECU too, where sent and received frames have list codes of
    // their own.
    EXPECT_TRUE(list(qvClassPDU, qvClassLINSched, 1, &code).empty());
    EXPECT_EQ(code, kelvornErrBadArgument);
    list(qvClassFrame, qvClassECU, 1, &code);
    EXPECT_EQ(code, kelvornErrBadArgument);
    // Subframe rows hang on a PDU, so the frame has to lead to a single one; frame 1 holds two.
    list(qvClassSubframe, qvClassFrame, 1, &code);
    EXPECT_EQ(code, kelvornErrDbFrameHasSeveralPdus);

    std::vector<DbRowHandle> handles;
    cEnsStatus failed;
    // With an error already in the status the call must not list anything: two clusters exist, yet
    // the result stays empty.
    failed.SetError(14, 1, 1, kelvornErrDbBusy);
    getChildRefs(qvClassCluster, qvClassDatabase, database(), handles, failed);
    EXPECT_TRUE(handles.empty());
}

TEST_F(ChildRefsTest, ObjectsFoundFaultyAtImportAreHiddenUnlessShown) {
    exec("INSERT INTO tClusters(name) VALUES('c')");
    // 32776 is 32768 + 8. Row 3 carries 8 alone and stays listed, so that bit by itself does not
    // hide a frame. In name order bad, later, ok are rows 2, 3, 1.
    exec("INSERT INTO tTrigs(name,idCluster,flags) VALUES('ok',1,0),('bad',1,32776),('later',1,8)");
    EXPECT_EQ(list(qvClassFrame, qvClassCluster, 1), (std::vector<uint32_t>{3, 1}));
    showInvalid(true);
    EXPECT_EQ(list(qvClassFrame, qvClassCluster, 1), (std::vector<uint32_t>{2, 3, 1}));
}

TEST_F(ChildRefsTest, FramesWithoutAPlainLayoutListNoSignalsUnlessShown) {
    exec("INSERT INTO tClusters(name,protocol) VALUES('c',0)");
    exec("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('plain',1,8,1),('two',1,8,2),"
         "('shifted',1,8,3),('update',1,8,4)");
    exec("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('p1',1,8),('p2',1,8),('p3',1,8),('p4',1,8),('p5',1,8)");
    // Frame 1 has one PDU at bit 0 and no update bit, the plain case. The other frames break one
    // condition apiece: frame 2 has two PDUs, frame 3 starts its PDU at bit 8, frame 4 has an
    // update bit.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos,updBit) VALUES(1,1,1,0,NULL),(2,2,2,0,NULL),(2,3,1,0,NULL),"
         "(3,4,1,8,NULL),(4,5,1,0,3)");
    exec("INSERT INTO tCodings(bitLen) VALUES(8)");
    exec("INSERT INTO tSignals(name,idCod) VALUES('b',1),('a',1),('c',1)");
    exec("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder) VALUES(1,1,0,0),(1,2,8,0),(2,3,0,0),(3,1,0,0),"
         "(4,1,0,0),(5,1,0,0)");
    EXPECT_EQ(list(qvClassSignal, qvClassFrame, 1), (std::vector<uint32_t>{2, 1}));  // by signal name
    for (uint32_t frame : {2u, 3u, 4u}) {
        int32_t code = 0;
        // Hiding is not reported as an error; a caller sees an empty list with code 0.
        EXPECT_TRUE(list(qvClassSignal, qvClassFrame, frame, &code).empty()) << frame;
        EXPECT_EQ(code, 0);
    }
    showInvalid(true);
    int32_t code = 0;
    // PDU by PDU in position order: p3 (pos 1) then p2 (pos 2).
    EXPECT_EQ(list(qvClassSignal, qvClassFrame, 2, &code), (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(code, kelvornWarnDbLayoutNotPlain);
}

TEST_F(ChildRefsTest, EcuFrameListsAndSignalsOfAPdu) {
    exec("INSERT INTO tClusters(name) VALUES('c')");
    exec("INSERT INTO tTrigs(name,idCluster,flags) VALUES('tx2',1,0),('tx1',1,0),('rx',1,0)");
    exec("INSERT INTO tECUs(name) VALUES('e')");
    exec("INSERT INTO tConnectors(idCluster,idECU) VALUES(1,1)");
    // Sent and received frames hang on the connector row, which ties an ECU to one cluster. Frames
    // tx2 and tx1 are rows 1 and 2, so name order gives {2, 1}.
    exec("INSERT INTO tTxTrigs(idCon,idTrig) VALUES(1,1),(1,2)");
    exec("INSERT INTO tRxTrigs(idCon,idTrig) VALUES(1,3)");
    EXPECT_EQ(list(kClassEcuTxFrames, qvClassECU, 1), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(list(kClassEcuRxFrames, qvClassECU, 1), (std::vector<uint32_t>{3}));
    EXPECT_EQ(list(qvClassECU, qvClassCluster, 1), (std::vector<uint32_t>{1}));
}

TEST_F(ChildRefsTest, TheSignalListOfAFrameFollowsItsRowsAndFlags) {
    // One PDU in frame 1 with signals b (row 1), a (row 2), c (row 3); their
    // flags and the PDU's are set, so the list reads them in one go.
    exec("INSERT INTO tClusters(name,protocol) VALUES('c',0)");
    exec("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('f',1,8,1)");
    exec("INSERT INTO tPDUs(name,idCluster,bytes,flags) VALUES('p',1,8,0)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(1,1,1,0)");
    exec("INSERT INTO tCodings(bitLen) VALUES(8)");
    exec("INSERT INTO tSignals(name,idCod) VALUES('b',1),('a',1),('c',1)");
    exec("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder,flags) VALUES(1,1,0,0,0),(1,2,8,0,0),(1,3,16,0,0)");
    EXPECT_EQ(list(qvClassSignal, qvClassFrame, 1), (std::vector<uint32_t>{2, 1, 3}));

    const uint32_t foundAtImport = kLayoutFoundAtImport;
    const struct {
        std::string change;
        std::vector<uint32_t> hidden, shown;
    } steps[] = {
        {"UPDATE tSigInsts SET flags=" + std::to_string(foundAtImport) + " WHERE ROWID=1", {2, 3}, {2, 1, 3}},
        {"UPDATE tSigInsts SET flags=NULL WHERE ROWID=2", {3}, {2, 1, 3}},  // no flags of its own: hidden
        {"UPDATE tSignals SET name='d' WHERE ROWID=3", {3}, {2, 1, 3}},
        {"UPDATE tSignals SET name='0' WHERE ROWID=3", {3}, {3, 2, 1}},
        {"UPDATE tPDUs SET flags=" + std::to_string(foundAtImport), {}, {3, 2, 1}},
        {"UPDATE tPDUs SET flags=0; UPDATE tSigInsts SET flags=0", {3, 2, 1}, {3, 2, 1}},
        {"DELETE FROM tSigInsts WHERE ROWID=2", {3, 1}, {3, 1}},
    };
    // The steps build on each other, so their order matters. After the second, rows 1 and 2 are
    // both hidden and {3} is left; renaming c to '0' then moves row 3 to the front of the shown
    // list. Reading both views after each change would expose a list kept from before it.
    for (const auto& step : steps) {
        exec(step.change);
        showInvalid(false);
        EXPECT_EQ(list(qvClassSignal, qvClassFrame, 1), step.hidden) << step.change;
        showInvalid(true);
        EXPECT_EQ(list(qvClassSignal, qvClassFrame, 1), step.shown) << step.change;
    }
}

}  // namespace
