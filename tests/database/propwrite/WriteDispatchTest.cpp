// The write dispatch by value type and class, the merge's route to it, and
// writes through the exports with the caller's bytes.
#include <cstring>

#include "WriteFixture.h"
#include "database/merge/PropertyWriter.h"
#include "kelvornDB.h"

using namespace writetest;
using kelvorndb::DbRowHandle;
using kelvorndb::refRegistry;

namespace {

// Tests reach the writers by two routes: the inherited write() calls them directly with a typed
// value, while set() goes through the export with a reference number, a byte count and raw memory.
class WriteDispatchTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        // Has to run before any test that goes through the merge's setProperty, which reaches the
        // writers by this registration.
        kelvorndb::propwrite::registerPropertyWriter();
        cluster_ = insert("INSERT INTO tClusters(name,protocol) VALUES('Lin',2)");
        frame_ = insert("INSERT INTO tTrigs(name,idCluster,bytes,identifier) VALUES('F',1,8,1)");
        schedule_ = insert("INSERT INTO tSchedules(name,idCluster) VALUES('Table',1)");
        entry_ = insert("INSERT INTO tSchedEntrs(name,idSchedule,tabPos) VALUES('E',1,1)");
    }
    // The exports take reference numbers instead of rows. The registry finds or creates the number
    // for a class and row, and the class matters later, when a reference is itself the value
    // written.
    tDbObjectRef ref(uint32_t classCode, uint32_t row) { return refRegistry().findOrCreate(classCode, handle(row)); }
    // The size is in bytes, not elements. The result is the status code, 0 on success.
    static int32_t set(tDbObjectRef object, uint32_t id, uint32_t size, const void* data) {
        cEnsStatus status;
        dbaSetProperty(object, id, size, data, &status);
        return status.GetCode();
    }
    uint32_t cluster_ = 0, frame_ = 0, schedule_ = 0, entry_ = 0;
};

TEST_F(WriteDispatchTest, TypeAndClassDispatch) {
    // Records, and ids no writer handles, are reported as not served.
    const uint8_t record[104] = {};
    EXPECT_EQ(write(frame_, qvPropInternalFrm_LayoutRecord, kelvorndb::RecordView{record}), kelvornErrPropertyNotServed);
    EXPECT_EQ(write(frame_, 0x00027777, 1u), kelvornErrPropertyNotServed);
    EXPECT_EQ(write(frame_, 0x00107777, 1u), kelvornErrPropertyNotServed);
    // A value of another alternative than the type byte's is an internal error.
    EXPECT_EQ(write(frame_, qvPropFrm_PayloadLen, 4.0), 1);
    // The payload length is still the 8 from SetUp, so the mismatched double was not converted and
    // stored.
    EXPECT_EQ(read<uint32_t>(frame_, qvPropFrm_PayloadLen), 8u);
    // An error already in the status stays and nothing is written.
    cEnsStatus status;
    status.SetError(14, 1, 1, kelvornErrBadArgument);
    // The 16 differs from the stored 8, so a write that ignored the earlier error would be seen in
    // the read below.
    kelvorndb::propwrite::setProperty(handle(frame_), qvPropFrm_PayloadLen, PropertyValue(uint32_t{16}), status);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
    EXPECT_EQ(read<uint32_t>(frame_, qvPropFrm_PayloadLen), 8u);
}

TEST_F(WriteDispatchTest, TheMergesSetPropertyReachesTheWriters) {
    cEnsStatus status;
    // This is the function in the outer namespace, not the one in propwrite that write() calls, so
    // the test covers the way from one to the other.
    kelvorndb::setProperty(handle(frame_), qvPropFrm_PayloadLen, PropertyValue(uint32_t{4}), status);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(read<uint32_t>(frame_, qvPropFrm_PayloadLen), 4u);
}

TEST_F(WriteDispatchTest, ExportWritesFixedSizeValues) {
    const tDbObjectRef frame = ref(qvClassFrame, frame_);
    const uint32_t length = 12;
    // The byte count has to match the property's type exactly: 4 for this length and 1 for the
    // flag below. Passing 2 for the length is refused rather than widened.
    EXPECT_EQ(set(frame, qvPropFrm_PayloadLen, 4, &length), 0);
    uint32_t readBack = 0;
    cEnsStatus status;
    dbaGetProperty(frame, qvPropFrm_PayloadLen, 4, &readBack, &status);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(readBack, 12u);
    const uint8_t flag = 1;
    EXPECT_EQ(set(frame, qvPropFrm_CANExtID, 1, &flag), 0);
    EXPECT_EQ(set(frame, qvPropFrm_PayloadLen, 2, &length), kelvornErrBadArgument);
    // The u64 size is checked too.
    const uint64_t name = 5;
    const uint32_t ecuRow = insert("INSERT INTO tECUs(name) VALUES('N')");
    const uint32_t connector = insert("INSERT INTO tConnectors(idCluster,idECU) VALUES(1," + std::to_string(ecuRow) + ")");
    // The reference has the ECU class but carries the connector's row, since this property is
    // addressed through the connector and not through the row in tECUs.
    EXPECT_EQ(set(ref(qvClassECU, connector), qvPropECU_J1939NodeName, 4, &name), kelvornErrBadArgument);
    EXPECT_EQ(set(ref(qvClassECU, connector), qvPropECU_J1939NodeName, 8, &name), 0);
    EXPECT_EQ(read<uint64_t>(connector, qvPropECU_J1939NodeName), 5u);
}

TEST_F(WriteDispatchTest, ExportWritesTextUpToItsNulOrSize) {
    const tDbObjectRef frame = ref(qvClassFrame, frame_);
    const char unterminated[] = {'a', 'b', 'c', 'd'};
    // The buffer has no NUL, so the size alone ends the text: 3 gives "abc" and the "d" stays out.
    EXPECT_EQ(set(frame, qvPropFrm_Comment, 3, unterminated), 0);
    EXPECT_EQ(read<std::string>(frame_, qvPropFrm_Comment), "abc");
    // The literal holds only 3 bytes with its NUL, although the size says 10. Reading has to stop
    // at the NUL, or it would run past the literal.
    EXPECT_EQ(set(frame, qvPropFrm_Comment, 10, "xy"), 0);
    EXPECT_EQ(read<std::string>(frame_, qvPropFrm_Comment), "xy");
}

TEST_F(WriteDispatchTest, ExportReferencesMustNameObjectsOfTheDatabaseAndClass) {
    const tDbObjectRef entry = ref(qvClassLINSchedEntry, entry_);
    const tDbObjectRef schedule = ref(qvClassLINSched, schedule_);
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_CollisionResSched, 4, &schedule), 0);
    EXPECT_EQ(readRow(entry_, qvPropLINSchedEntry_CollisionResSched), schedule_);
    // Size 0 with a null pointer clears the reference, which then reads back as row 0.
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_CollisionResSched, 0, nullptr), 0);
    EXPECT_EQ(readRow(entry_, qvPropLINSchedEntry_CollisionResSched), 0u);
    const tDbObjectRef frameRef = ref(qvClassFrame, frame_);
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_CollisionResSched, 4, &frameRef), kelvornErrBadArgument);

    const tDbObjectRef frames[] = {frameRef, frameRef};
    // Each reference takes 4 bytes, so 8 bytes are two entries. The same frame may appear twice,
    // and both entries are kept in order.
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_Frames, 8, frames), 0);
    EXPECT_EQ(readRows(entry_, qvPropLINSchedEntry_Frames), (std::vector<uint32_t>{frame_, frame_}));
    // 6 bytes would be one and a half references, so the whole array is refused.
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_Frames, 6, frames), kelvornErrBadArgument);
    const tDbObjectRef wrongClass[] = {schedule};
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_Frames, 4, wrongClass), kelvornErrBadArgument);
    // This number was not handed out by the registry. It gives a different error from a known
    // reference of the wrong class.
    const tDbObjectRef unknown[] = {frameRef + 0x1000};
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_Frames, 4, unknown), kelvornErrDbNotOpen);

    // A frame of another open database.
    kelvorndb::DbIndex other;
    cEnsStatus status;
    kelvorndb::openDatabaseFile(":memory:", "other", &other, status);
    ASSERT_FALSE(status.IsFatal());
    sqlite3* otherDb = kelvorndb::openDbTable().find(other)->connection;
    ASSERT_EQ(sqlite3_exec(otherDb, "INSERT INTO tTrigs(name,idCluster) VALUES('G',1)", nullptr, nullptr, nullptr), 0);
    // The foreign frame has row 1, the same number as the frame in this database. Only the
    // database index tells them apart, so a check of class and row alone would accept it.
    const tDbObjectRef foreign[] = {refRegistry().findOrCreate(qvClassFrame, DbRowHandle(1, other.value))};
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_Frames, 4, foreign), kelvornErrBadArgument);
    // The list stored by the first write survives all four refused ones.
    EXPECT_EQ(readRows(entry_, qvPropLINSchedEntry_Frames), (std::vector<uint32_t>{frame_, frame_}));
}

TEST_F(WriteDispatchTest, ExportArraysAndByteBuffers) {
    const tDbObjectRef entry = ref(qvClassLINSchedEntry, entry_);
    const uint8_t bytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_NC_FF_DataBytes, 8, bytes), 0);
    EXPECT_EQ(read<std::vector<uint8_t>>(entry_, qvPropLINSchedEntry_NC_FF_DataBytes),
              std::vector<uint8_t>(bytes, bytes + 8));
    // This property has a fixed length of 8 bytes, so a shorter buffer is refused instead of being
    // padded.
    EXPECT_EQ(set(entry, qvPropLINSchedEntry_NC_FF_DataBytes, 4, bytes), kelvornErrBadArgument);
    const tDbObjectRef frame = ref(qvClassFrame, frame_);
    exec("INSERT INTO tPDUs(name,idCluster,bytes) VALUES('P',1,8)");
    exec("INSERT INTO tPDUInsts(idTrig,idPDU,pos) VALUES(1,1,1)");
    const uint32_t bits[] = {3};
    // The frame has one PDU placed in it, and the array gives one start bit for it. The 3-byte
    // write that follows is not a whole u32 and must leave the stored 3 alone.
    EXPECT_EQ(set(frame, qvPropFrm_PDUStartBits, 4, bits), 0);
    EXPECT_EQ(set(frame, qvPropFrm_PDUStartBits, 3, bits), kelvornErrBadArgument);
    EXPECT_EQ(read<std::vector<uint32_t>>(frame_, qvPropFrm_PDUStartBits), (std::vector<uint32_t>{3}));
}

}  // namespace
