// Schema 4: LIN schedule tables of the channel, their entries in position
// order, frame entries with collision-resolving tables, and the request
// bytes of node-configuration entries.
#include <vector>

#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/LinRecords.h"
#include "database/autosar/cConverter4.h"
#include "database/import/ImportTypes.h"

namespace kelvornar {

using namespace kelvorndb;

namespace {

// Turns the LIN schedule tables of a channel into table and entry rows in two passes.
// convertScheduleTables creates the rows and remembers the element behind each one in
// cluster_->scheduleTables; convertScheduleEntries then walks these records and fills the entries
// by kind. The second pass needs the rows of all tables and frames, because an entry may refer to
// another table or to frames by row. Node-configuration entries share one path: readSlave finds
// the slave, the method for the kind builds eight request bytes, and writeRequest stores them. An
// entry with unusable data keeps its delay and service type but gets no request.
constexpr uint8_t kPci = 0x06;
// lowByte drops higher bits without notice, so a slave's configured and initial NAD are compared
// with this limit first: 0x10A would otherwise become 0x0A.
constexpr uint32_t kByteLimit = 0xFF;
constexpr uint32_t kWordLimit = 0xFFFF;

// Requests carry 16-bit ids with the low byte first: 0x1234 is sent as 0x34, then 0x12.
uint8_t lowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t highByte(uint32_t value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }

// A 16-bit id of the slave: absent reads 0, a value above 16 bits builds no command.
bool slaveWord(const cInitializedValue<uint32_t>& value, uint32_t& word) {
    word = value.initialised ? value.value : 0;
    return word <= kWordLimit;
}

}  // namespace

void cConverter4::convertScheduleTables() {
    if (failed() || cluster_->kind != kClusterLin || !physicalChannel_->isValid()) return;
    const iElement* tables = physicalChannel_->getChild("SCHEDULE-TABLES");
    if (!tables->isValid()) return;
    for (const iElement* table : accessor_->getBoundedChildren(*tables, "LIN-SCHEDULE-TABLE", 0, 0)) {
        if (failed()) return;
        const ScopedCurrent<const iElement*> current(scheduleTable_, table);
        convertScheduleTable();
    }
}

// Creates one table row and its entry rows. Entries get just their delay here; type, frames and
// request bytes follow in convertScheduleEntries, once the other tables have rows too.
void cConverter4::convertScheduleTable() {
    if (failed() || !scheduleTable_->isValid()) return;
    const char* name = accessor_->getShortName(*scheduleTable_);
    if (*name == '\0') return;
    ImportObjectId tableRow = 0;
    database_->createObject(SCHED_TABLE, uniqueName(name, "_st"), CLUSTER, cluster_->row, &tableRow);
    if (failed() || tableRow == 0) return;
    auto owned = std::make_unique<cScheduleTable>();
    // The reference is taken before owned is moved into the map. It stays valid afterwards,
    // because the move hands over the pointer and leaves the record where it is.
    cScheduleTable& record = *owned;
    record.element = scheduleTable_;
    cluster_->scheduleTables.emplace(tableRow, std::move(owned));
    writeDescription(tableRow, IDIP_SCHED_TABLE_COMMENT_STR, *scheduleTable_);
    if (scheduleTable_->hasChild("RUN-MODE")) {
        int32_t runMode = 0;
        if (readChildWith(*accessor_, cCv_lin_ScheduleTable_RUN_MODE(configuration_), runMode, *scheduleTable_,
                          "RUN-MODE"))
            writeValue(tableRow, IDIP_SCHED_TABLE_RUN_MODE_U32, static_cast<uint32_t>(runMode));
    }
    const iElement* entries = scheduleTable_->getChild("TABLE-ENTRYS");
    if (!entries->isValid()) return;
    // The entries are walked through the sorted positions, not in document order, so the rows are
    // created in the order in which the schedule runs.
    sortByPosition(record.positions, entries->getAllChildren());
    for (const auto& [position, element] : record.positions) {
        ImportObjectId entryRow = 0;
        database_->createObject(SCHED_ENTRY, "ScheduleTableEntry", SCHED_TABLE, tableRow, &entryRow);
        if (failed()) return;
        auto entry = std::make_unique<cScheduleTableEntry>();
        entry->element = element;
        // The record keeps a plain pointer to the element, so the parsed document must outlive the
        // second pass.
        record.entries.emplace(entryRow, std::move(entry));
        setF64FromChild(entryRow, IDIP_SCHED_ENTRY_DELAY_F64, *element, "DELAY");
    }
}

// Runs after convertScheduleTables has finished, since an event-triggered entry may name a
// collision table that stands later in the document than its own.
void cConverter4::convertScheduleEntries() {
    if (failed() || !cluster_ || cluster_->kind != kClusterLin) return;
    for (const auto& [tableRow, table] : cluster_->scheduleTables) {
        for (const auto& [entryRow, record] : table->entries) {
            if (failed()) return;
            const iElement& entry = *record->element;
            const NodeConfigCommandKind kind = GetNodeConfigCommandKind(entry);
            // Written before the kind is examined, so an entry keeps its service type even if the
            // conversion below gives up or the kind has no case.
            writeServiceType(entryRow, kind);
            switch (kind) {
                case kNodeConfigFrameSlot: convertApplicationEntry(entryRow, entry); break;
                case kNodeConfigAssignFrameId: convertAssignFrameId(entryRow, entry); break;
                case kNodeConfigAssignFrameIdRange: convertAssignFrameIdRange(entryRow, entry); break;
                case kNodeConfigAssignNad: convertAssignNad(entryRow, entry); break;
                case kNodeConfigConditionalChangeNad: convertConditionalChangeNad(entryRow, entry); break;
                case kNodeConfigDataDump: convertDataDump(entryRow, entry); break;
                case kNodeConfigFreeFormat: readFreeFormatBytes(entryRow, entry); break;
                case kNodeConfigSaveConfiguration: convertSaveConfiguration(entryRow, entry); break;
                default: break;
            }
        }
    }
}

// The result selects the branch in convertApplicationEntry and is also stored as the entry type.
// writeRequest uses type 3, so a new frame kind must not reuse that number.
uint32_t cConverter4::getLinFrameKind(const iElement& frame) {
    if (frame.hasName("LIN-SPORADIC-FRAME")) return 1;
    if (frame.hasName("LIN-EVENT-TRIGGERED-FRAME")) return 2;
    return 0;
}

// Collects the rows of the frames an entry may send: the frame itself, the frames a sporadic frame
// stands for, or the unconditional frames behind an event-triggered one.
void cConverter4::convertApplicationEntry(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || !cluster_ || entryRow == 0) return;
    // The two lookups are chained with no check between them. The test for an empty element name
    // below ends the entry if no frame was found.
    const iElement* triggering = resolver_->FindReported(*entry.getChild("FRAME-TRIGGERING-REF"));
    const iElement* frame = resolver_->ResolveStrict(*accessor_->getRequiredChild(*triggering, "FRAME-REF"));
    if (*frame->getName() == '\0') return;
    const uint32_t kind = getLinFrameKind(*frame);
    std::vector<ImportObjectId> frames;
    if (kind == 0) {
        const ImportObjectId row = lookupFrameRow(*frame);
        // Row 0 means that the frame has no row, so it must not enter the list.
        if (row != 0) frames.push_back(row);
    } else if (kind == 1) {
        const iElement* refs = accessor_->getRequiredChild(*frame, "SUBSTITUTED-FRAME-REFS");
        collectFrameRows(accessor_->getBoundedChildren(*refs, "SUBSTITUTED-FRAME-REF", 1, 0), frames);
    } else {
        const iElement* refs = accessor_->getRequiredChild(*frame, "LIN-UNCONDITIONAL-FRAME-REFS");
        collectFrameRows(accessor_->getBoundedChildren(*refs, "LIN-UNCONDITIONAL-FRAME-REF", 1, 0), frames);
        // The event id is the identifier of the event-triggered frame's own triggering, not that
        // of one of the frames behind it.
        setU32FromChild(entryRow, IDIP_SCHED_ENTRY_EVENT_ID_U32, *triggering, "IDENTIFIER");
        const iElement* table = resolver_->FindReported(*entry.getChild("COLLISION-RESOLVING-SCHEDULE-REF"));
        ImportObjectId tableRow = findScheduleTableRow(*table);
        // A table named by the entry takes precedence. One is built from the event-triggered
        // frame's own references if the lookup gives no row.
        if (tableRow == 0) tableRow = buildCollisionResolver(*frame, entry);
        if (tableRow != 0) writeValue(entryRow, IDIP_SCHED_ENTRY_COLLISION_TAB_IOID, tableRow);
    }
    if (failed()) return;
    // The type is written even if no frame row was found; the frame list is written just when it
    // holds something.
    writeValue(entryRow, IDIP_SCHED_ENTRY_TYPE_U32, kind);
    if (!frames.empty())
        database_->setProperty(entryRow, IDIP_SCHED_ENTRY_TRIGS_IOIDS, frames.data(),
                               frames.size() * sizeof(ImportObjectId));
}

// Builds a table with one entry per unconditional frame that has a row, each using the delay of
// the event-triggered entry. The new table is not added to cluster_->scheduleTables:
// convertScheduleEntries is iterating over that map and won't visit these entries, so their type
// and frame are written here.
ImportObjectId cConverter4::buildCollisionResolver(const iElement& frame, const iElement& entry) {
    if (failed() || cluster_->row == 0) return 0;
    ImportObjectId tableRow = 0;
    database_->createObject(SCHED_TABLE, uniqueName("CollisionResolver", "_crst"), CLUSTER, cluster_->row, &tableRow);
    if (failed()) return 0;
    for (const iElement* reference :
         frame.getChild("LIN-UNCONDITIONAL-FRAME-REFS")->getChildren("LIN-UNCONDITIONAL-FRAME-REF")) {
        const iElement* triggering = GetNullElement();
        ImportObjectId frameRow = 0;
        findFrameTriggering(*resolver_->ResolveStrict(*reference), triggering, frameRow);
        // A frame without a row is left out, so the table can have fewer entries than the frame
        // has references.
        if (frameRow == 0) continue;
        ImportObjectId entryRow = 0;
        database_->createObject(SCHED_ENTRY, "ScheduleTableEntry", SCHED_TABLE, tableRow, &entryRow);
        if (failed()) return tableRow;
        writeValue(entryRow, IDIP_SCHED_ENTRY_TYPE_U32, uint32_t{0});
        // The property takes an array of rows; a single row is passed as an array of one, with its
        // size in bytes.
        database_->setProperty(entryRow, IDIP_SCHED_ENTRY_TRIGS_IOIDS, &frameRow, sizeof frameRow);
        setF64FromChild(entryRow, IDIP_SCHED_ENTRY_DELAY_F64, entry, "DELAY");
    }
    return tableRow;
}

// Gate for the request builders. True means that controller is valid and the configured NAD fits
// one byte, so callers may use lowByte on it without losing bits: 0xFF passes, 0x100 does not.
bool cConverter4::readSlave(const iElement& entry, cLinSlaveParamsAr4& slave, const iElement*& controller) {
    controller = resolver_->FindReported(*entry.getChild("ASSIGNED-CONTROLLER-REF"));
    if (!controller->isValid()) return false;
    slave.Read(*controller);
    // A NAD above one byte would address another node once truncated.
    return slave.configuredNad.initialised && slave.configuredNad.value <= kByteLimit;
}

// The parameter is a reference to an array of exactly eight bytes. That makes sizeof bytes 8; with
// a pointer parameter it would be the size of the pointer.
void cConverter4::writeRequest(ImportObjectId entryRow, const uint8_t (&bytes)[8], const iElement& controller) {
    if (failed()) return;
    writeValue(entryRow, IDIP_SCHED_ENTRY_TYPE_U32, uint32_t{3});
    database_->setProperty(entryRow, IDIP_SCHED_ENTRY_FF_D1_D8_U8P, bytes, sizeof bytes);
    writeSlaveConnector(entryRow, controller);
}

void cConverter4::convertAssignFrameId(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || entryRow == 0) return;
    cLinSlaveParamsAr4 slave(accessor_, configuration_, resolver_);
    const iElement* controller = GetNullElement();
    if (!readSlave(entry, slave, controller)) return;
    const iElement* assigned = resolver_->FindReported(*entry.getChild("ASSIGNED-FRAME-TRIGGERING-REF"));
    const iElement* frame = resolver_->ResolveStrict(*accessor_->getRequiredChild(*assigned, "FRAME-REF"));
    uint32_t messageId = 0;
    // The tests run from left to right: messageId is compared with the limit after GetMessageId
    // has filled it.
    if (slave.protocolVersion != 4 || !slave.GetMessageId(frame, messageId) || messageId > kWordLimit) return;
    uint32_t supplier = 0;
    if (!slaveWord(slave.supplierId, supplier)) return;
    const iElement* triggering = GetNullElement();
    ImportObjectId frameRow = 0;
    // collectFrameTriggerings keeps sporadic and event-triggered frames out of frameTriggerings,
    // so those need the second lookup. frameRow then stays 0 and no frame row is linked at the
    // end.
    if (!findFrameTriggering(*frame, triggering, frameRow)) triggering = findSubstitutionTriggering(*frame);
    uint32_t identifier = 0;
    if (!readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), identifier, *triggering,
                      "IDENTIFIER"))
        return;
    // With NAD 0x0A, supplier 0x1234, message id 0x0005 and identifier 0x10 the bytes are 0A 06 B1
    // 34 12 05 00, then the protected form of 0x10. LIN identifiers have six bits and the upper
    // two bits of a protected id hold parity, hence the mask 0x3F.
    const uint8_t bytes[8] = {lowByte(slave.configuredNad.value), kPci, 0xB1, lowByte(supplier), highByte(supplier),
                              lowByte(messageId), highByte(messageId), LinProtectedId(identifier & 0x3F)};
    writeRequest(entryRow, bytes, *controller);
    if (!failed() && frameRow != 0) writeValue(entryRow, IDIP_SCHED_ENTRY_CFGFRM_TRIG_IOID, frameRow);
}

void cConverter4::convertAssignFrameIdRange(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || entryRow == 0) return;
    cLinSlaveParamsAr4 slave(accessor_, configuration_, resolver_);
    const iElement* controller = GetNullElement();
    if (!readSlave(entry, slave, controller)) return;
    uint8_t start = 0;
    if (!readChildNumber(*accessor_, entry, "START-INDEX", start, parseUnsigned8)) return;
    // The last four bytes are the PID slots. They start as 0xFF, the value kept by a slot for
    // which no PID is given.
    uint8_t bytes[8] = {lowByte(slave.configuredNad.value), kPci, 0xB7, start, 0xFF, 0xFF, 0xFF, 0xFF};
    const ElementList pids = entry.getChild("FRAME-PIDS")->getChildren("FRAME-PID");
    // Two PIDs fill bytes 4 and 5 and leave 6 and 7 at 0xFF. A fifth PID is ignored, since it
    // would land behind the array. A PID that can't be read puts its slot back to 0xFF and the
    // remaining ones keep their places.
    for (std::size_t i = 0; i < pids.size() && i < 4; ++i)
        if (!readNumberOf(*accessor_, *pids[i], bytes[4 + i], parseUnsigned8)) bytes[4 + i] = 0xFF;
    writeRequest(entryRow, bytes, *controller);
}

void cConverter4::convertAssignNad(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || entryRow == 0) return;
    cLinSlaveParamsAr4 slave(accessor_, configuration_, resolver_);
    const iElement* controller = GetNullElement();
    if (!readSlave(entry, slave, controller)) return;
    // The request goes to the NAD the slave listens to before the change: the initial one if
    // given, else the configured one. An initial NAD above one byte drops the request instead of
    // falling back.
    uint32_t nad = slave.configuredNad.value;
    if (slave.initialNad.initialised) {
        if (slave.initialNad.value > kByteLimit) return;
        nad = slave.initialNad.value;
    }
    uint32_t newNad = 0;
    // Without NEW-NAD the slave is moved to its configured NAD. With initial NAD 0x01 and
    // configured NAD 0x0A, byte 0 is 01 and byte 7 is 0A.
    if (!readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), newNad, entry, "NEW-NAD"))
        newNad = slave.configuredNad.value;
    uint32_t supplier = 0;
    uint32_t function = 0;
    if (!slaveWord(slave.supplierId, supplier) || !slaveWord(slave.functionId, function)) return;
    const uint8_t bytes[8] = {lowByte(nad),      kPci,           0xB0, lowByte(supplier), highByte(supplier),
                              lowByte(function), highByte(function), lowByte(newNad)};
    writeRequest(entryRow, bytes, *controller);
}

void cConverter4::convertConditionalChangeNad(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || entryRow == 0) return;
    cLinSlaveParamsAr4 slave(accessor_, configuration_, resolver_);
    const iElement* controller = GetNullElement();
    if (!readSlave(entry, slave, controller)) return;
    uint8_t bytes[8] = {lowByte(slave.configuredNad.value), kPci, 0xB3, 0, 0, 0, 0, 0};
    // The order of the names is the order of the bytes: ID goes to byte 3 and NEW-NAD to byte 7.
    // If one of them can't be read, the method returns before writeRequest, so no half-filled
    // request is stored.
    const char* const names[] = {"ID", "BYTE", "MASK", "INVERT", "NEW-NAD"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (!readRequiredNumber(*accessor_, entry, names[i], bytes[3 + i], parseUnsigned8)) return;
    writeRequest(entryRow, bytes, *controller);
}

void cConverter4::convertDataDump(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || entryRow == 0) return;
    cLinSlaveParamsAr4 slave(accessor_, configuration_, resolver_);
    const iElement* controller = GetNullElement();
    if (!readSlave(entry, slave, controller)) return;
    const ElementList values = accessor_->getBoundedChildren(*entry.getChild("BYTE-VALUES"), "BYTE-VALUE", 0, 0);
    // Three header bytes and five values make up the eight bytes. Other counts are refused, which
    // also keeps the index 3 + i in the loop below 8.
    if (values.size() != 5) return;
    uint8_t bytes[8] = {lowByte(slave.configuredNad.value), kPci, 0xB4, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!readNumberOf(*accessor_, *values[i], bytes[3 + i], parseUnsigned8)) return;
    writeRequest(entryRow, bytes, *controller);
}

void cConverter4::convertSaveConfiguration(ImportObjectId entryRow, const iElement& entry) {
    if (failed() || entryRow == 0) return;
    cLinSlaveParamsAr4 slave(accessor_, configuration_, resolver_);
    const iElement* controller = GetNullElement();
    if (!readSlave(entry, slave, controller)) return;
    // This request has no parameters; the five bytes after the header are filled with 0xFF.
    const uint8_t bytes[8] = {lowByte(slave.configuredNad.value), kPci, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    writeRequest(entryRow, bytes, *controller);
}

void cConverter4::writeSlaveConnector(ImportObjectId entryRow, const iElement& controller) {
    if (failed() || entryRow == 0) return;
    // The controller sits in the ECU-INSTANCE's COMM-CONTROLLERS.
    const iElement* ecuInstance = controller.getParent()->getParent();
    // ECUs are matched by the identity of their element, not by name, so ecu->element must point
    // into the same parsed document. The search ends at the match, even if that ECU has no
    // connector row to write.
    for (const auto& [name, ecu] : cluster_->ecus) {
        if (ecu->element != ecuInstance) continue;
        if (ecu->connectorRow != 0) writeValue(entryRow, IDIP_SCHED_ENTRY_CONNECTOR_IOID, ecu->connectorRow);
        return;
    }
}

}  // namespace kelvornar
