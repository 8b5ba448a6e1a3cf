// Schema 4: frame and PDU triggerings of the channel, frame rows with their
// CAN FD mode, PDU rows and timings, and the PDUs placed in frames.
#include <string>

#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/EnumTables.h"
#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/ReportLines.h"
#include "database/autosar/cConverter4.h"
#include "database/autosar/cTiming.h"
#include "database/import/ImportTypes.h"
#include "kelvornStatus.h"

namespace kelvornar {

using namespace kelvorndb;

// Indexes the frame and PDU triggerings of the physical channel by short name in the cluster's
// maps, then turns those records into database rows. Collecting must come first, because the
// convert methods walk just these maps. convertFrames and convertPdus fill frameRow and pduRow,
// which placePdu needs to create and link the PDU instances, so convertPduToFrameMappings runs
// last. The members pdu_, pduRecord_ and pduInstanceRow_ carry the current PDU into the signal
// methods, and contentsConverted keeps a PDU's signals from being converted twice.
void cConverter4::collectFrameTriggerings() {
    if (failed() || !physicalChannel_->isValid()) return;
    const iElement* container = accessor_->getRequiredChild(*physicalChannel_, "FRAME-TRIGGERINGS");
    for (const iElement* triggering : accessor_->getBoundedChildren(*container, protocolTag("-FRAME-TRIGGERING"), 0, 0)) {
        const iElement* reference = accessor_->getRequiredChild(*triggering, "FRAME-REF");
        if (!reference->isValid()) continue;
        const iElement* frame = resolver_->ResolveStrict(*reference);
        if (!frame->isValid()) {
            // The report names the reference; the import goes on without the frame.
            status_->SetWarning(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornWarnDbImport);
            continue;
        }
        // On LIN these two kinds are kept apart as bare triggerings. They never enter
        // frameTriggerings, so convertFrames creates no TRIGGERING row for them.
        if (cluster_->kind == kClusterLin &&
            (frame->hasName("LIN-EVENT-TRIGGERED-FRAME") || frame->hasName("LIN-SPORADIC-FRAME"))) {
            cluster_->substitutionTriggerings.push_back(triggering);
            continue;
        }
        const char* name = accessor_->getShortName(*frame);
        if (*name == '\0') continue;
        // The name is claimed with a null record first, so a second triggering of a frame with the
        // same short name changes nothing and the first one stays in force.
        auto [place, inserted] = cluster_->frameTriggerings.try_emplace(name, nullptr);
        if (!inserted) continue;
        place->second = std::make_unique<cFrameTriggering>();
        place->second->triggeringElement = triggering;
        place->second->frameElement = frame;
    }
}

// Keys the records by the PDU's short name, which is what placePdu later searches for. A PDU that
// gets no record here can't be placed in a frame.
void cConverter4::collectPduTriggerings() {
    if (failed() || !physicalChannel_->isValid()) return;
    const iElement* container = accessor_->getRequiredChild(*physicalChannel_, "PDU-TRIGGERINGS");
    for (const iElement* triggering : accessor_->getBoundedChildren(*container, "PDU-TRIGGERING", 0, 0)) {
        const iElement* reference = accessor_->getRequiredChild(*triggering, "I-PDU-REF");
        if (!reference->isValid()) continue;
        const iElement* pdu = resolver_->ResolveStrict(*reference);
        if (!pdu->isValid()) continue;
        const char* name = accessor_->getShortName(*pdu);
        if (*name == '\0') continue;
        auto [place, inserted] = cluster_->pduTriggerings.try_emplace(name, nullptr);
        if (!inserted) continue;
        place->second = std::make_unique<cPduTriggering>();
        place->second->pduElement = pdu;
    }
}

void cConverter4::convertFrames() {
    for (auto& [name, record] : cluster_->frameTriggerings) {
        if (failed()) return;
        convertFrame(name, *record);
    }
}

// Creates the row and its comment for whatever cluster kind is present, then adds CAN and LIN
// details. The identifier and addressing mode come from the triggering, the length from the frame
// element.
void cConverter4::convertFrame(const std::string& name, cFrameTriggering& record) {
    const iElement& frame = *record.frameElement;
    const iElement& triggering = *record.triggeringElement;
    database_->createObject(TRIGGERING, uniqueName(name.c_str(), "_frm"), CLUSTER, cluster_->row, &record.frameRow);
    if (failed()) return;
    writeDescription(record.frameRow, IDIP_TRIG_COMMENT_STR, frame);
    const bool can = cluster_->kind == kClusterCan;
    // Clusters that are neither CAN nor LIN keep a row with just its name and comment.
    if (!can && cluster_->kind != kClusterLin) return;
    int32_t identifier = 0;
    if (readChildI32(*accessor_, cValueConverterSignedInteger(configuration_), identifier, triggering, "IDENTIFIER"))
        writeValue(record.frameRow, IDIP_TRIG_IDENTIFIER_I32, identifier);
    if (can && record.frameRow != 0 && triggering.hasChild("CAN-ADDRESSING-MODE")) {
        const std::string_view mode = accessor_->getRequiredChild(triggering, "CAN-ADDRESSING-MODE")->getText();
        // The text EXTENDED writes 1 and other non-empty text writes 0. Empty text writes nothing,
        // so the property stays unset instead of claiming standard addressing.
        if (!mode.empty()) writeValue(record.frameRow, IDIP_TRIG_EXTENDED_I16, int16_t{mode == "EXTENDED"});
    }
    uint32_t bytes = 0;
    if (readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), bytes, frame, "FRAME-LENGTH"))
        writeValue(record.frameRow, IDIP_TRIG_NUM_BYTES_U32, bytes);
    if (can) writeValue(record.frameRow, IDIP_TRIG_CAN_FD_MODE_U32, getFrameCanFdMode(triggering, cluster_->canFdMode));
}

// Returns either the cluster's mode or 0, so a frame can't have a CAN FD mode its cluster lacks. A
// non-empty CAN-FRAME-TX-BEHAVIOR decides alone: with clusterMode 2, a behaviour that looks up to
// 1 gives 2, and another one gives 0 even if CAN-FD-FRAME-SUPPORT is true.
uint32_t cConverter4::getFrameCanFdMode(const iElement& triggering, uint32_t clusterMode) {
    bool support = false;
    const bool supportRead = cCv_BOOLEAN(nullptr).convert(triggering.getChild("CAN-FD-FRAME-SUPPORT")->getText(), support);
    const std::string_view behaviour = triggering.getChild("CAN-FRAME-TX-BEHAVIOR")->getText();
    if (!behaviour.empty()) return canFrameBehaviourTable().Lookup(behaviour) == 1 ? clusterMode : 0;
    // Both flags are needed: text that could not be converted to a boolean must not count as
    // support.
    return supportRead && support ? clusterMode : 0;
}

void cConverter4::convertPdus() {
    for (auto& [name, record] : cluster_->pduTriggerings) {
        if (failed()) return;
        // A record that already has its row is passed over, so a repeated call makes no second PDU
        // row.
        if (record->pduRow != 0) continue;
        // convertPduTiming takes its PDU from pduRecord_ and does nothing while that is null, so
        // the member is set before the call.
        const ScopedCurrent<cPduTriggering*> current(pduRecord_, record.get());
        const iElement& pdu = *record->pduElement;
        database_->createObject(PDU, uniqueName(name.c_str(), "_pdu"), CLUSTER, cluster_->row, &record->pduRow);
        if (failed()) return;
        writeDescription(record->pduRow, IDI_PDU_COMMENT_STR, pdu);
        uint32_t bytes = 0;
        if (readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), bytes, pdu, "LENGTH")) {
            writeValue(record->pduRow, IDI_PDU_NUM_BYTES_U32, bytes);
            record->pduLength = bytes;
        }
        convertPduTiming();
        // Without this option the signals wait for placePdu, and a PDU that no frame carries ends
        // up with none.
        if (!configuration_->importUnmappedSignals()) continue;
        const ScopedCurrent<const iElement*> currentPdu(pdu_, record->pduElement);
        // There is no PDU_INST yet, but convertSignalMappings and convertMultiplexedPdu return at
        // once when pduInstanceRow_ is 0. The PDU's own row gets them past that check; the signals
        // hang below pduRecord_->pduRow in any case.
        const ScopedCurrent<ImportObjectId> currentInstance(pduInstanceRow_, record->pduRow);
        // Tells placePdu that the contents are done, so later placements add their instance and no
        // second set of signals.
        record->contentsConverted = true;
        convertPduContents();
    }
}

void cConverter4::convertPduTiming() {
    if (failed() || !pduRecord_) return;
    // Nothing is called on this object: the timing work is tied to its construction, which gets
    // the element to read and the row to write.
    const cTimingAR4 timing(accessor_, configuration_, database_, report_, pduRecord_->pduElement, pduRecord_->pduRow,
                            status_);
}

void cConverter4::convertPduToFrameMappings() {
    if (failed()) return;
    for (const auto& [name, record] : cluster_->frameTriggerings) {
        const iElement* container = accessor_->getRequiredChild(*record->frameElement, "PDU-TO-FRAME-MAPPINGS");
        for (const iElement* mapping : accessor_->getBoundedChildren(*container, "PDU-TO-FRAME-MAPPING", 1, 0)) {
            if (failed()) return;
            placePdu(*record, *mapping);
        }
    }
}

// Puts one PDU into one frame. A PDU mapped into two frames gets two PDU_INST rows, both linked to
// its single PDU row, while its signals are converted for the first placement that gets that far.
void cConverter4::placePdu(const cFrameTriggering& record, const iElement& mapping) {
    const iElement* reference = accessor_->getRequiredChild(mapping, "PDU-REF");
    if (!reference->isValid()) return;
    const ScopedCurrent<const iElement*> currentPdu(pdu_, resolver_->ResolveStrict(*reference));
    const char* name = accessor_->getShortName(*pdu_);
    if (*name == '\0') return;
    const auto found = cluster_->pduTriggerings.find(name);
    if (found == cluster_->pduTriggerings.end()) {
        reportElementError(*report_, *reference, "failed creating tPDUInst for that reference");
        // The import goes on without the PDU: its signals are dropped.
        status_->SetWarning(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornWarnDbImport);
        return;
    }
    cPduTriggering& pduRecord = *found->second;
    const ScopedCurrent<cPduTriggering*> currentRecord(pduRecord_, &pduRecord);
    // Starts at 0 so that an instance that was not created is recognised below and no contents are
    // converted for it.
    const ScopedCurrent<ImportObjectId> currentInstance(pduInstanceRow_, 0);
    database_->createObject(PDU_INST, "", TRIGGERING, record.frameRow, &pduInstanceRow_);
    database_->link(PDU, pduRecord.pduRow, PDU_INST, pduInstanceRow_);
    // One byte order is read per mapping and used for both the start position and the update bit,
    // which keeps the two consistent.
    const bool bigEndian = isBigEndian(mapping);
    convertPduStartPosition(mapping, bigEndian);
    convertUpdateIndicationBit(mapping, bigEndian);
    // A PDU's signals belong to its one PDU row: they are converted once,
    // later placements add just their PDU instance.
    if (failed() || pduInstanceRow_ == 0 || pduRecord.contentsConverted) return;
    pduRecord.contentsConverted = true;
    convertPduContents();
}

// Chooses by the element name of pdu_. Other PDU kinds keep their row and timing but get no
// signals.
void cConverter4::convertPduContents() {
    if (pdu_->hasName("I-SIGNAL-I-PDU"))
        convertSignalMappings();
    else if (pdu_->hasName("MULTIPLEXED-I-PDU"))
        convertMultiplexedPdu();
}

}  // namespace kelvornar
