// LIN nodes: connectors and ECUs of the master and the slaves, the slaves'
// node attributes and configurable frames, and the frame triggers.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "database/import/ImportTypes.h"
#include "database/ldf/LdfConvertContext.h"
#include "kelvornStatus.h"

namespace kelvornldf {

using namespace kelvorndb;  // import object types and property ids

namespace {

// The seconds of a time given in "ms"; false for any other unit.
bool millisecondsToSeconds(const ToNumberUnit& time, double& seconds) { return time.ToSeconds(seconds); }

}  // namespace

// Creates the connector and the ECU of the master and writes its LIN settings. The record joins
// nodes at the very end, so a master that failed on the way cannot be found by the frame triggers.
void ToConvertContext::LDF2VORN_HandleMasterNode() {
    const ToMaster* master = model.nodes ? model.nodes->master.get() : nullptr;
    if (!master || !master->name || !*master->name) {
        ReportMissing("\"Master\" node of the \"Nodes\" section");
        return Merge(kLdfNotConvertible);
    }
    if (nodes.count(master->name)) {
        Report(kReportError, kSubDefault, "Node \"%s\" is named twice in the \"Nodes\" section.", master->name);
        return Merge(kLdfNotConvertible);
    }
    // Connectors are created below the cluster, so LDF2VORN_HandleCluster must have succeeded
    // before.
    if (clusterIoid == 0) return Merge(kLdfInternal);
    // Owned locally until the last line, so an early return drops the record.
    auto record = std::make_unique<ToConvertNode>();
    record->master = 1;
    // The connector comes first because the ECU is created below it. The connector id is also what
    // the triggers later use as their parent.
    if (CreateChildObject(CONNECTOR, "", CLUSTER, clusterIoid, &record->connectorIoid).IsError()) return;
    if (!record->connectorIoid) return Merge(kLdfInternal);
    const char* ecuName = MakeUniqueName(master->name, "_ecu");
    if (!ecuName) return;
    if (CreateChildObject(ECU, ecuName, CONNECTOR, record->connectorIoid, &record->ecuIoid).IsError()) return;
    if (!record->ecuIoid) return Merge(kLdfInternal);
    const std::uint64_t connector = record->connectorIoid;
    SetValue<std::uint32_t>(connector, IDIP_CON_LIN_PROTOCOL_VERSION_U32,
                            LinProtocolVersionCode(model.protocolVersion));
    SetValue<std::uint32_t>(connector, IDIP_CON_LIN_IS_MASTER_U32, 1);
    double timeBase = 0;
    double jitter = 0;
    // A time base that cannot be turned into seconds ends the conversion, as the property is
    // written in seconds. The jitter below is handled in the same way.
    if (!millisecondsToSeconds(master->timeBase, timeBase)) {
        Report(kReportError, kSubDefault, "Master \"%s\": the time base is not given in ms.", master->name);
        return Merge(kLdfNotConvertible);
    }
    SetValue(connector, IDIP_CON_LIN_TIMEBASE_F64, timeBase);
    if (!millisecondsToSeconds(master->jitter, jitter)) {
        Report(kReportError, kSubDefault, "Master \"%s\": the jitter is not given in ms.", master->name);
        return Merge(kLdfNotConvertible);
    }
    SetValue(connector, IDIP_CON_LIN_JITTER_F64, jitter);
    // The results of the SetValue calls above are not looked at one by one, so the overall result
    // is checked once before the master is registered.
    if (Failed()) return;
    nodes[master->name] = std::move(record);
}

namespace {

// The connector values of a slave, each with its present flag.
struct SlaveNodeValues {
    std::uint32_t versionCode = 0;
    // The flags separate a value that is absent from one that is zero. The caller writes a
    // property only when its flag is set, so a missing attribute leaves the property untouched.
    bool hasInitialNad = false, hasConfiguredNad = false, hasProductId = false, hasP2 = false, hasSt = false;
    std::uint8_t initialNad = 0, configuredNad = 0;
    std::uint16_t supplierId = 0, functionId = 0;
    double p2Min = 0, stMin = 0;
};

// Collects what the model says about a slave without touching the database. A slave without
// attributes takes the protocol version of the whole model and has all flags clear; otherwise its
// own protocol version counts.
SlaveNodeValues FillSlaveNodeRecord(ToNodeAttributes* attributes, ToLinDB& model) {
    SlaveNodeValues values;
    if (!attributes) {
        values.versionCode = LinProtocolVersionCode(model.protocolVersion);
        return values;
    }
    values.versionCode = LinProtocolVersionCode(attributes->protocol);
    if (attributes->initialNad) {
        values.hasInitialNad = true;
        values.initialNad = static_cast<std::uint8_t>(*attributes->initialNad);
    }
    if (attributes->configuredNad) {
        values.hasConfiguredNad = true;
        values.configuredNad = static_cast<std::uint8_t>(*attributes->configuredNad);
    }
    if (attributes->productId) {
        values.hasProductId = true;
        values.supplierId = attributes->productId->supplierId;
        values.functionId = attributes->productId->functionId;
    }
    if (attributes->p2Min) {
        values.hasP2 = true;
        // Divided by 1000 because the property is in seconds: 50 becomes 0.05. stMin is converted
        // likewise.
        values.p2Min = attributes->p2Min->value / 1000.0;
    }
    if (attributes->stMin) {
        values.hasSt = true;
        values.stMin = attributes->stMin->value / 1000.0;
    }
    return values;
}

}  // namespace

// Creates a connector and an ECU for each slave, then its attributes and its configurable frames.
// A missing slave list is an error, but an empty one just leaves nothing to do. The frame records
// must be complete before this runs, because the configurable frames are looked up in them.
void ToConvertContext::LDF2VORN_HandleSlaveNodes() {
    if (!model.nodes || !model.nodes->slaves) {
        ReportMissing("\"Slaves\" list of the \"Nodes\" section");
        return Merge(kLdfNotConvertible);
    }
    for (const char* slave : model.nodes->slaves->names) {
        if (!slave) return Merge(kLdfInternal);
        if (Failed()) return;
        // A fresh record and fresh objects are made even for a repeated name. The ECU gets its own
        // name from MakeUniqueName, which the warning below reports.
        auto record = std::make_unique<ToConvertNode>();
        if (CreateChildObject(CONNECTOR, "", CLUSTER, clusterIoid, &record->connectorIoid).IsError()) return;
        if (!record->connectorIoid) return Merge(kLdfInternal);
        const char* ecuName = MakeUniqueName(slave, "_ecu");
        if (!ecuName) return;
        if (CreateChildObject(ECU, ecuName, CONNECTOR, record->connectorIoid, &record->ecuIoid).IsError()) return;
        if (!record->ecuIoid) return Merge(kLdfInternal);
        auto attributes = model.nodeAttributes->find(slave);
        // A slave that is not in nodeAttributes is passed as null and gets the fallback values of
        // FillSlaveNodeRecord.
        const SlaveNodeValues values =
            FillSlaveNodeRecord(attributes == model.nodeAttributes->end() ? nullptr : attributes->second, model);
        const std::uint64_t connector = record->connectorIoid;
        SetValue(connector, IDIP_CON_LIN_PROTOCOL_VERSION_U32, values.versionCode);
        SetValue<std::uint32_t>(connector, IDIP_CON_LIN_IS_MASTER_U32, 0);
        if (values.hasInitialNad) SetValue(connector, IDIP_CON_LIN_INITIAL_NAD_U8, values.initialNad);
        if (values.hasConfiguredNad) SetValue(connector, IDIP_CON_LIN_CONFIGURED_NAD_U8, values.configuredNad);
        if (values.hasProductId) {
            SetValue(connector, IDIP_CON_LIN_SUPPLIER_ID_U16, values.supplierId);
            SetValue(connector, IDIP_CON_LIN_FUNCTION_ID_U16, values.functionId);
        }
        if (values.hasP2) SetValue(connector, IDIP_CON_LIN_P2_MIN_F64, values.p2Min);
        if (values.hasSt) SetValue(connector, IDIP_CON_LIN_ST_MIN_F64, values.stMin);
        // A name listed before (the master's too) takes the new record: the
        // earlier node keeps its ECU but no longer sends or receives.
        if (nodes.count(slave)) {
            Report(kReportWarning, kSubDefault,
                   "Node \"%s\" is named twice in the \"Nodes\" section: its frames go to the slave \"%s\".",
                   slave, ecuName);
            Merge(kLdfImportWarning, static_cast<std::uint32_t>(kelvornWarnDbImport));
        }
        // The assignment frees any earlier record of that name. It has to come before the next
        // call, which finds the slave through nodes.
        nodes[slave] = std::move(record);
        LDF2VORN_HandleConfigurableFrames(slave);
    }
}

// Creates one element below the connector for each configurable frame of the slave. The model has
// two forms: a plain list, whose elements get their position, and a list of pairs, whose elements
// get the message id given with the name. The plain list wins if both are present, and a slave
// with neither is left alone.
void ToConvertContext::LDF2VORN_HandleConfigurableFrames(const char* slaveName) {
    auto node = nodes.find(slaveName);
    auto attributes = model.nodeAttributes->find(slaveName);
    if (node == nodes.end() || attributes == model.nodeAttributes->end() || !attributes->second) return;
    ToConvertNode& record = *node->second;
    const ToNodeAttributes& node_attributes = *attributes->second;
    std::vector<const char*> names;
    std::vector<std::uint64_t> messageIds;
    const bool form21 = node_attributes.configurableFrames != nullptr;
    if (form21) {
        const auto& listed = node_attributes.configurableFrames->names;
        names.assign(listed.begin(), listed.end());
    } else if (node_attributes.configurableFramesWithIds) {
        for (const ToPairIdentULong* pair : node_attributes.configurableFramesWithIds->items) {
            // A null pair still takes a place, so names and messageIds keep the same positions.
            names.push_back(pair ? pair->name : nullptr);
            messageIds.push_back(pair ? pair->value : 0);
        }
    } else {
        return;
    }
    if (!record.connectorIoid || !*slaveName) return;
    // One slot per listed entry, including entries that turn out to be null or unknown, so that
    // slot i always belongs to names[i].
    record.configurableFrames.resize(names.size());
    for (ToConvertIDStorage& element : record.configurableFrames) {
        element.Reset();
        // All elements are created before any value is written. If one fails, the function returns
        // and none of them has been filled.
        if (CreateChildObject(IMP_OBJ_CONF_TRIG, nullptr, CONNECTOR, record.connectorIoid, &element.ioid).IsError())
            return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i]) continue;
        auto frame = frames.find(names[i]);
        // An unknown frame leaves its element without values but does not move the others: for A,
        // an unknown name and B, A gets index 0 and B gets index 2.
        if (frame == frames.end()) continue;
        const std::uint64_t element = record.configurableFrames[i].ioid;
        // Sporadic and event-triggered frames have a record without an object. Their element gets
        // an index or message id but no triggering reference.
        if (frame->second.ioid) SetValue(element, IDIP_CFGFRM_TRIG_IOID, frame->second.ioid);
        if (form21)
            SetValue(element, IDIP_CFGFRM_INDEX_U16, static_cast<std::uint16_t>(i));
        else
            SetValue(element, IDIP_CFGFRM_MESSAGE_ID_U16, static_cast<std::uint16_t>(messageIds[i]));
    }
}

namespace {

// (signal, frame) for a signal a frame carries; `shared`: the frame carries
// other signals too, so its triggers can be reached again through them.
struct ToCarrier {
    const char* signal;
    const char* frame;
    bool shared;
};

bool bySignal(const ToCarrier& a, const ToCarrier& b) { return std::strcmp(a.signal, b.signal) < 0; }

// No name twice in `names`.
bool namesDistinct(const ToSmallVector<const char*>& names) {
    // Sorting works on a copy, so the subscribers keep the order in which the triggers are
    // created. Equal names end up side by side, where adjacent_find sees them.
    if (names.size() < 2) return true;
    std::vector<const char*> sorted(names.begin(), names.end());
    const auto byText = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    std::sort(sorted.begin(), sorted.end(), byText);
    return std::adjacent_find(sorted.begin(), sorted.end(),
                              [](const char* a, const char* b) { return std::strcmp(a, b) == 0; }) == sorted.end();
}

}  // namespace

// Creates the triggers of one direction between nodes and frames. For transmit each carried frame
// is matched with its publisher, for receive with each subscriber of the signals it carries. It
// reads nodes and frames, so the node handlers and LDF2VORN_HandleFrames have to run before it.
void ToConvertContext::LDF2VORN_HandleFrameTriggers(bool transmit) {
    // Transmit and receive triggers are separate objects, so pairs remembered for one direction
    // must not suppress those of the other.
    triggersMade_.Release();
    // Every signal a frame carries, grouped by signal in name order with the
    // frames in name order: one pass over the frames instead of one per
    // signal, in one block rather than a node per signal.
    std::vector<ToCarrier> carriers;
    std::size_t carried = 0;
    for (const auto& entry : *model.frames)
        if (entry.second) carried += entry.second->signalOffsets->size();
    carriers.reserve(carried);
    for (const auto& [frameName, frame] : *model.frames) {
        if (!frame) continue;
        const bool shared = frame->signalOffsets->size() > 1;
        for (const auto& [signalName, offset] : *frame->signalOffsets) carriers.push_back({signalName, frameName, shared});
    }
    // The stable sort puts the frames of a signal side by side without changing their order, which
    // keeps the order of the created triggers fixed.
    std::stable_sort(carriers.begin(), carriers.end(), bySignal);
    // A (node, frame) pair can only come again through a frame of several
    // signals or a signal naming a subscriber twice: only those are
    // remembered, in a table sized once for them.
    const auto repeatable = [transmit](const ToCarrier& carrier, bool distinct) {
        // For transmit the node is the publisher, so a frame with one signal is reached once. For
        // receive such a frame can only repeat when its signal names a subscriber twice.
        return carrier.shared || (!transmit && !distinct);
    };
    // Counts the calls that may have to be remembered, using the same test as the creating loop
    // below.
    std::size_t most = 0;
    for (const auto& [signalName, signal] : *model.signals) {
        if (!signal) continue;
        const bool distinct = transmit || namesDistinct(signal->subscribers->names);
        // bySignal compares only the signal, so the null frame in the search key is never read.
        const auto range = std::equal_range(carriers.begin(), carriers.end(), ToCarrier{signalName, nullptr, false}, bySignal);
        for (auto entry = range.first; entry != range.second; ++entry)
            if (repeatable(*entry, distinct)) most += transmit ? 1 : signal->subscribers->names.size();
    }
    triggersMade_.Reserve(std::min(most, model.frames->size()));
    // Take a frame with signals S1 and S2 that node N both subscribes to. S1 creates the receive
    // trigger and stores the pair; S2 reaches the same pair and LDF2VORN_AddFrameTrigger returns
    // without a second one.
    for (const auto& [signalName, signal] : *model.signals) {
        if (Failed()) return;
        if (!signal) continue;
        const bool distinct = transmit || namesDistinct(signal->subscribers->names);
        const auto range = std::equal_range(carriers.begin(), carriers.end(), ToCarrier{signalName, nullptr, false}, bySignal);
        for (auto entry = range.first; entry != range.second; ++entry) {
            const bool remember = repeatable(*entry, distinct);
            if (transmit) {
                // No node is passed for transmit, because LDF2VORN_AddFrameTrigger reads the
                // publisher from the frame.
                LDF2VORN_AddFrameTrigger(entry->frame, nullptr, true, remember);
            } else {
                for (const char* subscriber : signal->subscribers->names)
                    LDF2VORN_AddFrameTrigger(entry->frame, subscriber, false, remember);
            }
        }
    }
    triggersMade_.Release();
}

// Creates one trigger below the connector of a node and points it at the triggering of the frame.
// Frames without a publisher are skipped in both directions.
void ToConvertContext::LDF2VORN_AddFrameTrigger(const char* frameName, const char* nodeName, bool transmit,
                                                bool remember) {
    auto frame = model.frames->find(frameName);
    if (frame == model.frames->end() || !frame->second || !frame->second->publisher) return;
    const char* node = transmit ? frame->second->publisher : nodeName;
    auto found = node ? nodes.find(node) : nodes.end();
    if (found == nodes.end()) {
        // Ids 60 and 61 are those of the predefined diagnostic frames. For them an unknown node is
        // passed over silently; for any other frame it makes the model not convertible.
        if (frame->second->id != 60 && frame->second->id != 61) {
            Report(kReportError, kSubDefault, "Frame \"%s\": %s \"%s\" is not a node of the \"Nodes\" section.",
                   frameName, transmit ? "publisher" : "subscriber", node ? node : "");
            Merge(kLdfNotConvertible);
        }
        return;
    }
    // nodes holds its records by pointer, so this address stays the same while the map is
    // unchanged and can serve as the key for the node in triggersMade_.
    ToConvertNode& record = *found->second;
    if (!record.connectorIoid || !record.ecuIoid) return;
    // Frame names are interned: one pointer per name.
    if (remember && triggersMade_.Contains(&record, frameName)) return;
    // A record that LDF2VORN_HandleFrames could not complete, or one made without objects, has
    // nothing a trigger could refer to.
    auto frameRecord = frames.find(frameName);
    if (frameRecord == frames.end() || !frameRecord->second.ioid || !frameRecord->second.pduIoid ||
        !frameRecord->second.pduInstIoid)
        return;
    std::uint64_t trigger = 0;
    if (CreateChildObject(transmit ? TX_TRIG : RX_TRIG, nullptr, CONNECTOR, record.connectorIoid, &trigger)
            .IsError() ||
        !trigger)
        return;
    SetValue(trigger, transmit ? IDIP_TX_TRIG_IOID : IDIP_RX_TRIG_IOID, frameRecord->second.ioid);
    // Stored only after the trigger exists, so a pair whose create failed is not mistaken for a
    // finished one.
    if (remember) triggersMade_.Insert(&record, frameName);
}

}  // namespace kelvornldf
