/*
 * Drives the conversion of one parsed AUTOSAR document into database rows and supplies the lookups
 * and write helpers that the schema handlers share. compile2Vorn sets the order: find SYSTEM, let
 * the handler collect the references, list them in the report, then convert the referenced
 * clusters one by one. cluster_ points at the cluster in work and is null before and after that
 * loop; without it the frame and schedule lookups find nothing. Row 0 stands for "no row"
 * throughout. Errors go to status_, which failed() tests, while readable messages go to report_.
 */
#include "database/autosar/cConverterBase.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/LinRecords.h"
#include "database/autosar/ReportLines.h"
#include "database/import/ImportTypes.h"
#include "kelvornStatus.h"

namespace kelvornar {

using namespace kelvorndb;

// The first element of a name wins because emplace leaves an existing entry alone. An element with
// the searched tag but no SHORT-NAME is dropped together with its whole subtree, since only
// elements with other tags are pushed.
void findDescendants(const iElement& element, std::string_view tagName, ElementsByName& found) {
    // Depth first without recursion: a stack of child lists and positions.
    std::vector<std::pair<ChildList, std::size_t>> stack{{element.getAllChildren(), 0}};
    while (!stack.empty()) {
        auto& [children, next] = stack.back();
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        // Advance the position before anything is pushed: emplace_back below may move the stack's
        // storage, after which children and next must not be touched.
        const iElement* child = children[next++];
        if (child->hasName(tagName)) {
            const std::string name = child->getShortNameText();
            if (!name.empty()) found.emplace(name, child);
        } else {
            stack.emplace_back(child->getAllChildren(), 0);
        }
    }
}

// A null root becomes the null element, so root_ can always be dereferenced. Members are
// initialized in declaration order, and byteOrderConverter_ is declared before configuration_; it
// therefore copies the shared pointer before that is moved from. Keep that order in the header.
cConverterBase::cConverterBase(std::shared_ptr<cARElementAccessor> accessor,
                               std::shared_ptr<const iImportConfiguration> configuration,
                               std::shared_ptr<iReport> report, std::shared_ptr<iDestinationDatabase> database,
                               const iElement* root, std::shared_ptr<iShortNameResolver> resolver,
                               std::shared_ptr<exStringPool> pool, cEnsStatus* status)
    : accessor_(std::move(accessor)),
      report_(std::move(report)),
      database_(std::move(database)),
      status_(status),
      root_(root ? root : GetNullElement()),
      pool_(std::move(pool)),
      byteOrderConverter_(configuration),
      configuration_(std::move(configuration)),
      resolver_(std::move(resolver)) {}

cConverterBase::~cConverterBase() = default;

void cConverterBase::compile2Vorn() {
    if (failed()) return;
    findSystem();
    collectFibexElements();
    listUnresolvedReferences();
    listResolvedReferences();
    convertClusters();
    // A failed findSystem also ends here: convertClusters then returns before it registers
    // anything, so the report gets both messages.
    if (clusters_.empty()) {
        status_->SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrFileOpen);
        report_->WriteLine("Could not find any cluster. Maybe the file has clusters of unsupported types only.");
    }
}

void cConverterBase::findSystem() {
    ElementsByName systems;
    findDescendants(*root_, "SYSTEM", systems);
    // The map counts distinct non-empty SHORT-NAMEs, so a SYSTEM without a name does not count as
    // found.
    if (systems.size() == 1) {
        system_ = systems.begin()->second;
        report_->WriteFormatted("Found \"<SYSTEM>\". SHORT-NAME is \"%1%\".", {systems.begin()->first});
        return;
    }
    status_->SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrFileOpen);
    report_->WriteLine(systems.empty() ? "Cannot find \"<SYSTEM>\" element."
                                       : "Located too many \"<SYSTEM>\" elements. There should be one "
                                         "\"<SYSTEM>\" element only.");
}

// Uses Resolve, which only looks up and reports nothing itself. A target with a VARIATION-POINT is
// found by it and so goes into the resolved list, although ResolveStrict turns it down later
// during conversion.
void cConverterBase::listUnresolvedReferences() {
    report_->WriteEmptyLine();
    report_->WriteLine("List unresolved FIBEX-ELEMENT-REF targets:");
    report_->WriteLine(std::string(42, '-'));
    for (const iElement* reference : references_)
        if (!resolver_->Resolve(*reference)->isValid()) reportElementError(*report_, *reference, "target not found.");
    report_->WriteEmptyLine();
}

void cConverterBase::listResolvedReferences() {
    report_->WriteEmptyLine();
    report_->WriteLine("List resolved FIBEX-ELEMENT-REF targets:");
    report_->WriteLine(std::string(40, '-'));
    for (const iElement* reference : references_) {
        const iElement* target = resolver_->Resolve(*reference);
        if (!target->isValid()) continue;
        // File, line and column are those of the target, not of the reference.
        report_->WriteFormatted(
            "resolved FIBEX-ELEMENT-REF: type=\"%1%\" target=\"%2%\" (file=%3%, line=%4%, column=%5%)",
            {reference->getAttribute("DEST"), reference->getText(), target->getFileIndex(), target->getLine(),
             target->getColumn()});
    }
    report_->WriteEmptyLine();
}

// Each step relies on the ones before it: registerCluster sets cluster_, createClusterRow sets the
// row that the protocol and the description are written to, and the handlers then work on that
// cluster. A cluster that cannot be used is skipped and the loop goes on; only a failed status
// ends it.
void cConverterBase::convertClusters() {
    if (failed()) return;
    for (const iElement* reference : references_) {
        if (failed()) break;
        // Selects by the ending of DEST: "CAN-CLUSTER" passes, "CAN-FRAME" does not.
        if (!std::string_view(reference->getAttribute("DEST")).ends_with("-CLUSTER")) continue;
        const iElement* target = resolver_->ResolveStrict(*reference);
        if (!target->isValid()) continue;
        const char* name = accessor_->getShortName(*target);
        if (*name == '\0') continue;
        if (!registerCluster(name, *target)) continue;
        if (!checkClusterKind()) continue;
        createClusterRow(name);
        writeClusterProtocol();
        writeDescription(cluster_->row, IDIP_CLUSTER_COMMENT_STR, *target);
        findClusterConditional();
        convertPhysicalChannels();
        findCommConnectors();
        convertBaudRate();
        convertCanFdBaudRate();
        convertConnectors();
        collectFrameTriggerings();
        collectPduTriggerings();
        convertFrames();
        convertPdus();
        convertPduToFrameMappings();
        convertFramePorts();
        convertScheduleTables();
        convertScheduleEntries();
    }
    // clusters_ still owns the records; only the notion of a current cluster ends here.
    cluster_ = nullptr;
}

// Clusters are keyed by SHORT-NAME alone, so two clusters of one name in different packages
// collide, as do two references to the same cluster. The first is kept, and the message carries
// the location of that first element. On a collision cluster_ is left as it was, so the caller has
// to skip the reference.
bool cConverterBase::registerCluster(const std::string& name, const iElement& clusterElement) {
    auto [place, inserted] = clusters_.try_emplace(name, nullptr);
    if (!inserted) {
        reportElementError(*report_, *place->second->element, "duplicated <SHORT-NAME>");
        return false;
    }
    place->second = std::make_unique<cCluster>();
    cluster_ = place->second.get();
    cluster_->setMacSetSource(pool_);
    cluster_->element = &clusterElement;
    return true;
}

bool cConverterBase::checkClusterKind() {
    cluster_->detectKind();
    if (cluster_->kind == kClusterCan || cluster_->kind == kClusterLin) return true;
    reportElementError(*report_, *cluster_->element, "unsupported cluster type");
    return false;
}

void cConverterBase::createClusterRow(const char* name) { cluster_->row = database_->createCluster(name); }

void cConverterBase::writeClusterProtocol() {
    // The variable's type matters: writeValue passes sizeof value to the database, so it has to
    // match the 16-bit property.
    int16_t protocol = 0;
    switch (cluster_->kind) {
        case kClusterCan: protocol = 0; break;
        case kClusterLin: protocol = 2; break;
        case kClusterFlexRay: protocol = 1; break;
        default: return;
    }
    if (cluster_->row != 0) writeValue(cluster_->row, IDIP_CLUSTER_PROTOCOL_I16, protocol);
}

// The length includes the terminating zero, so "CAN" is passed as 4 bytes. The text must not be
// null.
void cConverterBase::writeText(ImportObjectId row, uint32_t propertyId, const char* text) {
    database_->setProperty(row, propertyId, text, std::char_traits<char>::length(text) + 1);
}

void cConverterBase::writeDescription(ImportObjectId row, uint32_t propertyId, const iElement& element) {
    if (row != 0) writeText(row, propertyId, accessor_->getDescription(element));
}

// DEST has to match exactly, unlike the suffix test for clusters. Targets keep the order of
// references_, and a target referenced twice appears twice. ResolveStrict reports the references
// it rejects.
void cConverterBase::collectTargets(std::string_view dest, ElementList& targets) {
    targets.clear();
    for (const iElement* reference : references_) {
        if (reference->getAttribute("DEST") != dest) continue;
        const iElement* target = resolver_->ResolveStrict(*reference);
        if (target->isValid()) targets.push_back(target);
    }
}

// Matches by the frame's SHORT-NAME, the key of frameTriggerings, whereas findFrameTriggering
// compares element addresses.
ImportObjectId cConverterBase::lookupFrameRow(const iElement& frame) {
    if (failed() || !cluster_) return 0;
    const auto found = cluster_->frameTriggerings.find(accessor_->getShortName(frame));
    return found == cluster_->frameTriggerings.end() ? 0 : found->second->frameRow;
}

void cConverterBase::collectFrameRows(const ElementList& references, std::vector<ImportObjectId>& rows) {
    for (const iElement* reference : references) {
        const ImportObjectId row = lookupFrameRow(*resolver_->ResolveStrict(*reference));
        if (row != 0) rows.push_back(row);
    }
}

bool cConverterBase::findFrameTriggering(const iElement& frame, const iElement*& triggering,
                                         ImportObjectId& frameRow) {
    // Both outputs are reset first, so a caller that gets false holds the null element and row 0
    // rather than values of an earlier search.
    triggering = GetNullElement();
    frameRow = 0;
    if (!cluster_) return false;
    for (const auto& [name, record] : cluster_->frameTriggerings) {
        if (record->frameElement == &frame) {
            triggering = record->triggeringElement;
            frameRow = record->frameRow;
            return true;
        }
    }
    return false;
}

// Comparing addresses works because the resolver hands out pointers to the document's own
// elements. Every call resolves the FRAME-REFs again until one matches, so an unresolved one is
// reported on each call that reaches it.
const iElement* cConverterBase::findSubstitutionTriggering(const iElement& frame) {
    if (!cluster_) return GetNullElement();
    for (const iElement* triggering : cluster_->substitutionTriggerings)
        if (resolver_->ResolveStrict(*accessor_->getRequiredChild(*triggering, "FRAME-REF")) == &frame)
            return triggering;
    return GetNullElement();
}

cScheduleTable* cConverterBase::findScheduleTable(const iElement& table) {
    if (!cluster_) return nullptr;
    for (const auto& [row, record] : cluster_->scheduleTables)
        if (record->element == &table) return record.get();
    return nullptr;
}

// scheduleTables is keyed by row, so a search by element has to walk the map and returns the key.
ImportObjectId cConverterBase::findScheduleTableRow(const iElement& table) {
    if (!table.isValid() || !cluster_) return 0;
    for (const auto& [row, record] : cluster_->scheduleTables)
        if (record->element == &table) return row;
    return 0;
}

// The map does the sorting: timings with positions 3, 1, 2 are later visited as 1, 2, 3. If two
// timings share a position the first is kept, and a timing whose position cannot be read is left
// out.
void cConverterBase::addByPosition(std::map<uint32_t, const iElement*>& positions, const iElement& timing) {
    uint32_t position = 0;
    if (readChildU32(*accessor_, cValueConverterUnsignedInteger(configuration_), position, timing, "POSITION-IN-TABLE"))
        positions.emplace(position, &timing);
}

void cConverterBase::sortByPosition(std::map<uint32_t, const iElement*>& positions, ChildList timings) {
    positions.clear();
    for (const iElement* timing : timings) addByPosition(positions, *timing);
}

void cConverterBase::readFreeFormatBytes(ImportObjectId entryRow, const iElement& freeFormat) {
    if (failed()) return;
    const ElementList values = accessor_->getBoundedChildren(*freeFormat.getChild("BYTE-VALUES"), "BYTE-VALUE", 0, 0);
    uint8_t bytes[8] = {};
    // Exactly 8 values are required, and all of them are parsed before the first write. With 7
    // values, or one that does not parse, the entry row stays untouched instead of half filled.
    if (values.size() != sizeof bytes) return;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        if (!readNumberOf(*accessor_, *values[i], bytes[i], parseUnsigned8)) return;
    writeValue(entryRow, IDIP_SCHED_ENTRY_TYPE_U32, uint32_t{3});
    database_->setProperty(entryRow, IDIP_SCHED_ENTRY_FF_D1_D8_U8P, bytes, sizeof bytes);
}

void cConverterBase::writeServiceType(ImportObjectId entryRow, uint32_t entryKind) {
    uint8_t code = 0;
    if (entryRow != 0 && ToDbNodeConfigCommand(entryKind, code))
        writeValue(entryRow, IDIP_SCHED_ENTRY_SERVICE_TYPE_U8, code);
}

bool cConverterBase::isBigEndian(const iElement& element) {
    // The start value -1 makes a read that stores nothing count as not big endian, so a missing
    // byte order gives false.
    int32_t order = -1;
    readChildWith(*accessor_, byteOrderConverter_, order, element, "PACKING-BYTE-ORDER");
    return order == 1;
}

// Works on the current objects: pduRecord_ supplies the length, taken as 0 if there is no record,
// and pduInstanceRow_ receives the result. Both must be set for this mapping before the call.
// Without a readable START-POSITION nothing is written.
void cConverterBase::convertPduStartPosition(const iElement& mapping, bool bigEndian) {
    int32_t position = 0;
    if (!readChildI32(*accessor_, cValueConverterSignedInteger(configuration_), position, mapping, "START-POSITION"))
        return;
    const uint32_t lengthInBytes = pduRecord_ ? pduRecord_->pduLength : 0;
    // An unchecked LENGTH must not overflow the bit length.
    const int64_t lengthInBits = std::min<int64_t>(8 * int64_t{lengthInBytes}, INT32_MAX);
    int32_t bit = database_->convertStartBit(bigEndian, position, static_cast<int32_t>(lengthInBits));
    checkPduStartPosition(bit, lengthInBytes, bigEndian, mapping);
    writeValue(pduInstanceRow_, IDIP_PDUI_START_BIT_U16, static_cast<uint16_t>(bit));
}

// For big endian the bit has to lie on a byte limit and is moved back by the length less one byte.
// With bit 56 and 8 bytes the result is 56 - 64 + 8 = 0; with bit 24 and 2 bytes it is 16. Bit 27
// is reported and left unchanged. Little endian positions pass through as they are.
bool cConverterBase::checkPduStartPosition(int32_t& bit, uint32_t lengthInBytes, bool bigEndian,
                                           const iElement& mapping) {
    if (!bigEndian) return true;
    if ((bit & 7) != 0) {
        reportElementError(*report_, mapping, "declares PDU start position which is not a byte limit");
        return false;
    }
    // 64-bit arithmetic keeps 8 times a large length from overflowing.
    bit = static_cast<int32_t>(int64_t{bit} - 8 * int64_t{lengthInBytes} + 8);
    return true;
}

void cConverterBase::convertUpdateIndicationBit(const iElement& mapping, bool bigEndian) {
    const char* text = mapping.getChild("UPDATE-INDICATION-BIT-POSITION")->getText();
    int32_t value = 0;
    // The update bit is optional: empty text means there is none, and the property is not written.
    if (*text == '\0' || !cValueConverterSignedInteger(configuration_).convert(text, value)) return;
    writeValue(pduInstanceRow_, IDIP_PDUI_UPDATE_BIT_U16, database_->convertStartBit(bigEndian, value, 1));
}

// Only the LIN handler is given the connector row, yet a row of 0 stops the CAN case as well.
void cConverterBase::dispatchController(const iElement& controller, ImportObjectId connectorRow) {
    if (failed() || connectorRow == 0 || !controller.isValid() || !cluster_) return;
    if (cluster_->kind == kClusterCan)
        convertCanController(controller);
    else if (cluster_->kind == kClusterLin)
        convertLinController(controller, connectorRow);
}

// Needs a current cluster, so call it only from steps that run inside convertClusters.
const char* cConverterBase::uniqueName(const char* name, const char* suffix) {
    return cluster_->names.GetUniqueName(name, suffix);
}

}  // namespace kelvornar
