// Signal and subframe properties: coding values and their defaults, the
// multiplexer's fixed values, the frame of a signal, the layout record.
#include <tuple>

#include "ReadFixture.h"
#include "database/propread/SignalLayoutRecord.h"

using namespace readtest;

namespace {

// One row in each table of the chain that a signal property may follow. signal_ is the placement
// row on which the signal properties are read: idSig leads to the signal and on to its coding,
// idPDU to the PDU and its cluster, and placement_ ties that PDU to the frame. The literal ids of
// 1 rely on each of these being the first row of its table.
class SignalReadTest : public ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Can',0)");
        frame_ = insert("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('Frame',1,8,1)");
        pdu_ = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('Pdu',1,8)");
        placement_ = insert("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(1,1,1,0)");
        coding_ = insert("INSERT INTO tCodings(bitLen,dType,fac,ofs,min,max,unit) VALUES(12,0,0.5,-3,-10,10,'km')");
        signalRow_ = insert("INSERT INTO tSignals(name,comment,idCod,defVal) VALUES('Speed','fast',1,2.5)");
        signal_ = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,bitPos,byteOrder,isMux) VALUES(1,1,0,4,1,0)");
    }
    // Reads the layout record into a buffer supplied by the test. The buffer is filled with 0xAB
    // beforehand, so a field that was never written cannot pass for a 0. The code is handed back
    // unchecked, and the bytes mean something when it is 0.
    std::vector<uint8_t> record(uint32_t row, int32_t* code) {
        std::vector<uint8_t> bytes(kelvorndb::propread::kSignalRecordSize, 0xAB);
        readValue(row, qvPropInternalSig_LayoutRecord, code, bytes.data());
        return bytes;
    }
    uint32_t cluster_ = 0, frame_ = 0, pdu_ = 0, placement_ = 0, coding_ = 0, signalRow_ = 0, signal_ = 0;
};

TEST_F(SignalReadTest, ValuesOfPlacementSignalAndCodingRows) {
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_StartBit), 4u);
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_ByteOrdr), 1u);
    // Width, type, scaling, limits and unit come from the coding row, two steps away from the
    // placement, while comment and default value come from the signal row between them.
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_NumBits), 12u);
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_DataType), 0u);
    EXPECT_EQ(read<double>(signal_, qvPropSig_ScaleFac), 0.5);
    EXPECT_EQ(read<double>(signal_, qvPropSig_ScaleOff), -3.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Min), -10.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Max), 10.0);
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Unit), "km");
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Comment), "fast");
    EXPECT_EQ(read<double>(signal_, qvPropSig_Default), 2.5);
    EXPECT_EQ(readRow(signal_, qvPropSig_PDURef), pdu_);
    // This works because the PDU starts at bit 0 and is alone in a single frame; FrameOfTheSignal
    // goes through the cases where that does not hold.
    EXPECT_EQ(readRow(signal_, qvPropSig_FrameRef), frame_);
    EXPECT_EQ(readRow(signal_, qvPropSig_ClusterRef), cluster_);
    EXPECT_FALSE(read<bool>(signal_, qvPropSig_MuxIsDataMux));
    EXPECT_FALSE(read<bool>(signal_, qvPropSig_MuxIsDynamic));
}

TEST_F(SignalReadTest, UndefinedCodingValuesTakeTheirDefaults) {
    // With these columns NULL, scaling falls back to factor 1 and offset 0, the limits to 0 and
    // 1000, and the unit to an empty string, each with code 0.
    exec("UPDATE tCodings SET fac=NULL,ofs=NULL,min=NULL,max=NULL,unit=NULL,dType=NULL");
    exec("UPDATE tSignals SET defVal=NULL,comment=NULL");
    EXPECT_EQ(read<double>(signal_, qvPropSig_ScaleFac), 1.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_ScaleOff), 0.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Min), 0.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Max), 1000.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Default), 0.0);
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Unit), "");
    clearLastUndefined();
    // The data type has no such fallback at 12 bits: the read fails and records the property as
    // the last undefined one.
    EXPECT_EQ(readCode(signal_, qvPropSig_DataType), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropSig_DataType);
    // At 72 bits the same NULL type reads as 3 without an error, so the width decides whether a
    // missing type can be filled in.
    exec("UPDATE tCodings SET bitLen=72");
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_DataType), 3u);
    exec("UPDATE tCodings SET bitLen=NULL");
    clearLastUndefined();
    EXPECT_EQ(readCode(signal_, qvPropSig_NumBits), kelvornErrDbValueUndefined);
    // A missing bit length returns the undefined code but leaves the last undefined property at 0,
    // unlike the data type above and the start bit below, which record their ids.
    EXPECT_EQ(lastUndefined(), 0u);
    exec("UPDATE tSigInsts SET bitPos=NULL");
    EXPECT_EQ(readCode(signal_, qvPropSig_StartBit), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropSig_StartBit);
}

TEST_F(SignalReadTest, MissingRowsBehindThePlacement) {
    EXPECT_EQ(readCode(99, qvPropSig_StartBit), kelvornErrDbRowNotFound);
    // The rows are removed from the far end of the chain: first the coding, which breaks the
    // limits, then the signal, which breaks the comment. The placement itself stays, so the not
    // found code refers to a row behind it.
    exec("DELETE FROM tCodings");
    EXPECT_EQ(readCode(signal_, qvPropSig_Max), kelvornErrDbRowNotFound);
    exec("DELETE FROM tSignals");
    EXPECT_EQ(readCode(signal_, qvPropSig_Comment), kelvornErrDbRowNotFound);
}

// The name read with the placement's other rows, as every name is handed
// out: up to its first NUL and 128 characters, NULL undefined, no row not found.
TEST_F(SignalReadTest, NameOfTheSignalRow) {
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Name), "Speed");
    // char(0) puts a NUL inside the stored text, and the name ends there although three more
    // characters follow.
    exec("UPDATE tSignals SET name='Sp'||char(0)||'eed'");
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Name), "Sp");
    // Builds a long name in SQL: the hex text of 100 zero bytes is 200 digits, and each "00"
    // becomes "nn". The 200 characters are then cut to 128.
    exec("UPDATE tSignals SET name=replace(hex(zeroblob(100)),'00','nn')");
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Name), std::string(128, 'n'));
    exec("UPDATE tSignals SET name=NULL");
    clearLastUndefined();
    EXPECT_EQ(readCode(signal_, qvPropSig_Name), kelvornErrDbValueUndefined);
    // An undefined name, like an undefined bit length, does not record its property id.
    EXPECT_EQ(lastUndefined(), 0u);
    EXPECT_EQ(readCode(99, qvPropSig_Name), kelvornErrDbRowNotFound);
    exec("DELETE FROM tSignals");
    EXPECT_EQ(readCode(signal_, qvPropSig_Name), kelvornErrDbRowNotFound);
}

// The other placements of a PDU are read ahead with the first one read:
// each then reads as it would alone, and a change reaches the next read.
TEST_F(SignalReadTest, PlacementsReadAheadWithTheirPduReadAsAlone) {
    // Each new row lacks something different: signal 2 names a coding 99 that does not exist,
    // signal 3 has no name, and the placement noSignal below points at a signal 77 that does not
    // exist.
    insert("INSERT INTO tSignals(name,comment,idCod,defVal) VALUES('NoCoding','',99,NULL)");
    insert("INSERT INTO tSignals(name,comment,idCod,defVal) VALUES(NULL,'c',1,1.0)");
    const uint32_t noCoding = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,bitPos,byteOrder,isMux) VALUES(1,2,0,20,0,0)");
    const uint32_t noName = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,bitPos,byteOrder,isMux) VALUES(1,3,0,30,0,1)");
    const uint32_t noSignal = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,bitPos,byteOrder,isMux) VALUES(1,77,0,40,0,0)");
    // This read has to come first. It is the one that brings in the other placements of the PDU,
    // so the reads after it test what was fetched ahead.
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Name), "Speed");

    EXPECT_EQ(read<uint32_t>(noCoding, qvPropSig_StartBit), 20u);
    EXPECT_EQ(read<std::string>(noCoding, qvPropSig_Name), "NoCoding");
    // The missing coding fails just the values that need it; start bit and name of the same
    // placement were read without trouble.
    EXPECT_EQ(readCode(noCoding, qvPropSig_NumBits), kelvornErrDbRowNotFound);
    EXPECT_EQ(readCode(noName, qvPropSig_Name), kelvornErrDbValueUndefined);
    EXPECT_TRUE(read<bool>(noName, qvPropSig_MuxIsDataMux));
    // Coding 1 holds a factor of 0.5, but this placement is a multiplexer and so reads the fixed
    // 1.0.
    EXPECT_EQ(read<double>(noName, qvPropSig_ScaleFac), 1.0);
    EXPECT_EQ(read<uint32_t>(noSignal, qvPropSig_StartBit), 40u);
    EXPECT_EQ(readCode(noSignal, qvPropSig_Name), kelvornErrDbRowNotFound);

    // Both rows were already read ahead. If stale values were kept, the start bit would still be
    // 20 and the name still undefined. Signal 3 is the one behind noName.
    exec("UPDATE tSigInsts SET bitPos=21 WHERE ROWID=" + std::to_string(noCoding));
    exec("UPDATE tSignals SET name='Named' WHERE ROWID=3");
    EXPECT_EQ(read<uint32_t>(noCoding, qvPropSig_StartBit), 21u);
    EXPECT_EQ(read<std::string>(noName, qvPropSig_Name), "Named");
}

TEST_F(SignalReadTest, TheMultiplexerReadsFixedCodingValues) {
    // The coding row keeps its factor 0.5, offset -3, limits -10 and 10 and unit 'km'. With isMux
    // set they are ignored, and the maximum becomes 2^32 - 1 = 4294967295.
    exec("UPDATE tSigInsts SET isMux=1");
    EXPECT_TRUE(read<bool>(signal_, qvPropSig_MuxIsDataMux));
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_DataType), 1u);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Max), 4294967295.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_Min), 0.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_ScaleFac), 1.0);
    EXPECT_EQ(read<double>(signal_, qvPropSig_ScaleOff), 0.0);
    EXPECT_EQ(read<std::string>(signal_, qvPropSig_Unit), "");
    int32_t code = 0;
    // The record has to agree with the single reads: offset 56 holds the same fixed maximum, and
    // offset 72, the default value, is 0.
    const std::vector<uint8_t> bytes = record(signal_, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(field<uint32_t>(bytes, 24), 1u);
    EXPECT_EQ(field<uint32_t>(bytes, 28), 1u);
    EXPECT_EQ(field<double>(bytes, 56), 4294967295.0);
    EXPECT_EQ(field<double>(bytes, 72), 0.0);  // defVal 2.5 is not used
}

TEST_F(SignalReadTest, LayoutRecordOfAPlainSignal) {
    int32_t code = 0;
    std::vector<uint8_t> bytes = record(signal_, &code);
    ASSERT_EQ(code, 0);
    // The first three fields are references, tested just for not being 0. Offset 0 refers to the
    // cluster and offset 4 to the frame, as later tests show.
    EXPECT_NE(field<uint32_t>(bytes, 0), 0u);
    EXPECT_NE(field<uint32_t>(bytes, 4), 0u);
    EXPECT_NE(field<uint32_t>(bytes, 8), 0u);
    // From here the fields mirror the fixture: start bit 4, width 12 and byte order 1. The doubles
    // begin at offset 40 with factor and offset, then the maximum ahead of the minimum, then the
    // default value.
    EXPECT_EQ(field<uint32_t>(bytes, 12), 4u);
    EXPECT_EQ(field<uint32_t>(bytes, 16), 12u);
    EXPECT_EQ(field<uint32_t>(bytes, 20), 1u);
    EXPECT_EQ(field<uint32_t>(bytes, 24), 0u);
    EXPECT_EQ(field<uint32_t>(bytes, 32), 0u);
    EXPECT_EQ(field<double>(bytes, 40), 0.5);
    EXPECT_EQ(field<double>(bytes, 48), -3.0);
    EXPECT_EQ(field<double>(bytes, 56), 10.0);
    EXPECT_EQ(field<double>(bytes, 64), -10.0);
    EXPECT_EQ(field<double>(bytes, 72), 2.5);

    // The changes add up, as nothing is rolled back between them. The second sets bitLen to 8 so
    // that the missing length no longer hides the missing type. In the third the type is still
    // NULL, yet the byte order's code is returned, so the byte order is checked before the type.
    // Reordering the cases would change the expected codes.
    const struct {
        const char* change;
        int32_t code;
    } failures[] = {
        {"UPDATE tCodings SET bitLen=NULL", kelvornErrDbBitLenUndefined},
        {"UPDATE tCodings SET bitLen=8,dType=NULL", kelvornErrDbDataTypeUndefined},
        {"UPDATE tSigInsts SET byteOrder=NULL", kelvornErrDbValueUndefined},
    };
    for (const auto& failure : failures) {
        exec(failure.change);
        record(signal_, &code);
        EXPECT_EQ(code, failure.code) << failure.change;
    }
}

TEST_F(SignalReadTest, LayoutRecordsOfSeveralSignalsFollowChanges) {
    const uint32_t coding = insert("INSERT INTO tCodings(bitLen,dType) VALUES(4,1)");
    const uint32_t second =
        insert("INSERT INTO tSignals(name,idCod) VALUES('Gear'," + std::to_string(coding) + ")");
    const uint32_t other = insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,bitPos,byteOrder,isMux) VALUES(1," +
                                  std::to_string(second) + ",0,20,0,0)");
    int32_t code = 0;
    // The second round reads both records again after both have been built once, so a record kept
    // from the first round must still belong to its own signal.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [row, startBit, bits] : {std::tuple{signal_, 4u, 12u}, std::tuple{other, 20u, 4u}}) {
            const std::vector<uint8_t> bytes = record(row, &code);
            ASSERT_EQ(code, 0);
            EXPECT_EQ(field<uint32_t>(bytes, 12), startBit) << row;
            EXPECT_EQ(field<uint32_t>(bytes, 16), bits) << row;
        }
    }
    // The reference at offset 0 is kept for comparison; its number is not asserted, just that it
    // changes with the cluster.
    const uint32_t clusterBefore = field<uint32_t>(record(other, &code), 0);
    exec("UPDATE tSigInsts SET bitPos=30 WHERE ROWID=" + std::to_string(other));
    EXPECT_EQ(field<uint32_t>(record(other, &code), 12), 30u);
    // This coding belongs to the second signal alone, so its width drops to 2 while the first
    // signal's record stays at 12.
    exec("UPDATE tCodings SET bitLen=2 WHERE ROWID=" + std::to_string(coding));
    EXPECT_EQ(field<uint32_t>(record(other, &code), 16), 2u);
    EXPECT_EQ(field<uint32_t>(record(signal_, &code), 16), 12u);
    // The PDU moves to another cluster: the record names that cluster.
    insert("INSERT INTO tClusters(name,protocol) VALUES('Lin',1)");
    // Both signals sit in this one PDU, so both records must move to cluster 2 together, although
    // neither placement row was touched.
    exec("UPDATE tPDUs SET idCluster=2");
    const uint32_t clusterAfter = field<uint32_t>(record(other, &code), 0);
    ASSERT_EQ(code, 0);
    EXPECT_NE(clusterAfter, clusterBefore);
    EXPECT_EQ(clusterAfter, field<uint32_t>(record(signal_, &code), 0));
    EXPECT_EQ(readRow(other, qvPropSig_ClusterRef), 2u);
}

TEST_F(SignalReadTest, FrameOfTheSignal) {
    // The PDU placed at bit 8 of its frame.
    exec("UPDATE tPDUInsts SET bitPos=8");
    // One frame and one PDU, but the PDU does not start at bit 0, and that is enough to get the
    // same code as a frame with several PDUs.
    EXPECT_EQ(readCode(signal_, qvPropSig_FrameRef), kelvornErrDbFrameHasSeveralPdus);
    exec("UPDATE tPDUInsts SET bitPos=NULL");
    clearLastUndefined();
    EXPECT_EQ(readCode(signal_, qvPropSig_FrameRef), kelvornErrDbValueUndefined);
    // The gap is charged to the frame's start bit property, not to the signal property that was
    // asked for.
    EXPECT_EQ(lastUndefined(), qvPropFrm_PDUStartBits);

    // The PDU carried by two frames: no frame, and the record keeps reference 0.
    exec("UPDATE tPDUInsts SET bitPos=0");
    insert("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('Other',1,8,2)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(2,1,1,0)");
    EXPECT_EQ(readCode(signal_, qvPropSig_FrameRef), kelvornErrDbFrameOrPduNameNotUnique);
    int32_t code = 0;
    // The record is more lenient than the single read: it succeeds and leaves 0 at offset 4, where
    // the frame reference would be.
    const std::vector<uint8_t> bytes = record(signal_, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(field<uint32_t>(bytes, 4), 0u);

    // Back to one frame, which then carries a second PDU at bit 32; a
    // placement that names no frame does not count.
    exec("DELETE FROM tPDUInsts WHERE idTrig=2");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(NULL,1,3,0)");
    EXPECT_EQ(readRow(signal_, qvPropSig_FrameRef), frame_);
    // There is no PDU row 2. The placement row alone makes the frame count as carrying several
    // PDUs.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(1,2,2,32)");
    EXPECT_EQ(readCode(signal_, qvPropSig_FrameRef), kelvornErrDbFrameHasSeveralPdus);
}

TEST_F(SignalReadTest, StaticAndDynamicSignals) {
    // For a signal outside any subframe the multiplexer value is a plain 0 with code 0, while the
    // subframe reference is an error that records its property.
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_MuxValue), 0u);
    clearLastUndefined();
    EXPECT_EQ(readCode(signal_, qvPropSig_MuxSubfrmRef), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropSig_MuxSubfrmRef);

    const uint32_t subframe = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Sub',1,5)");
    // Setting idSubFrm is what makes the signal dynamic. Its multiplexer value then comes from the
    // subframe's swCode, here 5.
    exec("UPDATE tSigInsts SET idSubFrm=" + std::to_string(subframe));
    EXPECT_TRUE(read<bool>(signal_, qvPropSig_MuxIsDynamic));
    EXPECT_EQ(read<uint32_t>(signal_, qvPropSig_MuxValue), 5u);
    EXPECT_EQ(readRow(signal_, qvPropSig_MuxSubfrmRef), subframe);
    int32_t code = 0;
    std::vector<uint8_t> bytes = record(signal_, &code);
    ASSERT_EQ(code, 0);
    // Offset 32 tells that the signal is dynamic, and offset 36 holds the subframe's value.
    EXPECT_EQ(field<uint32_t>(bytes, 32), 1u);
    EXPECT_EQ(field<uint32_t>(bytes, 36), 5u);
    exec("UPDATE tSubFrames SET swCode=NULL");
    // One missing swCode gives two codes: the single read reports an undefined value, the record
    // the more specific kelvornErrDbMuxValueUndefined.
    EXPECT_EQ(readCode(signal_, qvPropSig_MuxValue), kelvornErrDbValueUndefined);
    record(signal_, &code);
    EXPECT_EQ(code, kelvornErrDbMuxValueUndefined);
}

TEST_F(SignalReadTest, ConfigStatusOfTheSignalsAndItsPdusFlags) {
    // The status combines the signal's own flags with those of its PDU. 0x0400 alone gives a
    // warning, but together with the PDU's 0x0008 the payload length error wins over it.
    struct Case {
        uint32_t own, pdu;
        int32_t expected;
    } cases[] = {
        {0, 0, 0},
        {0x0400, 0, kelvornWarnDbMuxTooWide},
        {0x0002, 0x0001, kelvornErrDbSignalOutsidePayload},
        {0x0400, 0x0008, kelvornErrDbPayloadLength},
        {0x0010, 0x0040, kelvornErrDbFlexRayChannel},
    };
    for (const Case& c : cases) {
        exec("UPDATE tSigInsts SET flags=" + std::to_string(c.own));
        exec("UPDATE tPDUs SET flags=" + std::to_string(c.pdu));
        // As with the other status properties, the read succeeds and the error or warning code is
        // its value, hence the cast to signed.
        EXPECT_EQ(static_cast<int32_t>(read<uint32_t>(signal_, qvPropSig_ConfigStatus)), c.expected)
            << c.own << "/" << c.pdu;
    }
}

TEST_F(SignalReadTest, SubframeProperties) {
    const uint32_t subframe = insert("INSERT INTO tSubFrames(name,idPDU,swCode) VALUES('Sub',1,5)");
    exec("UPDATE tSigInsts SET idSubFrm=" + std::to_string(subframe));
    EXPECT_EQ(read<std::string>(subframe, qvPropSubfrm_Name), "Sub");
    EXPECT_EQ(read<uint32_t>(subframe, qvPropSubfrm_MuxValue), 5u);
    EXPECT_EQ(readRow(subframe, qvPropSubfrm_PDURef), pdu_);
    // The subframe has no frame column in use here; the frame is found through the placement of
    // its PDU, just as for a signal.
    EXPECT_EQ(readRow(subframe, qvPropSubfrm_FrmRef), frame_);
    EXPECT_EQ(readRow(subframe, qvPropSubfrm_ClusterRef), cluster_);
    EXPECT_EQ(readRows(subframe, qvPropSubfrm_DynSigRefs), (std::vector<uint32_t>{signal_}));
    EXPECT_EQ(read<uint32_t>(subframe, qvPropSubfrm_ConfigStatus), 0u);

    // With its PDU in a second frame the subframe reports kelvornErrDbFrameHasSeveralPdus, whereas
    // a signal in that position gets kelvornErrDbFrameOrPduNameNotUnique. No frame row 2 is needed
    // for this.
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(2,1,1,0)");
    EXPECT_EQ(readCode(subframe, qvPropSubfrm_FrmRef), kelvornErrDbFrameHasSeveralPdus);
    exec("DELETE FROM tPDUInsts");
    clearLastUndefined();
    EXPECT_EQ(readCode(subframe, qvPropSubfrm_FrmRef), kelvornErrDbRowNotFound);
    // With no placement left, the code says not found, and the property is recorded as undefined
    // all the same.
    EXPECT_EQ(lastUndefined(), qvPropSubfrm_FrmRef);

    exec("UPDATE tSubFrames SET idPDU=0,name=NULL");
    EXPECT_EQ(readCode(subframe, qvPropSubfrm_PDURef), kelvornErrDbValueUndefined);
    // No reset is needed before this check: the last recorded id was the frame reference, so a
    // different id proves that this read wrote it.
    EXPECT_EQ(lastUndefined(), qvPropSubfrm_PDURef);
    // The cluster is reached through the PDU, so the same idPDU of 0 gives not found here, but an
    // undefined value when the PDU reference itself is read.
    EXPECT_EQ(readCode(subframe, qvPropSubfrm_ClusterRef), kelvornErrDbRowNotFound);
    EXPECT_EQ(readCode(subframe, qvPropSubfrm_Name), kelvornErrDbValueUndefined);
    EXPECT_EQ(lastUndefined(), qvPropSubfrm_Name);
    EXPECT_EQ(readCode(99, qvPropSubfrm_MuxValue), kelvornErrDbRowNotFound);
}

}  // namespace
