#pragma once
// The state of one FIBEX import over the parsed document: element maps,
// version, project, name registries, and the wrappers through which every
// object reaches the database (each logs its outcome and folds the library
// status into the import status).
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "database/core/DbTypes.h"
#include "database/fibex/FibexVersion.h"
#include "database/fibex/NameRegistry.h"
#include "database/fibex/ToCClusterX12.h"
#include "database/fibex/ToCCodingX12.h"
#include "database/fibex/ToElementModel.h"
#include "database/fibex/ToEnum.h"
#include "database/fibex/ToReportX12.h"
#include "database/fibex/ToStatusX12.h"

namespace kelvorndb {
struct ImportSignalRow;
struct ImportSignalRowIds;
}  // namespace kelvorndb

namespace kelvornfx {

class IfcStringPool;
class ToVORNConnectorX12;
class ToCConnectorX12;

// Whether a cluster's own bit-counting policy and bit order are read, or
// follow from its protocol ("cfg:Policies" of the configuration file).
struct ClusterPolicies {
    bool useBitCountingPolicy = false;
    bool useHighLowBitOrder = false;
};

// The document's maps of ID-keyed elements.
struct ElementMaps {
    ToCElementMapX12<ToCClusterX12> clusters;
    ToCElementMapX12<ToCChannelX12> channels;
    ToCElementMapX12<ToCElementBaseX12> pdus;
    ToCElementMapX12<ToCSignalX12> signals;
    ToCElementMapX12<ToCElementVORNidX12> ecus;
    ToCElementMapX12<ToCElementBaseX12> frames;
    ToCElementMapX12<ToCElementBaseX12> units;
    ToCElementMapX12<ToCCodingX12> codings;
    ToCElementMapX12<ToCElementBaseX12> signalGroups;
    ToCElementMapX12<ToCFunctionMapEntry> functions;
};

class iTransferContext {
public:
    virtual ~iTransferContext() = default;
    virtual void SetProperty(ImportObjectId id, std::uint32_t propertyId, const void* value, std::uint64_t size) = 0;
    virtual ToStatusX12& GetStatus() = 0;
    virtual iReport& GetReport() = 0;
};

class ToTransferContextX12 : public iTransferContext {
public:
    // Finds the top-level elements, reads the version and fills the maps;
    // sets the status on a missing element or unreadable version.
    ToTransferContextX12(ToStatusX12& status, iReport& report, const ClusterPolicies& policies,
                         kelvorndb::DbIndex database, cXmlElement* root);
    ~ToTransferContextX12() override;
    ToTransferContextX12(const ToTransferContextX12&) = delete;
    ToTransferContextX12& operator=(const ToTransferContextX12&) = delete;

    // Root, "fx:FIBEX" and "fx:ELEMENTS" present; else X12EParser.
    bool IsDocumentUsable();
    // Converts the document step by step; the first error ends it.
    void TransferDocument();

    // ---- steps of the walk ----
    void CheckFibexVersion();
    void CreateProject();
    void ConvertCodings();
    void ConvertClusters();
    void ConvertEcus();
    void CreateFrameTriggers(int direction);

    // ---- LIN schedule tables and LIN node values ----
    void CollectScheduleTables(ToCClusterX12& cluster);
    void CreateScheduleTables(ToCClusterX12& cluster);
    void CreateScheduleEntries(ToCClusterX12& cluster);
    bool IsSupportedScheduleTable(const cXmlElement* table);
    bool FindEntryTriggering(ToCClusterX12& cluster, const cXmlElement* entry, cXmlElement*& triggering,
                             ToCElementBaseX12*& frame);
    void TransferLinNodeValues(ToVORNConnectorX12& connector);
    void TransferLinProtocolVersion(const cXmlElement* element, ImportObjectId id);

    // ---- ECUs, connectors and their frames ----
    void CreateMissingControllersX12(cXmlElement* ecu, ToCElementMapX12<ToCConnectorX12>& connectors);
    void GroupConnectorsByCluster(const cXmlElement* ecu, ToCElementMapX12<ToCConnectorX12>& connectors,
                                  std::map<const char*, cXmlElement*, cmpxmlchar>& groups);
    void CollectConnectorPorts(ToVORNConnectorX12& connector, int direction);
    void CollectFunctionPorts(ToVORNConnectorX12& connector, const cXmlElement* ecu, int direction);

    // ---- FlexRay controllers ----
    void ConvertFlexRayControllerValues(ToVORNConnectorX12& connector);
    void AssignFlexRayChannels(ToVORNConnectorX12& connector, const cXmlElement* ecu);
    // One group of the ECU pass: the CONNECTOR and ECU objects and what
    // hangs on them; false when the whole pass must end.
    bool ConvertConnectorGroup(ToVORNConnectorX12& group, cXmlElement* ecu, ToCElementVORNidX12& ecuEntry);
    void ConvertKeySlot(ToVORNConnectorX12& connector);
    void CreateKeySlotFrame(ToVORNConnectorX12& connector, const char* frameName, const char* pduName,
                            std::uint32_t kind, std::int16_t slot);
    void SetBoolFromChild(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);

    // ---- timings ----
    void TransferTimeRange(const cXmlElement* timing, const char* rangeName, std::uint32_t valueProperty,
                           std::uint32_t relativeProperty, std::uint32_t absoluteProperty, ImportObjectId id);

    // ---- import wrappers ----
    void SetProperty(ImportObjectId id, std::uint32_t propertyId, const void* value, std::uint64_t size) override;
    // *newId is 0 unless the object was created.
    void CreateChildObject(std::uint32_t type, const char* name, std::uint32_t parentType, ImportObjectId parentId,
                           ImportObjectId* newId);
    void LinkToParent(std::uint32_t type, ImportObjectId id, std::uint32_t parentType, ImportObjectId parentId);
    // A new signal, its placement and its coding (unless `row.coding` names a
    // shared one) written as whole rows; the ids in *ids, 0 on a failure.
    void WriteSignalRows(ImportObjectId pdu, ImportObjectId subFrame, const kelvorndb::ImportSignalRow& row,
                         kelvorndb::ImportSignalRowIds* ids);
    // Layout flags of a TRIGGERING, PDU or SIG_INST found by the reader itself.
    void SetLayoutFlags(std::uint32_t type, ImportObjectId id, std::uint32_t flags);
    template <class T>
    void SetValue(ImportObjectId id, std::uint32_t propertyId, T value) {
        SetProperty(id, propertyId, &value, sizeof value);
    }

    // ---- texts that locate an element, built in scratch buffer `index` ----
    const char* DescribeId(std::size_t index, const cXmlElement* element);
    const char* DescribeElementId(std::size_t index, const cXmlElement* element);
    const char* DescribeElement(std::size_t index, const cXmlElement* element);
    const char* DescribeElementShortName(std::size_t index, const cXmlElement* element);

    // A reference element (`reference`, with its "ID-REF") that names no
    // element of `kind`: what it placed is dropped, with a warning naming
    // its line (once per reference element), and X12WSemantic.
    void ReportUnresolvedReference(const cXmlElement* reference, const char* kind);
    // The entry of `targets` that `reference` names; nullptr when it names
    // none. A present reference that names nothing is reported as above; an
    // absent one is left to the caller.
    template <class Map>
    auto* ResolveReference(Map& targets, const cXmlElement* reference, const char* kind) {
        auto* found = targets.Lookup(reference->GetAttribute("ID-REF"));
        if (!found && reference->IsValid()) ReportUnresolvedReference(reference, kind);
        return found;
    }

    // The valid "ho:SHORT-NAME" of an element, else "" (with a warning).
    const char* GetShortName(const cXmlElement* element);
    static bool IsValidShortName(const char* name);
    // NameRegistry::MakeUnique; false (X12EInternal) when no name can be
    // made; a changed name gives the duplicate warning about `element` and
    // X12WSemantic when `warn` is set.
    bool MakeUniqueName(NameRegistry& registry, const char*& name, const char* suffix, const cXmlElement* element,
                        bool warn = true);
    void TransferText(const cXmlElement* element, const char* childName, std::uint32_t propertyId, ImportObjectId id);
    void TransferDescription(const cXmlElement* element, std::uint32_t propertyId, ImportObjectId id);
    std::int16_t ConvertStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian, std::int32_t startBit,
                                 std::int32_t numBits);
    // ConvertStartBit for a value stored as a 16-bit start bit: false (with
    // a warning about `element` and X12WSemantic) when the position, before
    // or after conversion, lies outside 0..65535.
    bool ConvertStoredStartBit(const cXmlElement* element, bool highLowBitOrder, bool sawtooth, bool bigEndian,
                               std::int64_t startBit, std::int32_t numBits, std::uint16_t& result);
    // The first cluster (in ID order) that lists the channel.
    cXmlElement* FindClusterOfChannel(const char* channelId);

    // ---- value readers: child of `element` into a property ----
    void TransferDurationValue(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferDoubleValue(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    // False when the value is missing; the value written in *written.
    bool TransferU32Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id,
                          std::uint32_t* written = nullptr);
    void TransferU16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferI16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferU8Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);

    // Data type of a coding's "ho:CODED-TYPE" (-1 when unknown) and the
    // bit length its base data type implies.
    std::int16_t GetCodedDataType(const cXmlElement* codedType, std::uint32_t& defaultBitLength) const;

    ToStatusX12& GetStatus() override { return status_; }
    iReport& GetReport() override { return report_; }
    IfcStringPool& StringPool() const;
    const ClusterPolicies& Policies() const { return policies_; }
    const FibexVersion& Version() const { return version_; }
    bool IsProductFile() const { return isProductFile_; }
    ImportObjectId ProjectId() const { return projectId_; }
    kelvorndb::DbIndex Database() const { return database_; }
    cXmlElement* Fibex() const { return fibex_; }
    cXmlElement* Project() const { return project_; }
    cXmlElement* Elements() const { return elements_; }
    cXmlElement* ProcessingInformation() const { return processingInformation_; }
    cXmlElement* Requirements() const { return requirements_; }
    ElementMaps& Maps() { return maps_; }
    NameRegistry& ClusterNames() { return clusterNames_; }
    kelvorndb::xmlparse::cXmlCanonicalForms& CanonicalForms() { return *canonicalForms_; }

    // (connector IOID, frame IOID) pairs, both descending.
    using TriggerSet = std::set<std::pair<ImportObjectId, ImportObjectId>, std::greater<>>;
    TriggerSet& Triggers(int direction) { return direction == 0 ? receiveTriggers_ : transmitTriggers_; }

    // Reports a child value that is missing or does not convert.
    void ReportMissingValue(const cXmlElement* element, const char* child);
    // Every number text a typed reader refused, with its line; a warning.
    void ReportRefusedNumbers();

private:
    bool CheckRequiredElement(cXmlElement* element, const char* name);
    template <class T, class Reader>
    bool TransferValue(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id,
                       Reader read, T* written = nullptr);

    ClusterPolicies policies_;
    kelvorndb::DbIndex database_;
    iReport& report_;
    ToStatusX12& status_;
    cXmlElement* root_;
    cXmlElement* fibex_;
    cXmlElement* project_;
    cXmlElement* elements_;
    cXmlElement* processingInformation_;
    cXmlElement* requirements_;
    FibexVersion version_;
    bool isProductFile_ = false;
    ImportObjectId projectId_ = 0;
    ElementMaps maps_;
    NameRegistry clusterNames_;
    std::unique_ptr<kelvorndb::xmlparse::cXmlCanonicalForms> canonicalForms_;
    TriggerSet receiveTriggers_;
    TriggerSet transmitTriggers_;
    // Channel "ID" to the first cluster (in ID order) that lists it.
    std::unordered_map<std::string, cXmlElement*> clusterOfChannel_;
    // References already reported as naming nothing.
    std::unordered_set<const cXmlElement*> unresolvedReported_;
    bool clusterOfChannelBuilt_ = false;
    ToEnum baseDataTypes_;
};

}  // namespace kelvornfx
