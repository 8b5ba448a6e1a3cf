// Lookup by (qualified) name from the database, a cluster, a frame or a
// LIN schedule.
#include "database/objects/ModelFixture.h"
#include "database/objects/ObjectModel.h"

using namespace kelvorndb;

namespace {

// Checks how sqlFindObject resolves a plain or dotted name from different parents, and which error
// it gives when the name is malformed, ambiguous or absent. The fixture builds two clusters with
// deliberate duplicates and keeps the row of each object in a member. One table of cases covers
// the name rules, with expected rows given as pointers to those members. The remaining tests
// change rows by SQL between lookups, so an answer must follow the present content of the tables.
class FindObjectTest : public modeltest::ModelTest {
public:
    // Parents are inserted before children, because later statements carry the row ids returned by
    // earlier ones. The PDU of the first Status frame is left without signals on purpose: Speed
    // then exists once in each cluster, and a lookup of Cluster.Status.Speed has to fail.
    void SetUp() override {
        ModelTest::SetUp();
        // Two CAN clusters; frame "Status" exists in both; PDU "Body_pdu" is
        // placed in frame "Body"; signal "Speed" exists in two frames.
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Cluster',0)");
        other_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Other',0)");
        body_ = frame("Body", cluster_);
        bodyPdu_ = pdu("Body_pdu", cluster_, body_);
        status1_ = frame("Status", cluster_);
        statusPdu1_ = pdu("Status_pdu", cluster_, status1_);
        status2_ = frame("Status", other_);
        statusPdu2_ = pdu("Status_pdu", other_, status2_);
        speedBody_ = signal("Speed", bodyPdu_);
        speedStatus2_ = signal("Speed", statusPdu2_);
        door_ = signal("Door", bodyPdu_);
        // One ECU row with a connector in each cluster. From the database Gateway is ambiguous,
        // while Lone, connected once, is found without a cluster name. Connector rows are kept
        // because those are what the lookup returns for an ECU.
        const uint32_t ecu = insert("INSERT INTO tECUs(name) VALUES('Gateway')");
        gateway1_ = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(" + std::to_string(cluster_) + "," +
                           std::to_string(ecu) + ")");
        gateway2_ = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(" + std::to_string(other_) + "," +
                           std::to_string(ecu) + ")");
        const uint32_t lone = insert("INSERT INTO tECUs(name) VALUES('Lone')");
        lone_ = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(" + std::to_string(other_) + "," +
                       std::to_string(lone) + ")");
        table_ = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Normal'," + std::to_string(cluster_) + ")");
        entry_ = insert("INSERT INTO tSchedEntrs(name,idSchedule,tabPos) VALUES('se1'," + std::to_string(table_) + ",0)");
        // The subframe hangs on the PDU, and a lookup such as Body.Page has to reach it through
        // the frame.
        page_ = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Page'," + std::to_string(bodyPdu_) + ",1)");
    }

    uint32_t frame(const char* name, uint32_t cluster) {
        return insert(std::string("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('") + name + "'," +
                      std::to_string(cluster) + ",8,1)");
    }
    // Places the PDU at position 1 and bit 0, which suits the first PDU of a frame. A caller that
    // adds a second one to the same frame has to move it afterwards.
    uint32_t pdu(const char* name, uint32_t cluster, uint32_t frame) {
        const uint32_t row = insert(std::string("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('") + name + "'," +
                                    std::to_string(cluster) + ",8)");
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(" + std::to_string(frame) + "," +
             std::to_string(row) + ",1,0)");
        return row;
    }
    // Creates a coding, a signal and its placement, and returns the placement row, not the row in
    // tSignals. The start bit is eight times the number of signals already in the PDU: Speed goes
    // into the empty Body_pdu at bit 0 and Door follows at bit 8.
    uint32_t signal(const char* name, uint32_t pdu) {
        const uint32_t coding = insert("INSERT INTO tCodings(bitLen) VALUES(8)");
        const uint32_t sig =
            insert(std::string("INSERT INTO tSignals(name,idCod) VALUES('") + name + "'," + std::to_string(coding) + ")");
        const int position = std::stoi(value("SELECT COUNT(*) FROM tSigInsts WHERE idPDU=" + std::to_string(pdu)));
        return insert("INSERT INTO tSigInsts(idPDU,idSig,bitPos,byteOrder) VALUES(" + std::to_string(pdu) + "," +
                      std::to_string(sig) + "," + std::to_string(position * 8) + ",0)");
    }

    // The status code and the row as they stand after the call, so that a test can check either or
    // both.
    struct Outcome {
        int32_t code;
        uint32_t row;
    };
    // The handle starts at row 77, a value that would show if the lookup failed without resetting
    // it.
    Outcome find(uint32_t parentClass, uint32_t parentRow, uint32_t classCode, const char* name) {
        cEnsStatus status;
        DbRowHandle found(DbRowId(77), db_);
        sqlFindObject(parentClass, handle(parentRow), classCode, name, &found, status);
        return {status.GetCode(), found.row.value};
    }

    // The database row is a member too, so that the case table can point to it like the other
    // parents.
    uint32_t cluster_ = 0, other_ = 0, body_ = 0, bodyPdu_ = 0, status1_ = 0, statusPdu1_ = 0, status2_ = 0,
             statusPdu2_ = 0, speedBody_ = 0, speedStatus2_ = 0, gateway1_ = 0, gateway2_ = 0, lone_ = 0, table_ = 0,
             entry_ = 0, page_ = 0, door_ = 0, database_ = 1;
};

// A name has to fit the parent it is looked up from. Status is ambiguous from the database, since
// both clusters have one, but Other.Status or a search from the cluster settles it. A qualifier
// that contradicts the parent fails: from the first cluster, Other.Status.Speed is refused. Too
// many parts, as in A.B for a cluster, make the name invalid. Names compare by case, so neither
// other nor speed is found.
TEST_F(FindObjectTest, QualifiedNamesFindTheirObjects) {
    // Prefixes are accepted in certain places: CAN_ before a cluster name, and pdu- or PDU- before
    // a PDU name, while abc- is invalid. In Body_pdu.Speed no frame has the first name, so it is
    // taken as a PDU. An empty cluster name finds the cluster called Cluster. The parent and the
    // expected row are pointers to members, read through this when the case runs.
    struct Case {
        uint32_t parentClass;
        uint32_t FindObjectTest::*parentRow;
        uint32_t classCode;
        const char* name;
        int32_t code;
        uint32_t FindObjectTest::*expected;  // member holding the row, or null for row 0
    } cases[] = {
        {qvClassDatabase, &FindObjectTest::database_, qvClassCluster, "Other", 0, &FindObjectTest::other_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassCluster, "", 0, &FindObjectTest::cluster_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassCluster, "other", kelvornErrDbRowNotFound, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassCluster, "A.B", kelvornErrDbInvalidName, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassFrame, "Body", 0, &FindObjectTest::body_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassFrame, "Status", kelvornErrDbFrameOrPduNameNotUnique, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassFrame, "Other.Status", 0, &FindObjectTest::status2_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassFrame, "CAN_Cluster.Status", 0, &FindObjectTest::status1_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassFrame, "Nowhere.Status", kelvornErrDbRowNotFound, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassFrame, "A.B.C", kelvornErrDbInvalidName, nullptr},
        {qvClassCluster, &FindObjectTest::other_, qvClassFrame, "Status", 0, &FindObjectTest::status2_},
        {qvClassCluster, &FindObjectTest::other_, qvClassFrame, "Cluster.Status", kelvornErrDbRowNotFound, nullptr},
        {qvClassFrame, &FindObjectTest::body_, qvClassFrame, "Body", kelvornErrBadArgument, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassPDU, "Body_pdu", 0, &FindObjectTest::bodyPdu_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassPDU, "pdu-Body_pdu", 0, &FindObjectTest::bodyPdu_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassPDU, "PDU-Body_pdu", 0, &FindObjectTest::bodyPdu_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassPDU, "abc-Body_pdu", kelvornErrDbInvalidName, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassPDU, "Status_pdu", kelvornErrDbFrameOrPduNameNotUnique, nullptr},
        {qvClassCluster, &FindObjectTest::other_, qvClassPDU, "Status_pdu", 0, &FindObjectTest::statusPdu2_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassPDU, "Other.PDU-Status_pdu", 0, &FindObjectTest::statusPdu2_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSignal, "Door", 0, &FindObjectTest::door_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSignal, "Speed", kelvornErrDbSignalNameNotUnique, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSignal, "Body.Speed", 0, &FindObjectTest::speedBody_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSignal, "Other.Status.Speed", 0, &FindObjectTest::speedStatus2_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSignal, "Body_pdu.Speed", 0, &FindObjectTest::speedBody_},  // read as a PDU
        {qvClassDatabase, &FindObjectTest::database_, qvClassSignal, "pdu-Status_pdu.Speed", 0, &FindObjectTest::speedStatus2_},
        {qvClassCluster, &FindObjectTest::cluster_, qvClassSignal, "Speed", 0, &FindObjectTest::speedBody_},
        {qvClassCluster, &FindObjectTest::cluster_, qvClassSignal, "Other.Status.Speed", kelvornErrDbClusterNotUnique, nullptr},
        {qvClassFrame, &FindObjectTest::body_, qvClassSignal, "Speed", 0, &FindObjectTest::speedBody_},
        {qvClassFrame, &FindObjectTest::body_, qvClassSignal, "Status.Speed", kelvornErrDbFrameOrPduNameNotUnique, nullptr},
        {qvClassFrame, &FindObjectTest::body_, qvClassSignal, "speed", kelvornErrDbRowNotFound, nullptr},
        {qvClassLINSched, &FindObjectTest::table_, qvClassSignal, "Speed", kelvornErrBadArgument, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassECU, "Cluster.Gateway", 0, &FindObjectTest::gateway1_},
        {qvClassCluster, &FindObjectTest::other_, qvClassECU, "Gateway", 0, &FindObjectTest::gateway2_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassECU, "Lone", 0, &FindObjectTest::lone_},
        {qvClassDatabase, &FindObjectTest::database_, qvClassECU, "Gateway", kelvornErrDbEcuNameNotUnique, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassLINSched, "Normal", 0, &FindObjectTest::table_},
        {qvClassCluster, &FindObjectTest::other_, qvClassLINSched, "Normal", kelvornErrDbRowNotFound, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassLINSchedEntry, "Normal.se1", 0, &FindObjectTest::entry_},
        {qvClassCluster, &FindObjectTest::cluster_, qvClassLINSchedEntry, "se1", 0, &FindObjectTest::entry_},
        {qvClassFrame, &FindObjectTest::body_, qvClassLINSchedEntry, "se1", kelvornErrBadArgument, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassLINSchedEntry, "Cluster.PDU-x.se1", kelvornErrDbInvalidName, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSubframe, "Body.Page", 0, &FindObjectTest::page_},
        {qvClassFrame, &FindObjectTest::body_, qvClassSubframe, "Page", 0, &FindObjectTest::page_},
        {qvClassFrame, &FindObjectTest::status1_, qvClassSubframe, "Body.Page", kelvornErrDbFrameNotUnique, nullptr},
        {qvClassFrame, &FindObjectTest::body_, qvClassSubframe, "Status.Page", kelvornErrDbRowNotFound, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, qvClassSubframe, "Status.Page", kelvornErrDbRowNotFound, nullptr},
        {qvClassDatabase, &FindObjectTest::database_, 0x90000, "X", kelvornErrBadArgument, nullptr},
    };
    for (const Case& c : cases) {
        const Outcome outcome = find(c.parentClass, this->*c.parentRow, c.classCode, c.name);
        EXPECT_EQ(outcome.code, c.code) << c.name << " from class 0x" << std::hex << c.parentClass;
        // For a successful lookup the row matters as much as the code: Speed and Status exist more
        // than once, and code 0 alone would not show that the right one was taken.
        if (c.code == 0 && c.expected) {
            EXPECT_EQ(outcome.row, this->*c.expected) << c.name;
        }
        // A failed lookup hands back row 0, also when several objects match, so no candidate slips
        // out. For an invalid name the row is left unchecked.
        if (c.code != 0 && c.code != kelvornErrDbInvalidName) {
            EXPECT_EQ(outcome.row, 0u) << c.name;
        }
    }
}

TEST_F(FindObjectTest, TheOnlyClusterStandsInForTheDefaultName) {
    // With Cluster gone, Other is the single cluster left and answers to the empty name. Adding
    // Third leaves two clusters, neither with the default name, so the same lookup finds nothing
    // and does not pick one.
    exec("DELETE FROM tClusters WHERE name='Cluster'");
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassCluster, "").row, other_);
    exec("INSERT INTO tClusters(name) VALUES('Third')");
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassCluster, "").code, kelvornErrDbRowNotFound);
}

TEST_F(FindObjectTest, ASignalRepeatedInAFramesPdusIsFoundOnlyWhenShown) {
    // A second PDU in frame Body with its own "Door": the layout is not plain.
    const uint32_t extra = pdu("Extra_pdu", cluster_, body_);
    // The helper placed the new PDU at position 1, where Body_pdu already is. It has one placement
    // so far, so the condition on idPDU moves just that row.
    exec("UPDATE tPDUInsts SET pos=2 WHERE idPDU=" + std::to_string(extra));
    signal("Door", extra);
    // Two PDUs in the frame hide its signals, and so Door counts as not found. Once invalid
    // objects are shown, both placements are seen and the error changes to an ambiguous name.
    EXPECT_EQ(find(qvClassFrame, body_, qvClassSignal, "Door").code, kelvornErrDbRowNotFound);
    openDbTable().find(db_)->showInvalid = 1;
    EXPECT_EQ(find(qvClassFrame, body_, qvClassSignal, "Door").code, kelvornErrDbSignalNameNotUnique);
}

// The changes are made by SQL, past the model, so no call announces them. An answer kept from an
// earlier lookup would give the old row or miss the new name.
TEST_F(FindObjectTest, SignalLookupsFollowRenamesAndNewSignals) {
    // Signals of one frame are looked up one after the other, as a session does.
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Speed").row, speedBody_);
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Door").row, door_);
    // speedBody_ is a placement row, so the signal to rename is reached through its idSig.
    exec("UPDATE tSignals SET name='Velocity' WHERE ROWID=(SELECT idSig FROM tSigInsts WHERE ROWID=" +
         std::to_string(speedBody_) + ")");
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Speed").code, kelvornErrDbRowNotFound);
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Velocity").row, speedBody_);
    // Two placements called Door in one PDU make the name ambiguous. After the first is deleted
    // the same name must lead to the second, so the error may not stick either.
    const uint32_t second = signal("Door", bodyPdu_);
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Door").code, kelvornErrDbSignalNameNotUnique);
    exec("DELETE FROM tSigInsts WHERE ROWID=" + std::to_string(door_));
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Door").row, second);
    // Renaming the frame changes the scope and not the signal. Body then matches neither a frame
    // nor a PDU, as the PDU is still called Body_pdu, while Chassis.Door leads to the same
    // placement as before.
    exec("UPDATE tTrigs SET name='Chassis' WHERE ROWID=" + std::to_string(body_));
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Body.Door").code, kelvornErrDbRowNotFound);
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Chassis.Door").row, second);
    // A frame of the same name in another cluster is a different scope.
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Other.Status.Speed").row, speedStatus2_);
    // This frame's PDU has no signals. Finding Speed here would mean that the answer for Status in
    // the other cluster had been used.
    EXPECT_EQ(find(qvClassDatabase, 1, qvClassSignal, "Cluster.Status.Speed").code, kelvornErrDbRowNotFound);
}

}  // namespace
