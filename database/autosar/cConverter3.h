#pragma once
// The converter of AUTOSAR schema-3 system descriptions: CAN and LIN
// clusters with their channel, ECUs and connectors, frames, PDUs, signals,
// codings, multiplexed PDUs, timings and LIN schedule tables.
#include <map>

#include "database/autosar/cConverterBase.h"

namespace kelvornar {

class cConverter3 final : public cConverterBase {
public:
    using cConverterBase::cConverterBase;

private:
    // An event-triggered frame's identifier and collision-resolving table.
    struct EventTriggered {
        uint32_t eventId = 0;
        ImportObjectId collisionTableRow = 0;
    };

    // SYSTEM references, channel, ECUs and ports.
    void collectFibexElements() override;
    void convertPhysicalChannels() override;
    void convertBaudRate() override;
    void convertConnectors() override;
    void convertLinController(const iElement& controller, ImportObjectId connectorRow) override;
    void convertFramePorts() override;
    void findClusterConditional() override {}
    void findCommConnectors() override {}
    void convertCanFdBaudRate() override {}
    void convertCanController(const iElement&) override {}
    void convertConnector(const char* ecuName, const iElement& ecuInstance, const iElement& connector);

    // Frames, PDUs and PDU instances.
    void collectFrameTriggerings() override;
    void collectPduTriggerings() override;
    void convertFrames() override;
    void convertPdus() override;
    void convertPduTiming() override;
    void convertPduToFrameMappings() override;
    void convertFrame(const std::string& name, cFrameTriggering& record);
    void convertPduMapping(const cFrameTriggering& record, const iElement& mapping);

    // Signals and multiplexed PDUs.
    void convertSignalMappings() override;
    void convertSignalRef() override;
    void convertSignal() override;
    void convertMultiplexedPdu() override;
    void convertDynamicParts() override;
    void convertSelectorField() override;
    void convertStaticParts() override;
    void convertDynamicPart(const iElement& alternative);
    void writeCoding(int32_t length);

    // LIN schedule tables.
    void convertScheduleTables() override;
    void convertScheduleTable() override;
    void convertScheduleEntries() override;
    uint32_t getLinFrameKind(const iElement& frame) override;
    void convertApplicationEntry(ImportObjectId entryRow, const iElement& timing) override;
    void collectScheduleTimings();
    void collectTriggeringTimings(const iElement& triggering);
    void createCollisionResolver(const iElement& triggering, const iElement& frame);
    void createScheduleEntries(cScheduleTable& table, ImportObjectId tableRow);

    std::map<const iElement*, EventTriggered> eventTriggered_;
};

}  // namespace kelvornar
