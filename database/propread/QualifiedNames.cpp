/*
 * Finds a name for a signal, subframe or LIN schedule entry that tells it apart from other
 * objects. Each class reads its own name, counts the objects sharing it, and returns the plain
 * name if there is no clash; otherwise it puts the name of the frame, PDU or schedule in front.
 * Signals are compared with other signals of their cluster only, while the remaining look-ups run
 * over the whole database. Failures are thrown inside the helpers, below the single entry point.
 */
#include "database/propread/QualifiedNames.h"

#include <initializer_list>

#include "database/core/CPrecompStatement.h"
#include "database/core/DbCoreState.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SqlRow.h"
#include "kelvornProperties.h"

namespace kelvorndb {

using namespace propread;

namespace {

// Name look-ups over the whole database (statement numbers).
enum NameLookup : unsigned {
    kFramesNamed = 2, kSignalsNamed = 4, kClustersNamed = 10, kEcusNamed = 59, kSubframesNamed = 71,
    kSchedulesNamed = 98, kEntriesNamed = 111, kPdusNamed = 116,
};

constexpr size_t kMaxNameLength = 128;

// Rows of a name look-up, counted up to `limit`.
int countNamed(DbIndex index, unsigned statement, const std::string& name, int limit) {
    SqlRow query(index, statementText(statement), kFileReaders);
    query.bind(1, name.c_str());
    // Stepping stops at the limit: 1 is enough to learn whether a name exists, 2 to learn whether
    // it is shared.
    int rows = 0;
    while (rows < limit && query.step()) ++rows;
    return rows;
}

bool anyNamed(DbIndex index, std::initializer_list<unsigned> statements, const std::string& name) {
    for (unsigned statement : statements) {
        if (countNamed(index, statement, name, 1) != 0) return true;
    }
    return false;
}

std::string truncated(std::string name) {
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    return name;
}

// The one column of the row `statement` reads for `rowId`.
SqlRow& readRow(SqlRow& query, uint32_t rowId) {
    selectRow(query, rowId, kFileReaders, __LINE__);
    return query;
}

// "frame.name" when the PDU sits alone in a single frame, else "pdu-PDU.name".
std::string qualifiedByPdu(DbIndex index, uint32_t pdu, const std::string& name) {
    const std::vector<uint32_t> frames = selectRowIds(index, statementText(115), pdu, kFileReaders);
    // Both conditions are needed for the frame's name to identify the PDU: the PDU lies in exactly
    // one frame, and that frame holds no second PDU. A PDU in two frames, or in none, takes the
    // "pdu-" form.
    if (frames.size() == 1 && selectRowIds(index, statementText(107), frames.front(), kFileReaders).size() <= 1) {
        SqlRow frame(index, statementText(1), kFileReaders);
        return readRow(frame, frames.front()).text(0).value_or(std::string()) + "." + name;
    }
    SqlRow pduRow(index, statementText(114), kFileReaders);
    return "pdu-" + readRow(pduRow, pdu).text(0).value_or(std::string()) + "." + name;
}

std::string signalName(const DbRowHandle& signal) {
    const DbIndex index = signal.index;
    SqlRow nameRow(index, statementText(9), kFileReaders);
    // Looked up whole, returned cut to 128 characters.
    const std::string name = definedOrFail(readRow(nameRow, signal.row.value).text(0), __LINE__);

    SqlRow clusterRow(index, statementText(65), kFileReaders);
    clusterRow.bind(1, static_cast<int64_t>(signal.row.value));
    if (!clusterRow.step()) fail(__LINE__, kelvornErrInternal);
    const uint32_t cluster = clusterRow.rowId(0);

    SqlRow sameName(index, statementText(66), kFileReaders);
    sameName.bind(1, name.c_str()).bind(2, static_cast<int64_t>(cluster));
    // The first step must find the signal itself, so no row is an internal error. A second row
    // below is another signal of the same name in the cluster.
    if (!sameName.step()) fail(__LINE__, cEnsStatus::kInternalErrorCode);
    const bool unique = !sameName.step() && !anyNamed(index,
                                                      {kFramesNamed, kPdusNamed, kSubframesNamed, kClustersNamed,
                                                       kEcusNamed, kSchedulesNamed},
                                                      name);
    if (unique) return truncated(name);
    SqlRow placement(index, statementText(27), kFileReaders);
    // The name is cut before the prefix is added, so a qualified name can exceed 128 characters.
    return qualifiedByPdu(index, readRow(placement, signal.row.value).rowId(3), truncated(name));
}

std::string subframeName(const DbRowHandle& subframe) {
    const DbIndex index = subframe.index;
    SqlRow row(index, statementText(44), kFileReaders);
    readRow(row, subframe.row.value);
    const std::string name = definedOrFail(row.text(2), __LINE__);
    // The subframe's own row is counted too, so one match is still unique and two are a clash.
    const bool unique = countNamed(index, kSubframesNamed, name, 2) < 2 &&
                        !anyNamed(index, {kSignalsNamed, kFramesNamed, kEcusNamed, kSchedulesNamed}, name);
    return unique ? truncated(name) : qualifiedByPdu(index, row.rowId(1), truncated(name));
}

std::string entryName(const DbRowHandle& entry) {
    const DbIndex index = entry.index;
    SqlRow row(index, statementText(101), kFileReaders);
    readRow(row, entry.row.value);
    const std::string name = definedOrFail(row.text(6), __LINE__);
    const uint32_t schedule = row.rowId(7);
    // Checked before the uniqueness test, so an entry without a schedule fails even when its plain
    // name would do.
    if (schedule == 0) fail(__LINE__, kelvornErrDbRowNotFound);
    const bool unique = countNamed(index, kEntriesNamed, name, 2) < 2 &&
                        !anyNamed(index,
                                  {kSignalsNamed, kFramesNamed, kSubframesNamed, kClustersNamed, kEcusNamed,
                                   kSchedulesNamed},
                                  name);
    // Entry names are returned whole, without the cut made for signals and subframes.
    if (unique) return name;
    SqlRow scheduleRow(index, statementText(99), kFileReaders);
    return readRow(scheduleRow, schedule).text(0).value_or(std::string()) + "." + name;
}

}  // namespace

void getNameUniqueToCluster(uint32_t classCode, const DbRowHandle& object, std::string& name, cEnsStatus& status) {
    runReader(status, [&] {
        // The database index is checked before any statement is prepared on it.
        throwIfError(openDbTable().check(object.index), __LINE__);
        switch (classCode) {
            case qvClassSignal: name = signalName(object); return;
            case qvClassSubframe: name = subframeName(object); return;
            case qvClassLINSchedEntry: name = entryName(object); return;
            default: fail(__LINE__, kelvornErrBadArgument);
        }
    });
}

}  // namespace kelvorndb
