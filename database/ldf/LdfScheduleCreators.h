#pragma once
// Creators of schedule entries: one class per entry kind, each preparing
// what the entry needs and writing the entry object with its properties.
#include <cstdint>
#include <vector>

#include "database/ldf/LdfConvertContext.h"

namespace kelvornldf {

class ToLDF2VORNProcessing_Base {
public:
    explicit ToLDF2VORNProcessing_Base(ToConvertContext& context) : ctx(context), model(context.model) {}
    virtual ~ToLDF2VORNProcessing_Base() = default;
    virtual bool Prepare() { return true; }
    virtual bool Create() { return true; }

protected:
    ToConvertContext& ctx;
    ToLinDB& model;
};

class ToSTEntryCreator_Base : public ToLDF2VORNProcessing_Base {
public:
    ToSTEntryCreator_Base(ToConvertContext& context, ToSTCommand* entry, const char* tableName)
        : ToLDF2VORNProcessing_Base(context), entry_(entry), tableName_(tableName) {}
    bool Prepare() override;
    bool Create() override;

protected:
    // A skipped entry: a warning line and code 2.
    bool Skip(const char* format, ...) __attribute__((format(printf, 2, 3)));

    ToSTCommand* entry_;
    const char* tableName_;
    ToConvertScheduleTable* table_ = nullptr;
    std::uint64_t entryIoid_ = 0;
    std::uint32_t entryType_ = 3;
    std::uint8_t serviceType_ = 0;
    std::uint8_t request_[8] = {};
};

class ToSTEntryCreator_FrameName : public ToSTEntryCreator_Base {
public:
    using ToSTEntryCreator_Base::ToSTEntryCreator_Base;
    bool Prepare() override;
    bool Create() override;

private:
    bool AddTriggersOf(const ToStringList& frameNames);

    ToConvertFrame* frame_ = nullptr;
    std::vector<std::uint64_t> triggers_;
};

class ToSTEntryCreator_NodeConfigService : public ToSTEntryCreator_Base {
public:
    using ToSTEntryCreator_Base::ToSTEntryCreator_Base;
    bool Create() override;
    virtual bool BuildRequest() = 0;
};

class ToSTEntryCreator_FreeFormat : public ToSTEntryCreator_NodeConfigService {
public:
    ToSTEntryCreator_FreeFormat(ToConvertContext& context, ToSTCommand* entry, const char* tableName)
        : ToSTEntryCreator_NodeConfigService(context, entry, tableName) {
        serviceType_ = 0;
    }
    bool Prepare() override { return ToSTEntryCreator_Base::Prepare() && BuildRequest(); }
    bool BuildRequest() override;
};

class ToSTEntryCreator_ConnectorId_Base : public ToSTEntryCreator_NodeConfigService {
public:
    ToSTEntryCreator_ConnectorId_Base(ToConvertContext& context, ToSTCommand* entry, const char* tableName,
                                      std::uint8_t serviceType)
        : ToSTEntryCreator_NodeConfigService(context, entry, tableName) {
        serviceType_ = serviceType;
    }
    bool Prepare() override;
    bool Create() override;
    virtual bool FindNode(const char* nodeName);
    const char* NodeName() const { return nodeName_; }

protected:
    // The node whose configured_NAD is `nad` (kinds 4 and 7).
    bool FindNodeByNad(std::uint64_t nad, const char* command);
    // The name the entry targets; null for the kinds that find the node by NAD.
    virtual const char* TargetNode() const = 0;
    // Fills the bytes (NAD, PCI, SID) and D1-D5; false when an attribute is missing.
    bool NeedConfiguredNad();

    std::uint64_t connectorIoid_ = 0;
    ToNodeAttributes* attributes_ = nullptr;
    const char* nodeName_ = "";
};

// A schedule table's run mode: 2 empty, 1 with an accepted node
// configuration entry or resolving collisions, else 0.
std::uint32_t ScheduleRunMode(const ToScheduleTable& table, bool acceptedService);

}  // namespace kelvornldf
