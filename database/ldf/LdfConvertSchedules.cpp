// Schedule tables and their entries: frame entries with the triggers they
// send, node-configuration entries with their eight request bytes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "database/import/ImportTypes.h"
#include "database/ldf/LdfScheduleCreators.h"
#include "database/ldf/ToReportX12.h"

namespace kelvornldf {

using namespace kelvorndb;  // import object types and property ids

namespace {

constexpr unsigned kSubDefault = 0;

// Cuts a parsed number to its low eight bits without a range check, so 0x1234 becomes 0x34.
// Two-byte fields are split by calling it again with the value shifted right by 8.
std::uint8_t lowByte(std::uint64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

// Reports a warning, merges kLdfSkipped into the context and returns false, so a caller can leave
// with "return Skip(...)". Text beyond 511 characters is cut off by vsnprintf.
bool ToSTEntryCreator_Base::Skip(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes in as an argument to "%s", because it may contain names from the
    // input, and a percent sign in one of them would otherwise be read as a format.
    ctx.Report(kReportWarning, kSubDefault, "%s", text);
    ctx.Merge(kLdfSkipped);
    return false;
}

// Checks what Create() relies on and sets table_. A null entry or table name is reported as an
// internal error, while an empty entry name or an unusable table is a warning through Skip().
// Derived classes must get true from here before they read entry_->text or create anything.
bool ToSTEntryCreator_Base::Prepare() {
    if (!entry_) {
        ctx.Report(kReportError, kSubDefault, "LdfErrInternal: ToSTEntryCreator_Base::Prepare() - pScheduleEntry is NULL.");
        ctx.Merge(kLdfInternal);
        return false;
    }
    if (!entry_->text || !*entry_->text)
        return Skip("LdfWarnMissingObject: ToSTEntryCreator_Base::Prepare() - missing schedule entry name.");
    if (!tableName_) {
        ctx.Report(kReportError, kSubDefault,
                   "LdfErrInternal: ToSTEntryCreator_Base::Prepare() - missing schedule table name.");
        ctx.Merge(kLdfInternal);
        return false;
    }
    // The lookup uses the table's name as it stands in the model, which is the key
    // LDF2VORN_CreateScheduleTables() stores the record under, and not the possibly altered name
    // of the database object.
    auto table = ctx.scheduleTables.find(tableName_);
    if (table == ctx.scheduleTables.end())
        return Skip("LdfWarnMissingObject: ToSTEntryCreator_Base::Prepare() - Schedule_table not found: \"%s\".",
                    tableName_);
    if (!table->second.ioid)
        return Skip("LdfWarnMissingObject: ToSTEntryCreator_Base::Prepare() - VORN schedule table object was not "
                    "created.");
    table_ = &table->second;
    return true;
}

// Creates the entry object under its table, then sets its delay and type. The derived Create()
// methods call this first, because it fills entryIoid_, which they hang their own properties on.
// It needs table_ from Prepare().
bool ToSTEntryCreator_Base::Create() {
    if (ctx.CreateChildObject(SCHED_ENTRY, entry_->text, SCHED_TABLE, table_->ioid, &entryIoid_).IsError() ||
        !entryIoid_)
        return false;
    double seconds = 0;
    // A delay that cannot be turned into seconds merges kLdfNotConvertible and makes Create()
    // fail, so the derived classes add none of their properties and the table loop does not count
    // the entry as accepted.
    if (!entry_->delay.ToSeconds(seconds)) {
        ctx.Report(kReportWarning, kSubDefault,
                   "LdfWarnMissingObject: ToSTEntryCreator_Base::SET_SCHED_ENTRY_DELAY_F64() - unable to derive the "
                   "delay value.");
        ctx.Merge(kLdfNotConvertible);
        return false;
    }
    if (ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_DELAY_F64, seconds).IsError()) return false;
    return !ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_TYPE_U32, entryType_).IsError();
}

// The text of a frame entry is the name of the frame it sends, so the frame must already have a
// record in ctx.frames. That record also decides which branch Create() takes.
bool ToSTEntryCreator_FrameName::Prepare() {
    if (!ToSTEntryCreator_Base::Prepare()) return false;
    auto frame = ctx.frames.find(entry_->text);
    if (frame == ctx.frames.end())
        return Skip("LdfWarnMissingObject: ToSTEntryCreator_FrameName::Prepare() - unable to find the convert frame "
                    "data.");
    frame_ = &frame->second;
    // The numeric value of the frame kind is written to the database as the entry type, so
    // renumbering the enumerators of ToConvertFrame would change the output.
    entryType_ = static_cast<std::uint32_t>(frame_->kind);
    return true;
}

// Collects the database ids of the named frames in list order. Names that are empty, unknown or
// without a created object are left out silently, and the result is true even if nothing was
// added, so Create() has to test triggers_ for itself.
bool ToSTEntryCreator_FrameName::AddTriggersOf(const ToStringList& frameNames) {
    for (const char* name : frameNames.names) {
        if (!name || !*name) continue;
        auto record = ctx.frames.find(name);
        if (record != ctx.frames.end() && record->second.ioid) triggers_.push_back(record->second.ioid);
    }
    return true;
}

// Fills triggers_ according to the frame kind: an unconditional frame sends itself, a sporadic or
// event-triggered one sends the frames it lists. The entry succeeds only if its declaration was
// found in the model and at least one trigger came out of it.
bool ToSTEntryCreator_FrameName::Create() {
    if (!ToSTEntryCreator_Base::Create()) return false;
    bool listed = false;
    switch (frame_->kind) {
        case ToConvertFrame::kUnconditional:
            if (model.frames->count(entry_->text)) {
                triggers_.push_back(frame_->ioid);
                listed = true;
            }
            break;
        case ToConvertFrame::kSporadic: {
            auto sporadic = model.sporadicFrames->find(entry_->text);
            if (sporadic != model.sporadicFrames->end() && sporadic->second)
                listed = AddTriggersOf(*sporadic->second->frameNames);
            break;
        }
        // An event-triggered frame also needs a collision table that has a database object.
        // Without one the branch breaks off before listed is set, and Create() returns false
        // although triggers may have been collected. The collision table may be declared later in
        // the input, since all table objects are created before any entry is handled.
        case ToConvertFrame::kEventTriggered: {
            auto event = model.eventTriggeredFrames->find(entry_->text);
            if (event == model.eventTriggeredFrames->end() || !event->second) break;
            AddTriggersOf(*event->second->frameNames);
            const char* resolver = event->second->collisionTable;
            auto table = resolver && *resolver ? ctx.scheduleTables.find(resolver) : ctx.scheduleTables.end();
            if (table == ctx.scheduleTables.end() || !table->second.ioid) break;
            ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_COLLISION_TAB_IOID, table->second.ioid);
            ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_EVENT_ID_U32, static_cast<std::uint32_t>(event->second->id));
            listed = true;
            break;
        }
        default: break;
    }
    // Both tests are needed: listed says that the declaration was found, while triggers_ can still
    // be empty when none of the listed frames has a database object.
    if (!listed || triggers_.empty()) return false;
    // The length is given in bytes at 8 per id, so three triggers are passed as 24.
    return !ctx.SetProperty(entryIoid_, IDIP_SCHED_ENTRY_TRIGS_IOIDS, triggers_.data(), 8 * triggers_.size())
                .IsError();
}

// Writes the request bytes as one block, whatever the service. They must be complete by then,
// which is why the connector-based creators build them during Prepare() and not here.
bool ToSTEntryCreator_NodeConfigService::Create() {
    if (!ToSTEntryCreator_Base::Create()) return false;
    ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_SERVICE_TYPE_U8, serviceType_);
    return !ctx.SetProperty(entryIoid_, IDIP_SCHED_ENTRY_FF_D1_D8_U8P, request_, sizeof request_).IsError();
}

bool ToSTEntryCreator_FreeFormat::BuildRequest() {
    const auto& entry = static_cast<const ToSTCommandFreeFormat&>(*entry_);
    // An entry with more values than the request has bytes is refused rather than cut short, as
    // the copy below has no bound of its own.
    if (entry.count > sizeof request_) return false;
    std::transform(entry.data.get(), entry.data.get() + entry.count, std::begin(request_), lowByte);
    return true;
}

// Resolves a node name to its connector and attributes, which the request builders read. A null or
// unknown name is reported through Skip(). A node that is known but lacks attributes or a
// connector also gives false, without a report.
bool ToSTEntryCreator_ConnectorId_Base::FindNode(const char* nodeName) {
    auto node = nodeName ? ctx.nodes.find(nodeName) : ctx.nodes.end();
    if (node == ctx.nodes.end())
        return Skip("Looking for the LIN node object '%s' within the VORN database, but it is missing.",
                    nodeName ? nodeName : "");
    connectorIoid_ = node->second->connectorIoid;
    auto attributes = model.nodeAttributes->find(nodeName);
    attributes_ = attributes == model.nodeAttributes->end() ? nullptr : attributes->second;
    nodeName_ = nodeName;
    return attributes_ && connectorIoid_;
}

// Finds the node by its configured NAD, for commands that carry a number instead of a node name.
// The scan stops at the first match, so if two nodes share a NAD the one that comes first in the
// map is taken. The full number is compared, not its low byte.
bool ToSTEntryCreator_ConnectorId_Base::FindNodeByNad(std::uint64_t nad, const char* command) {
    for (const auto& [name, attributes] : *model.nodeAttributes)
        if (attributes && attributes->configuredNad && *attributes->configuredNad == nad) return FindNode(name);
    return Skip("Schedule_table '%s', %s: Looking for the LIN Node using configured_NAD = %lu, but it is missing.",
                tableName_, command, static_cast<unsigned long>(nad));
}

// Runs in a fixed order: node, then entry and table, then request, because BuildRequest() reads
// attributes_ and the entry. The creators whose TargetNode() is a plain null have already found
// their node by NAD in their own Prepare(), so the lookup is passed over for them.
bool ToSTEntryCreator_ConnectorId_Base::Prepare() {
    if (const char* target = TargetNode(); target && !FindNode(target)) return false;
    return ToSTEntryCreator_Base::Prepare() && BuildRequest();
}

// Links the entry to the connector that FindNode() stored, after the service type and the request
// bytes have been written.
bool ToSTEntryCreator_ConnectorId_Base::Create() {
    if (!ToSTEntryCreator_NodeConfigService::Create()) return false;
    return !ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_CONNECTOR_IOID, connectorIoid_).IsError();
}

// Fills the first two request bytes for builders that address a node by its configured NAD, and
// fails if the node has none. The caller writes from byte 2 onward, and may replace byte 1
// afterwards.
bool ToSTEntryCreator_ConnectorId_Base::NeedConfiguredNad() {
    if (!attributes_ || !attributes_->configuredNad) return false;
    request_[0] = lowByte(*attributes_->configuredNad);
    request_[1] = 0x06;
    return true;
}

namespace {

// Supplier and function id of the node's product_id into D1-D4.
bool productBytes(const ToNodeAttributes* attributes, std::uint8_t* d) {
    // Each id is stored low byte first: a supplier id of 0x1234 gives 0x34 and then 0x12. Callers
    // pass request_ + 3, so the four bytes land in request_[3] to request_[6]. Nothing is written
    // if the product id is absent.
    if (!attributes || !attributes->productId) return false;
    d[0] = lowByte(attributes->productId->supplierId);
    d[1] = lowByte(attributes->productId->supplierId >> 8);
    d[2] = lowByte(attributes->productId->functionId);
    d[3] = lowByte(attributes->productId->functionId >> 8);
    return true;
}

// Assigns a NAD where the entry itself holds the initial and the new number and names no node. The
// initial NAD is taken from the entry, the product id and the configured NAD from the attributes
// of the node found.
class ToSTEntryCreator_AssignNAD_2_0 : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_AssignNAD_2_0(ToConvertContext& c, ToSTCommand* e, const char* t)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, 1) {}
    bool Prepare() override {
        const auto& entry = static_cast<const ToSTCommandAssignNAD_2_0&>(*entry_);
        // The node that the entry gives its new NAD to.
        return FindNodeByNad(entry.newNad, "AssignNAD") && ToSTEntryCreator_ConnectorId_Base::Prepare();
    }
    bool BuildRequest() override {
        const auto& entry = static_cast<const ToSTCommandAssignNAD_2_0&>(*entry_);
        if (!attributes_->configuredNad || !productBytes(attributes_, request_ + 3)) return false;
        request_[0] = lowByte(entry.initialNad);
        request_[1] = 0x06;
        request_[2] = 0xB0;
        request_[7] = lowByte(*attributes_->configuredNad);
        return true;
    }
    // request_[0] still holds the initial NAD from BuildRequest(), and it is stored on the node's
    // connector, not on the entry. Changing that byte between Prepare() and Create() would change
    // both.
    bool Create() override {
        return ToSTEntryCreator_ConnectorId_Base::Create() &&
               !ctx.SetValue(connectorIoid_, IDIP_CON_LIN_INITIAL_NAD_U8, request_[0]).IsError();
    }

protected:
    const char* TargetNode() const override { return nullptr; }
};

// The counterpart for entries that name their node. Both NADs come from the node's attributes
// here, so a node that declares no initial NAD is refused instead of getting a default.
class ToSTEntryCreator_AssignNAD_Above_2_0 : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_AssignNAD_Above_2_0(ToConvertContext& c, ToSTCommand* e, const char* t)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, 1) {}
    bool BuildRequest() override {
        if (!attributes_->initialNad || !attributes_->configuredNad || !productBytes(attributes_, request_ + 3))
            return false;
        request_[0] = lowByte(*attributes_->initialNad);
        request_[1] = 0x06;
        request_[2] = 0xB0;
        request_[7] = lowByte(*attributes_->configuredNad);
        return true;
    }
    bool Create() override {
        return ToSTEntryCreator_ConnectorId_Base::Create() &&
               !ctx.SetValue(connectorIoid_, IDIP_CON_LIN_INITIAL_NAD_U8, request_[0]).IsError();
    }

protected:
    const char* TargetNode() const override { return static_cast<const ToSTCommand_NodeName&>(*entry_).nodeName; }
};

// Serves both assigning and unassigning a frame id. The two requests differ in the last byte,
// chosen by assign_, and in the service number handed to the constructor.
class ToSTEntryCreator_xxxFrameId_Base : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_xxxFrameId_Base(ToConvertContext& c, ToSTCommand* e, const char* t, std::uint8_t service,
                                     bool assign)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, service), assign_(assign) {}
    // Looks the frame up among the unconditional frames first and then among the event-triggered
    // ones. This happens for unassigning too, where the id is not used, so an unknown frame name
    // stops either command.
    bool BuildRequest() override {
        const char* frameName = command().frameName;
        std::uint64_t id = 0;
        if (auto frame = model.frames->find(frameName); frame != model.frames->end() && frame->second) {
            id = frame->second->id;
        } else if (auto event = model.eventTriggeredFrames->find(frameName);
                   event != model.eventTriggeredFrames->end() && event->second) {
            id = event->second->id;
        } else {
            return false;
        }
        const ToPairIdentULong* pair = FindConfigurableMessageId(frameName);
        // A missing product id or configured NAD ends in the same message as a frame that is not
        // in the node's list, so the text alone does not tell which of the three was absent.
        if (!pair || !attributes_->productId || !attributes_->configuredNad)
            return Skip("Schedule_table '%s': Looking for the configurable_frame '%s' within the '%s' LIN node, but "
                        "it is missing.",
                        tableName_, frameName, NodeName());
        request_[0] = lowByte(*attributes_->configuredNad);
        request_[1] = 0x06;
        request_[2] = 0xB1;
        request_[3] = lowByte(attributes_->productId->supplierId);
        request_[4] = lowByte(attributes_->productId->supplierId >> 8);
        // The message id from the node's own list goes out low byte first, so 0x1001 is sent as
        // 0x01 and then 0x10. The frame id found above is used in byte 7 only.
        request_[5] = lowByte(pair->value);
        request_[6] = lowByte(pair->value >> 8);
        request_[7] = assign_ ? LinProtectedId(id) : 0x40;
        // A frame without a record leaves triggerIoid_ at 0. Create() then omits the trigger link
        // and still succeeds.
        if (auto record = ctx.frames.find(frameName); record != ctx.frames.end()) triggerIoid_ = record->second.ioid;
        return true;
    }
    bool Create() override {
        if (!ToSTEntryCreator_ConnectorId_Base::Create()) return false;
        if (entryIoid_ && triggerIoid_)
            return !ctx.SetValue(entryIoid_, IDIP_SCHED_ENTRY_CFGFRM_TRIG_IOID, triggerIoid_).IsError();
        return true;
    }

protected:
    const ToSTCommandAssignFrameId& command() const { return static_cast<const ToSTCommandAssignFrameId&>(*entry_); }
    const char* TargetNode() const override { return command().nodeName; }
    // Searches only the list that pairs frames with message ids. A node that declares its
    // configurable frames by name alone yields null, and the request is not built.
    const ToPairIdentULong* FindConfigurableMessageId(const char* frameName) const {
        if (!attributes_->configurableFramesWithIds) return nullptr;
        for (const ToPairIdentULong* pair : attributes_->configurableFramesWithIds->items)
            if (pair && pair->name && std::strcmp(pair->name, frameName) == 0) return pair;
        return nullptr;
    }

    bool assign_;
    std::uint64_t triggerIoid_ = 0;
};

// Takes all its variable request bytes from the entry. The node is looked up by the entry's
// current NAD merely to find the connector that the entry is linked to.
class ToSTEntryCreator_ConditionalChangeNAD : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_ConditionalChangeNAD(ToConvertContext& c, ToSTCommand* e, const char* t)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, 2) {}
    bool Prepare() override {
        return FindNodeByNad(command().nad, "ConditionalChangeNAD") && ToSTEntryCreator_ConnectorId_Base::Prepare();
    }
    bool BuildRequest() override {
        const auto& e = command();
        const std::uint8_t bytes[8] = {lowByte(e.nad),    0x06,           0xB3,           lowByte(e.id),
                                       lowByte(e.byte),   lowByte(e.mask), lowByte(e.invert), lowByte(e.newNad)};
        std::memcpy(request_, bytes, sizeof bytes);
        return true;
    }

protected:
    const ToSTCommandConditionalChangeNAD& command() const {
        return static_cast<const ToSTCommandConditionalChangeNAD&>(*entry_);
    }
    const char* TargetNode() const override { return nullptr; }
};

class ToSTEntryCreator_DataDump : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_DataDump(ToConvertContext& c, ToSTCommand* e, const char* t)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, 3) {}
    bool BuildRequest() override {
        if (!NeedConfiguredNad()) return false;
        request_[2] = 0xB4;
        // Starts at byte 3, so kValues must not exceed 5: the last value then lands in
        // request_[7].
        for (std::size_t i = 0; i < ToSTCommandDataDump::kValues; ++i) request_[3 + i] = lowByte(command().data[i]);
        return true;
    }

protected:
    const ToSTCommandDataDump& command() const { return static_cast<const ToSTCommandDataDump&>(*entry_); }
    const char* TargetNode() const override { return command().nodeName; }
};

class ToSTEntryCreator_SaveConfiguration : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_SaveConfiguration(ToConvertContext& c, ToSTCommand* e, const char* t)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, 4) {}
    bool BuildRequest() override {
        if (!NeedConfiguredNad()) return false;
        // Replaces the 0x06 that NeedConfiguredNad() has just written, so this line has to stay
        // after that call.
        request_[1] = 0x01;
        request_[2] = 0xB6;
        // Sets bytes 3 to 7, the rest of the request, to 0xFF.
        std::memset(request_ + 3, 0xFF, 5);
        return true;
    }

protected:
    const char* TargetNode() const override { return static_cast<const ToSTCommand_NodeName&>(*entry_).nodeName; }
};

class ToSTEntryCreator_AssignFrameIdRange : public ToSTEntryCreator_ConnectorId_Base {
public:
    ToSTEntryCreator_AssignFrameIdRange(ToConvertContext& c, ToSTCommand* e, const char* t)
        : ToSTEntryCreator_ConnectorId_Base(c, e, t, 5) {}
    // Replaces the inherited order because FillPids() has to run between FindNode(), which sets
    // the attributes it reads, and BuildRequest(), which copies start_ and pids_.
    bool Prepare() override {
        return ToSTEntryCreator_Base::Prepare() && FindNode(command().nodeName) && FillPids() && BuildRequest();
    }
    bool BuildRequest() override {
        if (!NeedConfiguredNad()) return false;
        request_[2] = 0xB7;
        request_[3] = start_;
        std::memcpy(request_ + 4, pids_, 4);
        return true;
    }

protected:
    const ToSTCommandAssignFrameIdRange& command() const {
        return static_cast<const ToSTCommandAssignFrameIdRange&>(*entry_);
    }
    const char* TargetNode() const override { return command().nodeName; }

private:
    // The found flag is needed because 0 can be a real frame id and so cannot mark an unknown
    // name.
    std::uint64_t FrameId(const char* name, bool& found) const {
        found = true;
        if (auto frame = model.frames->find(name); frame != model.frames->end() && frame->second)
            return frame->second->id;
        if (auto event = model.eventTriggeredFrames->find(name);
            event != model.eventTriggeredFrames->end() && event->second)
            return event->second->id;
        found = false;
        return 0;
    }
    // Works out which configurable frames the range covers and fills up to four slots of pids_.
    // Slots it does not reach keep their 0xFF. The list with message ids is preferred, and the
    // plain name list is used only when the first is absent.
    bool FillPids() {
        const auto* withIds = attributes_->configurableFramesWithIds.get();
        const auto* names = attributes_->configurableFrames.get();
        if (!withIds && !names)
            return Skip("Looking for the configurable_frames declaration within the '%s' node, but it is missing.",
                        NodeName());
        // The low byte serves both as the index into the list and as the start byte of the
        // request, so the two cannot differ.
        start_ = lowByte(command().startIndex);
        const std::size_t s = start_;
        const std::size_t g = command().pidCount;
        if (g > 4) return false;
        if (withIds) {
            const std::size_t length = withIds->items.size();
            std::size_t n = g;
            // A count of 0 means everything from the start index on. With 5 items and start 3, n
            // is 2 and the last two slots stay 0xFF; with 8 items and start 1, n is 7 and the loop
            // stops after four. A start at or past the end is accepted with all slots at 0xFF.
            if (g == 0) {
                if (length <= s) return true;
                n = length - s;
            } else if (length < s + g) {
                return false;
            }
            for (std::size_t i = 0; i < n && i < 4; ++i) {
                const ToPairIdentULong* pair = withIds->items[s + i];
                pids_[i] = LinProtectedId(pair ? pair->value & 0xFF : 0);
            }
            return true;
        }
        // The name list is clipped where the other list refuses: 5 names, start 3 and count 3
        // leave 2 available, and two slots are filled. Testing the size first keeps the unsigned
        // subtraction from wrapping when the start lies past the end.
        const std::size_t available = names->names.size() > s ? names->names.size() - s : 0;
        const std::size_t n = g == 0 ? available : std::min(g, available);
        for (std::size_t i = 0; i < n && i < 4; ++i) {
            bool found = false;
            const char* name = names->names[s + i];
            const std::uint64_t id = name ? FrameId(name, found) : 0;
            // A null or unknown name leaves its slot at 0xFF and does not shift the names after
            // it, so each slot keeps its offset from the start index.
            if (found) pids_[i] = LinProtectedId(id & 0xFF);
        }
        return true;
    }

    std::uint8_t start_ = 0;
    std::uint8_t pids_[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};

// Picks the creator by the entry's kind. The creators cast entry_ to the matching command type
// with static_cast and no check, so a wrong pairing here would read the wrong object. A new kind
// needs a case of its own, as others yield null and the caller rejects the entry.
std::unique_ptr<ToSTEntryCreator_Base> makeCreator(ToConvertContext& ctx, ToSTCommand* entry, const char* table) {
    switch (entry->GetKind()) {
        case kCmdFrameName: return std::make_unique<ToSTEntryCreator_FrameName>(ctx, entry, table);
        case kCmdAssignFrameId:
            return std::make_unique<ToSTEntryCreator_xxxFrameId_Base>(ctx, entry, table, 6, true);
        case kCmdUnassignFrameId:
            return std::make_unique<ToSTEntryCreator_xxxFrameId_Base>(ctx, entry, table, 7, false);
        case kCmdAssignNAD_2_0: return std::make_unique<ToSTEntryCreator_AssignNAD_2_0>(ctx, entry, table);
        case kCmdFreeFormat: return std::make_unique<ToSTEntryCreator_FreeFormat>(ctx, entry, table);
        case kCmdAssignNAD_2_1: return std::make_unique<ToSTEntryCreator_AssignNAD_Above_2_0>(ctx, entry, table);
        case kCmdConditionalChangeNAD:
            return std::make_unique<ToSTEntryCreator_ConditionalChangeNAD>(ctx, entry, table);
        case kCmdDataDump: return std::make_unique<ToSTEntryCreator_DataDump>(ctx, entry, table);
        case kCmdSaveConfiguration: return std::make_unique<ToSTEntryCreator_SaveConfiguration>(ctx, entry, table);
        case kCmdAssignFrameIdRange: return std::make_unique<ToSTEntryCreator_AssignFrameIdRange>(ctx, entry, table);
        default: return nullptr;
    }
}

}  // namespace

// An empty table gives 2, even if it has a collision resolver. Otherwise an accepted service entry
// or a resolver gives 1, and a table with neither gives 0. The conditional operator binds more
// loosely than ||, so it applies to both tests together.
std::uint32_t ScheduleRunMode(const ToScheduleTable& table, bool acceptedService) {
    if (table.items.empty()) return 2;
    return acceptedService || table.collisionResolver ? 1 : 0;
}

// Creates the table objects alone, as a separate pass before the entries, so that an entry can
// refer to a table declared after its own. Without a cluster object nothing is created.
void ToConvertContext::LDF2VORN_CreateScheduleTables() {
    if (!clusterIoid) return;
    for (ToScheduleTable* table : model.scheduleTables->items) {
        if (!table || !table->name || !*table->name) continue;
        const char* name = MakeUniqueName(table->name, "_st");
        if (!name) continue;
        std::uint64_t ioid = 0;
        if (CreateChildObject(SCHED_TABLE, name, CLUSTER, clusterIoid, &ioid).IsError() || !ioid) continue;
        // Recorded under the model's name, not the unique one, since entries and collision
        // references look tables up by the name written in the input. Tables that could not be
        // created get no record here.
        scheduleTables[table->name].ioid = ioid;
    }
}

// Converts the entries of each table that LDF2VORN_CreateScheduleTables() created, so that pass
// must come first, as must the ones filling the frame and node records. Each entry gets a
// short-lived creator whose Prepare() resolves references and whose Create() writes to the
// database. A failed entry is passed over and the loop goes on with the next.
void ToConvertContext::LDF2VORN_HandleScheduleTables() {
    Report(kReportDebug, kSubDefault, "Running LDF2VORN_HandleScheduleTables() ...");
    for (ToScheduleTable* table : model.scheduleTables->items) {
        if (!table || !table->name || !*table->name) continue;
        Report(kReportDebug, kSubDefault, "Schedule Table: %s", table->name);
        Indent(2);
        auto record = scheduleTables.find(table->name);
        if (record == scheduleTables.end() || !record->second.ioid) {
            // Takes back the indentation before leaving the table early, so that later report
            // lines stay aligned.
            Indent(-2);
            continue;
        }
        bool acceptedService = false;
        for (ToSTCommand* entry : table->items) {
            if (!entry) continue;
            std::unique_ptr<ToSTEntryCreator_Base> creator = makeCreator(*this, entry, table->name);
            if (!creator) {
                Report(kReportDebug, kSubDefault, "Reject Schedule Entry %s", entry->text);
                continue;
            }
            if (!creator->Prepare() || !creator->Create()) continue;
            if (entry->GetKind() == kCmdFrameName) {
                Report(kReportDebug, kSubDefault, "Accept Frame Name Entry %s", entry->text);
            } else {
                Report(kReportDebug, kSubDefault, "Accept %s", entry->text);
                // Set only after a service entry has passed both steps, so rejected ones influence
                // neither the run mode nor the priority below.
                acceptedService = true;
            }
        }
        Indent(-2);
        const std::uint64_t ioid = record->second.ioid;
        SetValue<std::uint32_t>(ioid, IDIP_SCHED_TABLE_RUN_MODE_U32, ScheduleRunMode(*table, acceptedService));
        if (acceptedService) SetValue<std::uint32_t>(ioid, IDIP_SCHED_TABLE_PRIORITY_U32, 1);
        // Tested once per converted table, after its run mode is written: a failure recorded in
        // the context lets the current table finish and then ends the pass.
        if (Failed()) return;
    }
}

}  // namespace kelvornldf
