#pragma once
// The state of one FIBEX import over the parsed document: element maps,
// version, project, name registries, and the wrappers through which every
// object reaches the database (each logs its outcome and folds the library
// status into the import status).
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/fibex/FibexVersion.h"
#include "database/fibex/NameRegistry.h"
#include "database/fibex/ToCClusterX12.h"
#include "database/fibex/ToCCodingX12.h"
#include "database/fibex/ToElementModel.h"
#include "database/fibex/ToEnum.h"
#include "database/fibex/ToReportX12.h"
#include "database/fibex/ToStatusX12.h"

namespace kelvornfx {

class IfcStringPool;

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
    ~ToTransferContextX12() override = default;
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

    // ---- import wrappers ----
    void SetProperty(ImportObjectId id, std::uint32_t propertyId, const void* value, std::uint64_t size) override;
    // *newId is 0 unless the object was created.
    void CreateChildObject(std::uint32_t type, const char* name, std::uint32_t parentType, ImportObjectId parentId,
                           ImportObjectId* newId);
    void LinkToParent(std::uint32_t type, ImportObjectId id, std::uint32_t parentType, ImportObjectId parentId);
    template <class T>
    void SetValue(ImportObjectId id, std::uint32_t propertyId, T value) {
        SetProperty(id, propertyId, &value, sizeof value);
    }

    // ---- texts that locate an element, built in scratch buffer `index` ----
    const char* DescribeId(std::size_t index, const cXmlElement* element);
    const char* DescribeElementId(std::size_t index, const cXmlElement* element);
    const char* DescribeElement(std::size_t index, const cXmlElement* element);
    const char* DescribeElementShortName(std::size_t index, const cXmlElement* element);

    // The valid "ho:SHORT-NAME" of an element, else "" (with a warning).
    const char* GetShortName(const cXmlElement* element);
    static bool IsValidShortName(const char* name);
    void TransferText(const cXmlElement* element, const char* childName, std::uint32_t propertyId, ImportObjectId id);
    void TransferDescription(const cXmlElement* element, std::uint32_t propertyId, ImportObjectId id);
    std::int16_t ConvertStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian, std::int32_t startBit,
                                 std::int32_t numBits);
    // The first cluster (in ID order) that lists the channel.
    cXmlElement* FindClusterOfChannel(const char* channelId);

    // ---- value readers: child of `element` into a property ----
    void TransferDurationValue(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferDoubleValue(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferU32Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferU16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferI16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id);
    void TransferU32AsU16Value(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                               ImportObjectId id);
    void TransferU32AsU8Value(const cXmlElement* element, const char* child, std::uint32_t propertyId,
                              ImportObjectId id);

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

private:
    bool CheckRequiredElement(cXmlElement* element, const char* name);
    void ReportMissingValue(const cXmlElement* element, const char* child);
    template <class T, class Reader>
    void TransferValue(const cXmlElement* element, const char* child, std::uint32_t propertyId, ImportObjectId id,
                       Reader read);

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
    ToEnum baseDataTypes_;
};

}  // namespace kelvornfx
