// The FIBEX python3-canmatrix writes of each corpus DBC, read by the FIBEX
// reader, compared with the DBC reader's import of the same DBC.
#include <gtest/gtest.h>

#include "CanmatrixFibex.h"

namespace {

using namespace fibexpublic;

// Sawtooth numbering: bit b is bit b % 8 of byte b / 8. A big-endian signal
// runs from its most significant bit down through each byte and on to the
// top bit of the next byte.
int32_t towardsMsb(int32_t lsb, int32_t bits) {
    for (int32_t i = 1; i < bits; ++i) lsb = lsb % 8 == 7 ? lsb - 15 : lsb + 1;
    return lsb;
}
int32_t towardsLsb(int32_t msb, int32_t bits) {
    for (int32_t i = 1; i < bits; ++i) msb = msb % 8 != 0 ? msb - 1 : msb + 15;
    return msb;
}

// canmatrix writes a big-endian signal's most significant bit in MSB0
// numbering (bit 7 - b % 8 of byte b / 8), which the reader takes as a
// sawtooth number of the most significant bit.
uint32_t bigEndianStartFromCanmatrix(uint32_t dbcStart, uint32_t bits) {
    const int32_t msb = towardsMsb(static_cast<int32_t>(dbcStart), static_cast<int32_t>(bits));
    const int32_t written = msb / 8 * 8 + 7 - msb % 8;
    return static_cast<uint32_t>(towardsLsb(written, static_cast<int32_t>(bits)));
}

class CanmatrixFibex : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        keltest::writeFile(dir_.file("cache/.keep"), "");
        SetDatabaseCacheDir(dir_.file("cache").c_str());
    }
    void TearDown() override { SetDatabaseCacheDir(nullptr); }
    keltest::TempDir dir_;
};

// Differences the two files are known to have: canmatrix writes SPEED 500,
// no extended flag, no ENCODING (so no signedness or float), no limits
// outside PHYS-CONSTRS, and connectors without channel (no ECUs, no TX/RX).
TEST_P(CanmatrixFibex, FramesAndSignalsMatchTheDbcImport) {
    KEL_REQUIRE_SHARED_DATA();
    const std::string dbc = GetParam();
    const std::string fibex = writeCanmatrixFibex(dbc, dir_.file("canmatrix.xml"));
    ASSERT_FALSE(fibex.empty()) << "canmatrix failed on " << dbc;
    const std::string dbcCopy = dir_.file(std::filesystem::path(dbc).filename().string());
    keltest::writeFile(dbcCopy, keltest::readFile(dbc));

    cEnsStatus fromDbc, fromFibex;
    tDbObjectRef dbcDatabase = 0, fibexDatabase = 0;
    dbaOpenDatabase(0, dbcCopy.c_str(), &dbcDatabase, &fromDbc);
    dbaOpenDatabase(0, fibex.c_str(), &fibexDatabase, &fromFibex);
    ASSERT_FALSE(fromDbc.IsFatal()) << std::hex << fromDbc.GetCode();
    ASSERT_FALSE(fromFibex.IsFatal()) << std::hex << fromFibex.GetCode();
    // Multiplexed signals (canmatrix writes them side by side) and
    // big-endian signals moved by the numbering can overlap: show them.
    showInvalidObjects(fibexDatabase);
    showInvalidObjects(dbcDatabase);
    const std::vector<DbFrameView> ours = readDbFrames(fibexDatabase);
    const std::vector<DbFrameView> reference = readDbFrames(dbcDatabase);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const DbFrameView& o = ours[i];
        const DbFrameView& r = reference[i];
        SCOPED_TRACE("frame " + r.name);
        EXPECT_EQ(o.name, r.name);
        EXPECT_EQ(o.id, r.id);
        EXPECT_EQ(o.length, r.length);
        EXPECT_FALSE(o.extended);
        std::vector<uint32_t> expectedStarts;
        for (const DbSignalView& rs : r.signals)
            expectedStarts.push_back(rs.byteOrder ? bigEndianStartFromCanmatrix(rs.start, rs.bits) : rs.start);
        ASSERT_EQ(o.signals.size(), r.signals.size());
        for (std::size_t k = 0; k < o.signals.size(); ++k) {
            const DbSignalView& os = o.signals[k];
            const DbSignalView& rs = r.signals[k];
            SCOPED_TRACE("signal " + rs.name);
            EXPECT_EQ(os.name, rs.name);
            EXPECT_EQ(os.bits, rs.bits);
            EXPECT_EQ(os.byteOrder, rs.byteOrder);
            EXPECT_EQ(os.start, expectedStarts[k]);
            EXPECT_DOUBLE_EQ(os.factor, rs.factor);
            EXPECT_DOUBLE_EQ(os.offset, rs.offset);
            EXPECT_EQ(os.unit, rs.unit);
        }
    }
    cEnsStatus closed;
    dbaCloseDatabase(0, dbcDatabase, 1, &closed);
    dbaCloseDatabase(0, fibexDatabase, 1, &closed);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CanmatrixFibex, ::testing::ValuesIn(corpusDbcFiles()), corpusDbcTestName);

}  // namespace
