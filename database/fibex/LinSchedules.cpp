// LIN schedule tables with their entries (unconditional, sporadic and
// event-triggered frames), and the LIN values of a connector's controller.
#include <cstring>
#include <map>
#include <vector>

#include "database/fibex/ToTransferContextX12.h"
#include "database/fibex/ToVORNConnectorX12.h"

namespace kelvornfx {

using namespace kelvorndb;

namespace {

bool isNamed(const cXmlElement* element, const char* name) { return std::strcmp(element->GetName(), name) == 0; }

// Only the first channel is read, in line with firstChannelTriggerings, where FindEntryTriggering
// looks up the triggerings of the entries.
cXmlElement* scheduleTablesOf(const ToCClusterX12& cluster) {
    return cluster.firstChannel->GetChild("ln:SCHEDULE-TABLES");
}

}  // namespace

// Any xi:type other than the two tested here, including an unknown one, counts as 0 and is handled
// as an unconditional frame. The comparison is exact and includes the ln: prefix.
std::uint32_t LinFrameKind(const cXmlElement* frame) {
    const char* type = frame->GetAttribute("xi:type");
    if (std::strcmp(type, "ln:EVENT-TRIGGERED-FRAME-TYPE") == 0) return 2;
    if (std::strcmp(type, "ln:SPORADIC-FRAME-TYPE") == 0) return 1;
    return 0;
}

// Text for the debug line in CreateScheduleEntries. The case numbers must stay in step with the
// return values of LinFrameKind.
const char* LinFrameTypeName(std::uint32_t kind) {
    switch (kind) {
        case 0: return "UNCONDITIONAL-FRAME-TYPE";
        case 1: return "SPORADIC-FRAME-TYPE";
        case 2: return "EVENT-TRIGGERED-FRAME-TYPE";
        default: return "unknown";
    }
}

// A single schedule entry without a FRAME-TRIGGERING-REF rejects the whole table, and the warning
// names the first such entry. Children with other element names are passed over, so a table
// without entries is accepted.
bool ToTransferContextX12::IsSupportedScheduleTable(const cXmlElement* table) {
    for (const cXmlElement* entry : table->GetChild("ln:SCHEDULE-TABLE-ENTRIES")->GetChildren()) {
        // A missing child comes back as an element whose IsValid() is false, not as a null
        // pointer, which is why the calls can be chained.
        if (!isNamed(entry, "ln:SCHEDULE-TABLE-ENTRY") || entry->GetChild("fx:FRAME-TRIGGERING-REF")->IsValid())
            continue;
        report_.Log(kCatWarn, 0,
                    "Ignore unsupported SCHEDULE-TABLE (%s). There is a SCHEDULE-TABLE-ENTRY which has no "
                    "FRAME-TRIGGERING-REF element (%s).",
                    DescribeElementId(0, table), DescribeElementId(1, entry));
        return false;
    }
    return true;
}

// Records the supported tables and their entries without creating objects. CreateScheduleTables
// must follow, then CreateScheduleEntries: an entry needs the ioid of its table and may name
// another table as its collision table.
void ToTransferContextX12::CollectScheduleTables(ToCClusterX12& cluster) {
    if (status_.HoldsError()) return;
    for (cXmlElement* table : scheduleTablesOf(cluster)->GetChildren()) {
        if (!isNamed(table, "ln:SCHEDULE-TABLE") || !IsSupportedScheduleTable(table)) continue;
        ToCScheduleTable& entry = cluster.scheduleTables.Add(table->GetAttribute("ID"), table);
        for (cXmlElement* tableEntry : table->GetChild("ln:SCHEDULE-TABLE-ENTRIES")->GetChildren()) {
            std::uint32_t position = 0;
            // Entries are keyed by position, so they are later created in table order rather than
            // document order. An entry without a readable position is left out, and for a repeated
            // position the first entry stays.
            if (isNamed(tableEntry, "ln:SCHEDULE-TABLE-ENTRY") &&
                tableEntry->GetChildU32("ln:POSITION-IN-TABLE", position))
                entry.entries.try_emplace(position, tableEntry);
        }
    }
}

void ToTransferContextX12::CreateScheduleTables(ToCClusterX12& cluster) {
    if (status_.HoldsError()) return;
    for (auto& [id, table] : cluster.scheduleTables) {
        const char* shortName = GetShortName(table.element);
        // A table without a usable short name gets no object here. CreateScheduleEntries passes
        // over tables whose ioid is 0.
        if (!*shortName) continue;
        const char* name = shortName;
        // A name that cannot be made ends the whole pass, not only this table, so the tables after
        // it are not created either.
        if (!MakeUniqueName(cluster.names, name, "_st", table.element)) return;
        CreateChildObject(SCHED_TABLE, name, CLUSTER, cluster.ioid, &table.ioid);
        if (status_.HoldsError() || table.ioid == 0) return;
        TransferU32Value(table.element, "ln:RESUME-POSITION", IDIP_SCHED_TABLE_RESUME_POS_U32, table.ioid);
        TransferDescription(table.element, IDIP_SCHED_TABLE_COMMENT_STR, table.ioid);
        if (status_.HoldsError()) return;
    }
}

// Follows two references: from the entry to a triggering of the first channel, and from that
// triggering to its frame. Both outputs are reset first. On false, frame is null, but triggering
// may already point to the triggering that was found.
bool ToTransferContextX12::FindEntryTriggering(ToCClusterX12& cluster, const cXmlElement* entry,
                                               cXmlElement*& triggering, ToCElementBaseX12*& frame) {
    triggering = kelvorndb::xmlparse::GetNullElement();
    frame = nullptr;
    const ToCElementBaseX12* found = cluster.firstChannelTriggerings.Lookup(
        entry->GetChild("fx:FRAME-TRIGGERING-REF")->GetAttribute("ID-REF"));
    if (!found) return false;
    triggering = found->element;
    frame = maps_.frames.Lookup(triggering->GetChild("fx:FRAME-REF")->GetAttribute("ID-REF"));
    return frame != nullptr;
}

void ToTransferContextX12::CreateScheduleEntries(ToCClusterX12& cluster) {
    if (status_.HoldsError()) return;
    // Resolves a frame reference in two steps: ResolveReference checks it against the frames in
    // maps_, then cluster.frames supplies the ioid the frame has in this cluster. The result is 0
    // if either step fails, and the callers below leave such a frame out of the list.
    const auto frameIoid = [this, &cluster](const cXmlElement* reference) -> ImportObjectId {
        if (!ResolveReference(maps_.frames, reference, "FRAME")) return 0;
        const ToCElementVORNidX12* frame = cluster.frames.Lookup(reference->GetAttribute("ID-REF"));
        return frame ? frame->ioid : 0;
    };
    for (auto& [tableId, table] : cluster.scheduleTables) {
        report_.Log(kCatDebug, 0, "SCHEDULE-TABLE ID=\"%s\"", tableId);
        if (table.ioid == 0) continue;
        for (auto& [position, entry] : table.entries) {
            cXmlElement* triggering = nullptr;
            ToCElementBaseX12* frame = nullptr;
            if (!FindEntryTriggering(cluster, entry.element, triggering, frame)) {
                report_.Log(kCatWarn, 0, "Unable to find the related FRAME-TRIGGERING or related FRAME within %s.",
                            DescribeId(0, entry.element));
                status_.Set(X12WSemantic);
                continue;
            }
            const cXmlElement* frameElement = frame->element;
            CreateChildObject(SCHED_ENTRY, "xx", SCHED_TABLE, table.ioid, &entry.ioid);
            if (status_.HoldsError() || entry.ioid == 0) continue;
            TransferDurationValue(entry.element, "ln:DELAY", IDIP_SCHED_ENTRY_DELAY_F64, entry.ioid);
            const std::uint32_t kind = LinFrameKind(frameElement);
            SetValue<std::uint32_t>(entry.ioid, IDIP_SCHED_ENTRY_TYPE_U32, kind);
            report_.Log(kCatDebug, 0, "   FRAME %s   Type=%s", DescribeId(0, frameElement), LinFrameTypeName(kind));
            std::vector<ImportObjectId> list;
            if (kind == 0) {
                // An unconditional frame is its own trigger, so the list holds just the ioid of
                // this frame in the cluster.
                const ToCElementVORNidX12* own = cluster.frames.Lookup(frameElement->GetAttribute("ID"));
                const ImportObjectId id = own ? own->ioid : 0;
                // The entry object already exists with its delay and type; it is only left without
                // a trigger list.
                if (id == 0) continue;
                list.push_back(id);
            } else if (kind == 1) {
                // The map puts the frames in order of PRIORITY whatever their order in the
                // document: priorities 3, 1, 2 are listed as 1, 2, 3. For a repeated priority the
                // first frame with a nonzero ioid stays.
                std::map<std::uint32_t, ImportObjectId> byPriority;
                for (const cXmlElement* ordered : frameElement->GetChild("ln:ORDERED-FRAMES")->GetChildren()) {
                    std::uint32_t priority = 0;
                    if (!isNamed(ordered, "ln:ORDERED-FRAME") || !ordered->GetChildU32("ln:PRIORITY", priority))
                        continue;
                    const ImportObjectId id =
                        frameIoid(ordered->GetChild("ln:UNCONDITIONAL-FRAME-REF"));
                    if (id != 0) byPriority.try_emplace(priority, id);
                }
                for (auto& [priority, id] : byPriority) list.push_back(id);
            } else {
                // The event identifier stands on the triggering and not on the frame, which is why
                // FindEntryTriggering hands back both.
                TransferU32Value(triggering->GetChild("fx:IDENTIFIER"), "fx:IDENTIFIER-VALUE",
                                 IDIP_SCHED_ENTRY_EVENT_ID_U32, entry.ioid);
                // Unlike the sporadic branch, this one keeps document order, and a frame
                // referenced twice is listed twice.
                for (const cXmlElement* ref :
                     frameElement->GetChild("ln:UNCONDITIONAL-FRAME-REFS")->GetChildren()) {
                    if (!isNamed(ref, "ln:UNCONDITIONAL-FRAME-REF")) continue;
                    const ImportObjectId id = frameIoid(ref);
                    if (id != 0) list.push_back(id);
                }
                const cXmlElement* collisionRef = frameElement->GetChild("ln:SCHEDULE-TABLE-REF");
                // The collision table may come later in the map than the current one, so all table
                // objects have to be created before the first entry is handled.
                const ToCScheduleTable* collision = cluster.scheduleTables.Lookup(collisionRef->GetAttribute("ID-REF"));
                // An unsupported table was reported when it was skipped.
                if (!collision) {
                    // This temporary map is filled from the channel itself and so also covers the
                    // tables that CollectScheduleTables skipped. A reference to a skipped table
                    // resolves here, while one that names no table does not.
                    ToCElementMapX12<ToCElementBaseX12> tables;
                    tables.Fill(cluster.firstChannel, "ln:SCHEDULE-TABLES", "ID");
                    ResolveReference(tables, collisionRef, "SCHEDULE-TABLE");
                }
                // A table that was collected but got no object, for instance for want of a short
                // name, is not set as collision table.
                if (collision && collision->ioid != 0)
                    SetValue<ImportObjectId>(entry.ioid, IDIP_SCHED_ENTRY_COLLISION_TAB_IOID, collision->ioid);
            }
            // With an empty list the property is not set at all. The length is given in bytes, not
            // in elements.
            if (!list.empty())
                SetProperty(entry.ioid, IDIP_SCHED_ENTRY_TRIGS_IOIDS, list.data(), list.size() * sizeof list[0]);
        }
    }
}

// Codes the version as one number: 1.2 gives 2, 1.3 gives 3, and 2.0 to 2.2 give 4 plus the minor
// number, so 2.1 becomes 5. Missing or unsupported text keeps the initial 2 and sets a warning
// status, so a value is written in each case.
void ToTransferContextX12::TransferLinProtocolVersion(const cXmlElement* element, ImportObjectId id) {
    const char* text = element->GetChildText("fx:PROTOCOL-VERSION");
    std::uint32_t value = 2;
    if (!*text) {
        status_.Set(X12WSemantic);
        report_.Log(kCatWarn, 0, "%s: Missing PROTOCOL-VERSION. Assuming Version=1.2.", DescribeElementId(0, element));
    } else {
        FibexVersion version;
        ParseVersionText(text, version);
        if (version.major == 1 && (version.minor == 2 || version.minor == 3)) {
            value = version.minor;
        } else if (version.major == 2 && version.minor <= 2) {
            value = 4 + version.minor;
        } else {
            status_.Set(X12WSemantic);
            report_.Log(kCatWarn, 0, "%s: Unsupported PROTOCOL-VERSION. Assuming Version=1.2.",
                        DescribeElementId(0, element));
        }
    }
    SetValue<std::uint32_t>(id, IDIP_CON_LIN_PROTOCOL_VERSION_U32, value);
}

// A controller of any type other than the master type is treated as a slave. Only the master has a
// time base and jitter transferred, and only the others get the supplier, function, NAD, P2 and ST
// values.
void ToTransferContextX12::TransferLinNodeValues(ToVORNConnectorX12& connector) {
    if (status_.HoldsError()) return;
    const cXmlElement* controller = connector.controller;
    const ImportObjectId id = connector.connectorId;
    const bool master = std::strcmp(controller->GetAttribute("xi:type"), "ln:MASTER-CONTROLLER-TYPE") == 0;
    SetValue<std::uint32_t>(id, IDIP_CON_LIN_IS_MASTER_U32, master ? 1 : 0);
    if (master) {
        TransferDurationValue(controller, "ln:TIME-BASE", IDIP_CON_LIN_TIMEBASE_F64, id);
        TransferDurationValue(controller, "ln:JITTER", IDIP_CON_LIN_JITTER_F64, id);
        // For a master the version comes from the cluster element, so connector.cluster must be
        // set; the other controllers carry their own.
        TransferLinProtocolVersion(connector.cluster->element, id);
        return;
    }
    TransferLinProtocolVersion(controller, id);
    TransferU16Value(controller, "ln:SUPPLIER-ID", IDIP_CON_LIN_SUPPLIER_ID_U16, id);
    TransferU16Value(controller, "ln:FUNCTION-ID", IDIP_CON_LIN_FUNCTION_ID_U16, id);
    TransferU8Value(controller, "ln:CONFIGURED-NAD", IDIP_CON_LIN_CONFIGURED_NAD_U8, id);
    TransferDurationValue(controller, "ln:P2-MIN", IDIP_CON_LIN_P2_MIN_F64, id);
    TransferDurationValue(controller, "ln:ST-MIN", IDIP_CON_LIN_ST_MIN_F64, id);
}

}  // namespace kelvornfx
