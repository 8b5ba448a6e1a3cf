// The output file: written through the first free numbered temporary name
// beside the target, moved over the target only when the whole document
// was written; every failure leaves the target as it was and no temporary
// file.
#include "FibexWriterFixture.h"
#include "kelvornStatus.h"

namespace {

using fibexwtest::FibexWriterTest;
using Strings = std::vector<std::string>;

class FibexCommit : public FibexWriterTest {};

TEST_F(FibexCommit, ATakenTemporaryNameIsSkippedAndLeftAlone) {
    keltest::writeFile(path("bus.000"), "someone else's");
    ASSERT_EQ(writeDocument(), 0);
    EXPECT_EQ(files(), (Strings{"bus.000", "bus.xml"}));
    EXPECT_EQ(keltest::readFile(path("bus.000")), "someone else's");
    EXPECT_NE(keltest::readFile(path("bus.xml")).find("<fx:FIBEX"), std::string::npos);
}

TEST_F(FibexCommit, AnExistingTargetIsReplaced) {
    keltest::writeFile(path("bus.xml"), "old");
    ASSERT_EQ(writeDocument(), 0);
    EXPECT_EQ(files(), (Strings{"bus.xml"}));
    EXPECT_NE(keltest::readFile(path("bus.xml")).find("</fx:FIBEX>\n"), std::string::npos);
}

TEST_F(FibexCommit, AbandonedDocumentLeavesTargetAndNoTemporaryFile) {
    keltest::writeFile(path("bus.xml"), "old");
    // A frame on channel B of a cluster that has channel A only.
    const uint32_t cluster = insert("INSERT INTO tClusters(name,protocol,chans) VALUES('Fr',1,1)");
    exec("INSERT INTO tTrigs(name,idCluster,slotIDs,fxChans) VALUES('F'," + std::to_string(cluster) + ",'3','2')");
    EXPECT_EQ(writeDocument(), kelvornErrDbFlexRayChannel);
    EXPECT_EQ(files(), (Strings{"bus.xml"}));
    EXPECT_EQ(keltest::readFile(path("bus.xml")), "old");
}

TEST_F(FibexCommit, AFailedRenameKeepsWhatIsThereAndDropsTheTemporaryFile) {
    std::filesystem::create_directory(path("bus.xml"));
    EXPECT_EQ(writeDocument(), kelvornErrDbSaveFile);
    EXPECT_EQ(files(), (Strings{"bus.xml"}));
    EXPECT_TRUE(std::filesystem::is_directory(path("bus.xml")));
}

TEST_F(FibexCommit, UnusablePathsAreRefused) {
    for (const std::string& target : {path("noextension"), path("missing/bus.xml"), path("dir.d/file")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(writeDocument(target.substr(dir_.path().size() + 1)), kelvornErrDbSaveFile);
    }
    EXPECT_EQ(files(), Strings{});
}

TEST_F(FibexCommit, AllThousandTemporaryNamesTakenIsRefused) {
    char name[16];
    for (int n = 0; n < 1000; ++n) {
        std::snprintf(name, sizeof name, "bus.%03d", n);
        keltest::writeFile(path(name), "");
    }
    EXPECT_EQ(writeDocument(), kelvornErrDbSaveFile);
    EXPECT_FALSE(std::filesystem::exists(path("bus.xml")));
}

TEST_F(FibexCommit, ADatabaseThatIsNotOpenWritesNothing) {
    cEnsStatus status;
    kelvornfxw::writeFibexDocument(kelvorndb::DbIndex(40), path("bus.xml"), status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbNotOpen);
    EXPECT_EQ(files(), Strings{});
}

}  // namespace
