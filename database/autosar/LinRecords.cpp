/*
 * Translates LIN element names into command kinds and codes, computes protected identifiers and
 * collects the parameters of a schema-4 slave controller. For the slave, Read first stores the
 * controller and its ECU, then finds the connector that refers back to it, then reads the version
 * and numbers. The configurable frames come last because they depend on both connector and
 * version. Elements are kept as plain pointers, so the document tree must outlive the records.
 */
#include "database/autosar/LinRecords.h"

#include <string_view>

#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/EnumTables.h"
#include "database/autosar/ValueConverters.h"

namespace kelvornar {

namespace {

struct KindName {
    std::string_view name;
    NodeConfigCommandKind kind;
};

constexpr KindName kEntryKinds[] = {
    {"APPLICATION-ENTRY", kNodeConfigFrameSlot},
    {"ASSIGN-FRAME-ID", kNodeConfigAssignFrameId},
    {"ASSIGN-FRAME-ID-RANGE", kNodeConfigAssignFrameIdRange},
    {"ASSIGN-NAD", kNodeConfigAssignNad},
    {"CONDITIONAL-CHANGE-NAD", kNodeConfigConditionalChangeNad},
    {"DATA-DUMP-ENTRY", kNodeConfigDataDump},
    {"FREE-FORMAT", kNodeConfigFreeFormat},
    {"SAVE-CONFIGURATION-ENTRY", kNodeConfigSaveConfiguration},
};

// Both tables lead to the same set of kinds, but the names differ by schema: "DATA-TIMING" here
// and "FREE-FORMAT" above both give kNodeConfigFreeFormat.
constexpr KindName kTimingKinds[] = {
    {"RELATIVELY-SCHEDULED-TIMING", kNodeConfigFrameSlot},
    {"ASSIGN-FRAME-ID-TIMING", kNodeConfigAssignFrameId},
    {"ASSIGN-NAD-TIMING", kNodeConfigAssignNad},
    {"DATA-TIMING", kNodeConfigFreeFormat},
    {"UNASSIGN-FRAME-ID-TIMING", kNodeConfigUnassignFrameId},
};

template <std::size_t N>
NodeConfigCommandKind kindByName(const KindName (&table)[N], const iElement& element) {
    for (const KindName& entry : table)
        if (element.hasName(entry.name)) return entry.kind;
    return kNodeConfigNone;
}

}  // namespace

NodeConfigCommandKind GetNodeConfigCommandKind(const iElement& entry) { return kindByName(kEntryKinds, entry); }

NodeConfigCommandKind GetNodeConfigTimingKind(const iElement& timing) { return kindByName(kTimingKinds, timing); }

bool ToDbNodeConfigCommand(uint32_t kind, uint8_t& code) {
    // Indexed by kind; 255 where a kind has no code.
    static constexpr uint8_t kCodes[] = {255, 255, 6, 5, 1, 2, 3, 0, 4, 7};
    // Kind 7 has the valid code 0, so a missing code is marked by 255: kind 2 gives 6, kind 1
    // gives 255, and a kind past the table gives 255 too.
    code = kind < std::size(kCodes) ? kCodes[kind] : 255;
    return code != 255;
}

uint8_t LinProtectedId(uint32_t identifier) {
    const auto bit = [identifier](unsigned n) { return (identifier >> n) & 1u; };
    const uint32_t p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    // The second parity bit is inverted. Identifier 1 gives p0 = 1 and p1 = 0 ^ 1 = 1, hence 0x01
    // | 0x40 | 0x80 = 0xC1.
    const uint32_t p1 = (bit(1) ^ bit(3) ^ bit(4) ^ bit(5)) ^ 1u;
    return static_cast<uint8_t>((identifier & 0x3Fu) | (p0 << 6) | (p1 << 7));
}

void cLinSlaveParamsBase::Read(const iElement& controller) {
    controller_ = &controller;
    ecuInstance_ = controller.getParent()->getParent();
}

void cLinSlaveParamsAr4::Read(const iElement& controller) {
    cLinSlaveParamsBase::Read(controller);
    FindConnector();
    const iElement* variants = accessor_->getRequiredChild(*controller_, "LIN-SLAVE-VARIANTS");
    const ElementList conditionals = accessor_->getBoundedChildren(*variants, "LIN-SLAVE-CONDITIONAL", 1, 1);
    // Without exactly one conditional the version and the numbers keep their initial state and no
    // frames are read.
    if (conditionals.size() != 1) return;
    const iElement& conditional = *conditionals.front();
    protocolVersion = static_cast<uint32_t>(
        linProtocolVersionTable().Lookup(accessor_->getRequiredChildText(conditional, "PROTOCOL-VERSION")));
    const std::pair<const char*, cInitializedValue<uint32_t>*> values[] = {
        {"CONFIGURED-NAD", &configuredNad},
        {"INITIAL-NAD", &initialNad},
        {"FUNCTION-ID", &functionId},
        {"SUPPLIER-ID", &supplierId},
    };
    for (const auto& [name, target] : values) {
        uint32_t value = 0;
        // A target is set when its text converts, so its initialised flag tells a given 0 from a
        // missing or refused number.
        if (readRequiredNumber(*accessor_, conditional, name, value, parseUnsigned32)) target->set(value);
    }
    ReadConfigurableFrames();
}

void cLinSlaveParamsAr4::FindConnector() {
    const iElement* connectors = accessor_->getRequiredChild(*ecuInstance_, "CONNECTORS");
    for (const iElement* connector : accessor_->getBoundedChildren(*connectors, "LIN-COMMUNICATION-CONNECTOR", 0, 0)) {
        // The match is by address, not by name. The first matching connector wins, and without one
        // connector_ stays the null element.
        if (resolver_->ResolveStrict(*accessor_->getRequiredChild(*connector, "COMM-CONTROLLER-REF")) == controller_) {
            connector_ = connector;
            return;
        }
    }
}

void cLinSlaveParamsAr4::ReadConfigurableFrames() {
    // Configurable frames exist from LIN 2.0 on (code 4).
    if (protocolVersion <= 3 || !connector_->isValid()) return;
    const iElement* frames = accessor_->getRequiredChild(*connector_, "LIN-CONFIGURABLE-FRAMES");
    for (const iElement* entry : accessor_->getBoundedChildren(*frames, "LIN-CONFIGURABLE-FRAME", 0, 0)) {
        const iElement* frame = resolver_->ResolveStrict(*accessor_->getRequiredChild(*entry, "FRAME-REF"));
        if (!frame->isValid()) continue;
        // Version code 4 pairs the frame with its own message id, and an id that does not convert
        // adds no pair; codes 5 and 6 keep just the frames in order.
        if (protocolVersion == 4) {
            uint32_t id = 0;
            if (readRequiredNumber(*accessor_, *entry, "MESSAGE-ID", id, parseUnsigned32))
                messageIds_.emplace_back(frame, id);
        } else {
            configurableFrames_.push_back(frame);
        }
    }
}

bool cLinSlaveParamsAr4::GetMessageId(const iElement* frame, uint32_t& id) const {
    id = 0;
    if (protocolVersion != 4) return false;
    // A frame listed twice answers with its first id.
    for (const auto& [element, messageId] : messageIds_) {
        if (element == frame) {
            id = messageId;
            return true;
        }
    }
    return false;
}

}  // namespace kelvornar
