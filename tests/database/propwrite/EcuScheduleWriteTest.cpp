// ECU, LIN schedule, schedule entry, PDU, subframe and database writes.
#include "WriteFixture.h"

using namespace writetest;

namespace {

// Covers writes to rows around the LIN and FlexRay clusters: ECUs, schedules and their entries,
// PDUs, subframes and the database itself. The set-up gives two clusters one shared ECU, with a
// connector in each, and ECU properties are addressed by connector row, not by ECU row. That is
// why a write through inA_ can be compared with a read through inB_. The literal ids 1 and 2 in
// the inserts stand for BusA, BusB and the ECU, so their order of insertion must stay as it is.
class EcuScheduleWriteTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        busA_ = insert("INSERT INTO tClusters(name,protocol) VALUES('BusA',2)");
        busB_ = insert("INSERT INTO tClusters(name,protocol) VALUES('BusB',2)");
        ecuRow_ = insert("INSERT INTO tECUs(name,comment) VALUES('Node','c')");
        inA_ = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(1,1)");
        inB_ = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(2,1)");
    }
    // Names run F1, F2 and so on through n_, so frames of one test do not collide. syncStartUp is
    // pasted in as SQL text, which lets NULL stand for a frame without the bits.
    uint32_t frame(uint32_t cluster, const std::string& syncStartUp = "NULL") {
        return insert("INSERT INTO tTrigs(name,idCluster,bytes,syncStartUp) VALUES('F" + std::to_string(++n_) + "'," +
                      std::to_string(cluster) + ",8," + syncStartUp + ")");
    }
    // Sorting by ROWID returns the relation in the order of insertion, so the tests can compare
    // the order of a written list too.
    std::vector<std::string> relation(const std::string& table, uint32_t connector) {
        return column("SELECT idTrig FROM " + table + " WHERE idCon=" + std::to_string(connector) + " ORDER BY ROWID");
    }
    uint32_t busA_ = 0, busB_ = 0, ecuRow_ = 0, inA_ = 0, inB_ = 0;
    int n_ = 0;
};

TEST_F(EcuScheduleWriteTest, RenamingAnEcuInTwoClustersGivesItANewRow) {
    // Even a write that keeps the name splits the shared row: connector A gets its own copy and B
    // stays on the old one.
    roundTrip(inA_, qvPropECU_Name, std::string("Node"));  // its own name
    EXPECT_EQ(count("tECUs"), 2);  // the write made the row private first
    roundTrip(inA_, qvPropECU_Name, std::string("Gateway"));
    // Still 2: the row already belongs to A alone, so a second write makes no further copy.
    EXPECT_EQ(count("tECUs"), 2);
    EXPECT_EQ(read<std::string>(inB_, qvPropECU_Name), "Node");
    EXPECT_EQ(value("SELECT name FROM tECUs WHERE ROWID=" + std::to_string(ecuRow_)), "Node");
    EXPECT_EQ(read<std::string>(inA_, qvPropECU_Comment), "c");  // the copy keeps the comment
    // The reverse direction: a comment written through B must not appear in A's copy.
    roundTrip(inB_, qvPropECU_Comment, std::string("it's"));
    EXPECT_EQ(read<std::string>(inA_, qvPropECU_Comment), "c");
}

TEST_F(EcuScheduleWriteTest, EcuNamesShareTheClustersNameSpace) {
    insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('Msg',1,8)");
    insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Pdu',1,8)");
    insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
    const uint32_t other = insert("INSERT INTO tECUs(name) VALUES('Other')");
    // The connector is what places the ECU in cluster 1 and brings its name into the name check.
    exec("INSERT INTO tConnectors(idCluster,idECU) VALUES(1," + std::to_string(other) + ")");
    // Each kind of object has its own error code, so the code tells which table held the clash.
    // "Free" stands last because it is the one case that renames the ECU.
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"Other", kelvornErrDbEcuNotUnique}, {"Msg", kelvornErrDbFrameNotUnique},
                 {"Pdu", kelvornErrDbPduNotUnique},   {"Table", kelvornErrDbScheduleNotUnique},
                 {"9x", kelvornErrDbInvalidName},     {"Free", 0}};
    for (const Case& c : cases) EXPECT_EQ(write(inA_, qvPropECU_Name, std::string(c.name)), c.code) << c.name;
}

TEST_F(EcuScheduleWriteTest, ConnectorValuesRangesAndStoredBits) {
    const RangeCase cases[] = {
        {qvPropECU_FlexRayWakeupPtrn, 2, 63},   {qvPropECU_FlexRayWakeupChs, 1, 4},
        {qvPropECU_FlexRayConnectedChs, 1, 4},  {qvPropECU_LINProtocolVer, 2, 6},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.id);
        roundTrip(inA_, c.id, c.low);
        roundTrip(inA_, c.id, c.high);
        // No guard is needed for the subtraction, as the lower bounds here are 1 or 2.
        EXPECT_EQ(write(inA_, c.id, c.low - 1), kelvornErrBadArgument);
        EXPECT_EQ(write(inA_, c.id, c.high + 1), kelvornErrBadArgument);
        EXPECT_EQ(read<uint32_t>(inA_, c.id), c.high);
    }
    // The node addresses keep their low 8 bits instead of refusing larger values: 0x1FF reads back
    // as 0xFF and 0x123 as 0x23. The write reports success, so the read has to be compared with
    // the cut value.
    EXPECT_EQ(write(inA_, qvPropECU_LINInitialNAD, 0x1FFu), 0);
    EXPECT_EQ(read<uint32_t>(inA_, qvPropECU_LINInitialNAD), 0xFFu);
    EXPECT_EQ(write(inA_, qvPropECU_LINConfigNAD, 0x123u), 0);
    EXPECT_EQ(read<uint32_t>(inA_, qvPropECU_LINConfigNAD), 0x23u);
    // The supplier id keeps 16 bits, so 0x12345 loses its leading 1 and reads back as 0x2345.
    EXPECT_EQ(write(inA_, qvPropECU_LINSupplierID, 0x12345u), 0);
    EXPECT_EQ(read<uint32_t>(inA_, qvPropECU_LINSupplierID), 0x2345u);
    roundTrip(inA_, qvPropECU_LINFunctionID, 0xFFFFu);
    roundTrip(inA_, qvPropECU_LINMaster, true);
    roundTrip(inA_, qvPropECU_LINMaster, false);
    roundTrip(inA_, qvPropECU_LINP2min, 0.05);
    roundTrip(inA_, qvPropECU_LINSTmin, 0.0);
    roundTrip(inA_, qvPropECU_J1939PreferredAddress, 0xFFFFFFFFu);
    // The top bit is set, which makes the number negative as a signed 64-bit integer, and the two
    // halves differ, so a lost sign bit or swapped halves would show.
    roundTrip(inA_, qvPropECU_J1939NodeName, uint64_t{0xFFFFFFFF00000001});
    EXPECT_EQ(write(inA_, qvPropECU_ConfigStatus, 1u), kelvornErrPropertyNotServed);
    // ECU properties start from the connector, so a missing connector row gives a row-not-found
    // error.
    EXPECT_EQ(write(99, qvPropECU_LINMaster, true), kelvornErrDbRowNotFound);
}

TEST_F(EcuScheduleWriteTest, FrameListsReplaceTheRelation) {
    // f1 and f2 carry one different bit each, and f3 none. Either bit is enough to count towards
    // the limit on sent frames.
    const uint32_t f1 = frame(busA_, "1");
    const uint32_t f2 = frame(busA_, "2");
    const uint32_t f3 = frame(busA_);
    const uint32_t foreign = frame(busB_);
    EXPECT_EQ(writeRows(inA_, qvPropECU_TxFrmRefs, {f1, f3}), 0);
    EXPECT_EQ(relation("tTxTrigs", inA_), (std::vector<std::string>{std::to_string(f1), std::to_string(f3)}));
    // Two sync or startup frames: refused, relation unchanged.
    EXPECT_EQ(writeRows(inA_, qvPropECU_TxFrmRefs, {f1, f2}), kelvornErrDbSeveralSyncFrames);
    // f3 is valid by itself; one frame from the other cluster is enough to refuse the whole list.
    EXPECT_EQ(writeRows(inA_, qvPropECU_TxFrmRefs, {f3, foreign}), kelvornErrDbFrameOfOtherCluster);
    // Checked after both refusals: the list from the first write must survive them, including its
    // order.
    EXPECT_EQ(relation("tTxTrigs", inA_), (std::vector<std::string>{std::to_string(f1), std::to_string(f3)}));
    // Receiving both flagged frames is fine; a repeated new frame is related twice.
    EXPECT_EQ(writeRows(inA_, qvPropECU_RxFrmRefs, {f1, f2, f2}), 0);
    EXPECT_EQ(relation("tRxTrigs", inA_),
              (std::vector<std::string>{std::to_string(f1), std::to_string(f2), std::to_string(f2)}));
    // A shorter list also removes: f1 was related before and must be gone, not merely joined by
    // f3.
    EXPECT_EQ(writeRows(inA_, qvPropECU_TxFrmRefs, {f3}), 0);
    EXPECT_EQ(readRows(inA_, qvPropECU_TxFrmRefs), (std::vector<uint32_t>{f3}));
    EXPECT_EQ(writeRows(inA_, qvPropECU_TxFrmRefs, {}), 0);
    EXPECT_TRUE(relation("tTxTrigs", inA_).empty());
}

TEST_F(EcuScheduleWriteTest, ScheduleValues) {
    const uint32_t schedule = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
    insert("INSERT INTO tSchedules(name,idCluster) VALUES('Other',1)");
    insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('Msg',1,8)");
    roundTrip(schedule, qvPropLINSched_Name, std::string("Table"));
    EXPECT_EQ(write(schedule, qvPropLINSched_Name, std::string("Other")), kelvornErrDbScheduleNotUnique);
    EXPECT_EQ(write(schedule, qvPropLINSched_Name, std::string("Msg")), kelvornErrDbFrameNotUnique);
    // No ECU is added in this test; "Node" comes from the set-up and belongs to cluster 1 through
    // inA_.
    EXPECT_EQ(write(schedule, qvPropLINSched_Name, std::string("Node")), kelvornErrDbEcuNotUnique);
    // The full 32-bit range is accepted here, unlike the bounded ids of the schedule entry.
    roundTrip(schedule, qvPropLINSched_Priority, 0xFFFFFFFFu);
    roundTrip(schedule, qvPropLINSched_RunMode, 3u);
    roundTrip(schedule, qvPropLINSched_Comment, std::string("c"));
    EXPECT_EQ(write(schedule, qvPropLINSched_ConfigStatus, 0u), kelvornErrPropertyNotServed);
}

TEST_F(EcuScheduleWriteTest, ScheduleEntryValues) {
    const uint32_t schedule = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
    const uint32_t entry = insert("INSERT INTO tSchedEntrs(name,idSchedule,tabPos) VALUES('E',1,1)");
    roundTrip(entry, qvPropLINSchedEntry_Delay, 0.01);
    roundTrip(entry, qvPropLINSchedEntry_EventID, 63u);
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_EventID, 64u), kelvornErrBadArgument);
    roundTrip(entry, qvPropLINSchedEntry_Type, 3u);
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_Type, 4u), kelvornErrBadArgument);
    roundTrip(entry, qvPropLINSchedEntry_Name, std::string("Step"));
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_CollisionResSched, handle(schedule)), 0);
    EXPECT_EQ(readRow(entry, qvPropLINSchedEntry_CollisionResSched), schedule);
    // An empty handle removes the reference by storing 0, not NULL.
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_CollisionResSched, kelvorndb::DbRowHandle()), 0);
    EXPECT_EQ(value("SELECT idColResTab FROM tSchedEntrs"), "0");

    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_NC_FF_DataBytes, ByteArrayView{eight, 8}), 0);
    EXPECT_EQ(read<std::vector<uint8_t>>(entry, qvPropLINSchedEntry_NC_FF_DataBytes),
              std::vector<uint8_t>(eight, eight + 8));
    // The length must be exactly eight: 7 is refused as well as 9, with no padding or cutting.
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_NC_FF_DataBytes, ByteArrayView{eight, 7}), kelvornErrBadArgument);
    const uint8_t nine[9] = {};
    EXPECT_EQ(write(entry, qvPropLINSchedEntry_NC_FF_DataBytes, ByteArrayView{nine, 9}), kelvornErrBadArgument);
}

TEST_F(EcuScheduleWriteTest, ScheduleEntryFramesOfItsClusterOnly) {
    insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
    const uint32_t entry = insert("INSERT INTO tSchedEntrs(name,idSchedule,tabPos) VALUES('E',1,1)");
    std::vector<uint32_t> frames;
    // One frame more than the limit. The same list without its last frame, 63 in all, is then
    // accepted.
    for (int i = 0; i < 64; ++i) frames.push_back(frame(busA_));
    EXPECT_EQ(writeRows(entry, qvPropLINSchedEntry_Frames, frames), kelvornErrBadArgument);
    frames.pop_back();
    EXPECT_EQ(writeRows(entry, qvPropLINSchedEntry_Frames, frames), 0);
    EXPECT_EQ(readRows(entry, qvPropLINSchedEntry_Frames), frames);
    EXPECT_EQ(writeRows(entry, qvPropLINSchedEntry_Frames, {frames[2], frames[0]}), 0);
    // The references are kept as comma-separated row ids in the order given. With frame rows 1 to
    // 63 behind the list, the third and the first give "3,1".
    EXPECT_EQ(value("SELECT frames FROM tSchedEntrs"), std::to_string(frames[2]) + "," + std::to_string(frames[0]));
    // A frame that exists in another cluster is a bad argument, while a row that does not exist is
    // an internal error. The ECU frame lists report the first of these with a code of their own.
    EXPECT_EQ(writeRows(entry, qvPropLINSchedEntry_Frames, {frame(busB_)}), kelvornErrBadArgument);
    EXPECT_EQ(writeRows(entry, qvPropLINSchedEntry_Frames, {999}), kelvornErrInternal);
    EXPECT_EQ(writeRows(entry, qvPropLINSchedEntry_Frames, {}), 0);
    // An empty list is stored as empty text, not as NULL.
    EXPECT_EQ(value("SELECT frames FROM tSchedEntrs"), "");
}

TEST_F(EcuScheduleWriteTest, PduAndSubframeValues) {
    const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster,bytes,flags) VALUES('Pdu',1,8,0)");
    insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Taken',1,8)");
    roundTrip(pdu, qvPropPDU_PayloadLen, 1785u);
    // A new length makes the layout flags of the PDU stale, so the write sets them to NULL.
    EXPECT_EQ(value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(pdu)), "NULL");
    EXPECT_EQ(write(pdu, qvPropPDU_PayloadLen, 1786u), kelvornErrBadArgument);
    EXPECT_EQ(write(pdu, qvPropPDU_Name, std::string("Taken")), kelvornErrDbPduNotUnique);
    // The name check reaches across tables here too: "Node" is the ECU from the set-up.
    EXPECT_EQ(write(pdu, qvPropPDU_Name, std::string("Node")), kelvornErrDbEcuNotUnique);
    roundTrip(pdu, qvPropPDU_Name, std::string("Pdu"));
    roundTrip(pdu, qvPropPDU_Comment, std::string("about"));

    const uint32_t sub = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('S1'," + std::to_string(pdu) + ",1)");
    insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('S2'," + std::to_string(pdu) + ",2)");
    // The length write above left the flags at NULL, so they must be set again before the subframe
    // write can be seen to clear them.
    exec("UPDATE tPDUs SET flags=0");
    roundTrip(sub, qvPropSubfrm_MuxValue, 7u);
    // The multiplexer value is written to the subframe, but the flags cleared are those of the PDU
    // that holds it.
    EXPECT_EQ(value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(pdu)), "NULL");
    // S2 belongs to the same PDU. The subframe's own name S1 and the unused S3 pass in the lines
    // below.
    EXPECT_EQ(write(sub, qvPropSubfrm_Name, std::string("S2")), kelvornErrDbSubframeNotUnique);
    roundTrip(sub, qvPropSubfrm_Name, std::string("S1"));
    roundTrip(sub, qvPropSubfrm_Name, std::string("S3"));
    // The result differs from that of the ECU properties, where row 99 gives
    // kelvornErrDbRowNotFound.
    EXPECT_EQ(write(99, qvPropSubfrm_MuxValue, 1u), 1);  // no row: internal error
}

TEST_F(EcuScheduleWriteTest, ShowInvalidFlagOfTheDatabase) {
    // Both values are written, so a flag that can be set but not cleared again would be noticed.
    roundTrip(1, qvPropDatabase_ShowInvalidFromOpen, true);
    roundTrip(1, qvPropDatabase_ShowInvalidFromOpen, false);
    EXPECT_EQ(write(1, qvPropDatabase_Name, std::string("x")), kelvornErrPropertyNotServed);
}

}  // namespace
