// The property read: dispatch to class readers and derived accessors, the
// size-then-read protocol with its cache, and the last undefined property.
#include <cstring>

#include "database/api/LastReadCache.h"
#include "database/objects/ModelFixture.h"
#include "database/props/ClassPropertyReaders.h"
#include "database/props/PropertyRead.h"

using namespace kelvorndb;

namespace {

// Test class reader of the frame class: a reference to the frame's cluster,
// a u32 array, and a required u32 read from the frame's "bytes".
constexpr uint32_t kTestClusterRef = 0x05020001;  // qvPropFrm_ClusterRef
constexpr uint32_t kTestArray = 0x08020031;
constexpr uint32_t kTestRequired = 0x00020007;  // qvPropFrm_PayloadLen

// Lets a test prove that a request was answered or refused without the class reader being called.
int g_readerCalls = 0;

// The value must arrive already holding the type that belongs to the id. The reader assigns
// through std::get, which throws if another type is held. Failures go into the status and are not
// thrown here.
void testFrameReader(const DbRowHandle& row, uint32_t id, PropertyValue& value, cEnsStatus& status) {
    ++g_readerCalls;
    sqlite3* db = openDbTable().find(row.index)->connection;
    // Reads one integer for the bound row. A missing row and a NULL column both give an empty
    // optional, and the statement is finalized on either path.
    auto column = [&](const char* sql) -> std::optional<int64_t> {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, row.row.value);
        std::optional<int64_t> v;
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    };
    switch (id) {
        case kTestClusterRef:
            // A frame without a cluster yields row 0, which the read above this reader turns into
            // reference 0 rather than an error.
            std::get<DbRowHandle>(value) = DbRowHandle(DbRowId(static_cast<uint32_t>(
                                                           column("SELECT idCluster FROM tTrigs WHERE ROWID=?").value_or(0))),
                                                       row.index);
            return;
        case kTestArray: std::get<std::vector<uint32_t>>(value) = {7, 8, 9}; return;
        case kTestRequired: {
            const auto bytes = column("SELECT bytes FROM tTrigs WHERE ROWID=?");
            // requiredValue records the id as the last undefined property when it is given that
            // error. Returning here also keeps the empty optional from being dereferenced below.
            if (int32_t code = requiredValue(row.index, id, bytes ? 0 : kelvornErrDbValueUndefined); code != 0)
                return status.SetError(14, 22, __LINE__, code);
            std::get<uint32_t>(value) = static_cast<uint32_t>(*bytes);
            return;
        }
        // The frame name falls in here as well, yet the tests read it successfully, so that id is
        // answered outside this reader.
        default: status.SetError(14, 22, __LINE__, kelvornErrPropertyNotServed);
    }
}

class PropertyReadTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Only the test reader: an open elsewhere in the program may have
        // installed the real ones.
        for (uint32_t classNumber = 0; classNumber <= 8; ++classNumber) setClassPropertyReader(classNumber, nullptr);
        setClassPropertyReader(2, &testFrameReader);
        g_readerCalls = 0;
        // The read cache outlives a single test. Without the reset, a size query left by an
        // earlier test could answer a read in this one.
        resetLastRead(db_);
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Bus',2)");
        // The literal 1 for idCluster relies on the cluster above being the first row of its
        // table.
        frame_ = insert("INSERT INTO tTrigs(name,idCluster,bytes,flags) VALUES('Frame',1,8,0)");
        pdu_ = insert("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('P',1,6)");
    }
    void TearDown() override {
        // Readers are registered for the whole program, so the test reader has to go before other
        // tests run.
        setClassPropertyReader(2, nullptr);
        resetLastRead(db_);
        ModelTest::TearDown();
    }
    // Gives the same reference for the same class and row, which later comparisons rely on. It
    // also registers the object, and so affects the count in the test of all references.
    DbObjectRef ref(uint32_t classCode, uint32_t row) { return refRegistry().findOrCreate(classCode, handle(row)); }

    // Runs the read as the exports do: a raised status ends up in the status.
    static int32_t run(DbObjectRef r, uint32_t id, uint32_t* size, void* buffer) {
        cEnsStatus status;
        try {
            getPropertyForApi(r, id, size, buffer, &lastReadEntry, status);
        } catch (const nZOVURA000::cExceptionBase& e) {
            // Some failures arrive in the status and others as exceptions. Merging brings both
            // into the one code that the tests compare.
            status.Merge(e.GetStatus());
        }
        return status.GetCode();
    }
    // Size query: the size and the status code.
    uint32_t sizeOf(DbObjectRef r, uint32_t id, int32_t* code = nullptr) {
        // Passing no buffer makes the call a size query. The size stays 0 if the call does not set
        // it.
        uint32_t size = 0;
        const int32_t result = run(r, id, &size, nullptr);
        if (code) *code = result;
        return size;
    }
    // The size is taken by value, so a change made to it by the read is not seen by the caller.
    int32_t read(DbObjectRef r, uint32_t id, void* buffer, uint32_t size) { return run(r, id, &size, buffer); }

    uint32_t cluster_ = 0, frame_ = 0, pdu_ = 0;
};

TEST_F(PropertyReadTest, SizeThenReadReturnsTheMeasuredBytes) {
    const DbObjectRef frame = ref(qvClassFrame, frame_);
    EXPECT_EQ(sizeOf(frame, qvPropFrm_Name), 6u);  // "Frame" and its NUL
    char small[5];
    std::memset(small, 'x', sizeof small);
    // The name needs 6 bytes, and with 5 nothing is copied, not even a shortened text. The fill of
    // x would show a partial write.
    EXPECT_EQ(read(frame, qvPropFrm_Name, small, 5), kelvornErrBufferTooSmall);
    EXPECT_EQ(std::string(small, 5), "xxxxx");

    // The cached value is served even when the object changed in between.
    EXPECT_EQ(sizeOf(frame, qvPropFrm_Name), 6u);
    // The new name needs 8 bytes while the caller has measured 6. Serving the measured value keeps
    // a buffer of the announced size large enough.
    exec("UPDATE tTrigs SET name='Renamed' WHERE ROWID=1");
    char name[6];
    EXPECT_EQ(read(frame, qvPropFrm_Name, name, 6), 0);
    EXPECT_STREQ(name, "Frame");
    // Served once: the next read reads afresh.
    char longer[8];
    EXPECT_EQ(read(frame, qvPropFrm_Name, longer, 8), 0);
    EXPECT_STREQ(longer, "Renamed");

    // A read of another id in between empties the cache.
    EXPECT_EQ(sizeOf(frame, qvPropFrm_Name), 8u);
    exec("UPDATE tTrigs SET name='X' WHERE ROWID=1");
    uint32_t protocol = 0;
    // This read concerns another object and property, but it is enough to drop the measured name,
    // so "X" is read next and not "Renamed".
    EXPECT_EQ(read(ref(qvClassCluster, cluster_), qvPropClst_Protocol, &protocol, 4), 0);
    EXPECT_EQ(read(frame, qvPropFrm_Name, longer, 8), 0);
    EXPECT_STREQ(longer, "X");
}

TEST_F(PropertyReadTest, ReferenceListsAreCachedAsReferences) {
    exec("INSERT INTO tTrigs(name,idCluster,flags) VALUES('Second',1,0)");
    const DbObjectRef bus = ref(qvClassCluster, cluster_);
    EXPECT_EQ(sizeOf(bus, qvPropClst_FrmRefs), 8u);
    // Removed between the size query and the read. The caller has room for two references and
    // still gets both, and the second resolves to row 2 although that row is gone. The next size
    // query sees one reference, 4 bytes.
    exec("DELETE FROM tTrigs WHERE name='Second'");
    DbObjectRef refs[2] = {};
    EXPECT_EQ(read(bus, qvPropClst_FrmRefs, refs, sizeof refs), 0);
    EXPECT_EQ(refRegistry().lookup(refs[0]).row.value, frame_);
    EXPECT_EQ(refRegistry().lookup(refs[1]).row.value, 2u);
    EXPECT_EQ(sizeOf(bus, qvPropClst_FrmRefs), 4u);
}

TEST_F(PropertyReadTest, FixedSizesNeedNoDatabase) {
    struct Case {
        uint32_t id;
        uint32_t size;
    } cases[] = {{qvPropFrm_PayloadLen, 4}, {qvPropFrm_CANTxTime, 8}, {qvPropFrm_CANExtID, 1},
                 {qvPropFrm_ClusterRef, 4}, {qvPropInternalFrm_LayoutRecord, 104}};
    // The size of these ids follows from the id alone, which the reader count of 0 confirms.
    for (const Case& c : cases) EXPECT_EQ(sizeOf(ref(qvClassFrame, frame_), c.id), c.size) << std::hex << c.id;
    EXPECT_EQ(g_readerCalls, 0);
    uint32_t value = 0;
    // Two bytes cannot hold a u32, and this is refused before the reader is called.
    EXPECT_EQ(read(ref(qvClassFrame, frame_), qvPropFrm_PayloadLen, &value, 2), kelvornErrBufferTooSmall);
    EXPECT_EQ(g_readerCalls, 0);
}

TEST_F(PropertyReadTest, ClassReadersAndDerivedAccessorsAnswer) {
    uint32_t value = 0;
    EXPECT_EQ(read(ref(qvClassFrame, frame_), qvPropFrm_PayloadLen, &value, 4), 0);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(read(ref(qvClassPDU, pdu_), qvPropPDU_PayloadLen, &value, 4), 0);
    EXPECT_EQ(value, 6u);
    EXPECT_EQ(read(ref(qvClassCluster, cluster_), qvPropClst_Protocol, &value, 4), 0);
    EXPECT_EQ(value, 2u);
    exec("DELETE FROM tPDUs");
    // The row is gone, so a served id reports the missing row. The comment id below is asked for
    // the same deleted PDU but reports that it is not served, so an unserved id takes precedence.
    EXPECT_EQ(read(ref(qvClassPDU, pdu_), qvPropPDU_PayloadLen, &value, 4), kelvornErrDbRowNotFound);
    EXPECT_EQ(read(ref(qvClassPDU, pdu_), qvPropPDU_Comment, &value, 4), kelvornErrPropertyNotServed);
    EXPECT_EQ(read(ref(qvClassCluster, cluster_), qvPropClst_CanFdIsoMode, &value, 4), kelvornErrPropertyNotServed);

    uint32_t array[3] = {};
    // Three values of 4 bytes each. 7 + 8 + 9 gives the sum of 24 checked below.
    EXPECT_EQ(sizeOf(ref(qvClassFrame, frame_), kTestArray), 12u);
    EXPECT_EQ(read(ref(qvClassFrame, frame_), kTestArray, array, 12), 0);
    EXPECT_EQ(array[0] + array[1] + array[2], 24u);

    // Starts at a value that neither outcome below would leave in place, so a read that stores
    // nothing is noticed.
    DbObjectRef cluster = 0xFFFF;
    EXPECT_EQ(read(ref(qvClassFrame, frame_), kTestClusterRef, &cluster, 4), 0);
    // The reader returns a row handle, and the caller receives the registered reference for that
    // cluster.
    EXPECT_EQ(cluster, ref(qvClassCluster, cluster_));
    exec("UPDATE tTrigs SET idCluster=NULL");
    EXPECT_EQ(read(ref(qvClassFrame, frame_), kTestClusterRef, &cluster, 4), 0);
    EXPECT_EQ(cluster, 0u);  // no target: reference 0, no error

    EXPECT_EQ(read(ref(qvClassFrame, frame_), 0x0D020001, &value, 4), kelvornErrPropertyNotServed);
    // A reference that was not handed out by the registry leads to no database, hence this error
    // instead of a missing row.
    EXPECT_EQ(read(0x12345678, qvPropFrm_Name, &value, 4), kelvornErrDbNotOpen);
}

TEST_F(PropertyReadTest, RequiredValuesRecordTheLastUndefinedProperty) {
    exec("UPDATE tTrigs SET bytes=NULL");
    // Starts at 1234 to show that a failed read still overwrites the caller's buffer, here with 0.
    uint32_t value = 1234;
    EXPECT_EQ(read(ref(qvClassFrame, frame_), kTestRequired, &value, 4), kelvornErrDbValueUndefined);
    EXPECT_EQ(value, 0u);  // the starting value is stored
    uint32_t last = 0;
    EXPECT_EQ(openDbTable().getLastUndefinedProp(db_, &last), 0);
    EXPECT_EQ(last, kTestRequired);
}

TEST_F(PropertyReadTest, TextsThatAreNotUtf8ReadWithAWarning) {
    // The bytes are 46, the letter F, and FF, which cannot occur in UTF-8. The invalid byte is
    // replaced by a question mark, and the text is delivered together with the warning code.
    exec("UPDATE tTrigs SET name=CAST(X'46FF' AS TEXT)");
    char buffer[8] = "unset";
    EXPECT_EQ(read(ref(qvClassFrame, frame_), qvPropFrm_Name, buffer, 8), kelvornWarnDbTextNotConverted);
    EXPECT_STREQ(buffer, "F?");
}

TEST_F(PropertyReadTest, AllReferencesOfADatabase) {
    // The 20 signals need no rows in the database, since a reference is registered without looking
    // at the table. The cluster, frame and PDU from SetUp are not counted because no reference to
    // them was requested.
    for (uint32_t row = 1; row <= 20; ++row) ref(qvClassSignal, row);
    const DbObjectRef database = ref(qvClassDatabase, 1);
    const uint32_t registered = static_cast<uint32_t>(refRegistry().countRefs(db_));
    EXPECT_EQ(registered, 21u);
    // 21 references of 4 bytes each.
    EXPECT_EQ(sizeOf(database, qvPropInternalDatabase_AllRefs), 84u);
    std::vector<DbObjectRef> refs(21);
    EXPECT_EQ(read(database, qvPropInternalDatabase_AllRefs, refs.data(), 84), 0);
    EXPECT_EQ(refs[0], database);  // class 0 first
    // The database reference was registered last but comes first. The rest must be in ascending
    // order.
    EXPECT_TRUE(std::is_sorted(refs.begin() + 1, refs.end()));
}

}  // namespace
