// A DBC file registered under an alias, opened by the alias and read back
// through dbaGetProperty.
#include <gtest/gtest.h>

#include "DbcDbFixture.h"
#include "support/SharedData.h"

namespace {

class AliasEndToEnd : public dbcdb::DbcDbTest {
protected:
    void SetUp() override {
        DbcDbTest::SetUp();
        // Writing a file into it puts the alias folder in place before SetAliasFileDir is told to
        // use it.
        keltest::writeFile(file("alias/.keep"), "");
        SetAliasFileDir(file("alias").c_str());
    }
    void TearDown() override {
        DbcDbTest::TearDown();
        // The folder setting is not part of the fixture object and would outlast it, so it is
        // taken back here; otherwise later tests would look for aliases in this test's folder.
        SetAliasFileDir(nullptr);
    }
};

TEST_F(AliasEndToEnd, OpenByAliasServesTheFileAndTheAliasBaudRate) {
    KEL_REQUIRE_SHARED_DATA();
    const std::string dbc = write("abs.dbc", keltest::readFile(keltest::sharedCorpusDir() + "/dbc/cantools_abs.dbc"));
    cEnsStatus status;
    dbaAliasAdd("AbsBus", dbc.c_str(), 500000, &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

    int32_t code = 0;
    const tDbObjectRef byAlias = open("AbsBus", &code);
    ASSERT_NE(byAlias, 0u) << std::hex << code;
    const tDbObjectRef byPath = open(dbc, &code);
    ASSERT_NE(byPath, 0u) << std::hex << code;
    // Opening the same file in two ways gives two database objects, so the comparison below does
    // not read one object twice.
    EXPECT_NE(byAlias, byPath);

    dbcdb::Reader reader;
    const tDbObjectRef aliasCluster = dbcdb::onlyCluster(reader, byAlias);
    const tDbObjectRef pathCluster = dbcdb::onlyCluster(reader, byPath);
    ASSERT_NE(aliasCluster, 0u);
    ASSERT_NE(pathCluster, 0u);
    // The file names no baud rate: the alias's stands in.
    EXPECT_EQ(reader.value<uint32_t>(aliasCluster, qvPropClst_BaudRate), 500000u);

    const dbcdb::ClusterRec viaAlias = dbcdb::readCluster(reader, aliasCluster);
    const dbcdb::ClusterRec viaPath = dbcdb::readCluster(reader, pathCluster);
    // The reader is used for both clusters, so this one check covers the errors of both passes.
    EXPECT_EQ(reader.firstError, 0) << std::hex << reader.firstErrorProperty;
    // The fixed count of 18 keeps two equally empty results from passing. Equal sizes are asserted
    // before the loops, as one index runs through both lists.
    ASSERT_EQ(viaAlias.frames.size(), 18u);
    ASSERT_EQ(viaAlias.frames.size(), viaPath.frames.size());
    for (std::size_t i = 0; i < viaAlias.frames.size(); ++i) {
        const dbcdb::FrameRec& a = viaAlias.frames[i];
        const dbcdb::FrameRec& p = viaPath.frames[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.name, p.name);
        EXPECT_EQ(a.id, p.id);
        EXPECT_EQ(a.payload, p.payload);
        ASSERT_EQ(a.signals.size(), p.signals.size());
        for (std::size_t s = 0; s < a.signals.size(); ++s) {
            EXPECT_EQ(a.signals[s].name, p.signals[s].name);
            EXPECT_EQ(a.signals[s].startBit, p.signals[s].startBit);
            EXPECT_DOUBLE_EQ(a.signals[s].factor, p.signals[s].factor);
        }
    }
    ASSERT_EQ(viaAlias.ecus.size(), viaPath.ecus.size());
    // Compares what each node sends, which ties the nodes to the frames already checked.
    for (std::size_t i = 0; i < viaAlias.ecus.size(); ++i) EXPECT_EQ(viaAlias.ecus[i].tx, viaPath.ecus[i].tx);
}

}  // namespace
