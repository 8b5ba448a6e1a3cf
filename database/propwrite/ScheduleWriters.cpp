// The LIN schedules' and schedule entries' property writers.
#include "database/core/SqlQueries.h"
#include "database/propread/IntListText.h"
#include "database/propread/SqlRow.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

// Exclusive limit: framesText accepts 63 frames and refuses 64.
constexpr uint32_t kMaxEntryFrames = 64;
constexpr uint32_t kNodeConfigBytes = 8;
// Indexed by byte position, so the order here decides which column a byte lands in: byte 0 goes to
// lncD1, byte 7 to lncD8.
constexpr const char* kNodeConfigColumns[kNodeConfigBytes] = {"lncD1", "lncD2", "lncD3", "lncD4",
                                                              "lncD5", "lncD6", "lncD7", "lncD8"};

// Each served property ends in a single UPDATE of the schedule's row. Checks come before it and
// leave by exception, so a refused value changes nothing.
void writeSchedule(const DbRowHandle& schedule, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(schedule.index);
    const uint32_t self = schedule.row.value;
    switch (propertyId) {
        case qvPropLINSched_Name: {
            checkName(input.text());
            uint32_t cluster = 0;
            cEnsStatus status;
            getOwningClusterRow(qvClassLINSched, schedule, &cluster, status);
            throwIfFatal(status);
            // The class list matches the one in writePdu. The two must stay alike, or a name
            // refused for a PDU could still be given to a schedule of the same cluster.
            checkUniqueInCluster(schedule.index, {qvClassPDU, qvClassFrame, qvClassECU, qvClassLINSched}, input.text(),
                                 cluster, qvClassLINSched, self);
            return exec(record, __LINE__, "UPDATE tSchedules SET name=%Q WHERE ROWID=%u", input.text(), self);
        }
        case qvPropLINSched_Priority:
            return exec(record, __LINE__, "UPDATE tSchedules SET prio=%u WHERE ROWID=%u", input.u32(), self);
        case qvPropLINSched_RunMode:
            return exec(record, __LINE__, "UPDATE tSchedules SET runMode=%u WHERE ROWID=%u", input.u32(), self);
        case qvPropLINSched_Comment:
            checkComment(input.text());
            return exec(record, __LINE__, "UPDATE tSchedules SET comment=%Q WHERE ROWID=%u", input.text(), self);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

// The frames as the stored text of row ids; every frame must belong to the
// entry's database and cluster.
std::string framesText(const DbRowHandle& entry, const std::vector<DbRowHandle>& frames) {
    // Checked before any query. An empty list is allowed and simply skips the loop below.
    if (frames.size() >= kMaxEntryFrames) fail(__LINE__, kelvornErrBadArgument);
    uint32_t cluster = 0;
    cEnsStatus status;
    // Read once, as every frame is compared with the same cluster.
    getScheduleEntryClusterRow(entry, &cluster, status);
    throwIfFatal(status);
    IntListText text(0, IntListText::kMaxCapacity);
    for (const DbRowHandle& frame : frames) {
        // Row ids and cluster ids mean something only within one database. Without the index
        // comparison, a frame in cluster 1 of another database would pass as belonging to cluster
        // 1 of this one.
        if (!frame.isValid() || !(frame.index == entry.index)) fail(__LINE__, kelvornErrBadArgument);
        SqlRow row(frame.index, "SELECT idCluster FROM tTrigs WHERE ROWID=?", kFileWriters);
        row.bind(1, static_cast<int64_t>(frame.row.value));
        if (!row.step()) fail(__LINE__, kelvornErrInternal);
        // A frame in the wrong cluster is the caller's mistake and gets the bad-argument code,
        // while a frame row that cannot be found is reported as an internal error.
        if (row.rowId(0) != cluster) fail(__LINE__, kelvornErrBadArgument);
        // append reports failure by return code, which has to become an exception here so that a
        // partly built list is never returned.
        throwIfError(text.append(static_cast<int32_t>(frame.row.value)), __LINE__);
    }
    return text.text();
}

void writeEntry(const DbRowHandle& entry, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(entry.index);
    const uint32_t self = entry.row.value;
    switch (propertyId) {
        case qvPropLINSchedEntry_CollisionResSched: {
            const DbRowHandle& schedule = input.handle();
            // An invalid handle, or one from another database, is stored as 0 without an error. On
            // the way through setPropertyForApi only a zero reference arrives as an invalid
            // handle, because resolveReference has already refused foreign ones.
            const uint32_t row = schedule.isValid() && schedule.index == entry.index ? schedule.row.value : 0;
            return exec(record, __LINE__, "UPDATE tSchedEntrs SET idColResTab=%u WHERE ROWID=%u", row, self);
        }
        case qvPropLINSchedEntry_Delay: return execDouble(record, __LINE__, "tSchedEntrs", "delay", self, input.f64());
        case qvPropLINSchedEntry_EventID:
            checkRange(input.u32(), 0, 63);
            return exec(record, __LINE__, "UPDATE tSchedEntrs SET evFrmID=%u WHERE ROWID=%u", input.u32(), self);
        case qvPropLINSchedEntry_Frames: {
            // The whole list is validated and built before the UPDATE, so one bad frame leaves the
            // stored list untouched. The local string keeps the buffer behind c_str() alive during
            // exec.
            const std::string text = framesText(entry, input.handles());
            return exec(record, __LINE__, "UPDATE tSchedEntrs SET frames=%Q WHERE ROWID=%u", text.c_str(), self);
        }
        case qvPropLINSchedEntry_Type:
            checkRange(input.u32(), 0, 3);
            return exec(record, __LINE__, "UPDATE tSchedEntrs SET entryType=%u WHERE ROWID=%u", input.u32(), self);
        case qvPropLINSchedEntry_Name:
            return exec(record, __LINE__, "UPDATE tSchedEntrs SET name=%Q WHERE ROWID=%u", input.text(), self);
        case qvPropLINSchedEntry_NC_FF_DataBytes: {
            // Exactly eight bytes are required, since the loop reads all of them without looking
            // at the size again.
            if (input.size != kNodeConfigBytes || input.data == nullptr) fail(__LINE__, kelvornErrBadArgument);
            const auto* bytes = static_cast<const uint8_t*>(input.data);
            // One UPDATE per column: the bytes 10, 20, ... store lncD1=10, lncD2=20 and so on.
            // Each byte is widened to match the %u in the format.
            for (uint32_t i = 0; i < kNodeConfigBytes; ++i)
                exec(record, __LINE__, "UPDATE tSchedEntrs SET %s=%u WHERE ROWID=%u", kNodeConfigColumns[i],
                     static_cast<uint32_t>(bytes[i]), self);
            return;
        }
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

// Entry 6 of kWriters in SetProperty.cpp; the schedule entries' setter below is entry 7.
void setLinScheduleProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                            cEnsStatus& status) {
    runWriter(status, [&] { writeSchedule(object, propertyId, WriteInput{data, size}); });
}

void setLinScheduleEntryProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                                 cEnsStatus& status) {
    runWriter(status, [&] { writeEntry(object, propertyId, WriteInput{data, size}); });
}

}  // namespace kelvorndb::propwrite
