#pragma once
// What the LIN handlers of both schemas share: the node-configuration
// command kinds of schedule entries and their database codes, the LIN
// protected identifier, the schedule records kept while a table is built,
// and the LIN slave parameters of a schema-4 slave controller.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/cARElementAccessor.h"
#include "database/autosar/cShortNameResolver.h"

namespace kelvornar {

enum NodeConfigCommandKind : uint32_t {
    kNodeConfigNone = 0,
    kNodeConfigFrameSlot = 1,
    kNodeConfigAssignFrameId = 2,
    kNodeConfigAssignFrameIdRange = 3,
    kNodeConfigAssignNad = 4,
    kNodeConfigConditionalChangeNad = 5,
    kNodeConfigDataDump = 6,
    kNodeConfigFreeFormat = 7,
    kNodeConfigSaveConfiguration = 8,
    kNodeConfigUnassignFrameId = 9,
};

// By the schema-4 entry element's name ("APPLICATION-ENTRY" 1 ... ).
NodeConfigCommandKind GetNodeConfigCommandKind(const iElement& entry);
// By the schema-3 timing element's name ("RELATIVELY-SCHEDULED-TIMING" 1,
// "ASSIGN-FRAME-ID-TIMING" 2, "ASSIGN-NAD-TIMING" 4, "DATA-TIMING" 7,
// "UNASSIGN-FRAME-ID-TIMING" 9).
NodeConfigCommandKind GetNodeConfigTimingKind(const iElement& timing);
// The service code stored for kinds 2 to 9; false with 255 for the others.
bool ToDbNodeConfigCommand(uint32_t kind, uint8_t& code);
// The protected identifier (parity bits 6 and 7) of the identifier's low six bits.
uint8_t LinProtectedId(uint32_t identifier);

class cScheduleTableEntry {
public:
    cScheduleTableEntry() = default;
    virtual ~cScheduleTableEntry() = default;
    const iElement* element = GetNullElement();
};

class cScheduleTable {
public:
    cScheduleTable() = default;
    virtual ~cScheduleTable() = default;
    const iElement* element = GetNullElement();
    // Entry row -> entry.
    std::map<uint64_t, std::unique_ptr<cScheduleTableEntry>> entries;
    // Position in the table -> timing or entry element, first one kept.
    std::map<uint32_t, const iElement*> positions;
};

template <typename T>
class cInitializedValue {
public:
    cInitializedValue() = default;
    virtual ~cInitializedValue() = default;
    void set(T newValue) {
        value = newValue;
        initialised = true;
    }
    T value = 0;
    bool initialised = false;
};

class cLinSlaveParamsBase {
public:
    cLinSlaveParamsBase(std::shared_ptr<cARElementAccessor> accessor,
                        std::shared_ptr<const iImportConfiguration> configuration,
                        std::shared_ptr<iShortNameResolver> resolver)
        : accessor_(std::move(accessor)), configuration_(std::move(configuration)), resolver_(std::move(resolver)) {}
    virtual ~cLinSlaveParamsBase() = default;
    cLinSlaveParamsBase(const cLinSlaveParamsBase&) = delete;
    cLinSlaveParamsBase& operator=(const cLinSlaveParamsBase&) = delete;

    // Keeps the controller and its ECU-INSTANCE (the parent's parent).
    virtual void Read(const iElement& controller);

    cInitializedValue<uint32_t> configuredNad;
    // 2 to 6 for "1.2" to "2.2", 0 for anything else.
    uint32_t protocolVersion = 0;

protected:
    std::shared_ptr<cARElementAccessor> accessor_;
    std::shared_ptr<const iImportConfiguration> configuration_;
    const iElement* controller_ = GetNullElement();
    const iElement* ecuInstance_ = GetNullElement();
    std::shared_ptr<iShortNameResolver> resolver_;
};

// A schema-4 LIN-SLAVE controller: its NADs, supplier and function id,
// protocol version, connector and configurable frames.
class cLinSlaveParamsAr4 final : public cLinSlaveParamsBase {
public:
    using cLinSlaveParamsBase::cLinSlaveParamsBase;

    void Read(const iElement& controller) override;
    // LIN 2.0 only: the frame's MESSAGE-ID; false with 0 otherwise.
    bool GetMessageId(const iElement* frame, uint32_t& id) const;

    const iElement* connector() const { return connector_; }
    // LIN 2.1 and later: the configurable frames in their order.
    const ElementList& configurableFrames() const { return configurableFrames_; }

    cInitializedValue<uint32_t> initialNad;
    cInitializedValue<uint32_t> functionId;
    cInitializedValue<uint32_t> supplierId;

private:
    void FindConnector();
    void ReadConfigurableFrames();

    const iElement* connector_ = GetNullElement();
    std::vector<std::pair<const iElement*, uint32_t>> messageIds_;
    ElementList configurableFrames_;
};

}  // namespace kelvornar
