// The object, search and attribute exports on top of the object model.
#include <cstring>

#include "database/objects/ModelFixture.h"
#include "kelvornDB.h"

using namespace kelvorndb;

namespace {

// Drives the exported dba functions, which name objects by reference where the object model uses
// row handles. The fixture registers a reference for its database, and objects are then created
// beneath it, looked up, searched and deleted. Two tests put new data under a row or database
// index used before, to show that an attribute answer read earlier is not given again. A status
// keeps its error between calls, so tests clear it before reusing it after an expected failure.
class ExportsTest : public modeltest::ModelTest {
protected:
    // The base set-up has to run first, since the reference is made from the database handle it
    // provides.
    void SetUp() override {
        ModelTest::SetUp();
        database_ = refRegistry().findOrCreate(qvClassDatabase, database());
    }
    // A failure is reported without ending the test, so the calls after it run on with the
    // reference handed back.
    tDbObjectRef create(tDbObjectRef parent, uint32_t classCode, const char* name) {
        cEnsStatus status;
        tDbObjectRef ref = 0xFFFF;
        dbaCreateObject(parent, classCode, name, &ref, &status);
        EXPECT_FALSE(status.IsFatal()) << name << " 0x" << std::hex << status.GetCode();
        return ref;
    }
    tDbObjectRef database_ = 0;
};

TEST_F(ExportsTest, CreateFindAndDeleteByReference) {
    const tDbObjectRef bus = create(database_, qvClassCluster, "Bus");
    const tDbObjectRef frame = create(bus, qvClassFrame, "Status");
    const tDbObjectRef signal = create(frame, qvClassSignal, "Speed");
    // The status argument may be null here.
    EXPECT_EQ(dbaGetReferenceClass(signal, nullptr), qvClassSignal);

    cEnsStatus status;
    tDbObjectRef found = 0;
    // The name is a path from the database down: cluster, frame, signal. The lookup must give back
    // the reference handed out at creation, so an object keeps one reference however it is
    // reached.
    dbaFindObject(database_, qvClassSignal, "Bus.Status.Speed", &found, &status);
    EXPECT_EQ(found, signal);
    dbaFindObject(bus, qvClassFrame, "Status", &found, &status);
    EXPECT_EQ(found, frame);
    dbaFindObject(bus, qvClassFrame, "Missing", &found, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbRowNotFound);
    EXPECT_EQ(found, 0u);

    // Drops the not-found error, so that the code read below belongs to the refused creation.
    status.Clear();
    // The export sets the reference to 0 when it refuses, whereas sqlCreateObject leaves the
    // caller's handle as it was.
    tDbObjectRef refused = 0xFFFF;
    dbaCreateObject(bus, qvClassFrame, "Status", &refused, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbFrameNotUnique);
    EXPECT_EQ(refused, 0u);

    status.Clear();
    dbaDeleteObject(frame, &status);
    EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    // Row counts cannot be negative, so a sum of 0 means that the three tables are empty.
    EXPECT_EQ(count("tTrigs") + count("tSigInsts") + count("tSignals"), 0);
    uint32_t size = 0;
    dbaGetPropertySize(frame, qvPropFrm_Name, &size, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbNotOpen);  // the reference is gone with the object
}

TEST_F(ExportsTest, SearchThroughThePackedRecord) {
    const tDbObjectRef bus = create(database_, qvClassCluster, "Bus");
    const tDbObjectRef frame = create(bus, qvClassFrame, "EngineStatus");
    create(bus, qvClassFrame, "Door");
    // The record is packed: the pointer starts at byte 4, which is not aligned for an eight-byte
    // pointer, so the fields are copied in with memcpy and not written through a struct. Bytes
    // left at zero are fields this search does not set.
    unsigned char query[36] = {};
    const char* keyword = "engine";
    uint32_t limit = 5, flags = 1;
    std::memcpy(query + 4, &keyword, sizeof keyword);  // keyword pointer at byte 4
    std::memcpy(query + 24, &limit, 4);
    std::memcpy(query + 32, &flags, 4);
    // Room for five hits of three numbers: class, reference and reference of the parent. The
    // lower-case keyword has to match the start of EngineStatus; Door must not count.
    uint32_t results[15] = {}, found = 0, total = 0;
    cEnsStatus status;
    dbaSearchDatabase(database_, query, results, &found, &total, &status);
    EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(results[0], qvClassFrame);
    EXPECT_EQ(results[1], frame);
    EXPECT_EQ(results[2], bus);
}

TEST_F(ExportsTest, AttributesBySizeThenText) {
    const tDbObjectRef bus = create(database_, qvClassCluster, "Bus");
    // Attributes are written by SQL, with row 1 for the cluster just created, the first in its
    // table.
    exec("INSERT INTO tCluAttrs(idCluster,name,value,isDef) VALUES(1,'BusType','CAN FD',1)");
    cEnsStatus status;
    uint32_t size = 0;
    dbaGetDBCAttributeSize(bus, 0, "BusType", &size, &status);
    // Six characters and the terminating zero. A buffer of 6 is therefore refused below, although
    // the visible text would fit.
    EXPECT_EQ(size, 7u);
    char text[7];
    uint8_t isDefault = 0;
    dbaGetDBCAttribute(bus, 0, "BusType", 6, text, &isDefault, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);  // too small for the text
    status.Clear();
    dbaGetDBCAttribute(bus, 0, "BusType", sizeof text, text, &isDefault, &status);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_STREQ(text, "CAN FD");
    EXPECT_EQ(isDefault, 1);
}

TEST_F(ExportsTest, AnAttributeAnswerDoesNotOutliveItsObject) {
    // A cluster deleted and another created in its place take the same row:
    // the new one must not be answered from the old one's cached attribute.
    auto attribute = [&](tDbObjectRef cluster) {
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetDBCAttributeSize(cluster, 0, "Owner", &size, &status);
        std::string text(size, '\0');
        uint8_t isDefault = 0;
        dbaGetDBCAttribute(cluster, 0, "Owner", size, text.data(), &isDefault, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        return std::string(text.c_str());
    };
    const tDbObjectRef old = create(database_, qvClassCluster, "Old");
    const DbRowHandle oldRow = refRegistry().lookup(old);
    exec("INSERT INTO tCluAttrs(idCluster,name,value,isDef) VALUES(" + std::to_string(oldRow.row.value) + ",'Owner','old',0)");
    // This read matters beyond its check: it gives the library an answer it could keep for this
    // row.
    EXPECT_EQ(attribute(old), "old");

    cEnsStatus status;
    dbaDeleteObject(old, &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    const tDbObjectRef fresh = create(database_, qvClassCluster, "New");
    const DbRowHandle freshRow = refRegistry().lookup(fresh);
    // SQLite numbers from the highest row id left, so after the only cluster is deleted the new
    // one takes the same row. If it did not, a kept answer could not show up, and the test stops.
    ASSERT_EQ(freshRow.row.value, oldRow.row.value) << "the row id is not reused: the test shows nothing";
    // Removes what may be left for that row, so that 'new' is the one value in the table and 'old'
    // could come only from an earlier answer.
    exec("DELETE FROM tCluAttrs");
    exec("INSERT INTO tCluAttrs(idCluster,name,value,isDef) VALUES(" + std::to_string(freshRow.row.value) + ",'Owner','new',0)");
    EXPECT_EQ(attribute(fresh), "new");
}

TEST_F(ExportsTest, AnAttributeAnswerDoesNotOutliveItsDatabase) {
    // Two databases opened one after the other in the same slot: the second
    // must not be answered from the first one's cached attribute.
    auto openWithAttribute = [&](const char* value, DbIndex* index) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaOpenDatabase(0, ":memory:", &ref, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        *index = refRegistry().lookup(ref).index;
        // The connection is taken from the table of open databases because the fixture's own SQL
        // helpers belong to the database it opened.
        sqlite3* db = openDbTable().find(*index)->connection;
        sqlite3_exec(db, "INSERT INTO tClusters(name) VALUES('Bus')", nullptr, nullptr, nullptr);
        // %Q puts the value in quotes and escapes it. The text is allocated by SQLite and has to
        // be released with sqlite3_free.
        char* sql = sqlite3_mprintf("INSERT INTO tCluAttrs(idCluster,name,value,isDef) VALUES(1,'A',%Q,0)", value);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_free(sql);
        return ref;
    };
    auto attribute = [&](DbIndex index) {
        // The cluster was inserted by SQL and has no reference yet, so one is registered for row 1
        // of the given database.
        const tDbObjectRef cluster = refRegistry().findOrCreate(qvClassCluster, DbRowHandle(DbRowId(1), index));
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetDBCAttributeSize(cluster, 0, "A", &size, &status);
        std::string text(size, '\0');
        uint8_t isDefault = 0;
        dbaGetDBCAttribute(cluster, 0, "A", size, text.data(), &isDefault, &status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        return std::string(text.c_str());
    };
    // The fixture's database is closed first, so that it takes no part in the reuse of the slot.
    modeltest::closeAll();
    DbIndex first, second;
    const tDbObjectRef ref = openWithAttribute("first", &first);
    EXPECT_EQ(attribute(first), "first");
    cEnsStatus status;
    dbaCloseDatabase(0, ref, 1, &status);
    openWithAttribute("second", &second);
    // Both clusters are row 1, so an equal index makes the two handles identical. With different
    // indexes the last check would prove nothing.
    ASSERT_EQ(first.value, second.value);
    EXPECT_EQ(attribute(second), "second");
}

}  // namespace
