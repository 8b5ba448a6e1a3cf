// Database and cluster properties: baud-rate rule and alias defaults,
// FlexRay values computed from the cluster row, LIN tick, required columns.
#include <cmath>

#include "ReadFixture.h"

using namespace readtest;
using kelvorndb::AliasSettings;
using kelvorndb::openDbTable;

namespace {

// Gives every test one cluster row, stored in cluster_. Several tests write that row as the
// literal 1 in their SQL, so no other cluster may be inserted before it.
class ClusterReadTest : public ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Bus',0)");
    }
    // Changes the named columns and leaves the rest, so settings from earlier calls in the same
    // test still apply. A column has to be set to NULL explicitly to become undefined again.
    void setCluster(const std::string& assignments) {
        exec("UPDATE tClusters SET " + assignments + " WHERE ROWID=" + std::to_string(cluster_));
    }
    // Passes all four settings on every call; the last two go back to 0 when the caller leaves
    // them out.
    void useAlias(uint64_t baudRate, uint64_t canFdBaudRate, uint8_t ignoreAppProtocol = 0, uint32_t isoMode = 0) {
        ASSERT_EQ(openDbTable().applyAliasSettings(db_, AliasSettings{baudRate, canFdBaudRate, ignoreAppProtocol, isoMode}),
                  0);
    }
    uint32_t cluster_ = 0;
};

// One row of the baud rate table. value32 is compared only when code32 is 0, while value64 is
// compared in every case, because the 64-bit property must deliver the rate even where the 32-bit
// one fails.
struct BaudCase {
    const char* name;
    const char* columns;  // assignments of the cluster row
    uint64_t aliasRate;
    int32_t code32;
    uint32_t value32;
    uint64_t value64;
};

// The rate is stored as two 32-bit halves. A NULL low half selects the alias rate, while a NULL
// high half next to a stored low half counts as 0. With low 0 and high 1 the rate is 0x100000000,
// which needs 33 bits: the narrow read reports a range error and the wide read returns it.
TEST_F(ClusterReadTest, BaudRateFollowsStoredHalvesThenTheAliasDefault) {
    const BaudCase cases[] = {
        {"stored low half", "speedL=250000,speedH=NULL", 500000, 0, 250000, 250000},
        {"NULL low half takes the alias rate", "speedL=NULL,speedH=NULL", 500000, 0, 500000, 500000},
        {"no alias reads 0", "speedL=NULL,speedH=NULL", 0, 0, 0, 0},
        {"high half set does not fit 32 bits", "speedL=0,speedH=1", 0, kelvornErrValueOutOfRange32, 0,
         0x100000000ull},
        {"alias rate above 32 bits", "speedL=NULL,speedH=NULL", 0x200000000ull, kelvornErrValueOutOfRange32, 0,
         0x200000000ull},
    };
    for (const BaudCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case assigns both halves, so nothing is left over from the case before.
        setCluster(c.columns);
        useAlias(c.aliasRate, 0);
        int32_t code = 0;
        const PropertyValue narrow = readValue(cluster_, qvPropClst_BaudRate, &code);
        EXPECT_EQ(code, c.code32);
        // On an expected error there is no value to compare, and std::get would throw if the
        // result held another type.
        if (c.code32 == 0) {
            EXPECT_EQ(std::get<uint32_t>(narrow), c.value32);
        }
        EXPECT_EQ(read<uint64_t>(cluster_, qvPropClst_BaudRate64), c.value64);
    }
}

// speedL holds 125000 throughout, yet the CAN FD read returns the alias's second rate, 2000000, so
// neither the normal rate nor its default leaks in. With halves 5 and 2 the value is 2 * 2^32 + 5
// = 8589934597, too large for the 32-bit property.
TEST_F(ClusterReadTest, CanFdBaudRateUsesItsOwnColumnsAndDefault) {
    setCluster("speedL=125000,canFDspeedL=NULL,canFDspeedH=NULL");
    useAlias(500000, 2000000);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_CanFdBaudRate), 2000000u);
    setCluster("canFDspeedL=5,canFDspeedH=2");
    EXPECT_EQ(readCode(cluster_, qvPropClst_CanFdBaudRate), kelvornErrValueOutOfRange32);
    EXPECT_EQ(read<uint64_t>(cluster_, qvPropClst_CanFdBaudRate64), (2ull << 32) | 5u);
}

// The two settings work differently. The stored application protocol 1 is returned until the alias
// says to ignore it, then it reads 0. The stored isoMode 7 is returned in neither state: the value
// is 0 without alias settings and 2 once the alias sets it.
TEST_F(ClusterReadTest, AliasSettingsOverrideApplicationProtocolAndIsoMode) {
    setCluster("appProtocol=1,isoMode=7");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_ApplicationProtocol), 1u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_CanFdIsoMode), 0u);
    useAlias(0, 0, 1, 2);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_ApplicationProtocol), 0u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_CanFdIsoMode), 2u);
}

TEST_F(ClusterReadTest, DefaultsAndConstantValues) {
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_CanIoMode), 0u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_ApplicationProtocol), 0u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_ConfigStatus), 0u);
    EXPECT_EQ(read<std::string>(cluster_, qvPropClst_Comment), "");
    EXPECT_EQ(readRow(cluster_, qvPropClst_DatabaseRef), 1u);
    // The CAN I/O mode of a cluster is read from the column canFDmode.
    setCluster("canFDmode=2,comment='note'");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_CanIoMode), 2u);
    EXPECT_EQ(read<std::string>(cluster_, qvPropClst_Comment), "note");
}

TEST_F(ClusterReadTest, RequiredColumnsRecordTheUndefinedProperty) {
    const uint32_t ids[] = {qvPropClst_FlexRayCycle, qvPropClst_FlexRayTSSTx, qvPropClst_FlexRayWakeSymTxLow,
                            qvPropInternalClst_BitOrderDecr};
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        // Without clearing, the number recorded by the previous round could be mistaken for the
        // result of this one.
        clearLastUndefined();
        EXPECT_EQ(readCode(cluster_, id), kelvornErrDbValueUndefined);
        EXPECT_EQ(lastUndefined(), id);
    }
    setCluster("fxCycle=5000,fxTSS=9,bitOrderDecr=256");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayCycle), 5000u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayTSSTx), 9u);
    // Read as one byte: 256 is false.
    EXPECT_FALSE(read<bool>(cluster_, qvPropInternalClst_BitOrderDecr));
}

// A missing row and a property the reader does not serve have separate error codes; the second is
// returned although the cluster row exists.
TEST_F(ClusterReadTest, MissingClusterRowAndUnservedIds) {
    EXPECT_EQ(readCode(99, qvPropClst_FlexRayCycle), kelvornErrDbRowNotFound);
    EXPECT_EQ(readCode(cluster_, qvPropClst_FlexRayAlwPassAct), kelvornErrPropertyNotServed);
}

// A stored fxWakeEnable decides alone, even when it is 0 and a wakeup symbol column is filled.
// Only when it is NULL does a filled symbol column switch wakeup on. The first case relies on
// fxWuTxLow still being NULL in the new row.
TEST_F(ClusterReadTest, UseWakeupFallsBackToTheWakeupSymbolColumns) {
    struct Case {
        const char* columns;
        bool expected;
    } cases[] = {
        {"fxWakeEnable=NULL", false},
        {"fxWakeEnable=NULL,fxWuTxLow=20", true},
        {"fxWakeEnable=0,fxWuTxLow=20", false},
        {"fxWakeEnable=1,fxWuTxLow=NULL", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        setCluster(c.columns);
        EXPECT_EQ(read<bool>(cluster_, qvPropClst_FlexRayUseWakeup), c.expected);
    }
}

// Adds the static segment 50 * 60 = 3000, the dynamic segment 10 * 100 = 1000, the symbol window
// 20 and the action point difference 5 - 3 = 2, giving 4022. With no minislots the dynamic part
// and the difference drop out, leaving 3020.
TEST_F(ClusterReadTest, NitStartSumsTheSegments) {
    setCluster("fxStaticSlot=50,fxNumStatSlots=60,fxMiniSlot=10,fxNumMiniSlots=100,fxSymbolWin=20,"
               "fxActPtOfs=5,fxMiniSlotActPtOfs=3,fxMacroPerCycle=5000");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayNITStart), 3000u + 1000u + 20u + 2u);
    // Without minislots the action point difference does not count.
    setCluster("fxNumMiniSlots=0");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayNITStart), 3000u + 20u);
    setCluster("fxSymbolWin=NULL");
    clearLastUndefined();
    EXPECT_EQ(readCode(cluster_, qvPropClst_FlexRayNITStart), kelvornErrDbValueUndefined);
    // The recorded property is the missing input, the symbol window, and not the NIT start that
    // was asked for.
    EXPECT_EQ(lastUndefined(), qvPropClst_FlexRaySymWin);
}

TEST_F(ClusterReadTest, PayloadLengthMaximumTakesTheLargerLength) {
    setCluster("fxPayLenStat=32,fxNumStatSlots=10");
    // The dynamic length comes from the values held in memory for the row, not from a tClusters
    // column.
    openDbTable().find(db_)->tmpFileProps.SetU32(cluster_, 64);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayPayldLenMax), 64u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayPayldLenDynMax), 64u);
    // The static length is now above the dynamic 64, so the maximum switches to 100.
    setCluster("fxPayLenStat=100");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayPayldLenMax), 100u);
    setCluster("fxPayLenStat=NULL");
    clearLastUndefined();
    // An undefined static length fails the read even though the dynamic length 64 is known; it is
    // not treated as 0.
    EXPECT_EQ(readCode(cluster_, qvPropClst_FlexRayPayldLenMax), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropClst_FlexRayPayldLenSt);
}

TEST_F(ClusterReadTest, MacrotickAndLatestDynamicSlotsOfTheWorkedExamples) {
    setCluster("speedL=10000000,fxCycle=5000,fxMacroPerCycle=5000");
    EXPECT_DOUBLE_EQ(read<double>(cluster_, qvPropClst_FlexRayMacrotick), 1.0);
    // The plain quotient 5000 / 3000 is about 1.6667. The expected 1.675 is 67 * 0.025, so the
    // reader does more than divide.
    setCluster("fxMacroPerCycle=3000");
    EXPECT_NEAR(read<double>(cluster_, qvPropClst_FlexRayMacrotick), 1.675, 1e-12);

    // A cluster without minislots.
    setCluster("fxTSS=5,fxNumMiniSlots=0,fxNumStatSlots=10,fxStaticSlot=20");
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayDynSegStart), 0u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayLatestUsableDyn), 0u);
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayLatestGuarDyn), 0u);

    // With the longest dynamic frame of 64 bytes: 728 bits take 7.30 minislots.
    setCluster("fxCycle=5000,fxMacroPerCycle=5000,fxNumMiniSlots=100,fxMiniSlot=10,fxDynSlotIdlePhas=1");
    openDbTable().find(db_)->tmpFileProps.SetU32(cluster_, 64);
    // 7.30 minislots round up to 8, and the idle phase adds 1, so the longest frame needs 9. It
    // can start no later than 100 - 9 = 91, and the 10 static slots come before it: 101.
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayLatestUsableDyn), 91u + 10u);
    // If every frame has the longest length, 100 / 9 = 11 of them fit in whole numbers, which
    // gives slot 11 + 10 = 21.
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayLatestGuarDyn), 100u / 9u + 10u);
    // The dynamic segment starts after the static one: 10 slots of 20 macroticks.
    EXPECT_EQ(read<uint32_t>(cluster_, qvPropClst_FlexRayDynSegStart), 200u);

    setCluster("speedL=1000000");
    EXPECT_EQ(readCode(cluster_, qvPropClst_FlexRayMacrotick), kelvornErrBadArgument);
    setCluster("fxNumMiniSlots=100,fxMiniSlot=10,fxDynSlotIdlePhas=1");
    clearLastUndefined();
    // The same rate that made the macrotick read return a bad argument shows up here as an
    // undefined value.
    EXPECT_EQ(readCode(cluster_, qvPropClst_FlexRayLatestUsableDyn), kelvornErrDbValueUndefined);
    // The reader names its own property over the rate the computation missed.
    EXPECT_EQ(lastUndefined(), qvPropClst_FlexRayLatestUsableDyn);
}

TEST_F(ClusterReadTest, LinTickIsTheMasterConnectorsTimeBase) {
    const uint32_t slave = insert("INSERT INTO tConnectors(idCluster,idECU,linIsMaster,linTimeBase) VALUES(1,1,0,0.002)");
    EXPECT_EQ(readCode(cluster_, qvPropClst_LINTick), kelvornErrDbNoLinMaster);
    insert("INSERT INTO tConnectors(idCluster,idECU,linIsMaster,linTimeBase) VALUES(1,2,NULL,0.003)");
    EXPECT_EQ(readCode(cluster_, qvPropClst_LINTick), kelvornErrDbNoLinMaster);
    exec("UPDATE tConnectors SET linIsMaster=1 WHERE ROWID=" + std::to_string(slave));
    EXPECT_DOUBLE_EQ(read<double>(cluster_, qvPropClst_LINTick), 0.002);
    exec("UPDATE tConnectors SET linTimeBase=NULL WHERE ROWID=" + std::to_string(slave));
    EXPECT_EQ(readCode(cluster_, qvPropClst_LINTick), kelvornErrDbValueUndefined);
}

TEST_F(ClusterReadTest, PdusRequiredWhenAFrameNeedsItsOwnPduLayout) {
    const uint32_t frame = insert("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('F',1,8,1)");
    const uint32_t pdu = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('P',1,8)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(" + std::to_string(frame) + "," + std::to_string(pdu) +
         ",1,0)");
    // A single PDU of 8 bytes at bit 0 fills the 8-byte frame exactly, so the frame can be
    // described without PDUs.
    EXPECT_FALSE(read<bool>(cluster_, qvPropClst_PDUsReqd));
    const uint32_t second = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Q',1,4)");
    // Placed at bit 32 as the second PDU of the same frame, which is enough to make PDUs required.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(" + std::to_string(frame) + "," +
         std::to_string(second) + ",2,32)");
    EXPECT_TRUE(read<bool>(cluster_, qvPropClst_PDUsReqd));
}

TEST_F(ClusterReadTest, DatabaseObjectProperties) {
    insert("INSERT INTO tClusters(name,protocol) VALUES('Another',1)");
    EXPECT_EQ(read<std::string>(1, qvPropDatabase_Name), "model");
    // Another is row 2 and Bus is row 1, so sorting by name reverses the order of insertion.
    EXPECT_EQ(readRows(1, qvPropDatabase_ClstRefs), (std::vector<uint32_t>{2, 1}));  // by name
    EXPECT_FALSE(read<bool>(1, qvPropDatabase_ShowInvalidFromOpen));
    // The property follows this field of the open database's record, so a change shows at once and
    // needs no SQL.
    openDbTable().find(db_)->showInvalid = 1;
    EXPECT_TRUE(read<bool>(1, qvPropDatabase_ShowInvalidFromOpen));
    EXPECT_EQ(readCode(1, 0x00000004), kelvornErrPropertyNotServed);
}

}  // namespace
