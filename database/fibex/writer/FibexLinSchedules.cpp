// The LIN parts of a channel: frame triggerings of event-triggered and
// sporadic schedule entries, and the schedule tables.
#include <algorithm>

#include "database/fibex/writer/FibexRows.h"
#include "database/propread/IntListText.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

// Values of an entry's type column. They are also stored in LinEntryFrameRecord::type, where
// writeEntryFrame compares with a literal 2, so both places must change together.
constexpr std::int64_t kUnconditional = 0;
constexpr std::int64_t kSporadic = 1;
constexpr std::int64_t kEventTriggered = 2;

// The optional fields keep a null column apart from 0, which matters because type 0 is an
// unconditional entry and a delay of 0 is written. For collisionSchedule, null and 0 both mean
// none.
struct EntryRow {
    std::int64_t tablePosition = 0;
    std::optional<double> delay;
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> eventFrameId;
    std::uint32_t collisionSchedule = 0;
    std::optional<std::string> frames;
};

// 0 and the entry, or the read's code.
std::int32_t readEntry(DbIndex db, std::uint32_t entryRow, EntryRow& entry) {
    // On a failed read the entry keeps its previous contents, so callers must check the code
    // before using it.
    if (std::int32_t code = selectRow(db, kStmtScheduleEntry, entryRow); code != 0) return code;
    entry.tablePosition = columnInt(0).value_or(0);
    entry.delay = columnDouble(1);
    entry.type = columnInt(2);
    entry.eventFrameId = columnInt(3);
    entry.collisionSchedule = static_cast<std::uint32_t>(columnInt(4).value_or(0));
    entry.frames = columnText(5);
    return 0;
}

// Up to 64 row ids of a comma-separated list.
RowList parseFrameList(const std::string& text) {
    kelvorndb::IntListText list(0, 64);
    RowList rows;
    std::uint32_t count = 0;
    // A text that is refused, or that parse gives no values for, ends as an empty list. Callers
    // can't tell it from a list without frames.
    const std::int32_t* values = list.setText(text.c_str()) == 0 ? list.parse(&count) : nullptr;
    for (std::uint32_t i = 0; values && i < count; ++i) rows.push_back(static_cast<std::uint32_t>(values[i]));
    return rows;
}

// Returns a pointer into doc.linEntryFrames, to be used before that list changes. Null means that
// writeLinEntryTriggerings stored no record for the entry.
const LinEntryFrameRecord* findEntryFrame(const FibexDocument& doc, std::uint32_t entryRow) {
    for (const LinEntryFrameRecord& record : doc.linEntryFrames)
        if (record.entryRow == entryRow) return &record;
    return nullptr;
}

// The table's ID is its row id, not a running number, so writeEntryFrame can refer to a collision
// schedule without a lookup.
void writeScheduleTable(FibexDocument& doc, std::uint32_t scheduleRow) {
    requireRow(doc.db, kStmtSchedule, scheduleRow, kelvornErrDbRowNotFound);
    const std::optional<std::string> name = columnText(0);
    // A table without a name ends the save. The code below relies on failSave not returning, as it
    // dereferences name.
    if (!name) failSave(kelvornErrDbValueUndefined);
    const std::optional<std::string> comment = columnText(4);
    doc.out.writeLine(5, "<lin:SCHEDULE-TABLE ID=\"lst%u\">", scheduleRow);
    writeShortName(doc.out, 6, *name);
    if (comment && !comment->empty()) doc.out.writeLine(6, "<ho:DESC>%s</ho:DESC>", escapeXmlText(*comment).c_str());

    const RowList entries = loadRows(doc.db, kStmtEntriesOfSchedule, scheduleRow);
    std::vector<std::pair<std::int64_t, std::uint32_t>> sorted;
    sorted.reserve(entries.size());
    // The first pass reads just the position of each entry for sorting; the second reads the full
    // row in sorted order.
    for (std::uint32_t entryRow : entries) {
        requireRow(doc.db, kStmtScheduleEntry, entryRow, kelvornErrInternal);
        sorted.emplace_back(columnInt(0).value_or(0), entryRow);
    }
    // Stable, so entries with equal positions keep the order in which they were loaded: a at 2, b
    // at 1 and c at 1 come out as b, c, a.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!sorted.empty()) {
        doc.out.writeLine(7, "<lin:SCHEDULE-TABLE-ENTRIES>");
        int position = 0;
        for (const auto& [unused, entryRow] : sorted) {
            EntryRow entry;
            const std::int32_t code = readEntry(doc.db, entryRow, entry);
            // The first pass has already found this row, so its absence now is reported as an
            // internal error and not as a missing row.
            if (code != 0) failSave(code == kelvornErrDbRowNotFound ? kelvornErrInternal : code);
            if (!entry.type) failSave(kelvornErrDbValueUndefined);
            // Node-configuration commands are not written.
            if (*entry.type == 3) continue;
            // Both counters advance after the skip above, so skipped entries leave no gaps: types
            // 0, 3, 1 get positions 1 and 2. The ID counter runs on across tables, the position
            // starts again in each.
            doc.out.writeLine(8,
                              "<lin:SCHEDULE-TABLE-ENTRY ID=\"lse%d\" "
                              "xsi:type=\"lin:APPLICATION-SCHEDULE-TABLE-ENTRY-TYPE\">",
                              ++doc.scheduleEntries);
            doc.out.writeLine(9, "<lin:POSITION-IN-TABLE>%d</lin:POSITION-IN-TABLE>", ++position);
            // A null or negative delay is left out; 0.05 becomes "PT0.05000000S".
            if (entry.delay && *entry.delay >= 0)
                doc.out.writeLine(9, "<lin:DELAY>%s</lin:DELAY>", formatDuration(*entry.delay).c_str());
            if (entry.frames) {
                int number = 0;
                // An unconditional entry refers to the first frame of its list only, and the
                // triggering shares the frame's number. Sporadic and event-triggered entries use
                // the number of their own stored record.
                if (*entry.type == kUnconditional) {
                    const RowList frames = parseFrameList(*entry.frames);
                    if (!frames.empty()) number = doc.frames.numberOf(frames[0]);
                } else if (*entry.type == kSporadic || *entry.type == kEventTriggered) {
                    if (const LinEntryFrameRecord* record = findEntryFrame(doc, entryRow)) number = record->number;
                }
                // 0 means that no frame or record was found; a reference would then point to a
                // missing triggering.
                if (number != 0) doc.out.writeLine(9, "<fx:FRAME-TRIGGERING-REF ID-REF=\"trig%d\"/>", number);
            }
            doc.out.writeLine(8, "</lin:SCHEDULE-TABLE-ENTRY>");
        }
        doc.out.writeLine(7, "</lin:SCHEDULE-TABLE-ENTRIES>");
    }
    doc.out.writeLine(6, "<lin:RESUME-POSITION>1</lin:RESUME-POSITION>");
    doc.out.writeLine(5, "</lin:SCHEDULE-TABLE>");
}

}  // namespace

// Must run before writeLinScheduleTables and writeFrames, which both look up the records stored
// here. open tells whether FRAME-TRIGGERINGS has already been started; it is set when the first
// entry here starts the element. Closing it is left to the caller.
void writeLinEntryTriggerings(FibexDocument& doc, std::uint32_t clusterRow, bool& open) {
    RowList schedules;
    if (tryLoadRows(doc.db, kStmtSchedulesOfCluster, clusterRow, schedules) != 0) return;
    for (std::uint32_t schedule : schedules) {
        RowList entries;
        // An entry list that fails to load skips just this schedule, but an entry that can't be
        // read below ends the whole function. Records stored up to then stay valid.
        if (tryLoadRows(doc.db, kStmtEntriesOfSchedule, schedule, entries) != 0) continue;
        for (std::uint32_t entryRow : entries) {
            EntryRow entry;
            if (readEntry(doc.db, entryRow, entry) != 0) return;
            // A null type differs from both constants and is skipped here, so the dereference
            // below always has a value.
            if (entry.type != kSporadic && entry.type != kEventTriggered) continue;
            if (!open) doc.out.writeLine(4, "<fx:FRAME-TRIGGERINGS>");
            open = true;
            LinEntryFrameRecord record;
            record.type = static_cast<int>(*entry.type);
            // One number serves the triggering, its frame reference and later the frame itself:
            // number 12 gives trig12 and frm12.
            record.number = ++doc.entryFrames;
            record.entryRow = entryRow;
            record.collisionSchedule = entry.collisionSchedule;
            if (entry.frames) record.frames = parseFrameList(*entry.frames);
            doc.out.writeLine(5, "<fx:FRAME-TRIGGERING ID=\"trig%d\">", record.number);
            if (entry.eventFrameId) {
                doc.out.writeLine(6, "<fx:IDENTIFIER>");
                doc.out.writeLine(7, "<fx:IDENTIFIER-VALUE>%d</fx:IDENTIFIER-VALUE>",
                                  static_cast<int>(*entry.eventFrameId));
                doc.out.writeLine(6, "</fx:IDENTIFIER>");
            }
            doc.out.writeLine(6, "<fx:FRAME-REF ID-REF=\"frm%d\"/>", record.number);
            doc.out.writeLine(5, "</fx:FRAME-TRIGGERING>");
            // Moved last, because the lines above still read the record.
            doc.linEntryFrames.push_back(std::move(record));
        }
    }
}

// A cluster without schedules gets no SCHEDULE-TABLES element at all.
void writeLinScheduleTables(FibexDocument& doc, std::uint32_t clusterRow) {
    const RowList schedules = loadRows(doc.db, kStmtSchedulesOfCluster, clusterRow);
    if (schedules.empty()) return;
    doc.out.writeLine(4, "<lin:SCHEDULE-TABLES>");
    for (std::uint32_t schedule : schedules) writeScheduleTable(doc, schedule);
    doc.out.writeLine(4, "</lin:SCHEDULE-TABLES>");
}

}  // namespace kelvornfxw
