#pragma once
// The transmission timing of one PDU: a cyclic timing ("CycTm": period and
// offset), an event timing ("EventTm": minimum delay) or both, written as
// timing rows under the PDU row. The extractors do everything in their
// constructor and are destroyed at once.
#include <cstdint>
#include <memory>

#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/cARElementAccessor.h"
#include "database/autosar/cVornDatabaseAccessor.h"
#include "database/autosar/iReport.h"

namespace kelvornar {

// 0 cyclic, 1 event, 4 cyclic and event.
enum TimingType : uint32_t { kTimingCyclic = 0, kTimingEvent = 1, kTimingCyclicAndEvent = 4 };

class cTimingBase {
public:
    cTimingBase(std::shared_ptr<cARElementAccessor> accessor, std::shared_ptr<const iImportConfiguration> configuration,
                std::shared_ptr<iDestinationDatabase> database, std::shared_ptr<iReport> report,
                const iElement* pdu, ImportObjectId pduRow, cEnsStatus* status);
    virtual ~cTimingBase() = default;
    cTimingBase(const cTimingBase&) = delete;
    cTimingBase& operator=(const cTimingBase&) = delete;

    virtual TimingType GetTimingType() const;

protected:
    bool mayWrite() const { return !status_->IsFatal() && pduRow_ != 0; }
    // The rows of the timing type, the period and offset read from the
    // children `period` and `offset` of the cyclic timing.
    void applyTiming(const char* period, const char* offset);
    // A number of seconds written under `propertyId`; a text that does not
    // read, or reads negative or not finite, writes nothing.
    void writeSeconds(ImportObjectId row, uint32_t propertyId, const iElement& element);

    std::shared_ptr<cARElementAccessor> accessor_;
    std::shared_ptr<const iImportConfiguration> configuration_;
    std::shared_ptr<iDestinationDatabase> database_;
    const iElement* pdu_;
    const iElement* cyclicTiming_;
    const iElement* eventTiming_;
    ImportObjectId pduRow_;
    cEnsStatus* status_;
    std::shared_ptr<iReport> report_;
    const iElement* timingSpecification_;

private:
    void writeCyclic(const char* period, const char* offset);
    void writeEvent();
};

// I-PDU-TIMING-SPECIFICATION with CYCLIC-TIMING (REPEATING-TIME,
// STARTING-TIME) and EVENT-CONTROLLED-TIMING; MINIMUM-DELAY on the
// specification.
class cTimingAR3 final : public cTimingBase {
public:
    cTimingAR3(std::shared_ptr<cARElementAccessor> accessor, std::shared_ptr<const iImportConfiguration> configuration,
               std::shared_ptr<iDestinationDatabase> database, std::shared_ptr<iReport> report,
               const iElement* pdu, ImportObjectId pduRow, cEnsStatus* status);

private:
    void LocateTiming();
    void ApplyTiming();
};

// I-PDU-TIMING-SPECIFICATIONS / I-PDU-TIMING with a transmission-mode
// declaration whose true (preferred) or false timing holds CYCLIC-TIMING
// (TIME-PERIOD, TIME-OFFSET) and EVENT-CONTROLLED-TIMING.
class cTimingAR4 final : public cTimingBase {
public:
    cTimingAR4(std::shared_ptr<cARElementAccessor> accessor, std::shared_ptr<const iImportConfiguration> configuration,
               std::shared_ptr<iDestinationDatabase> database, std::shared_ptr<iReport> report,
               const iElement* pdu, ImportObjectId pduRow, cEnsStatus* status);

private:
    void LocateTiming();
    void SelectTransmissionMode();
    void ApplyTiming();

    const iElement* chosenTiming_;
};

}  // namespace kelvornar
