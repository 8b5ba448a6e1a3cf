// Schema 3: LIN schedule tables gathered from the frame triggerings'
// RELATIVELY-SCHEDULED-TIMINGS, their entries in position order, and the
// collision-resolving tables of event-triggered frames.
#include <vector>

#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/LinRecords.h"
#include "database/autosar/cConverter3.h"
#include "database/import/ImportTypes.h"

namespace kelvornar {

using namespace kelvorndb;

// Works in two passes. The timings of one table are spread over many frame triggerings, so all of
// them are gathered first and the entries are created afterwards, when the full order of positions
// is known.
void cConverter3::convertScheduleTables() {
    if (failed() || cluster_->kind != kClusterLin) return;
    collectScheduleTimings();
    for (auto& [row, table] : cluster_->scheduleTables) {
        if (failed()) return;
        createScheduleEntries(*table, row);
    }
}

// Creates one database entry for each gathered timing and writes its delay. The timing element is
// stored under the new row so that convertScheduleEntries can later add the type and the frames.
void cConverter3::createScheduleEntries(cScheduleTable& table, ImportObjectId tableRow) {
    const cValueConverterF64 converter(configuration_);
    for (const auto& [position, timing] : table.positions) {
        ImportObjectId row = 0;
        database_->createObject(SCHED_ENTRY, "ScheduleTableEntry", SCHED_TABLE, tableRow, &row);
        if (failed()) return;
        auto entry = std::make_unique<cScheduleTableEntry>();
        entry->element = timing;
        table.entries.emplace(row, std::move(entry));
        double delay = 0.0;
        if (readChildF64(*accessor_, converter, delay, *timing, "DELAY"))
            writeValue(row, IDIP_SCHED_ENTRY_DELAY_F64, delay);
    }
}

// Triggerings of substitution frames are held in a list apart from the named ones, and their
// timings take slots in the same tables, so both are walked.
void cConverter3::collectScheduleTimings() {
    for (const auto& [name, record] : cluster_->frameTriggerings) collectTriggeringTimings(*record->triggeringElement);
    for (const iElement* triggering : cluster_->substitutionTriggerings) collectTriggeringTimings(*triggering);
}

void cConverter3::collectTriggeringTimings(const iElement& triggering) {
    if (failed() || !triggering.isValid() || cluster_->kind != kClusterLin) return;
    const iElement* timings = accessor_->getRequiredChild(triggering, "RELATIVELY-SCHEDULED-TIMINGS");
    if (!timings->isValid()) return;
    for (const iElement* timing : timings->getAllChildren()) {
        const iElement* table = resolver_->ResolveStrict(*accessor_->getRequiredChild(*timing, "SCHEDULE-TABLE-REF"));
        // convertScheduleTable takes no argument and reads scheduleTable_, so the member has to
        // point at this timing's table before the call below.
        const ScopedCurrent<const iElement*> current(scheduleTable_, table);
        const NodeConfigCommandKind kind = GetNodeConfigTimingKind(*timing);
        // Frame slots and free-format timings alone become entries; other kinds are dropped here
        // and take no position.
        if (!table->isValid() || (kind != kNodeConfigFrameSlot && kind != kNodeConfigFreeFormat)) continue;
        cScheduleTable* record = findScheduleTable(*table);
        // The table is created by the first timing that refers to it. Three timings with the same
        // reference thus give one table object and three positions. If no table could be created,
        // for instance because it has no short name, record stays null and the timing is left out.
        if (!record) {
            convertScheduleTable();
            record = findScheduleTable(*table);
        }
        if (record) addByPosition(record->positions, *timing);
    }
    // createCollisionResolver takes its delay from the first timing, so a triggering without
    // timings gets no resolver.
    if (timings->getAllChildren().empty()) return;
    const iElement* frame = resolver_->ResolveStrict(*accessor_->getRequiredChild(triggering, "FRAME-REF"));
    // Sporadic substitution frames are handled by convertApplicationEntry alone and need no
    // collision table.
    if (std::string_view(frame->getChild("SUBSTITUTION-TYPE")->getText()) == "EVENT-TRIGGERED")
        createCollisionResolver(triggering, *frame);
}

void cConverter3::convertScheduleTable() {
    if (failed() || !scheduleTable_->isValid()) return;
    const char* name = accessor_->getShortName(*scheduleTable_);
    if (*name == '\0') return;
    ImportObjectId row = 0;
    database_->createObject(SCHED_TABLE, uniqueName(name, "_st"), CLUSTER, cluster_->row, &row);
    // The row is the key in cluster_->scheduleTables, so a record is stored only for an object
    // that really exists.
    if (failed() || row == 0) return;
    auto record = std::make_unique<cScheduleTable>();
    record->element = scheduleTable_;
    cluster_->scheduleTables.emplace(row, std::move(record));
    writeDescription(row, IDIP_SCHED_TABLE_COMMENT_STR, *scheduleTable_);
    uint32_t priority = 0;
    if (readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), priority, *scheduleTable_,
                     "PRIORITY"))
        writeValue(row, IDIP_SCHED_TABLE_PRIORITY_U32, priority);
    // The converter delivers a signed number while the property is unsigned, hence the cast on
    // writing.
    int32_t runMode = 0;
    if (readChildWith(*accessor_, cCv_lin_ScheduleTable_RUN_MODE(configuration_), runMode, *scheduleTable_,
                      "RUN-MODE"))
        writeValue(row, IDIP_SCHED_TABLE_RUN_MODE_U32, static_cast<uint32_t>(runMode));
}

// Builds the table that is run when slaves collide in an event-triggered slot, with one entry per
// substituted frame in the order of the references. The table is not added to
// cluster_->scheduleTables, so convertScheduleEntries does not visit it and its entries must be
// completed here.
void cConverter3::createCollisionResolver(const iElement& triggering, const iElement& frame) {
    if (failed() || cluster_->row == 0) return;
    const iElement* timings = accessor_->getRequiredChild(triggering, "RELATIVELY-SCHEDULED-TIMINGS");
    // The substituted frames bring no delay of their own to this table, so the first timing of the
    // event-triggered frame supplies it: with three substituted frames, all three entries get that
    // same delay.
    const iElement* firstTiming = accessor_->getRequiredChild(*timings, "RELATIVELY-SCHEDULED-TIMING");
    ImportObjectId tableRow = 0;
    database_->createObject(SCHED_TABLE, uniqueName("CollisionResolver", "_crst"), CLUSTER, cluster_->row, &tableRow);
    if (failed() || tableRow == 0) return;
    const cValueConverterF64 converter(configuration_);
    for (const iElement* reference : frame.getChild("SUBSTITUTED-FRAME-REFS")->getChildren("SUBSTITUTED-FRAME-REF")) {
        const iElement* triggeringFound = GetNullElement();
        ImportObjectId frameRow = 0;
        findFrameTriggering(*resolver_->ResolveStrict(*reference), triggeringFound, frameRow);
        // A substituted frame without a database row is skipped before its entry is created, so no
        // entry refers to row 0.
        if (frameRow == 0) continue;
        ImportObjectId entryRow = 0;
        database_->createObject(SCHED_ENTRY, "ScheduleTableEntry", SCHED_TABLE, tableRow, &entryRow);
        if (failed()) return;
        // Type 0 is the value getLinFrameKind returns for an unconditional frame, which is how
        // each frame is sent here.
        writeValue(entryRow, IDIP_SCHED_ENTRY_TYPE_U32, uint32_t{0});
        // The property holds an array of row ids; here it is an array of one.
        database_->setProperty(entryRow, IDIP_SCHED_ENTRY_TRIGS_IOIDS, &frameRow, sizeof frameRow);
        double delay = 0.0;
        if (readChildF64(*accessor_, converter, delay, *firstTiming, "DELAY"))
            writeValue(entryRow, IDIP_SCHED_ENTRY_DELAY_F64, delay);
    }
    // Keyed by the address of the triggering element, which convertApplicationEntry reaches again
    // by going up from a timing.
    const auto [place, inserted] = eventTriggered_.try_emplace(&triggering);
    if (!inserted) return;
    place->second.collisionTableRow = tableRow;
    uint32_t identifier = 0;
    // The result is not tested: the record with its collision table is kept whether or not an
    // identifier can be read.
    readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), identifier, triggering, "IDENTIFIER");
    place->second.eventId = identifier;
}

// Completes the entries made by convertScheduleTables, so it has to run after it. By then the
// eventTriggered_ records are in place too, whichever table an event-triggered slot belongs to.
void cConverter3::convertScheduleEntries() {
    if (failed() || !cluster_) return;
    for (const auto& [tableRow, table] : cluster_->scheduleTables) {
        for (const auto& [entryRow, entry] : table->entries) {
            if (failed()) return;
            const iElement& timing = *entry->element;
            switch (GetNodeConfigTimingKind(timing)) {
                case kNodeConfigFrameSlot:
                    convertApplicationEntry(entryRow, timing);
                    break;
                case kNodeConfigFreeFormat:
                    readFreeFormatBytes(entryRow, *accessor_->getRequiredChild(timing, "FREE-FORMAT"));
                    break;
                default:
                    break;
            }
        }
    }
}

// The result is written unchanged as the entry type: 2 for event-triggered, 1 for sporadic, and 0
// for a plain frame or a substitution type that is not known.
uint32_t cConverter3::getLinFrameKind(const iElement& frame) {
    if (!frame.hasName("SUBSTITUTION-FRAME")) return 0;
    const std::string_view type = frame.getChild("SUBSTITUTION-TYPE")->getText();
    return type == "EVENT-TRIGGERED" ? 2 : type == "SPORADIC" ? 1 : 0;
}

void cConverter3::convertApplicationEntry(ImportObjectId entryRow, const iElement& timing) {
    if (failed() || !cluster_) return;
    // Up from the timing past RELATIVELY-SCHEDULED-TIMINGS to the frame triggering that owns it.
    const iElement* triggering = timing.getParent()->getParent();
    const iElement* frame = resolver_->ResolveStrict(*accessor_->getRequiredChild(*triggering, "FRAME-REF"));
    const uint32_t kind = getLinFrameKind(*frame);
    std::vector<ImportObjectId> frames;
    if (kind == 0) {
        // A plain frame fills the slot alone; if it has no row the list stays empty.
        const ImportObjectId row = lookupFrameRow(*frame);
        if (row != 0) frames.push_back(row);
    } else {
        const iElement* refs = accessor_->getRequiredChild(*frame, "SUBSTITUTED-FRAME-REFS");
        // A substitution frame is represented by the frames it may carry, so their rows are listed
        // and not its own.
        collectFrameRows(accessor_->getBoundedChildren(*refs, "SUBSTITUTED-FRAME-REF", 1, 0), frames);
        const auto found = eventTriggered_.find(triggering);
        // The event id and collision table exist only if createCollisionResolver registered this
        // triggering.
        if (kind == 2 && found != eventTriggered_.end()) {
            writeValue(entryRow, IDIP_SCHED_ENTRY_EVENT_ID_U32, found->second.eventId);
            if (found->second.collisionTableRow != 0)
                writeValue(entryRow, IDIP_SCHED_ENTRY_COLLISION_TAB_IOID, found->second.collisionTableRow);
        }
    }
    // The type is written even when no frame row was found; the list of rows is set only when it
    // has at least one, with its size given in bytes.
    writeValue(entryRow, IDIP_SCHED_ENTRY_TYPE_U32, kind);
    if (!frames.empty())
        database_->setProperty(entryRow, IDIP_SCHED_ENTRY_TRIGS_IOIDS, frames.data(),
                               frames.size() * sizeof(ImportObjectId));
}

}  // namespace kelvornar
