// Frame properties: identifiers by protocol, timing defaults, FlexRay lists,
// the layout record, LIN checksum, default payload and PDU placement views.
#include "ReadFixture.h"
#include "database/propread/FrameLayoutRecord.h"

using namespace readtest;
using kelvorndb::openDbTable;

namespace {

// Creates one cluster for each of the protocols 0, 1 and 2, in this order. Some tests write the
// cluster rows as the literals 1 and 3 in their SQL, so the order of these inserts must stay. The
// CAN cluster also has a CAN I/O mode of 1, which frames without a mode of their own are expected
// to take over.
class FrameReadTest : public ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        can_ = insert("INSERT INTO tClusters(name,protocol,appProtocol,canFDmode) VALUES('Can',0,0,1)");
        flexRay_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Fr',1)");
        lin_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Lin',2)");
    }
    // Both strings are appended to the SQL as they are, so they start with a comma and must list
    // the same number of entries: ",identifier" with ",291" adds one column. The payload is fixed
    // at 8 bytes; a test that needs a frame without a length writes its own insert.
    uint32_t frame(uint32_t cluster, const std::string& columns = "", const std::string& values = "") {
        return insert("INSERT INTO tTrigs(name,idCluster,bytes" + columns + ") VALUES('F" + std::to_string(++n_) + "'," +
                      std::to_string(cluster) + ",8" + values + ")");
    }
    // Works like frame(), but always uses cluster 1. It shares the counter n_, so no two rows from
    // these helpers get the same number in their name.
    uint32_t pdu(const std::string& columns = "", const std::string& values = "") {
        return insert("INSERT INTO tPDUs(name,idCluster,bytes" + columns + ") VALUES('P" + std::to_string(++n_) +
                      "',1,8" + values + ")");
    }
    // Bit positions are passed as text so that a caller can store "NULL" as well as a number.
    void place(uint32_t frameRow, uint32_t pduRow, uint32_t pos, const std::string& bitPos = "0",
               const std::string& updBit = "NULL") {
        exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos,updBit) VALUES(" + std::to_string(frameRow) + "," +
             std::to_string(pduRow) + "," + std::to_string(pos) + "," + bitPos + "," + updBit + ")");
    }
    // Reads the layout record into a buffer that also carries input: its first four bytes select
    // the protocol and must be written before the call. The rest is filled with 0xAB, so a field
    // that the reader leaves untouched cannot pass for zero. The buffer is returned on failure
    // too, with the result in code.
    std::vector<uint8_t> record(uint32_t row, uint32_t protocol, int32_t* code) {
        std::vector<uint8_t> bytes(kelvorndb::propread::kFrameRecordSize, 0xAB);
        std::memcpy(bytes.data(), &protocol, sizeof protocol);
        readValue(row, qvPropInternalFrm_LayoutRecord, code, bytes.data());
        return bytes;
    }
    uint32_t can_ = 0, flexRay_ = 0, lin_ = 0;
    int n_ = 0;
};

// The CAN identifier comes from its own column, while a FlexRay frame takes the first entry of its
// slot list, 12 out of "12,40".
TEST_F(FrameReadTest, IdentifierDependsOnTheClusterProtocol) {
    const uint32_t canFrame = frame(can_, ",identifier", ",291");
    const uint32_t frFrame = frame(flexRay_, ",slotIDs", ",'12,40'");
    EXPECT_EQ(read<uint32_t>(canFrame, qvPropFrm_ID), 291u);
    EXPECT_EQ(read<uint32_t>(frFrame, qvPropFrm_ID), 12u);

    const uint32_t noId = frame(can_);
    clearLastUndefined();
    EXPECT_EQ(readCode(noId, qvPropFrm_ID), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropFrm_ID);
    const uint32_t emptySlots = frame(flexRay_, ",slotIDs", ",''");
    clearLastUndefined();
    EXPECT_EQ(readCode(emptySlots, qvPropFrm_ID), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropFrm_ID);
    // Without a protocol the reader cannot choose between identifier and slot list, so it fails
    // although an identifier of 1 is stored.
    const uint32_t noProtocol = insert("INSERT INTO tClusters(name) VALUES('None')");
    EXPECT_EQ(readCode(frame(noProtocol, ",identifier", ",1"), qvPropFrm_ID), kelvornErrDbProtocolUndefined);
}

// A frame's own timing values come first, then those of the PDU placed in it, then fixed defaults.
TEST_F(FrameReadTest, TimingDefaultsAndInheritance) {
    const uint32_t bare = frame(can_);
    place(bare, pdu(), 1);
    EXPECT_EQ(read<uint32_t>(bare, qvPropFrm_CANTimingType), 1u);
    EXPECT_EQ(read<uint32_t>(bare, qvPropFrm_FlexRayTimingType), 0u);
    EXPECT_EQ(read<double>(bare, qvPropFrm_CANTxTime), 0.0);
    EXPECT_EQ(read<uint32_t>(bare, qvPropFrm_StartTimeOfsUs), 0u);

    // This frame has no timing of its own, so type 2 and time 0.25 come from the PDU.
    const uint32_t inheriting = frame(can_);
    place(inheriting, pdu(",tType,txTime", ",2,0.25"), 1);
    EXPECT_EQ(read<uint32_t>(inheriting, qvPropFrm_CANTimingType), 2u);
    EXPECT_EQ(read<double>(inheriting, qvPropFrm_CANTxTime), 0.25);

    // The start offset is stored in seconds and returned in microseconds: 0.0015 becomes 1500.
    // Having a transmission time does not change the default timing type, which stays 1.
    const uint32_t own = frame(can_, ",txStartTimeOfs,txTime", ",0.0015,0.1");
    EXPECT_EQ(read<uint32_t>(own, qvPropFrm_StartTimeOfsUs), 1500u);
    EXPECT_EQ(read<double>(own, qvPropFrm_CANTxTime), 0.1);
    EXPECT_EQ(read<uint32_t>(own, qvPropFrm_CANTimingType), 1u);
}

// The first list entry is the frame's own slot and channel, and the remaining ones are
// repetitions. "7,3,5" gives the repetitions 3 and 5 in stored order, and "1,2" gives channel 1
// for the frame and 2 for the first repetition. The shorter channel list is not padded here.
TEST_F(FrameReadTest, FlexRayCycleDataAndRepetitions) {
    const uint32_t row = frame(flexRay_, ",slotIDs,fxChans,basCyc", ",'7,3,5','1,2',4");
    EXPECT_EQ(read<uint32_t>(row, qvPropFrm_FlexRayBaseCycle), 4u);
    EXPECT_EQ(read<uint32_t>(row, qvPropFrm_FlexRayCycleRep), 1u);
    EXPECT_EQ(read<uint32_t>(row, qvPropFrm_FlexRayChAssign), 1u);
    EXPECT_TRUE(read<bool>(row, qvPropFrm_FlexRayInCycRepEnabled));
    EXPECT_EQ(read<std::vector<uint32_t>>(row, qvPropFrm_FlexRayInCycRepIDs), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(read<std::vector<uint32_t>>(row, qvPropFrm_FlexRayInCycRepChAssigns), (std::vector<uint32_t>{2}));

    const uint32_t single = frame(flexRay_, ",slotIDs", ",'9'");
    EXPECT_FALSE(read<bool>(single, qvPropFrm_FlexRayInCycRepEnabled));
    // With no channel list stored, the channel assignment defaults to 3.
    EXPECT_EQ(read<uint32_t>(single, qvPropFrm_FlexRayChAssign), 3u);
    EXPECT_TRUE(read<std::vector<uint32_t>>(single, qvPropFrm_FlexRayInCycRepIDs).empty());
    clearLastUndefined();
    EXPECT_EQ(readCode(single, qvPropFrm_FlexRayInCycRepChAssigns), kelvornErrDbValueUndefined);  // NULL text
    // This read fails without recording a property, unlike the slot list read below, so callers
    // cannot count on a number being there after each undefined value.
    EXPECT_EQ(lastUndefined(), 0u);
    const uint32_t empty = frame(flexRay_, ",slotIDs", ",''");
    EXPECT_EQ(readCode(empty, qvPropFrm_FlexRayInCycRepIDs), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropFrm_FlexRayInCycRepIDs);

    EXPECT_EQ(readCode(frame(can_), qvPropFrm_FlexRayChAssign), kelvornErrDbWrongProtocol);
}

TEST_F(FrameReadTest, SyncStartupAndPreambleFlags) {
    // The value 2 sets startup alone; the layout record test stores 3 and gets both startup and
    // sync. The identifier 0 here gives a preamble while a NULL one does not, so 0 must not be
    // treated as unset.
    const uint32_t row = frame(flexRay_, ",syncStartUp,identifier", ",2,0");
    EXPECT_TRUE(read<bool>(row, qvPropFrm_FlexRayStartup));
    EXPECT_FALSE(read<bool>(row, qvPropFrm_FlexRaySync));
    EXPECT_TRUE(read<bool>(row, qvPropFrm_FlexRayPreamble));
    const uint32_t plain = frame(flexRay_);
    EXPECT_FALSE(read<bool>(plain, qvPropFrm_FlexRayStartup));
    EXPECT_FALSE(read<bool>(plain, qvPropFrm_FlexRayPreamble));
    // A row that does not exist reads as false here instead of returning an error.
    EXPECT_FALSE(read<bool>(99, qvPropFrm_FlexRayPreamble));
}

// Slots and channels are paired by position before sorting: 7 with 1, 3 with 2, and 5 with the
// default 3, as the channel list is one short. Sorted by slot this gives 3/2, 5/3 and 7/1. Sorting
// the slots alone would attach channels to the wrong slots.
TEST_F(FrameReadTest, FlexRayLayoutRecordSortsSlotsWithTheirChannels) {
    const uint32_t row = frame(flexRay_, ",slotIDs,fxChans,syncStartUp,identifier,tType,cycRep",
                               ",'7,3,5','1,2',3,0,2,4");
    int32_t code = 0;
    const std::vector<uint8_t> bytes = record(row, 1, &code);
    ASSERT_EQ(code, 0);
    // The selector 1 written here before the call has been overwritten by the reader.
    EXPECT_EQ(field<uint32_t>(bytes, 0), 0u);
    EXPECT_NE(field<uint32_t>(bytes, 4), 0u);  // the cluster's reference
    // There are four places for slots and four for channels; the unused last one holds 0xFFFFFFFF
    // in both.
    const uint32_t slots[] = {3, 5, 7, 0xFFFFFFFF};
    const uint32_t channels[] = {2, 3, 1, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(field<uint32_t>(bytes, 8 + 4 * i), slots[i]) << i;
        EXPECT_EQ(field<uint32_t>(bytes, 68 + 4 * i), channels[i]) << i;
    }
    EXPECT_EQ(field<uint32_t>(bytes, 24), 8u);
    EXPECT_EQ(field<uint32_t>(bytes, 60), 4u);  // cycle repetition
    EXPECT_EQ(field<uint32_t>(bytes, 64), 0u);  // base cycle
    EXPECT_EQ(field<uint32_t>(bytes, 84), 2u);  // timing type
    EXPECT_EQ(field<uint32_t>(bytes, 88), 1u);  // preamble
    EXPECT_EQ(field<uint32_t>(bytes, 92), 1u);  // startup
    EXPECT_EQ(field<uint32_t>(bytes, 96), 1u);  // sync
    EXPECT_EQ(field<uint32_t>(bytes, 28), 0u);  // CAN fields stay zero

    // The comma operator finishes record() first, so the code compared is the one this call has
    // just stored.
    EXPECT_EQ((record(frame(flexRay_), 1, &code), code), kelvornErrDbValueUndefined);  // NULL slot list
    EXPECT_EQ((record(frame(flexRay_, ",slotIDs", ",''"), 1, &code), code), kelvornErrDbFrameIdUndefined);
}

TEST_F(FrameReadTest, CanAndLinLayoutRecords) {
    const uint32_t canFrame = frame(can_, ",identifier,extended,appProtocol,varLen,txTime", ",291,1,1,5,0.5");
    int32_t code = 0;
    std::vector<uint8_t> bytes = record(canFrame, 0, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(field<uint32_t>(bytes, 8), 291u);
    // The second slot position is 0 for CAN, not the 0xFFFFFFFF that marks an unused FlexRay slot.
    EXPECT_EQ(field<uint32_t>(bytes, 12), 0u);
    EXPECT_EQ(field<uint32_t>(bytes, 28), 1u);
    EXPECT_EQ(field<uint32_t>(bytes, 32), 1u);  // timing type undefined
    EXPECT_EQ(field<double>(bytes, 40), 0.5);
    EXPECT_EQ(field<uint32_t>(bytes, 48), 1u);
    // The stored varLen of 5 is reduced to 1, and the field is a single byte, unlike its
    // neighbours of four.
    EXPECT_EQ(bytes[52], 1u);
    EXPECT_EQ(field<uint32_t>(bytes, 56), 1u);  // the cluster's CAN I/O mode

    EXPECT_EQ((record(frame(can_), 0, &code), code), kelvornErrDbFrameIdUndefined);
    // This frame lacks an identifier as well as a length, and the length error is the one
    // returned, so the length is tested first.
    EXPECT_EQ((record(insert("INSERT INTO tTrigs(name,idCluster) VALUES('NoLen',1)"), 0, &code), code),
              kelvornErrDbPayloadLenUndefined);
    EXPECT_EQ((record(99, 0, &code), code), kelvornErrDbRowNotFound);

    const uint32_t linFrame = frame(lin_, ",identifier", ",61");
    bytes = record(linFrame, 2, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(field<uint32_t>(bytes, 8), 61u);
    EXPECT_EQ(field<uint32_t>(bytes, 100), 0u);

    // Another selector fills only the cluster and the payload length.
    bytes = record(canFrame, 7, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(field<uint32_t>(bytes, 8), 0u);
    EXPECT_EQ(field<uint32_t>(bytes, 24), 8u);
}

// LIN reserves the identifiers 60 and 61 for diagnostics, which use the classic checksum, read
// here as 0. For other identifiers the versions of the linked connectors matter: version 2 on a
// receiver gives 0, while a frame with no connector gives 1.
TEST_F(FrameReadTest, LinChecksumFollowsIdentifierAndEcuVersions) {
    const uint32_t diagnostic = frame(lin_, ",identifier", ",60");
    const uint32_t unsent = frame(lin_, ",identifier", ",5");
    const uint32_t old = frame(lin_, ",identifier", ",6");
    // The literal 3 is the row of the LIN cluster, the third one inserted in SetUp.
    const uint32_t connector = insert("INSERT INTO tConnectors(idCluster,idECU,linVers) VALUES(3,1,2)");
    exec("INSERT INTO tRxTrigs(idCon,idTrig) VALUES(" + std::to_string(connector) + "," + std::to_string(old) + ")");
    exec("INSERT INTO tRxTrigs(idCon,idTrig) VALUES(" + std::to_string(connector) + "," + std::to_string(diagnostic) +
         ")");
    EXPECT_EQ(read<uint32_t>(diagnostic, qvPropFrm_LINChecksum), 0u);
    EXPECT_EQ(read<uint32_t>(unsent, qvPropFrm_LINChecksum), 1u);
    EXPECT_EQ(read<uint32_t>(old, qvPropFrm_LINChecksum), 0u);
    // With no identifier the rule cannot be applied, and the read fails instead of assuming a
    // checksum type.
    EXPECT_EQ(readCode(frame(lin_), qvPropFrm_LINChecksum), kelvornErrDbValueUndefined);
}

// The fill byte depends on the cluster's application protocol: 0xFF for 1 and 0x00 for 0, repeated
// for the 8 bytes of the frame.
TEST_F(FrameReadTest, DefaultPayloadFromTheClusterOrTheStoredBytes) {
    const uint32_t j1939 = insert("INSERT INTO tClusters(name,protocol,appProtocol) VALUES('J',0,1)");
    const uint32_t row = frame(j1939);
    EXPECT_EQ(read<std::vector<uint8_t>>(row, qvPropFrm_DefaultPayload), std::vector<uint8_t>(8, 0xFF));
    EXPECT_EQ(read<std::vector<uint8_t>>(frame(can_), qvPropFrm_DefaultPayload), std::vector<uint8_t>(8, 0x00));
    const uint8_t kept[] = {1, 2, 3};
    // Bytes kept in memory for the row replace the fill pattern entirely and bring their own
    // length, so the result has 3 bytes and is not padded to 8.
    openDbTable().find(db_)->tmpFileProps.SetBytes(row, kept, sizeof kept);
    EXPECT_EQ(read<std::vector<uint8_t>>(row, qvPropFrm_DefaultPayload), (std::vector<uint8_t>{1, 2, 3}));
    // Without a payload length the default payload is empty.
    const uint32_t noLength = insert("INSERT INTO tTrigs(name,idCluster) VALUES('NoLen',1)");
    EXPECT_TRUE(read<std::vector<uint8_t>>(noLength, qvPropFrm_DefaultPayload).empty());
}

// Several flags can be set at once, but one code is returned. 0x0010 wins over 0x0008, and 0x1000
// wins over 0x0200. The flag 0x8000 gives no code: alone it reads 0, and next to 0x0080 it does
// not hide the identifier error.
TEST_F(FrameReadTest, ConfigStatusTakesTheFirstFlagInPrecedence) {
    struct Case {
        uint32_t flags;
        int32_t expected;
    } cases[] = {
        {0x0000, 0},
        {0x8000, 0},
        {0x0008, kelvornErrDbPayloadLength},
        {0x0008 | 0x0010, kelvornErrDbValueUndefined},
        {0x0100 | 0x0020, kelvornErrDbFlexRayDynamicBothChannels},
        {0x1000 | 0x0200, kelvornErrDbLayoutRule1000},
        {0x0080 | 0x8000, kelvornErrDbCanIdOutOfRange},
    };
    const uint32_t row = frame(can_, ",identifier", ",1");
    for (const Case& c : cases) {
        exec("UPDATE tTrigs SET flags=" + std::to_string(c.flags) + " WHERE ROWID=" + std::to_string(row));
        // The property is read as unsigned, so it is converted back to compare it with the signed
        // status codes.
        EXPECT_EQ(static_cast<int32_t>(read<uint32_t>(row, qvPropFrm_ConfigStatus)), c.expected) << c.flags;
    }
}

TEST_F(FrameReadTest, PduStartBitsLeaveOutPdusFaultyAtImport) {
    const uint32_t row = frame(can_, ",identifier", ",1");
    const uint32_t good = pdu(",flags", ",0");
    // 32768 is the flag 0x8000, which takes this PDU out of the views while invalid objects are
    // hidden.
    const uint32_t faulty = pdu(",flags", ",32768");
    const uint32_t last = pdu(",flags", ",0");
    // Inserted out of order on purpose: the lists follow pos, so the PDU at position 3 comes last
    // although its row is first.
    place(row, last, 3, "NULL", "7");
    place(row, good, 1, "0", "3");
    place(row, faulty, 2, "16", "4");
    // The NULL start bit of the last PDU is reported as 0xFFFFFFFF and keeps its place in the
    // list, so start bits and update bits still match by index.
    EXPECT_EQ(read<std::vector<uint32_t>>(row, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{0, 0xFFFFFFFF}));
    EXPECT_EQ(read<std::vector<uint32_t>>(row, qvPropFrm_PDUUpdateBits), (std::vector<uint32_t>{3, 7}));
    // With invalid objects shown, the faulty PDU's start bit 16 appears between the other two, at
    // its position 2.
    openDbTable().find(db_)->showInvalid = 1;
    EXPECT_EQ(read<std::vector<uint32_t>>(row, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{0, 16, 0xFFFFFFFF}));
}

TEST_F(FrameReadTest, MultiplexingViews) {
    const uint32_t row = frame(can_, ",identifier", ",1");
    const uint32_t p = pdu();
    place(row, p, 1);
    EXPECT_FALSE(read<bool>(row, qvPropFrm_MuxIsMuxed));
    // For a frame without multiplexing the yes/no property reads false, while the multiplexer
    // reference fails with a missing row.
    EXPECT_EQ(readCode(row, qvPropFrm_MuxDataMuxSigRef), kelvornErrDbRowNotFound);
    const std::string pduText = std::to_string(p);
    // Subframe 0 means that the signal belongs to no subframe. The multiplexer below also has 0
    // but is marked by isMux, and that mark keeps it out of the static list.
    const uint32_t staticSignal = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,isMux) VALUES(" + pduText + ",1,0,NULL)");
    const uint32_t mux = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,isMux) VALUES(" + pduText + ",2,0,1)");
    const uint32_t subframe = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('S'," + pduText + ",3)");
    insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,isMux) VALUES(" + pduText + ",3," + std::to_string(subframe) +
           ",0)");
    EXPECT_TRUE(read<bool>(row, qvPropFrm_MuxIsMuxed));
    EXPECT_EQ(readRow(row, qvPropFrm_MuxDataMuxSigRef), mux);
    EXPECT_EQ(readRows(row, qvPropFrm_MuxStaticSigRefs), (std::vector<uint32_t>{staticSignal}));
    EXPECT_EQ(readRows(row, qvPropFrm_MuxSubframeRefs), (std::vector<uint32_t>{subframe}));
    // These views describe the content of a single PDU, so a second placement turns the subframe
    // list that was just readable into an error.
    place(row, pdu(), 2, "64");
    EXPECT_EQ(readCode(row, qvPropFrm_MuxSubframeRefs), kelvornErrDbFrameHasSeveralPdus);
}

// Most columns have a fallback when NULL: flags read false, the comment reads as empty text, and
// the CAN I/O mode comes from the cluster until the frame stores its own. The payload length has
// none and fails as undefined.
TEST_F(FrameReadTest, ColumnsWithDefaults) {
    const uint32_t row = frame(can_);
    EXPECT_FALSE(read<bool>(row, qvPropFrm_CANExtID));
    EXPECT_FALSE(read<bool>(row, qvPropFrm_VariablePayload));
    EXPECT_EQ(read<uint32_t>(row, qvPropFrm_ApplicationProtocol), 0u);
    EXPECT_EQ(read<uint32_t>(row, qvPropFrm_CANioMode), 1u);  // from the cluster
    EXPECT_EQ(read<std::string>(row, qvPropFrm_Comment), "");
    EXPECT_EQ(readRow(row, qvPropFrm_ClusterRef), can_);
    exec("UPDATE tTrigs SET canIoMode=2,extended=1,comment='c' WHERE ROWID=" + std::to_string(row));
    EXPECT_EQ(read<uint32_t>(row, qvPropFrm_CANioMode), 2u);
    EXPECT_TRUE(read<bool>(row, qvPropFrm_CANExtID));
    EXPECT_EQ(read<std::string>(row, qvPropFrm_Comment), "c");
    const uint32_t noLength = insert("INSERT INTO tTrigs(name,idCluster) VALUES('NoLen',1)");
    clearLastUndefined();
    EXPECT_EQ(readCode(noLength, qvPropFrm_PayloadLen), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropFrm_PayloadLen);
    EXPECT_EQ(readCode(row, 0x0802FFFC), kelvornErrPropertyNotServed);
}

}  // namespace
