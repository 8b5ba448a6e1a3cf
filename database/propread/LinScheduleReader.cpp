// The LIN schedules' and schedule entries' property readers.
#include "database/core/CPrecompStatement.h"
#include "database/objects/ObjectModel.h"
#include "database/propread/ClassReaders.h"
#include "database/propread/IntListText.h"
#include "database/propread/QualifiedNames.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SqlRow.h"
#include "kelvornProperties.h"

namespace kelvorndb {

using namespace propread;

namespace {

// Columns of the schedule row (statement 99) and the entry row (statement 101).
enum ScheduleColumn : int { kSchName = 0, kSchCluster = 1, kSchPriority = 2, kSchRunMode = 3, kSchComment = 4 };
// Column 0 is not used here. The entry name look-up in QualifiedNames.cpp reads columns 6 and 7 of
// the same statement by plain number, so both places must change together.
enum EntryColumn : int {
    kEntDelay = 1, kEntType = 2, kEntEventId = 3, kEntCollisionSchedule = 4, kEntFrames = 5, kEntName = 6,
    kEntSchedule = 7,
};

constexpr uint32_t kDefaultPriority = 42;
constexpr uint32_t kEventTriggeredEntry = 2;
constexpr uint32_t kNodeConfigFirstByte = 3;  // lncD1 in statement 124
constexpr uint32_t kNodeConfigBytes = 8;

// Row 0 stands for "no reference" and becomes a default handle, which does not carry the database
// index either.
DbRowHandle handleOf(DbIndex index, uint32_t row) {
    return row != 0 ? DbRowHandle(DbRowId(row), index) : DbRowHandle();
}

// Lists the children of one class and throws on a fatal status, so callers never work on a partial
// list.
std::vector<DbRowHandle> children(uint32_t classCode, uint32_t parentClass, const DbRowHandle& parent) {
    std::vector<DbRowHandle> list;
    cEnsStatus status;
    getChildRefs(classCode, parentClass, parent, list, status);
    throwIfFatal(status);
    return list;
}

// Whether an entry of the schedule's cluster names it as collision-resolving schedule.
bool resolvesCollisions(const DbRowHandle& schedule) {
    const DbRowHandle cluster = readOtherAs<DbRowHandle>(schedule, qvPropLINSched_ClstRef);
    // The search covers all schedules of the cluster, the given one included. A listing that fails
    // ends the whole read, while a single entry that cannot be read is only passed over below.
    for (const DbRowHandle& other : children(qvClassLINSched, qvClassCluster, cluster)) {
        for (const DbRowHandle& entry : children(qvClassLINSchedEntry, qvClassLINSched, other)) {
            // The value starts out as a DbRowHandle because std::get below needs that alternative
            // to be the active one.
            PropertyValue resolver = DbRowHandle();
            cEnsStatus status;
            getLinScheduleEntryProperty(entry, qvPropLINSchedEntry_CollisionResSched, resolver, status);
            if (!status.IsFatal() && std::get<DbRowHandle>(resolver) == schedule) return true;
        }
    }
    return false;
}

// The first incomplete entry's status, 0 when all are complete.
int32_t entriesStatus(const DbRowHandle& schedule) {
    std::vector<DbRowHandle> entries;
    cEnsStatus listStatus;
    // Called directly rather than through children(), because a fatal status here is the answer to
    // return, not an exception to throw.
    getChildRefs(qvClassLINSchedEntry, qvClassLINSched, schedule, entries, listStatus);
    if (listStatus.IsFatal()) return listStatus.GetCode();
    for (const DbRowHandle& entry : entries) {
        SqlRow row(entry.index, statementText(101), kFileReaders);
        row.bind(1, static_cast<int64_t>(entry.row.value));
        if (!row.step()) return kelvornErrDbRowNotFound;
        // The tests run in a fixed order and the first missing column wins. An entry of type 2
        // with delay, type, frames and event id set but collision schedule 0 passes four tests and
        // ends with the collision schedule recorded as undefined. Other types never reach the last
        // two tests. An empty but non-NULL frames text counts as defined.
        uint32_t undefined = 0;
        if (row.isNull(kEntDelay)) {
            undefined = qvPropLINSchedEntry_Delay;
        } else if (row.isNull(kEntType)) {
            undefined = qvPropLINSchedEntry_Type;
        } else if (row.isNull(kEntFrames)) {
            undefined = qvPropLINSchedEntry_Frames;
        } else if (row.u32(kEntType) == kEventTriggeredEntry) {
            if (row.isNull(kEntEventId)) {
                undefined = qvPropLINSchedEntry_EventID;
            } else if (row.rowId(kEntCollisionSchedule) == 0) {
                undefined = qvPropLINSchedEntry_CollisionResSched;
            }
        }
        if (undefined != 0) {
            // Records which property is missing, since the returned code alone does not tell.
            recordUndefined(entry.index, undefined);
            return kelvornErrDbValueUndefined;
        }
    }
    return 0;
}

// Serves the entries and the configuration status before the schedule row is selected, as neither
// needs its columns. The other properties share the one select below, which fails for a missing
// row before the property id is looked at.
void readSchedule(const DbRowHandle& schedule, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = schedule.index;
    switch (propertyId) {
        case qvPropLINSched_Entries: {
            std::vector<DbRowHandle>& list = std::get<std::vector<DbRowHandle>>(value);
            // Collected in full before the caller's list is touched, so a failed listing leaves
            // that list unchanged. New handles go after those already in it.
            const std::vector<DbRowHandle> entries = children(qvClassLINSchedEntry, qvClassLINSched, schedule);
            list.insert(list.end(), entries.begin(), entries.end());
            return;
        }
        // The status is a signed code stored through uint32_t, so an error keeps its bit pattern.
        case qvPropLINSched_ConfigStatus: return store(value, static_cast<uint32_t>(entriesStatus(schedule)));
        default: break;
    }
    SqlRow row(index, statementText(99), kFileReaders);
    selectRow(row, schedule.row.value, kFileReaders, __LINE__);
    switch (propertyId) {
        case qvPropLINSched_Name: return store(value, definedOrFail(row.text(kSchName), __LINE__));
        case qvPropLINSched_Comment: return store(value, row.text(kSchComment).value_or(std::string()));
        case qvPropLINSched_ClstRef: {
            const uint32_t cluster = row.rowId(kSchCluster);
            // A schedule must belong to a cluster, so a zero reference is an internal error and
            // not an empty handle.
            if (cluster == 0) fail(__LINE__, cEnsStatus::kInternalErrorCode);
            return store(value, handleOf(index, cluster));
        }
        case qvPropLINSched_Priority: return store(value, row.u32(kSchPriority).value_or(kDefaultPriority));
        case qvPropLINSched_RunMode: {
            // Tests for presence, not for a non-zero value: a stored 0 is returned as it is. Only
            // a NULL run mode is derived, giving 1 when some entry in the cluster names this
            // schedule as its collision resolver.
            if (const auto mode = row.u32(kSchRunMode)) return store(value, *mode);
            return store(value, resolvesCollisions(schedule) ? 1u : 0u);
        }
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

// Turns the stored text into frame handles in text order, duplicates included. "7,0,9" gives row
// 7, an empty handle and row 9, so positions are kept. NULL gives an empty list.
std::vector<DbRowHandle> entryFrames(DbIndex index, const std::optional<std::string>& text) {
    std::vector<DbRowHandle> frames;
    if (!text) return frames;
    IntListText list(0, IntListText::kMaxCapacity);
    // A text over 64 * 14 = 896 characters fails here. A shorter text with more than 64 values
    // does not fail; parse stops after the 64th.
    throwIfError(list.setText(text->c_str()), __LINE__);
    uint32_t count = 0;
    // The values belong to the list object, so they are copied into handles before it goes out of
    // scope.
    const int32_t* values = list.parse(&count);
    for (uint32_t i = 0; i < count; ++i) frames.push_back(handleOf(index, static_cast<uint32_t>(values[i])));
    return frames;
}

std::vector<uint8_t> nodeConfigurationBytes(const DbRowHandle& entry) {
    SqlRow row(entry.index, statementText(124), kFileReaders);
    selectRow(row, entry.row.value, kFileReaders, __LINE__);
    std::vector<uint8_t> bytes;
    // Reads columns 3 to 10. All eight must be defined: one NULL fails the read and no partial
    // byte list is returned.
    for (uint32_t i = 0; i < kNodeConfigBytes; ++i)
        bytes.push_back(static_cast<uint8_t>(definedOrFail(row.integer(kNodeConfigFirstByte + i), __LINE__)));
    return bytes;
}

// The unique name and the data bytes run their own statements and return early; what remains is
// read from the entry row.
void readEntry(const DbRowHandle& entry, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = entry.index;
    switch (propertyId) {
        case qvPropLINSchedEntry_NameUniqueToCluster: {
            cEnsStatus status;
            std::string name;
            getNameUniqueToCluster(qvClassLINSchedEntry, entry, name, status);
            throwIfFatal(status);
            return store(value, std::move(name));
        }
        case qvPropLINSchedEntry_NC_FF_DataBytes: return store(value, nodeConfigurationBytes(entry));
        default: break;
    }
    SqlRow row(index, statementText(101), kFileReaders);
    selectRow(row, entry.row.value, kFileReaders, __LINE__);
    switch (propertyId) {
        case qvPropLINSchedEntry_Name: return store(value, definedOrFail(row.text(kEntName), __LINE__));
        case qvPropLINSchedEntry_Delay: return store(value, definedOrFail(row.real(kEntDelay), __LINE__));
        // A NULL type reads as 0 here, although entriesStatus reports the same entry as
        // incomplete.
        case qvPropLINSchedEntry_Type: return store(value, row.u32(kEntType).value_or(0));
        case qvPropLINSchedEntry_EventID: return store(value, definedOrFail(row.u32(kEntEventId), __LINE__));
        // No collision schedule is a valid answer and gives the empty handle, which
        // resolvesCollisions then compares with its schedule.
        case qvPropLINSchedEntry_CollisionResSched: return store(value, handleOf(index, row.rowId(kEntCollisionSchedule)));
        case qvPropLINSchedEntry_Sched: {
            const uint32_t schedule = row.rowId(kEntSchedule);
            if (schedule == 0) fail(__LINE__, kelvornErrDbRowNotFound);
            return store(value, handleOf(index, schedule));
        }
        case qvPropLINSchedEntry_ClusterRef: {
            const uint32_t schedule = row.rowId(kEntSchedule);
            if (schedule == 0) fail(__LINE__, kelvornErrDbRowNotFound);
            // The entry row holds only its schedule, so the cluster takes a second select through
            // the schedule row. A missing schedule and a schedule without a cluster fail with
            // different codes.
            SqlRow scheduleRow(index, statementText(99), kFileReaders);
            selectRow(scheduleRow, schedule, kFileReaders, __LINE__);
            const uint32_t cluster = scheduleRow.rowId(kSchCluster);
            if (cluster == 0) fail(__LINE__, cEnsStatus::kInternalErrorCode);
            return store(value, handleOf(index, cluster));
        }
        case qvPropLINSchedEntry_Frames: {
            std::vector<DbRowHandle>& list = std::get<std::vector<DbRowHandle>>(value);
            const std::vector<DbRowHandle> frames = entryFrames(index, row.text(kEntFrames));
            list.insert(list.end(), frames.begin(), frames.end());
            return;
        }
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void getLinScheduleProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    runReader(status, [&] { readSchedule(row, propertyId, value); });
}

// For the frames property, value must already hold a vector of handles, since the reader appends
// to it in place.
void getLinScheduleEntryProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value,
                                 cEnsStatus& status) {
    runReader(status, [&] { readEntry(row, propertyId, value); });
}

}  // namespace kelvorndb
