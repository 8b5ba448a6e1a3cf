// dbaSaveDatabase with a FIBEX target: the refusals of the save path and
// the cache marked fresh for the file it wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/dbc/db/DbcDbFixture.h"
#include "kelvornStatus.h"

namespace {

// Opens a private copy of the can.xml fixture and saves the database, or one of its clusters, to a
// path that is either accepted or refused. The inherited open and save do the work, and the status
// code, the files on disk and a second open show the outcome. close also drops the reference from
// the inherited opened_ list, so the database passed to it must be one that list holds.
class FibexSave : public dbcdb::DbcDbTest {
protected:
    tDbObjectRef openFixture(const std::string& name) {
        const std::string copy = write(name, keltest::readFile(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/can.xml"));
        return open(copy);
    }
    void close(tDbObjectRef database) {
        cEnsStatus status;
        dbaCloseDatabase(0, database, 1, &status);
        opened_.erase(std::find(opened_.begin(), opened_.end(), database));
    }
};

TEST_F(FibexSave, SavingOverItsSourceKeepsTheCacheFreshForTheWrittenFile) {
    const tDbObjectRef database = openFixture("bus.xml");
    ASSERT_NE(database, 0u);
    dbcdb::Reader r;
    const tDbObjectRef cluster = r.refs(database, qvPropDatabase_ClstRefs).at(0);
    // An object only the cache holds tells whether a later open served the
    // cache or imported the file again.
    cEnsStatus status;
    tDbObjectRef frame = 0;
    dbaCreateObject(cluster, qvClassFrame, "OnlyInCache", &frame, &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    // The save replaces the very file the database was imported from, so the cache must now count
    // as matching the new file.
    ASSERT_EQ(save(database, file("bus.xml")), 0);
    close(database);

    const tDbObjectRef again = open(file("bus.xml"));
    ASSERT_NE(again, 0u);
    tDbObjectRef found = 0;
    cEnsStatus findStatus;
    dbaFindObject(r.refs(again, qvPropDatabase_ClstRefs).at(0), qvClassFrame, "OnlyInCache", &found, &findStatus);
    EXPECT_FALSE(findStatus.IsFatal()) << "the saved file was imported again instead of served from the cache";
}

// Passing a cluster reference where a database is expected gives kelvornErrDbNotOpen.
TEST_F(FibexSave, OnlyAWholeDatabaseIsSavedAsFibex) {
    const tDbObjectRef database = openFixture("bus.xml");
    ASSERT_NE(database, 0u);
    dbcdb::Reader r;
    const tDbObjectRef cluster = r.refs(database, qvPropDatabase_ClstRefs).at(0);
    EXPECT_EQ(save(cluster, file("cluster.xml")), kelvornErrDbNotOpen);
    // The refusal has to come before the target is created, or an empty file would stay behind.
    EXPECT_FALSE(std::filesystem::exists(file("cluster.xml")));
}

TEST_F(FibexSave, AnUnwritableTargetIsRefusedAndTheSourceKept) {
    const tDbObjectRef database = openFixture("bus.xml");
    ASSERT_NE(database, 0u);
    EXPECT_EQ(save(database, file("missing/bus.xml")), kelvornErrDbSaveFile);
    // The copy was written from this fixture, so equal texts show that the failed save did not
    // touch the source.
    EXPECT_EQ(keltest::readFile(file("bus.xml")),
              keltest::readFile(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/can.xml"));
}

}  // namespace
