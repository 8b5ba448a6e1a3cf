// Cluster writes: protocol limits, baud-rate halves, names, layout flags
// cleared by layout-relevant values, the LIN tick and values outside SQL.
#include "WriteFixture.h"

using namespace writetest;
using kelvorndb::openDbTable;

namespace {

// Exercises writes to one cluster row and checks the result through the property read and through
// raw SQL on the stored columns. The set-up creates a cluster, a frame and a PDU, both of the
// latter with flags 5, so a test can see whether a cluster write reaches rows in other tables. The
// literal idCluster 1 in those inserts stands for cluster_, so the cluster must stay the first row
// inserted. A refused write is followed in several tests by a look at the old value, which must
// still be there.
class ClusterWriteTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Bus',1)");
        frame_ = insert("INSERT INTO tTrigs(name,idCluster,bytes,flags) VALUES('F',1,8,5)");
        pdu_ = insert("INSERT INTO tPDUs(name,idCluster,bytes,flags) VALUES('P',1,8,5)");
    }
    // The name is pasted into the SELECT as it stands, and a column without a value comes back as
    // the text "NULL".
    std::string column(const std::string& name) {
        return value("SELECT " + name + " FROM tClusters WHERE ROWID=" + std::to_string(cluster_));
    }
    uint32_t cluster_ = 0, frame_ = 0, pdu_ = 0;
};

TEST_F(ClusterWriteTest, RangedValuesAcceptBothEndsAndRefuseBeyond) {
    // Order matters near the end of the table: the Protocol case leaves the cluster at 2, and the
    // CanIoMode and ApplicationProtocol cases after it run on that protocol.
    const RangeCase cases[] = {
        {qvPropClst_FlexRayActPtOff, 1, 63},         {qvPropClst_FlexRayCASRxLMax, 67, 99},
        {qvPropClst_FlexRayChannels, 1, 3},          {qvPropClst_FlexRayClstDriftDmp, 0, 5},
        {qvPropClst_FlexRayColdStAts, 2, 31},        {qvPropClst_FlexRayCycle, 10, 16000},
        {qvPropClst_FlexRayDynSlotIdlPh, 0, 2},      {qvPropClst_FlexRayLisNoise, 2, 16},
        {qvPropClst_FlexRayMacroPerCycle, 10, 16000}, {qvPropClst_FlexRayMaxWoClkCorFat, 1, 15},
        {qvPropClst_FlexRayMaxWoClkCorPas, 1, 15},   {qvPropClst_FlexRayMinislotActPt, 1, 31},
        {qvPropClst_FlexRayMinislot, 2, 63},         {qvPropClst_FlexRayNMVecLen, 0, 12},
        {qvPropClst_FlexRayNIT, 2, 767},             {qvPropClst_FlexRayNumMinislt, 0, 7986},
        {qvPropClst_FlexRayOffCorSt, 9, 15999},      {qvPropClst_FlexRayStatSlot, 4, 659},
        {qvPropClst_FlexRaySymWin, 0, 139},          {qvPropClst_FlexRaySyncNodeMax, 2, 15},
        {qvPropClst_FlexRayTSSTx, 3, 15},            {qvPropClst_FlexRayWakeSymRxIdl, 14, 59},
        {qvPropClst_FlexRayWakeSymRxLow, 10, 55},    {qvPropClst_FlexRayWakeSymRxWin, 76, 301},
        {qvPropClst_FlexRayWakeSymTxIdl, 45, 180},   {qvPropClst_FlexRayWakeSymTxLow, 15, 60},
        {qvPropClst_FlexRayNumStatSlt, 2, 1023},     {qvPropClst_Protocol, 0, 2},
        {qvPropClst_CanIoMode, 0, 2},                {qvPropClst_ApplicationProtocol, 0, 1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.id);
        roundTrip(cluster_, c.id, c.low);
        roundTrip(cluster_, c.id, c.high);
        EXPECT_EQ(write(cluster_, c.id, c.high + 1), kelvornErrBadArgument);
        // A lower bound of 0 has no smaller unsigned neighbour: 0 - 1 wraps to 0xFFFFFFFF, which
        // is tried separately below.
        if (c.low > 0) {
            EXPECT_EQ(write(cluster_, c.id, c.low - 1), kelvornErrBadArgument);
        }
        // As a signed 32-bit number this is -1, so a signed check against the upper bound alone
        // would let it pass.
        EXPECT_EQ(write(cluster_, c.id, 0xFFFFFFFFu), kelvornErrBadArgument);
        // The upper end was the last value accepted. For FlexRayCycle 16000 is stored, then 16001,
        // 9 and 0xFFFFFFFF are refused, and the read must still give 16000.
        EXPECT_EQ(read<uint32_t>(cluster_, c.id), c.high);  // refusals write nothing
    }
    // The maximum frame length is a column of its own (its read is the larger of two lengths).
    EXPECT_EQ(write(cluster_, qvPropClst_FlexRayPayldLenMax, 254u), 0);
    EXPECT_EQ(column("maxFrLen"), "254");
    EXPECT_EQ(write(cluster_, qvPropClst_FlexRayPayldLenMax, 255u), kelvornErrBadArgument);
}

TEST_F(ClusterWriteTest, PayloadLengthsMustBeEvenAndAtMost254) {
    for (uint32_t id : {qvPropClst_FlexRayPayldLenSt, qvPropClst_FlexRayPayldLenDynMax}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(write(cluster_, id, 254u), 0);
        // 253 and 255 fail for being odd, 255 also for its size; 256 is even and fails on size
        // alone.
        for (uint32_t refused : {253u, 255u, 256u}) EXPECT_EQ(write(cluster_, id, refused), kelvornErrBadArgument);
    }
    // Read after the refusals, so it also shows that they left the accepted 254 in place.
    EXPECT_EQ(column("fxPayLenStat"), "254");
    // The dynamic maximum has no column: it is kept for the open database only.
    EXPECT_EQ(column("fxPayLenMaxDyn"), "NULL");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayPayldLenDynMax), 254u);
    uint32_t kept = 0;
    // The value is looked up by cluster row in the open database's own store; kept starts at 0, so
    // 254 can come from nowhere else.
    EXPECT_EQ(openDbTable().find(db_)->tmpFileProps.GetU32(cluster_, &kept), 0);
    EXPECT_EQ(kept, 254u);
}

TEST_F(ClusterWriteTest, BaudRatesWriteBothHalves) {
    // 0x100000000 is 2^32, the smallest rate that needs the high half: low 0, high 1.
    EXPECT_EQ(write(cluster_, qvPropClst_BaudRate64, uint64_t{0x100000000}), 0);
    EXPECT_EQ(column("speedL"), "0");
    EXPECT_EQ(column("speedH"), "1");
    // The 32-bit write has to reset the high half as well. With the 1 left from before, the halves
    // would combine to 4294967296 + 500000 = 4295467296.
    EXPECT_EQ(write(cluster_, qvPropClst_BaudRate, 500000u), 0);
    EXPECT_EQ(column("speedL"), "500000");
    EXPECT_EQ(column("speedH"), "0");
    roundTrip(cluster_, qvPropClst_CanFdBaudRate, 2000000u);
    // 3 * 2^32 + 5 puts a different number in each half, so swapped or dropped halves would show.
    roundTrip(cluster_, qvPropClst_CanFdBaudRate64, uint64_t{0x300000005});
    EXPECT_EQ(column("canFDspeedH"), "3");
}

TEST_F(ClusterWriteTest, NamesAreIdentifiersUniqueInTheDatabase) {
    insert("INSERT INTO tClusters(name,protocol) VALUES('Other',0)");
    // Writing the name the cluster already has must not count as a collision with itself.
    roundTrip(cluster_, qvPropClst_Name, std::string("Bus"));
    roundTrip(cluster_, qvPropClst_Name, std::string("Renamed_2"));
    EXPECT_EQ(write(cluster_, qvPropClst_Name, std::string("Other")), kelvornErrDbClusterNotUnique);
    EXPECT_EQ(write(cluster_, qvPropClst_Name, std::string("other")), 0);  // exact comparison
    // One name for each way to fail: empty, leading digit, space, hyphen.
    for (const char* bad : {"", "2abc", "a b", "a-b"})
        EXPECT_EQ(write(cluster_, qvPropClst_Name, std::string(bad)), kelvornErrDbInvalidName) << bad;
    // 128 characters is the longest name accepted, so 129 is the first length refused.
    EXPECT_EQ(write(cluster_, qvPropClst_Name, std::string(129, 'n')), kelvornErrDbInvalidName);
    roundTrip(cluster_, qvPropClst_Name, std::string(128, 'n'));
    roundTrip(cluster_, qvPropClst_Comment, std::string(65535, 'c'));
    EXPECT_EQ(write(cluster_, qvPropClst_Comment, std::string(65536, 'c')), kelvornErrBadArgument);
    // Both kinds of quote must come back unchanged, which fails if the text ends an SQL literal
    // early.
    roundTrip(cluster_, qvPropClst_Comment, std::string("it's \"quoted\""));
}

TEST_F(ClusterWriteTest, LayoutRelevantValuesClearTheLayoutFlags) {
    // Joins the frame's and the PDU's flags into one text, so "NULL/5" means the frame's were
    // cleared and the PDU's kept.
    const auto flags = [this] {
        return value("SELECT flags FROM tTrigs WHERE ROWID=" + std::to_string(frame_)) + "/" +
               value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(pdu_));
    };
    // Protocol and CanIoMode reach frames and PDUs, the static slot count and both payload lengths
    // reach frames alone, and the cycle length reaches neither. The Protocol case writes 1, which
    // the cluster already holds, so the flags are cleared even when the value does not change.
    struct Case {
        uint32_t id;
        uint32_t value;
        const char* after;
    } cases[] = {
        {qvPropClst_Protocol, 1, "NULL/NULL"},
        {qvPropClst_CanIoMode, 1, "NULL/NULL"},
        {qvPropClst_FlexRayNumStatSlt, 10, "NULL/5"},
        {qvPropClst_FlexRayPayldLenSt, 32, "NULL/5"},
        {qvPropClst_FlexRayPayldLenDynMax, 32, "NULL/5"},
        {qvPropClst_FlexRayCycle, 5000, "5/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The flags are set again for each case, since an earlier case may have left NULL, which
        // would hide a write that clears nothing.
        exec("UPDATE tTrigs SET flags=5");
        exec("UPDATE tPDUs SET flags=5");
        ASSERT_EQ(write(cluster_, c.id, c.value), 0);
        EXPECT_EQ(flags(), c.after);
    }
    // A refused value clears nothing.
    exec("UPDATE tTrigs SET flags=5");
    // The PDU flags need no reset here: the last case, the cycle length, left them at 5.
    EXPECT_EQ(write(cluster_, qvPropClst_Protocol, 3u), kelvornErrBadArgument);
    EXPECT_EQ(flags(), "5/5");
}

TEST_F(ClusterWriteTest, LinTickGoesToTheFirstMasterConnector) {
    // The tick is stored in the connector's linTimeBase, not in the cluster row. Neither 0 nor
    // NULL in linIsMaster makes a connector a master, so the first write finds no place to store
    // it.
    const uint32_t slave = insert("INSERT INTO tConnectors(idCluster,idECU,linIsMaster) VALUES(1,1,0)");
    insert("INSERT INTO tConnectors(idCluster,idECU,linIsMaster) VALUES(1,2,NULL)");
    EXPECT_EQ(write(cluster_, qvPropClst_LINTick, 0.005), kelvornErrDbNoLinMaster);
    const uint32_t master = insert("INSERT INTO tConnectors(idCluster,idECU,linIsMaster) VALUES(1,3,1)");
    roundTrip(cluster_, qvPropClst_LINTick, 0.005);
    EXPECT_EQ(value("SELECT linTimeBase FROM tConnectors WHERE ROWID=" + std::to_string(master)), "0.005");
    // The slave has the lower row number, so taking simply the first connector of the cluster
    // would be caught here.
    EXPECT_EQ(value("SELECT linTimeBase FROM tConnectors WHERE ROWID=" + std::to_string(slave)), "NULL");
}

TEST_F(ClusterWriteTest, ReadOnlyAndUnservedIds) {
    // The values written below would be plausible for their types, so the refusal comes from the
    // id and not from a range check.
    for (uint32_t id : {qvPropClst_FlexRayDynSegStart, qvPropClst_FlexRayLatestUsableDyn,
                        qvPropClst_FlexRayLatestGuarDyn})
        EXPECT_EQ(write(cluster_, id, 1u), kelvornErrDbPropertyReadOnly) << id;
    EXPECT_EQ(write(cluster_, qvPropClst_FlexRayMacrotick, 1.0), kelvornErrDbPropertyReadOnly);
    EXPECT_EQ(write(cluster_, qvPropClst_DatabaseRef, handle(1)), kelvornErrDbPropertyReadOnly);
    EXPECT_EQ(write(cluster_, qvPropClst_PDUsReqd, true), kelvornErrDbPropertyReadOnly);
    // Ids no writer handles are reported, and change nothing.
    exec("UPDATE tClusters SET isoMode=1");
    EXPECT_EQ(write(cluster_, qvPropClst_CanFdIsoMode, 2u), kelvornErrPropertyNotServed);
    EXPECT_EQ(write(cluster_, qvPropClst_ConfigStatus, 2u), kelvornErrPropertyNotServed);
    EXPECT_EQ(column("isoMode"), "1");
}

TEST_F(ClusterWriteTest, UseWakeupAndAFailingUpdateIsAnError) {
    roundTrip(cluster_, qvPropClst_FlexRayUseWakeup, true);
    EXPECT_EQ(column("fxWakeEnable"), "1");
    roundTrip(cluster_, qvPropClst_FlexRayUseWakeup, false);
    // SQLite fires this trigger when an UPDATE names fxWakeEnable, and ABORT undoes that
    // statement. It is created after the round trips because they need the same column.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF fxWakeEnable ON tClusters BEGIN SELECT RAISE(ABORT,'no'); END");
    EXPECT_EQ(write(cluster_, qvPropClst_FlexRayUseWakeup, true), 1);  // internal error, not a warning
    // 0 is what the round trip with false stored; the aborted update must not have changed it to
    // 1.
    EXPECT_EQ(column("fxWakeEnable"), "0");
}

}  // namespace
