// Every corpus DBC opened through the deliverable: read back through
// dbaGetProperty and compared with the independent reader; then saved as
// DBC, and the saved file compared with the original both by the
// independent reader and by importing it again.
#include <gtest/gtest.h>

#include "DbcDbFixture.h"
#include "database/dbc/CanmatrixView.h"

namespace {

using dbctest::FrameView;
using dbctest::SignalView;

// Puts the database's own read-back and the independent reader's output into the same FrameView
// form, so one comparison routine can judge both. For each corpus file, one test opens a copy and
// compares the two views. The other saves the cluster, compares the saved file with the original
// through the independent reader, then opens it again and compares both imports field by field.
// Layout-faulty items are switched on before a database is read, because the independent reader
// knows nothing of that filter.
std::vector<FrameView> viewOf(const dbcdb::ClusterRec& c) {
    std::vector<FrameView> frames;
    for (const dbcdb::FrameRec& f : c.frames) {
        FrameView v{f.name, f.id, f.extended != 0, static_cast<int>(f.payload), {}};
        for (const dbcdb::SignalRec& s : f.signals) {
            SignalView sv;
            sv.name = s.name;
            sv.start = static_cast<int>(s.startBit);
            sv.length = static_cast<int>(s.numBits);
            // The database codes byte order 0 as little-endian; any other value counts as
            // big-endian here.
            sv.little = s.byteOrder == 0;
            // Data type 0 is signed, 1 unsigned and 2 floating point, so a float signal has
            // isSigned false even when its DBC line carries a minus sign.
            sv.isSigned = s.dataType == 0;
            sv.isFloat = s.dataType == 2;
            sv.factor = s.factor;
            sv.offset = s.offset;
            sv.minimum = s.minimum;
            sv.maximum = s.maximum;
            sv.unit = s.unit;
            // One integer carries the whole multiplexing state: -2 for the selector signal, the
            // selector value for a signal that depends on it, and -1 for a plain signal. A signal
            // marked "m1" gives 1 and one marked "M" gives -2. The selector flag is tested first,
            // so it wins if both flags are set.
            sv.mux = s.isDataMux ? -2 : s.isDynamic ? static_cast<int>(s.muxValue) : -1;
            v.signals.push_back(sv);
        }
        frames.push_back(std::move(v));
    }
    return frames;
}

std::vector<FrameView> canmatrixView(const std::string& path) {
    const std::string out = dbctest::canmatrixJson(path);
    // No output from the reader becomes an empty list rather than a parse attempt; the tests
    // assert on emptiness to tell a reader failure from a real mismatch.
    if (out.empty()) return {};
    return dbctest::oracleFrames(out);
}

// Two databases property by property; reals too must be identical.
void compareClusters(const dbcdb::ClusterRec& a, const dbcdb::ClusterRec& b) {
    EXPECT_EQ(a.comment, b.comment);
    EXPECT_EQ(a.canIoMode, b.canIoMode);
    EXPECT_EQ(a.appProtocol, b.appProtocol);
    // The sizes must match before the loop, since b is indexed with a's positions. A failed ASSERT
    // leaves only this function; the calling test carries on.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        // Frames are paired by position, not by name, so a save that reorders them fails here too.
        // The same holds for signals and ECUs.
        const dbcdb::FrameRec& x = a.frames[i];
        const dbcdb::FrameRec& y = b.frames[i];
        SCOPED_TRACE("frame " + x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.comment, y.comment);
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.extended, y.extended);
        EXPECT_EQ(x.payload, y.payload);
        EXPECT_EQ(x.timingType, y.timingType);
        EXPECT_EQ(x.txTime, y.txTime);
        EXPECT_EQ(x.canIoMode, y.canIoMode);
        EXPECT_EQ(x.appProtocol, y.appProtocol);
        ASSERT_EQ(x.signals.size(), y.signals.size());
        for (std::size_t j = 0; j < x.signals.size(); ++j) {
            const dbcdb::SignalRec& s = x.signals[j];
            const dbcdb::SignalRec& t = y.signals[j];
            SCOPED_TRACE("signal " + s.name);
            EXPECT_EQ(s.name, t.name);
            EXPECT_EQ(s.unit, t.unit);
            EXPECT_EQ(s.comment, t.comment);
            EXPECT_EQ(s.startBit, t.startBit);
            EXPECT_EQ(s.numBits, t.numBits);
            EXPECT_EQ(s.byteOrder, t.byteOrder);
            EXPECT_EQ(s.dataType, t.dataType);
            EXPECT_EQ(s.isDataMux, t.isDataMux);
            EXPECT_EQ(s.isDynamic, t.isDynamic);
            EXPECT_EQ(s.muxValue, t.muxValue);
            // EXPECT_EQ on doubles allows no rounding: the number written to the saved file must
            // parse back to the very same double, not just a near one.
            EXPECT_EQ(s.factor, t.factor);
            EXPECT_EQ(s.offset, t.offset);
            EXPECT_EQ(s.minimum, t.minimum);
            EXPECT_EQ(s.maximum, t.maximum);
            EXPECT_EQ(s.defaultValue, t.defaultValue);
        }
    }
    ASSERT_EQ(a.ecus.size(), b.ecus.size());
    for (std::size_t i = 0; i < a.ecus.size(); ++i) {
        EXPECT_EQ(a.ecus[i].name, b.ecus[i].name);
        EXPECT_EQ(a.ecus[i].comment, b.ecus[i].comment);
        // The writer names "Vector__XXX" where a frame has no transmitter or
        // receiver; a file that declares a node of that name gives it those.
        if (a.ecus[i].name == "Vector__XXX") continue;
        // These are lists of frame names in database order, so a changed order counts as a
        // difference.
        EXPECT_EQ(a.ecus[i].tx, b.ecus[i].tx);
        EXPECT_EQ(a.ecus[i].rx, b.ecus[i].rx);
    }
}

// Each test reads its own copy of the corpus file.
class CorpusDb : public dbcdb::DbcDbTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        KEL_REQUIRE_SHARED_DATA();
        DbcDbTest::SetUp();
    }
    // The copy keeps the corpus file's base name, which later labels the comparison and forms the
    // name of the saved file.
    std::string copyOfParam() { return write(dbctest::baseName(GetParam()), keltest::readFile(GetParam())); }
};

TEST_P(CorpusDb, OpensAndMatchesTheIndependentReader) {
    const std::string path = copyOfParam();
    int32_t code = 0;
    tDbObjectRef db = open(path, &code);
    ASSERT_NE(db, 0u) << std::hex << code;
    // Must come before the cluster is read: otherwise signals that do not fit their frame stay
    // hidden and the independent reader appears to have found too many.
    showInvalid(db);
    dbcdb::Reader r;
    dbcdb::ClusterRec cluster = dbcdb::readCluster(r, dbcdb::onlyCluster(r, db));
    // The Reader keeps the first failing read and goes on, so this one check covers every property
    // read above.
    ASSERT_EQ(r.firstError, 0) << std::hex << r.firstError << " reading 0x" << r.firstErrorProperty;
    std::vector<FrameView> theirs = canmatrixView(path);
    ASSERT_FALSE(theirs.empty());
    dbctest::compareFrames(viewOf(cluster), theirs, dbctest::baseName(path));
}

TEST_P(CorpusDb, SavedFileReadsLikeTheOriginal) {
    const std::string path = copyOfParam();
    int32_t code = 0;
    tDbObjectRef db = open(path, &code);
    ASSERT_NE(db, 0u) << std::hex << code;
    dbcdb::Reader r;
    const tDbObjectRef cluster = dbcdb::onlyCluster(r, db);
    // The copy and the saved file share a folder. The prefix keeps the save from overwriting the
    // original, which is still needed for the comparison below.
    const std::string saved = file("saved_" + dbctest::baseName(path));
    // save returns the raw status code, so comparing with 0 also rejects a code that is not fatal.
    ASSERT_EQ(save(cluster, saved), 0);

    // The independent reader sees the same frames and signals in both files.
    std::vector<FrameView> original = canmatrixView(path);
    std::vector<FrameView> again = canmatrixView(saved);
    ASSERT_FALSE(again.empty()) << "the independent reader cannot read " << saved;
    // The save ran before showInvalid was called, so this comparison also shows whether signals
    // hidden at that time were written.
    dbctest::compareFrames(again, original, "saved " + dbctest::baseName(path));

    // Imported again, the database holds what the first import held.
    tDbObjectRef reopened = open(saved);
    ASSERT_NE(reopened, 0u);
    // Both databases need the switch. With it on one side only, a file with a layout fault would
    // give lists of different length.
    showInvalid(db);
    showInvalid(reopened);
    // A second Reader keeps the errors of the two databases apart, so a failure below tells which
    // import could not be read.
    dbcdb::Reader r2;
    dbcdb::ClusterRec first = dbcdb::readCluster(r, cluster);
    dbcdb::ClusterRec second = dbcdb::readCluster(r2, dbcdb::onlyCluster(r2, reopened));
    ASSERT_EQ(r.firstError, 0);
    ASSERT_EQ(r2.firstError, 0);
    compareClusters(first, second);
}

// Each corpus file yields one instance of both tests. GoogleTest needs the names from
// corpusTestName to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDb, ::testing::ValuesIn(dbctest::corpusFiles()), dbctest::corpusTestName);

}  // namespace
