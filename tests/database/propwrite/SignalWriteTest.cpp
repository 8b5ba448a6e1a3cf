// Signal writes: copy-on-write of signal and coding rows shared by several
// placements, names unique in a PDU, the data multiplexer.
#include "WriteFixture.h"
#include "database/propwrite/Unshare.h"

using namespace writetest;

namespace {

// Gives every test one cluster, the PDUs A and B with 8 bytes and flags 0, and one coding. The
// inserts name cluster 1 directly, which holds because it is the first row of a fresh database.
class SignalWriteTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        insert("INSERT INTO tClusters(name,protocol) VALUES('Can',0)");
        pduA_ = insert("INSERT INTO tPDUs(name,idCluster,bytes,flags) VALUES('A',1,8,0)");
        pduB_ = insert("INSERT INTO tPDUs(name,idCluster,bytes,flags) VALUES('B',1,8,0)");
        // The tests compare against these values: a placement that no write has touched must still
        // read 8 bits, factor 1 and unit "u".
        coding_ = insert("INSERT INTO tCodings(bitLen,dType,fac,ofs,min,max,unit) VALUES(8,0,1,0,0,255,'u')");
    }
    // The name goes into the SQL text as it is, so it must not contain a single quote.
    uint32_t signalRow(const std::string& name, uint32_t coding) {
        return insert("INSERT INTO tSignals(name,idCod) VALUES('" + name + "'," + std::to_string(coding) + ")");
    }
    // Returns the row of the placement, and that is the row which property reads and writes
    // address, not the signal's. Every placement sits at bit 0, so the tests must not depend on
    // positions.
    uint32_t place(uint32_t pdu, uint32_t signal, int isMux = 0) {
        return insert("INSERT INTO tSigInsts(idPDU,idSig,idSubFrm,bitPos,byteOrder,isMux) VALUES(" +
                      std::to_string(pdu) + "," + std::to_string(signal) + ",0,0,0," + std::to_string(isMux) + ")");
    }
    uint32_t pduA_ = 0, pduB_ = 0, coding_ = 0;
};

TEST_F(SignalWriteTest, RenamingOnePlacementOfASharedSignalRowCopiesIt) {
    const uint32_t shared = signalRow("Speed", coding_);
    const uint32_t inA = place(pduA_, shared);
    const uint32_t inB = place(pduB_, shared);
    // Both placements point at one signal row, so the write has to give inA a row of its own: one
    // row becomes two, and inB still reads "Speed".
    roundTrip(inA, qvPropSig_Name, std::string("Velocity"));
    EXPECT_EQ(count("tSignals"), 2);
    EXPECT_EQ(read<std::string>(inB, qvPropSig_Name), "Speed");
    // The copy is private now: a second rename copies nothing; its own name is accepted.
    roundTrip(inA, qvPropSig_Name, std::string("Rate"));
    roundTrip(inA, qvPropSig_Name, std::string("Rate"));
    EXPECT_EQ(count("tSignals"), 2);
}

TEST_F(SignalWriteTest, NamesAreUniqueWithinAPdu) {
    const uint32_t first = place(pduA_, signalRow("One", coding_));
    place(pduA_, signalRow("Two", coding_));
    place(pduB_, signalRow("Three", coding_));
    // "Two" is refused because it is placed in the same PDU, while "Three" passes because it is
    // placed only in B. The name with a space fails as invalid, not as a duplicate.
    EXPECT_EQ(write(first, qvPropSig_Name, std::string("Two")), kelvornErrDbSignalNotUnique);
    EXPECT_EQ(write(first, qvPropSig_Name, std::string("Three")), 0);
    EXPECT_EQ(write(first, qvPropSig_Name, std::string("no way")), kelvornErrDbInvalidName);
}

TEST_F(SignalWriteTest, ScalingOnASharedCodingCopiesCodingAndSignalRow) {
    const uint32_t left = place(pduA_, signalRow("Left", coding_));
    const uint32_t right = place(pduA_, signalRow("Right", coding_));
    // Left and Right are separate signal rows over one coding. The new factor therefore needs a
    // second coding row, or Right would read 0.25 as well.
    roundTrip(left, qvPropSig_ScaleFac, 0.25);
    EXPECT_EQ(read<double>(right, qvPropSig_ScaleFac), 1.0);
    EXPECT_EQ(count("tCodings"), 2);
}

TEST_F(SignalWriteTest, ReadsAfterAnyChangeOfTheRowsSeeTheNewValues) {
    const uint32_t row = place(pduA_, signalRow("Speed", coding_));
    // These reads must come before the change: a value kept from them would show up below as a
    // stale 1.0 or "u".
    EXPECT_EQ(read<double>(row, qvPropSig_ScaleFac), 1.0);
    EXPECT_EQ(read<std::string>(row, qvPropSig_Unit), "u");
    // Changed behind the readers' back on the same connection.
    insert("UPDATE tCodings SET fac=3, unit='v'");
    // The UPDATE has no WHERE clause, which is enough here because the table holds a single
    // coding.
    EXPECT_EQ(read<double>(row, qvPropSig_ScaleFac), 3.0);
    EXPECT_EQ(read<std::string>(row, qvPropSig_Unit), "v");
    roundTrip(row, qvPropSig_ScaleFac, 0.5);
    EXPECT_EQ(read<double>(row, qvPropSig_ScaleFac), 0.5);
}

TEST_F(SignalWriteTest, CodingChangesReachOnlyTheAddressedPlacement) {
    // One signal row with a coding of its own, placed in two PDUs.
    const uint32_t shared = signalRow("Speed", coding_);
    const uint32_t inA = place(pduA_, shared);
    const uint32_t inB = place(pduB_, shared);
    // The coding is reached through the shared signal row, so both rows have to be copied, or inB
    // would follow inA to 12 bits. Signals and codings each go from one row to two.
    roundTrip(inA, qvPropSig_NumBits, 12u);
    EXPECT_EQ(read<uint32_t>(inB, qvPropSig_NumBits), 8u);
    EXPECT_EQ(read<std::string>(inB, qvPropSig_Name), "Speed");
    EXPECT_EQ(count("tSignals"), 2);
    EXPECT_EQ(count("tCodings"), 2);
    // A private coding is written in place.
    roundTrip(inA, qvPropSig_Unit, std::string("km/h"));
    EXPECT_EQ(count("tCodings"), 2);
    EXPECT_EQ(read<std::string>(inB, qvPropSig_Unit), "u");
}

TEST_F(SignalWriteTest, RoundTripOfEveryWritableValue) {
    const uint32_t row = place(pduA_, signalRow("S", coding_));
    roundTrip(row, qvPropSig_Comment, std::string("text"));
    roundTrip(row, qvPropSig_Default, -1.5);
    roundTrip(row, qvPropSig_ByteOrdr, 1u);
    roundTrip(row, qvPropSig_StartBit, 63u);
    // Start bit 63 and length 64 together run past the 64 bits of the 8-byte PDU, yet both are
    // stored: neither write is measured against the other value.
    roundTrip(row, qvPropSig_NumBits, 64u);
    roundTrip(row, qvPropSig_DataType, 2u);
    roundTrip(row, qvPropSig_Max, 1e300);
    roundTrip(row, qvPropSig_Min, -1e300);
    roundTrip(row, qvPropSig_ScaleOff, 0.1);
    roundTrip(row, qvPropSig_Unit, std::string("°C"));
    // Infinity is accepted but stored as the largest finite double. It does not read back as
    // written, so roundTrip cannot be used here.
    EXPECT_EQ(write(row, qvPropSig_Max, std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(read<double>(row, qvPropSig_Max), std::numeric_limits<double>::max());
    EXPECT_EQ(write(row, qvPropSig_Comment, std::string(65536, 'c')), kelvornErrBadArgument);
    EXPECT_EQ(write(row, qvPropSig_MuxValue, 1u), kelvornErrDbPropertyReadOnly);
    // The test has a single placement, so row 99 does not exist.
    EXPECT_EQ(write(99, qvPropSig_StartBit, 1u), kelvornErrDbRowNotFound);
}

TEST_F(SignalWriteTest, LayoutValuesClearThePdusFlags) {
    const uint32_t row = place(pduA_, signalRow("S", coding_));
    for (uint32_t id : {qvPropSig_ByteOrdr, qvPropSig_StartBit, qvPropSig_NumBits, qvPropSig_DataType}) {
        // The flags go back to 0 before each write. Without that, the NULL left by the first
        // property would let the other three pass unchecked.
        exec("UPDATE tPDUs SET flags=0");
        ASSERT_EQ(write(row, id, 1u), 0) << id;
        EXPECT_EQ(value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(pduA_)), "NULL") << id;
    }
    exec("UPDATE tPDUs SET flags=0");
    // The factor does not move or resize the signal in the PDU, so the flags must keep their 0.
    ASSERT_EQ(write(row, qvPropSig_ScaleFac, 2.0), 0);
    EXPECT_EQ(value("SELECT flags FROM tPDUs WHERE ROWID=" + std::to_string(pduA_)), "0");
}

TEST_F(SignalWriteTest, OneDataMultiplexerPerPdu) {
    const uint32_t mux = place(pduA_, signalRow("Mux", coding_), 1);
    const uint32_t other = place(pduA_, signalRow("Other", coding_));
    // While the placement is the multiplexer, data type 0 is refused and 1 is accepted. The
    // ordinary placement takes 0.
    EXPECT_EQ(write(mux, qvPropSig_DataType, 0u), kelvornErrBadArgument);
    EXPECT_EQ(write(mux, qvPropSig_DataType, 1u), 0);
    EXPECT_EQ(write(other, qvPropSig_DataType, 0u), 0);
    // The role is taken by the first placement, so the second is refused and must still read false
    // afterwards.
    EXPECT_EQ(write(other, qvPropSig_MuxIsDataMux, true), kelvornErrDbOtherDataMux);
    EXPECT_FALSE(read<bool>(other, qvPropSig_MuxIsDataMux));
    // Setting the flag again where it is already set is no conflict. Only after it has been
    // cleared there can the other placement take it, so the order of the next two writes matters.
    EXPECT_EQ(write(mux, qvPropSig_MuxIsDataMux, true), 0);
    roundTrip(mux, qvPropSig_MuxIsDataMux, false);
    roundTrip(other, qvPropSig_MuxIsDataMux, true);
}

TEST_F(SignalWriteTest, UnshareOperationsReportMissingRows) {
    uint32_t row = 0;
    EXPECT_EQ(kelvorndb::propwrite::unshareSignalRow(handle(99), &row), kelvornErrDbRowNotFound);
    EXPECT_EQ(kelvorndb::propwrite::unshareCodingRow(handle(99), &row), kelvornErrDbRowNotFound);
    EXPECT_EQ(kelvorndb::propwrite::unshareEcuRow(handle(99), &row), kelvornErrDbRowNotFound);
    // A placement whose signal points at a coding that is gone.
    const uint32_t placement = place(pduA_, signalRow("S", 42));
    // The placement and its signal exist, but coding 42 does not. The direct call and the property
    // write below must both report the missing row.
    EXPECT_EQ(kelvorndb::propwrite::unshareCodingRow(handle(placement), &row), kelvornErrDbRowNotFound);
    EXPECT_EQ(write(placement, qvPropSig_Max, 3.0), kelvornErrDbRowNotFound);
}

}  // namespace
