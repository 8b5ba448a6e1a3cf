#pragma once
// The converter of AUTOSAR schema-4 system descriptions: CAN (CAN FD
// included) and LIN clusters read through their variants and conditional
// elements, ECUs with their controllers and frame ports, frames, PDUs,
// signals with codings, multiplexed PDUs, timings, LIN schedule tables and
// node-configuration requests.
#include <cstdint>
#include <string>

#include "database/autosar/cConverterBase.h"

namespace kelvornar {

class cLinSlaveParamsAr4;

class cConverter4 final : public cConverterBase {
public:
    using cConverterBase::cConverterBase;

    // The frame's CAN FD mode: the cluster mode for a frame declared CAN FD, else 0.
    static uint32_t getFrameCanFdMode(const iElement& triggering, uint32_t clusterMode);

private:
    // SYSTEM references, cluster variant, channel, bit rates, ECUs, controllers and ports.
    void collectFibexElements() override;
    void findClusterConditional() override;
    void convertPhysicalChannels() override;
    void findCommConnectors() override;
    void convertBaudRate() override;
    void convertCanFdBaudRate() override;
    void convertConnectors() override;
    void convertCanController(const iElement& controller) override;
    void convertLinController(const iElement& controller, ImportObjectId connectorRow) override;
    void convertFramePorts() override;
    void addEcuConnector(const iElement& connector);
    cEcu* findEcuOfConnector(const iElement& connector);
    void raiseCanFdMode(uint32_t mode);
    std::string protocolTag(const char* suffix) const;

    // A child's text into a property; a missing child is reported, an empty
    // or unconvertible text sets nothing.
    void setU8FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element, const char* name);
    void setU16FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element, const char* name);
    void setU32FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element, const char* name);
    void setF64FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element, const char* name);

    // Frames, PDUs and PDU instances.
    void collectFrameTriggerings() override;
    void collectPduTriggerings() override;
    void convertFrames() override;
    void convertPdus() override;
    void convertPduTiming() override;
    void convertPduToFrameMappings() override;
    void convertFrame(const std::string& name, cFrameTriggering& record);
    void placePdu(const cFrameTriggering& record, const iElement& mapping);
    void convertPduContents();

    // Signals and multiplexed PDUs.
    void convertSignalMappings() override;
    void convertSignalRef() override;
    void convertSignal() override;
    void convertMultiplexedPdu() override;
    void convertDynamicParts() override;
    void convertSelectorField() override;
    void convertStaticParts() override;
    void convertAlternative(const iElement& alternative);
    void writeSignalCoding(int32_t length);

    // LIN schedule tables and node configuration.
    void convertScheduleTables() override;
    void convertScheduleTable() override;
    void convertScheduleEntries() override;
    uint32_t getLinFrameKind(const iElement& frame) override;
    void convertApplicationEntry(ImportObjectId entryRow, const iElement& entry) override;
    ImportObjectId buildCollisionResolver(const iElement& frame, const iElement& entry);
    void convertAssignFrameId(ImportObjectId entryRow, const iElement& entry);
    void convertAssignFrameIdRange(ImportObjectId entryRow, const iElement& entry);
    void convertAssignNad(ImportObjectId entryRow, const iElement& entry);
    void convertConditionalChangeNad(ImportObjectId entryRow, const iElement& entry);
    void convertDataDump(ImportObjectId entryRow, const iElement& entry);
    void convertSaveConfiguration(ImportObjectId entryRow, const iElement& entry);
    void writeSlaveConnector(ImportObjectId entryRow, const iElement& controller);
    // The addressed slave of a command entry; false when it has no usable configured NAD.
    bool readSlave(const iElement& entry, cLinSlaveParamsAr4& slave, const iElement*& controller);
    void writeRequest(ImportObjectId entryRow, const uint8_t (&bytes)[8], const iElement& controller);

    const iElement* clusterConditional_ = GetNullElement();
    const iElement* commConnectors_ = GetNullElement();
};

}  // namespace kelvornar
