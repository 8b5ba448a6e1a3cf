// Frame writes: the default PDU that follows the frame, FlexRay slot and
// channel lists, timing inheritance, one sync frame per sender and the
// frame-to-PDU mapping.
#include "WriteFixture.h"

using namespace writetest;

namespace {

// Checks what a frame write does beyond the frame's own columns: it may rename or resize a PDU,
// take timing over from it, clear bits on another frame or rebuild the mapping rows. The set-up
// places PDU F_pdu in CAN frame F, the pair that the default-PDU, timing and mapping tests start
// from, while FlexRay frames are added by the tests that need them. Raw column reads stand beside
// the property reads because several properties share or split a column. The literals 1 and 2 for
// clusters, and 1 for the frame, depend on the order of insertion.
class FrameWriteTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        can_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Can',0)");
        flexRay_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Fr',1)");
        frame_ = insert("INSERT INTO tTrigs(name,idCluster,bytes,identifier,flags) VALUES('F',1,8,1,0)");
        pdu_ = insert("INSERT INTO tPDUs(name,idCluster,bytes,flags) VALUES('F_pdu',1,8,0)");
        place(frame_, pdu_, 1);
    }
    // Positions count from 1, and the PDU starts at bit 0 unless a test writes start bits later.
    void place(uint32_t frame, uint32_t pdu, uint32_t pos) {
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(" + std::to_string(frame) + "," +
             std::to_string(pdu) + "," + std::to_string(pos) + ",0)");
    }
    std::string frameColumn(uint32_t frame, const std::string& column) {
        return value("SELECT " + column + " FROM tTrigs WHERE ROWID=" + std::to_string(frame));
    }
    std::string pduColumn(const std::string& column) {
        return value("SELECT " + column + " FROM tPDUs WHERE ROWID=" + std::to_string(pdu_));
    }
    // The slot list is pasted in as SQL text, so a list needs its own quotes ('5,7') and NULL
    // gives a frame without one. The frame goes into cluster 2, the FlexRay one.
    uint32_t flexRayFrame(const std::string& slots) {
        return insert("INSERT INTO tTrigs(name,idCluster,bytes,slotIDs) VALUES('Fx" + std::to_string(++n_) + "',2,8," +
                      slots + ")");
    }
    uint32_t can_ = 0, flexRay_ = 0, frame_ = 0, pdu_ = 0;
    int n_ = 0;
};

TEST_F(FrameWriteTest, DefaultPduFollowsRenameAndLengthWhileUnshared) {
    // One length write changes two rows: the frame, and the PDU that goes with it, from 8 to 16
    // bytes. The flags of both started at 0 and must end as NULL.
    EXPECT_EQ(write(frame_, qvPropFrm_PayloadLen, 16u), 0);
    EXPECT_EQ(pduColumn("bytes"), "16");
    EXPECT_EQ(pduColumn("flags"), "NULL");
    EXPECT_EQ(frameColumn(frame_, "flags"), "NULL");
    // A default PDU is recognised by its name, the frame's name plus "_pdu", so renaming F to G
    // must turn F_pdu into G_pdu or the link between them is lost.
    roundTrip(frame_, qvPropFrm_Name, std::string("G"));
    EXPECT_EQ(pduColumn("name"), "G_pdu");

    // Carried by a second frame, the PDU no longer follows.
    const uint32_t second = insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('H',1,8)");
    // Resizing or renaming the PDU now would also change frame H, which carries it too.
    place(second, pdu_, 1);
    roundTrip(frame_, qvPropFrm_Name, std::string("K"));
    EXPECT_EQ(pduColumn("name"), "G_pdu");
    EXPECT_EQ(write(frame_, qvPropFrm_PayloadLen, 4u), 0);
    EXPECT_EQ(pduColumn("bytes"), "16");

    // Back to one frame, but the PDU is named otherwise.
    exec("DELETE FROM tPDUInsts WHERE idTrig=" + std::to_string(second));
    // Being carried by one frame is not enough: "Own" does not match the frame's name plus "_pdu",
    // so the PDU counts as the user's and keeps its name.
    exec("UPDATE tPDUs SET name='Own'");
    roundTrip(frame_, qvPropFrm_Name, std::string("L"));
    EXPECT_EQ(pduColumn("name"), "Own");
}

TEST_F(FrameWriteTest, RenameIsRefusedWhenTheDefaultPdusNewNameIsTaken) {
    insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('G_pdu',1,8)");
    // "G" itself is free; the clash is with the G_pdu that the default PDU would become. The
    // rename must stop before either row changes, or the two names would no longer match.
    EXPECT_EQ(write(frame_, qvPropFrm_Name, std::string("G")), kelvornErrDbPduNotUnique);
    EXPECT_EQ(frameColumn(frame_, "name"), "F");
    EXPECT_EQ(pduColumn("name"), "F_pdu");
}

TEST_F(FrameWriteTest, NameCollisionsAcrossTheClustersNameSpace) {
    insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('Taken',1,8)");
    insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Pdu',1,8)");
    const uint32_t ecu = insert("INSERT INTO tECUs(name) VALUES('Node')");
    exec("INSERT INTO tConnectors(idCluster,idECU) VALUES(1," + std::to_string(ecu) + ")");
    insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
    // Names are compared within a cluster, so the same name in cluster 2 does not stand in the
    // way.
    insert("INSERT INTO tTrigs(name,idCluster,bytes) VALUES('Elsewhere',2,8)");
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {
        {"Taken", kelvornErrDbFrameNotUnique}, {"Pdu", kelvornErrDbPduNotUnique},
        {"Node", kelvornErrDbEcuNotUnique},    {"Table", kelvornErrDbScheduleNotUnique},
        {"Elsewhere", 0},                      {"F", 0},
    };
    for (const Case& c : cases) {
        // An accepted case renames both rows: "Elsewhere" leaves the PDU as Elsewhere_pdu. Without
        // this reset, "F" after it would no longer test a frame keeping its own name.
        exec("UPDATE tTrigs SET name='F' WHERE ROWID=" + std::to_string(frame_));
        exec("UPDATE tPDUs SET name='F_pdu' WHERE ROWID=" + std::to_string(pdu_));
        EXPECT_EQ(write(frame_, qvPropFrm_Name, std::string(c.name)), c.code) << c.name;
    }
}

TEST_F(FrameWriteTest, FlexRaySlotAndChannelLists) {
    const uint32_t row = flexRayFrame("'5,7'");
    // The first entry of slotIDs is the frame's own id and the rest are the repetitions, so the id
    // write turns "5,7" into "9,7" and keeps the 7.
    EXPECT_EQ(write(row, qvPropFrm_ID, 9u), 0);
    EXPECT_EQ(frameColumn(row, "slotIDs"), "9,7");
    // The counterpart: the repetitions are replaced as a whole, and the leading 9 stays.
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepIDs, {12}), 0);
    EXPECT_EQ(frameColumn(row, "slotIDs"), "9,12");
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepIDs, {}), 0);
    EXPECT_EQ(frameColumn(row, "slotIDs"), "9");
    // At most three repetitions are accepted, and 2047 is the highest slot: {1, 2047, 3} below
    // passes on both counts.
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepIDs, {1, 2, 3, 4}), kelvornErrBadArgument);
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepIDs, {2048}), kelvornErrBadArgument);
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepIDs, {1, 2047, 3}), 0);
    EXPECT_EQ(frameColumn(row, "slotIDs"), "9,1,2047,3");

    // Channel lists: the own entry first, the repetitions only with a base.
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepChAssigns, {1}), kelvornErrDbChannelsUndefined);
    EXPECT_EQ(write(row, qvPropFrm_FlexRayChAssign, 2u), 0);
    EXPECT_EQ(frameColumn(row, "fxChans"), "2");
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepChAssigns, {1, 3}), 0);
    EXPECT_EQ(frameColumn(row, "fxChans"), "2,1,3");
    EXPECT_EQ(writeU32s(row, qvPropFrm_FlexRayInCycRepChAssigns, {4}), kelvornErrBadArgument);
    EXPECT_EQ(write(row, qvPropFrm_FlexRayChAssign, 4u), kelvornErrBadArgument);

    const uint32_t noSlots = flexRayFrame("NULL");
    // The same rule for slots: repetitions need an own id first, and writing the id starts the
    // list.
    EXPECT_EQ(writeU32s(noSlots, qvPropFrm_FlexRayInCycRepIDs, {12}), kelvornErrDbSlotIdsUndefined);
    EXPECT_EQ(write(noSlots, qvPropFrm_ID, 4u), 0);
    EXPECT_EQ(frameColumn(noSlots, "slotIDs"), "4");
    // frame_ lies in the CAN cluster, so the channel value is refused for the protocol although 1
    // is in range.
    EXPECT_EQ(write(frame_, qvPropFrm_FlexRayChAssign, 1u), kelvornErrDbWrongProtocol);
}

TEST_F(FrameWriteTest, RangedAndPlainColumns) {
    const RangeCase cases[] = {
        {qvPropFrm_PayloadLen, 0, 1785},        {qvPropFrm_CANTimingType, 0, 4},
        {qvPropFrm_FlexRayTimingType, 0, 4},    {qvPropFrm_FlexRayBaseCycle, 0, 63},
        {qvPropFrm_ApplicationProtocol, 0, 1},
    };
    const uint32_t row = flexRayFrame("'3'");
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.id);
        roundTrip(row, c.id, c.low);
        roundTrip(row, c.id, c.high);
        // The lower bounds are all 0, so there is no value below them to try.
        EXPECT_EQ(write(row, c.id, c.high + 1), kelvornErrBadArgument);
        EXPECT_EQ(read<uint32_t>(row, c.id), c.high);
    }
    // Not a plain range: 3 is refused although it lies between the accepted 2 and 64. The accepted
    // values are powers of two, and 128 is a power of two beyond the limit.
    for (uint32_t refused : {0u, 3u, 128u}) EXPECT_EQ(write(row, qvPropFrm_FlexRayCycleRep, refused), kelvornErrBadArgument);
    for (uint32_t accepted : {1u, 2u, 64u}) roundTrip(row, qvPropFrm_FlexRayCycleRep, accepted);
    // 29 one-bits, the largest extended CAN identifier. It is accepted before the frame is marked
    // as extended in the next line.
    roundTrip(frame_, qvPropFrm_ID, 0x1FFFFFFFu);
    roundTrip(frame_, qvPropFrm_CANExtID, true);
    roundTrip(frame_, qvPropFrm_VariablePayload, true);
    roundTrip(frame_, qvPropFrm_CANioMode, 2u);
    roundTrip(frame_, qvPropFrm_Comment, std::string("note"));
    roundTrip(frame_, qvPropFrm_CANTxTime, 0.125);
    EXPECT_EQ(write(frame_, qvPropFrm_CANTxTime, -0.5), kelvornErrBadArgument);
    // The property counts microseconds and the column holds seconds: 1500 / 1000000 = 0.0015.
    roundTrip(frame_, qvPropFrm_StartTimeOfsUs, 1500u);
    EXPECT_EQ(frameColumn(frame_, "txStartTimeOfs"), "0.0015");
    EXPECT_EQ(write(frame_, qvPropFrm_LINChecksum, 1u), kelvornErrDbPropertyReadOnly);
    EXPECT_EQ(write(frame_, qvPropFrm_FlexRayInCycRepEnabled, true), kelvornErrDbPropertyReadOnly);
}

TEST_F(FrameWriteTest, PreambleAndDefaultPayload) {
    const uint32_t row = flexRayFrame("'3'");
    // The preamble bit has no column of its own: for a FlexRay frame it is kept in identifier, as
    // 0 when set and NULL when not. The frame id is not lost by this, since it lives in slotIDs.
    roundTrip(row, qvPropFrm_FlexRayPreamble, true);
    EXPECT_EQ(frameColumn(row, "identifier"), "0");
    roundTrip(row, qvPropFrm_FlexRayPreamble, false);
    EXPECT_EQ(frameColumn(row, "identifier"), "NULL");

    const uint8_t bytes[] = {9, 8, 7};
    // Three bytes for a frame of eight: the payload need not fill the frame and comes back at the
    // length given.
    EXPECT_EQ(write(frame_, qvPropFrm_DefaultPayload, ByteArrayView{bytes, 3}), 0);
    EXPECT_EQ(read<std::vector<uint8_t>>(frame_, qvPropFrm_DefaultPayload), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(FrameWriteTest, TimingIsInheritedFromTheFirstPduBeforeTheWrite) {
    exec("UPDATE tPDUs SET tType=1,txTime=0.1");
    // The frame has no timing yet, so the PDU's values are copied first and the new one is put on
    // top: type 1 comes from the PDU, and its time of 0.1 gives way to 0.05. Without the copy, the
    // frame's type would stay NULL.
    EXPECT_EQ(write(frame_, qvPropFrm_CANTxTime, 0.05), 0);
    EXPECT_EQ(frameColumn(frame_, "tType"), "1");
    EXPECT_EQ(frameColumn(frame_, "txTime"), "0.05");
    EXPECT_EQ(frameColumn(frame_, "txStartTimeOfs"), "NULL");
    // A frame with timing of its own takes nothing over.
    exec("UPDATE tPDUs SET tType=3,txStartTimeOfs=0.2");
    EXPECT_EQ(write(frame_, qvPropFrm_CANTimingType, 2u), 0);
    EXPECT_EQ(frameColumn(frame_, "txStartTimeOfs"), "NULL");
    EXPECT_EQ(frameColumn(frame_, "tType"), "2");
}

TEST_F(FrameWriteTest, OneSyncOrStartupFramePerSendingEcu) {
    const uint32_t a = flexRayFrame("'1'");
    const uint32_t b = flexRayFrame("'2'");
    // 3 is both bits together: 1 for sync and 2 for startup.
    exec("UPDATE tTrigs SET syncStartUp=3 WHERE ROWID=" + std::to_string(a));
    const uint32_t ecu = insert("INSERT INTO tECUs(name) VALUES('Node')");
    const uint32_t connector = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(2," + std::to_string(ecu) + ")");
    // Both frames are sent by the same connector, which is what makes them compete for the one
    // place.
    for (uint32_t frame : {a, b})
        exec("INSERT INTO tTxTrigs(idCon,idTrig) VALUES(" + std::to_string(connector) + "," + std::to_string(frame) + ")");
    // Setting the bit on b takes it from a, whose column goes to NULL, so the ECU never sends two
    // such frames.
    EXPECT_EQ(write(b, qvPropFrm_FlexRaySync, true), 0);
    EXPECT_EQ(frameColumn(a, "syncStartUp"), "NULL");
    EXPECT_EQ(frameColumn(b, "syncStartUp"), "1");
    // Startup adds its bit to the sync bit, 1 + 2 = 3, and clearing it below leaves the 1.
    EXPECT_EQ(write(b, qvPropFrm_FlexRayStartup, true), 0);
    EXPECT_EQ(frameColumn(b, "syncStartUp"), "3");
    EXPECT_EQ(write(b, qvPropFrm_FlexRayStartup, false), 0);
    EXPECT_EQ(frameColumn(b, "syncStartUp"), "1");
    // Both bits are set again so that the next line can show the difference: dropping startup
    // leaves sync, but dropping sync drops startup too.
    EXPECT_EQ(write(b, qvPropFrm_FlexRayStartup, true), 0);
    EXPECT_EQ(write(b, qvPropFrm_FlexRaySync, false), 0);  // clears both bits
    EXPECT_EQ(frameColumn(b, "syncStartUp"), "0");
}

TEST_F(FrameWriteTest, PduMappingFollowsTheGivenOrder) {
    const uint32_t p2 = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('P2',1,4)");
    // The new PDU is put before the one already mapped, so positions must be given afresh from the
    // list and not continued from the old rows.
    EXPECT_EQ(writeRows(frame_, qvPropFrm_PDURefs, {p2, pdu_}), 0);
    EXPECT_EQ(column("SELECT idPDU||':'||pos FROM tPDUInsts WHERE idTrig=1 ORDER BY pos"),
              (std::vector<std::string>{std::to_string(p2) + ":1", std::to_string(pdu_) + ":2"}));
    // The list needs one start bit for each mapped PDU; three values for two PDUs are refused.
    EXPECT_EQ(writeU32s(frame_, qvPropFrm_PDUStartBits, {0, 32, 64}), kelvornErrDbPduBitCount);
    // P2 has 4 bytes, so it fills bits 0 to 31 and the second PDU starts at 32. The update bits 7
    // and 39 are bit 7 counted from each start.
    EXPECT_EQ(writeU32s(frame_, qvPropFrm_PDUStartBits, {0, 32}), 0);
    EXPECT_EQ(writeU32s(frame_, qvPropFrm_PDUUpdateBits, {7, 39}), 0);
    EXPECT_EQ(read<std::vector<uint32_t>>(frame_, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{0, 32}));
    EXPECT_EQ(read<std::vector<uint32_t>>(frame_, qvPropFrm_PDUUpdateBits), (std::vector<uint32_t>{7, 39}));
    // Dropping P2 moves the remaining PDU from position 2 up to 1.
    EXPECT_EQ(writeRows(frame_, qvPropFrm_PDURefs, {pdu_}), 0);
    EXPECT_EQ(column("SELECT idPDU||':'||pos FROM tPDUInsts WHERE idTrig=1"),
              (std::vector<std::string>{std::to_string(pdu_) + ":1"}));

    // A PDU of another database is refused and changes nothing.
    kelvorndb::DbIndex other;
    cEnsStatus status;
    // A second in-memory database gives a valid index that differs from that of the frame's
    // database.
    kelvorndb::openDatabaseFile(":memory:", "other", &other, status);
    ASSERT_FALSE(status.IsFatal());
    // The row number p2 does exist in the frame's own database, so the refusal must come from the
    // handle's database index. The valid first handle must not be written either.
    EXPECT_EQ(write(frame_, qvPropFrm_PDURefs,
                    std::vector<kelvorndb::DbRowHandle>{handle(pdu_), kelvorndb::DbRowHandle(p2, other.value)}),
              kelvornErrBadArgument);
    // The single mapping row left by the last accepted write is still the only one.
    EXPECT_EQ(count("tPDUInsts"), 1);
}

}  // namespace
