// Names unique to a cluster: plain when no other object bears the name,
// else qualified by frame, PDU or schedule.
#include "ReadFixture.h"

using namespace readtest;

namespace {

// The fixture holds a signal 'Speed' in a PDU 'Pdu', carried by one frame 'Frame'. The tests then
// add an object of the same name, or change which frames carry which PDUs, and watch the qualifier
// change.
class QualifiedNameTest : public ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        insert("INSERT INTO tClusters(name,protocol) VALUES('Can',0)");
        frame_ = insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('Frame',1,8)");
        pdu_ = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Pdu',1,8)");
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(1,1,1,0)");
        signal_ = placeSignal(pdu_, "Speed");
    }
    // Each call makes a new signal row, so two calls with one name give two separate objects that
    // collide. The placement's row is returned, since signal properties are read on it.
    uint32_t placeSignal(uint32_t pdu, const std::string& name) {
        const uint32_t signalRow = insert("INSERT INTO tSignals(name) VALUES('" + name + "')");
        return insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm) VALUES(" + std::to_string(pdu) + "," +
                      std::to_string(signalRow) + ",0)");
    }
    std::string signalName(uint32_t row) { return read<std::string>(row, qvPropSig_NameUniqueToCluster); }
    uint32_t frame_ = 0, pdu_ = 0, signal_ = 0;
};

TEST_F(QualifiedNameTest, SignalNames) {
    EXPECT_EQ(signalName(signal_), "Speed");
    const uint32_t otherPdu = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Other',1,8)");
    placeSignal(otherPdu, "Speed");
    EXPECT_EQ(signalName(signal_), "Frame.Speed");
    // The PDU in a second frame, or a frame with a second PDU: qualified by the PDU.
    insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('Second',1,8)");
    // The PDU is now in frames 1 and 2, so no single frame can qualify the signal, and the PDU's
    // name with the prefix "pdu-" takes its place.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(2,1,1,0)");
    EXPECT_EQ(signalName(signal_), "pdu-Pdu.Speed");
    exec("DELETE FROM tPDUInsts WHERE idTrig=2");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(1," + std::to_string(otherPdu) + ",2,64)");
    EXPECT_EQ(signalName(signal_), "pdu-Pdu.Speed");
}

TEST_F(QualifiedNameTest, OtherClassesAcrossTheDatabaseMakeANameAmbiguous) {
    // The schedule names cluster 9 and the subframe names PDU 9, neither of which exists. Both
    // still count as collisions, so the search for these classes is not limited to the signal's
    // cluster.
    const char* collisions[] = {
        "INSERT INTO tECUs(name) VALUES('Speed')",
        "INSERT INTO tClusters(name,protocol) VALUES('Speed',0)",
        "INSERT INTO tSchedules(name,idCluster) VALUES('Speed',9)",
        "INSERT INTO tSubFrames(name,idPDU) VALUES('Speed',9)",
    };
    for (const char* collision : collisions) {
        SCOPED_TRACE(collision);
        // The savepoint undoes each collision, so the next one is tested alone. ROLLBACK TO leaves
        // the savepoint open, hence the RELEASE after it.
        exec("SAVEPOINT s");
        exec(collision);
        EXPECT_EQ(signalName(signal_), "Frame.Speed");
        exec("ROLLBACK TO s");
        exec("RELEASE s");
    }
    EXPECT_EQ(signalName(signal_), "Speed");
}

TEST_F(QualifiedNameTest, LongNamesAreCutTo128Characters) {
    // No other object has this name, so the cut from 200 to 128 characters applies to a plain name
    // as well.
    const std::string longName(200, 'x');
    const uint32_t row = placeSignal(pdu_, longName);
    EXPECT_EQ(signalName(row), std::string(128, 'x'));
}

TEST_F(QualifiedNameTest, SubframeNamesIgnorePduNames) {
    // The subframe shares its name with the PDU and still stays plain. Renamed to 'Speed' below,
    // it collides with the signal and is qualified by the frame.
    const uint32_t subframe = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Pdu',1,1)");
    EXPECT_EQ(read<std::string>(subframe, qvPropSubfrm_NameUniqueToCluster), "Pdu");
    const uint32_t signal = placeSignal(pdu_, "Pdu");
    EXPECT_EQ(signalName(signal), "Frame.Pdu");
    exec("UPDATE tSubFrames SET name='Speed'");
    EXPECT_EQ(read<std::string>(subframe, qvPropSubfrm_NameUniqueToCluster), "Frame.Speed");
}

TEST_F(QualifiedNameTest, ScheduleEntryNames) {
    insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
    const uint32_t entry = insert("INSERT INTO tSchedEntrs(name,idSchedule,tabPos) VALUES('Step',1,1)");
    EXPECT_EQ(read<std::string>(entry, qvPropLINSchedEntry_NameUniqueToCluster), "Step");
    // The entry now shares its name with the frame and is qualified by its schedule, 'Table'.
    exec("UPDATE tSchedEntrs SET name='Frame'");
    EXPECT_EQ(read<std::string>(entry, qvPropLINSchedEntry_NameUniqueToCluster), "Table.Frame");
    // Without a schedule the read fails outright; there is no fallback to the bare 'Frame'.
    exec("UPDATE tSchedEntrs SET idSchedule=0");
    EXPECT_EQ(readCode(entry, qvPropLINSchedEntry_NameUniqueToCluster), kelvornErrDbRowNotFound);
    EXPECT_EQ(readCode(99, qvPropSig_NameUniqueToCluster), kelvornErrDbRowNotFound);
}

}  // namespace
