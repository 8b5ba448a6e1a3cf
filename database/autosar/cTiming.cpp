/*
 * Turns the timing elements of one PDU into cyclic and event timing rows under the PDU's row. Each
 * derived constructor first locates the elements and then applies them: locating fills the element
 * pointers of the base, and the base chooses the rows by which of them are valid. The derived
 * classes differ in where they look and in the child names they pass for period and offset.
 * Pointers not yet located hold the null element, so later steps test isValid() instead of
 * nullptr.
 */
#include "database/autosar/cTiming.h"

#include <cmath>
#include <string>
#include <utility>

#include "database/autosar/ReportLines.h"
#include "database/autosar/ValueConverters.h"
#include "database/import/ImportTypes.h"

namespace kelvornar {

using namespace kelvorndb;

cTimingBase::cTimingBase(std::shared_ptr<cARElementAccessor> accessor,
                         std::shared_ptr<const iImportConfiguration> configuration,
                         std::shared_ptr<iDestinationDatabase> database, std::shared_ptr<iReport> report,
                         const iElement* pdu, ImportObjectId pduRow, cEnsStatus* status)
    : accessor_(std::move(accessor)),
      configuration_(std::move(configuration)),
      database_(std::move(database)),
      pdu_(pdu ? pdu : GetNullElement()),
      cyclicTiming_(GetNullElement()),
      eventTiming_(GetNullElement()),
      pduRow_(pduRow),
      status_(status),
      report_(std::move(report)),
      timingSpecification_(GetNullElement()) {}

TimingType cTimingBase::GetTimingType() const {
    // A missing cyclic element alone decides for event timing, so a PDU with neither element also
    // counts as kTimingEvent.
    if (!cyclicTiming_->isValid()) return kTimingEvent;
    return eventTiming_->isValid() ? kTimingCyclicAndEvent : kTimingCyclic;
}

void cTimingBase::writeSeconds(ImportObjectId row, uint32_t propertyId, const iElement& element) {
    // An empty text, or row 0 as the sign that no row was created, leaves the property unset
    // instead of storing a zero.
    if (!element.isValid() || *element.getText() == '\0' || row == 0) return;
    double seconds = 0.0;
    // Either decimal separator; leading blanks read, trailing text does not.
    if (!cValueConverterF64(configuration_).convert(element.getText(), seconds)) return;
    // A text can convert and still be unusable as a duration: -0.5 or an infinity is dropped here,
    // while 0.0 passes and is written.
    if (!std::isfinite(seconds) || seconds < 0.0) return;
    database_->setProperty(row, propertyId, &seconds, sizeof seconds);
}

void cTimingBase::writeCyclic(const char* period, const char* offset) {
    ImportObjectId row = 0;
    database_->createObject(CYCLIC_TIMING, "", PDU, pduRow_, &row);
    // createObject returns no code; a failure shows in the status or as a row still 0, which is
    // why both are tested before properties are written.
    if (status_->IsFatal()) return;
    const iElement* periodElement = accessor_->getRequiredChild(*cyclicTiming_, period);
    if (periodElement->isValid() && row != 0)
        writeSeconds(row, IDIP_CYCT_TIME_RANGE_VALUE_F64, *accessor_->getRequiredChild(*periodElement, "VALUE"));
    // Unlike the period, the offset is optional: when it or its VALUE is absent, the row simply
    // has no start delay.
    const iElement* offsetElement = cyclicTiming_->getChild(offset);
    if (offsetElement->isValid() && offsetElement->hasChild("VALUE") && row != 0)
        writeSeconds(row, IDIP_CYCT_START_DELAY_F64, *accessor_->getRequiredChild(*offsetElement, "VALUE"));
}

void cTimingBase::writeEvent() {
    ImportObjectId row = 0;
    database_->createObject(EVENT_TIMING, "", PDU, pduRow_, &row);
    if (status_->IsFatal()) return;
    // The delay hangs on the specification, not on the event element, so it is found even when
    // eventTiming_ is invalid. Its number is the element's own text, without the VALUE child that
    // period and offset have.
    if (timingSpecification_->hasChild("MINIMUM-DELAY") && row != 0)
        writeSeconds(row, IDIP_EVT_DEBOUNCE_TIME_F64,
                     *accessor_->getRequiredChild(*timingSpecification_, "MINIMUM-DELAY"));
}

void cTimingBase::applyTiming(const char* period, const char* offset) {
    if (!mayWrite()) return;
    // This runs inside a derived constructor, so the virtual call reaches no override below the
    // class being constructed.
    switch (GetTimingType()) {
        case kTimingCyclic:
            writeCyclic(period, offset);
            break;
        case kTimingEvent:
            writeEvent();
            break;
        case kTimingCyclicAndEvent:
            writeCyclic(period, offset);
            // The cyclic row may have made the status fatal, so it is tested again before the
            // second row.
            if (!status_->IsFatal()) writeEvent();
            break;
    }
}

cTimingAR3::cTimingAR3(std::shared_ptr<cARElementAccessor> accessor,
                       std::shared_ptr<const iImportConfiguration> configuration,
                       std::shared_ptr<iDestinationDatabase> database, std::shared_ptr<iReport> report,
                       const iElement* pdu, ImportObjectId pduRow, cEnsStatus* status)
    : cTimingBase(std::move(accessor), std::move(configuration), std::move(database), std::move(report), pdu, pduRow,
                  status) {
    // The order matters: ApplyTiming reads the pointers that LocateTiming sets, and before that
    // they all hold the null element, which would count as event timing.
    LocateTiming();
    ApplyTiming();
}

void cTimingAR3::LocateTiming() {
    if (status_->IsFatal() || !pdu_->isValid() || pduRow_ == 0) return;
    // The result is used without a validity test, so the lookups below rely on an invalid element
    // answering getChild with an invalid element too. A PDU without a specification then ends as
    // event timing.
    timingSpecification_ = accessor_->getRequiredChild(*pdu_, "I-PDU-TIMING-SPECIFICATION");
    cyclicTiming_ = timingSpecification_->getChild("CYCLIC-TIMING");
    eventTiming_ = timingSpecification_->getChild("EVENT-CONTROLLED-TIMING");
}

void cTimingAR3::ApplyTiming() { applyTiming("REPEATING-TIME", "STARTING-TIME"); }

cTimingAR4::cTimingAR4(std::shared_ptr<cARElementAccessor> accessor,
                       std::shared_ptr<const iImportConfiguration> configuration,
                       std::shared_ptr<iDestinationDatabase> database, std::shared_ptr<iReport> report,
                       const iElement* pdu, ImportObjectId pduRow, cEnsStatus* status)
    : cTimingBase(std::move(accessor), std::move(configuration), std::move(database), std::move(report), pdu, pduRow,
                  status),
      chosenTiming_(GetNullElement()) {
    // Both steps use chosenTiming_, which is not initialised while the base constructor runs, so
    // they can only be called from here.
    LocateTiming();
    ApplyTiming();
}

void cTimingAR4::LocateTiming() {
    if (status_->IsFatal() || !pdu_->isValid() || pduRow_ == 0) return;
    // For these PDU kinds chosenTiming_ stays the null element, so no timing row is written and no
    // missing specification is looked for.
    if (pdu_->hasName("NM-PDU") || pdu_->hasName("N-PDU") || pdu_->hasName("DCM-I-PDU")) return;
    const iElement* specifications = accessor_->getRequiredChild(*pdu_, "I-PDU-TIMING-SPECIFICATIONS");
    if (!specifications->isValid()) return;
    const ElementList timings = accessor_->getBoundedChildren(*specifications, "I-PDU-TIMING", 0, 0);
    if (timings.empty()) return reportElementError(*report_, *pdu_, "missing <I-PDU-TIMING>.");
    if (timings.size() > 1)
        reportElementError(*report_, *pdu_, "several <I-PDU-TIMING> elements has been found - use the first one");
    // Set before the mode is selected, because the selection starts from this element and
    // writeEvent later reads MINIMUM-DELAY from it.
    timingSpecification_ = timings.front();
    SelectTransmissionMode();
}

void cTimingAR4::SelectTransmissionMode() {
    const iElement* declaration = accessor_->getRequiredChild(*timingSpecification_, "TRANSMISSION-MODE-DECLARATION");
    if (!declaration->isValid())
        return reportElementError(*report_, *timingSpecification_,
                                  "missing <TRANSMISSION-MODE-DECLARATION>; assuming event timing");
    // Conditions are reported but not evaluated; the choice below depends only on which of the two
    // timings is present.
    if (declaration->hasChild("TRANSMISSION-MODE-CONDITIONS") || declaration->hasChild("MODE-DRIVEN-TRUE-CONDITIONS") ||
        declaration->hasChild("MODE-DRIVEN-FALSE-CONDITIONS"))
        reportElementError(*report_, *declaration,
                           "detected <TRANSMISSION-MODE-CONDITIONS>, <MODE-DRIVEN-TRUE-CONDITIONS>, or "
                           "<MODE-DRIVEN-FALSE-CONDITIONS>");
    const iElement* whenTrue = declaration->getChild("TRANSMISSION-MODE-TRUE-TIMING");
    const iElement* whenFalse = declaration->getChild("TRANSMISSION-MODE-FALSE-TIMING");
    // The true timing wins whenever it is valid. If only the false timing exists and it holds just
    // CYCLIC-TIMING, chosenTiming_ is the false timing, cyclicTiming_ is valid, eventTiming_ is
    // not, and one cyclic row follows.
    if (whenTrue->isValid()) {
        chosenTiming_ = whenTrue;
        reportElementError(*report_, *declaration,
                           whenFalse->isValid() ? "found <TRANSMISSION-MODE-TRUE-TIMING> and "
                                                  "<TRANSMISSION-MODE-FALSE-TIMING>; prefer "
                                                  "<TRANSMISSION-MODE-TRUE-TIMING>"
                                                : "use <TRANSMISSION-MODE-TRUE-TIMING>");
    } else if (whenFalse->isValid()) {
        chosenTiming_ = whenFalse;
        reportElementError(*report_, *declaration,
                           "using <TRANSMISSION-MODE-FALSE-TIMING> declaration (<TRANSMISSION-MODE-TRUE-TIMING> is "
                           "missing)");
    } else {
        reportElementError(*report_, *declaration, "no timing information detected; assuming event timing");
    }
    // A chosen timing with neither child leaves both pointers invalid but is itself valid, so
    // ApplyTiming goes on and writes an event row.
    cyclicTiming_ = chosenTiming_->getChild("CYCLIC-TIMING");
    eventTiming_ = chosenTiming_->getChild("EVENT-CONTROLLED-TIMING");
}

void cTimingAR4::ApplyTiming() {
    // Without a chosen timing no row is created, although GetTimingType() answers kTimingEvent in
    // that state.
    if (!chosenTiming_->isValid()) return;
    applyTiming("TIME-PERIOD", "TIME-OFFSET");
}

}  // namespace kelvornar
