#pragma once
// What both schema converters share: the objects of one conversion, the
// current cluster, frame, PDU and signal, the fixed conversion order of
// compile2Vorn, and the common operations. What is read for each kind of
// element is left to the handler operations each schema supplies. Every
// operation that writes returns at once when the status holds an error.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/ValueConverters.h"
#include "database/autosar/cARElementAccessor.h"
#include "database/autosar/cCluster.h"
#include "database/autosar/cShortNameResolver.h"
#include "database/autosar/cVornDatabaseAccessor.h"
#include "database/autosar/exStringPool.h"
#include "database/autosar/iReport.h"

namespace kelvornar {

class cScheduleTable;

// Elements by SHORT-NAME; the first element of a name is kept.
using ElementsByName = std::map<std::string, const iElement*>;

// The tagged descendants of `element` by SHORT-NAME, depth first; an empty
// SHORT-NAME is skipped and a taken element's children are not searched.
void findDescendants(const iElement& element, std::string_view tagName, ElementsByName& found);

class cConverterBase {
public:
    cConverterBase(std::shared_ptr<cARElementAccessor> accessor,
                   std::shared_ptr<const iImportConfiguration> configuration, std::shared_ptr<iReport> report,
                   std::shared_ptr<iDestinationDatabase> database, const iElement* root,
                   std::shared_ptr<iShortNameResolver> resolver, std::shared_ptr<exStringPool> pool,
                   cEnsStatus* status);
    virtual ~cConverterBase();
    cConverterBase(const cConverterBase&) = delete;
    cConverterBase& operator=(const cConverterBase&) = delete;

    // The whole conversion.
    void compile2Vorn();

protected:
    // Handlers, in the order the schema converters supply them.
    virtual void convertMultiplexedPdu() = 0;
    virtual void convertDynamicParts() = 0;
    virtual void convertStaticParts() = 0;
    virtual void convertSelectorField() = 0;
    virtual void findClusterConditional() = 0;
    virtual void convertPhysicalChannels() = 0;
    virtual void findCommConnectors() = 0;
    virtual void convertBaudRate() = 0;
    virtual void convertCanFdBaudRate() = 0;
    virtual void collectFrameTriggerings() = 0;
    virtual void collectPduTriggerings() = 0;
    virtual void convertConnectors() = 0;
    virtual void convertFrames() = 0;
    virtual void convertPdus() = 0;
    virtual void convertPduToFrameMappings() = 0;
    virtual void convertFramePorts() = 0;
    virtual void convertScheduleTables() = 0;
    virtual void convertScheduleTable() = 0;
    virtual void convertScheduleEntries() = 0;
    virtual void convertSignalMappings() = 0;
    virtual void convertSignalRef() = 0;
    virtual void convertSignal() = 0;
    virtual void convertPduTiming() = 0;
    virtual void convertCanController(const iElement& controller) = 0;
    virtual void convertLinController(const iElement& controller, ImportObjectId connectorRow) = 0;
    // 0 unconditional, 1 sporadic, 2 event-triggered.
    virtual uint32_t getLinFrameKind(const iElement& frame) = 0;
    virtual void convertApplicationEntry(ImportObjectId entryRow, const iElement& timing) = 0;
    virtual void collectFibexElements() = 0;

    bool failed() const { return status_->IsFatal(); }

    // ---- common operations ----
    void findSystem();
    void listUnresolvedReferences();
    void listResolvedReferences();
    void convertClusters();
    bool registerCluster(const std::string& name, const iElement& clusterElement);
    bool checkClusterKind();
    void createClusterRow(const char* name);
    void writeClusterProtocol();
    void writeDescription(ImportObjectId row, uint32_t propertyId, const iElement& element);
    void writeText(ImportObjectId row, uint32_t propertyId, const char* text);
    template <typename T>
    void writeValue(ImportObjectId row, uint32_t propertyId, T value) {
        database_->setProperty(row, propertyId, &value, sizeof value);
    }
    // The valid targets of the references whose DEST equals `dest`.
    void collectTargets(std::string_view dest, ElementList& targets);
    ImportObjectId lookupFrameRow(const iElement& frame);
    void collectFrameRows(const ElementList& references, std::vector<ImportObjectId>& rows);
    bool findFrameTriggering(const iElement& frame, const iElement*& triggering, ImportObjectId& frameRow);
    const iElement* findSubstitutionTriggering(const iElement& frame);
    cScheduleTable* findScheduleTable(const iElement& table);
    ImportObjectId findScheduleTableRow(const iElement& table);
    void addByPosition(std::map<uint32_t, const iElement*>& positions, const iElement& timing);
    void sortByPosition(std::map<uint32_t, const iElement*>& positions, ChildList timings);
    void readFreeFormatBytes(ImportObjectId entryRow, const iElement& freeFormat);
    void writeServiceType(ImportObjectId entryRow, uint32_t entryKind);
    bool isBigEndian(const iElement& element);
    void convertPduStartPosition(const iElement& mapping, bool bigEndian);
    bool checkPduStartPosition(int32_t& bit, uint32_t lengthInBytes, bool bigEndian, const iElement& mapping);
    void convertUpdateIndicationBit(const iElement& mapping, bool bigEndian);
    void dispatchController(const iElement& controller, ImportObjectId connectorRow);
    // A name made unique in the current cluster.
    const char* uniqueName(const char* name, const char* suffix);

    std::shared_ptr<cARElementAccessor> accessor_;
    std::shared_ptr<iReport> report_;
    std::shared_ptr<iDestinationDatabase> database_;
    cEnsStatus* status_;
    const iElement* root_;
    std::shared_ptr<exStringPool> pool_;
    cCv_PACKING_BYTE_ORDER byteOrderConverter_;
    const iElement* system_ = GetNullElement();
    const iElement* physicalChannel_ = GetNullElement();
    ElementList references_;
    cCluster* cluster_ = nullptr;
    std::map<std::string, std::unique_ptr<cCluster>> clusters_;
    const iElement* pdu_ = GetNullElement();
    cPduTriggering* pduRecord_ = nullptr;
    ImportObjectId pduInstanceRow_ = 0;
    const iElement* signal_ = GetNullElement();
    ImportObjectId signalRow_ = 0;
    ImportObjectId signalInstanceRow_ = 0;
    ImportObjectId subFrameRow_ = 0;
    const iElement* signalMapping_ = GetNullElement();
    const iElement* scheduleTable_ = GetNullElement();
    std::shared_ptr<const iImportConfiguration> configuration_;
    std::shared_ptr<iShortNameResolver> resolver_;
};

// Restores a current-object member when the scope ends, exceptions included.
template <typename T>
class ScopedCurrent {
public:
    ScopedCurrent(T& member, T value) : member_(member), saved_(member) { member_ = value; }
    ~ScopedCurrent() { member_ = saved_; }
    ScopedCurrent(const ScopedCurrent&) = delete;
    ScopedCurrent& operator=(const ScopedCurrent&) = delete;

private:
    T& member_;
    T saved_;
};

}  // namespace kelvornar
