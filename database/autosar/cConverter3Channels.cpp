// Schema 3: the SYSTEM's references, the physical channel, the bit rate,
// ECUs with their connectors and LIN controllers, and the frame ports.
#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/ReportLines.h"
#include "database/autosar/cConverter3.h"
#include "database/import/ImportTypes.h"
#include "kelvornStatus.h"

namespace kelvornar {

using namespace kelvorndb;

// Fills references_ with the FIBEX-ELEMENT-REF children. A SYSTEM that lacks the container is
// recorded both as an error in the status and as a line in the report, while a container without
// references passes and just leaves the list empty.
void cConverter3::collectFibexElements() {
    if (failed()) return;
    const iElement* refs = system_->getChild("FIBEX-ELEMENT-REFS");
    if (refs->isValid()) {
        report_->WriteLine("Found \"<FIBEX-ELEMENT-REFS>\".");
        references_ = refs->getChildren("FIBEX-ELEMENT-REF");
        return;
    }
    status_->SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrFileOpen);
    report_->WriteLine("Cannot find \"<FIBEX-ELEMENT-REFS>\" element.");
}

void cConverter3::convertPhysicalChannels() {
    // Both results are reset ahead of the guard, so a cluster that returns early does not keep the
    // channel or count of the one converted before it.
    physicalChannel_ = GetNullElement();
    cluster_->channelCount = 0;
    if (failed() || !cluster_->element->isValid()) return;
    const iElement* container = accessor_->getRequiredChild(*cluster_->element, "PHYSICAL-CHANNELS");
    const ElementList channels =
        accessor_->getBoundedChildren(*container, "PHYSICAL-CHANNEL", 1, cluster_->getChannelLimit());
    // A channel count refused for this kind of cluster sets the error and leaves channelCount at
    // 0.
    if (!accessor_->checkPhysicalChannelCount(cluster_->kind, *cluster_->element, channels.size())) {
        status_->SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrFileOpen);
        return;
    }
    cluster_->channelCount = static_cast<uint32_t>(channels.size());
    // With two channels channelCount becomes 2 but physicalChannel_ stays the null element,
    // because there is no single channel to work on.
    if (channels.size() == 1) physicalChannel_ = channels.front();
}

void cConverter3::convertBaudRate() {
    if (failed() || !cluster_->element->isValid() || cluster_->row == 0) return;
    uint64_t speed = 0;
    // The property is written only after a successful read, so a cluster without a usable SPEED
    // has no speed set instead of a speed of 0.
    if (readChildNumber(*accessor_, *cluster_->element, "SPEED", speed, parseUnsigned64))
        writeValue(cluster_->row, IDIP_CLUSTER_SPEED_U64, speed);
}

void cConverter3::convertConnectors() {
    if (failed() || !cluster_) return;
    ElementList ecus;
    collectTargets("ECU-INSTANCE", ecus);
    // CAN and FlexRay have connector elements of their own; LIN and any other kind fall through to
    // the generic tag.
    const char* connectorTag = cluster_->kind == kClusterCan       ? "CAN-COMMUNICATION-CONNECTOR"
                               : cluster_->kind == kClusterFlexRay ? "FLEX-RAY-COMMUNICATION-CONNECTOR"
                                                                   : "COMMUNICATION-CONNECTOR";
    for (const iElement* ecu : ecus) {
        const char* name = accessor_->getShortName(*ecu);
        // The short name is the key in cluster_->ecus and the base of the database name, so an ECU
        // without one is skipped.
        if (*name == '\0') continue;
        for (const iElement* connector : accessor_->getRequiredChild(*ecu, "CONNECTORS")->getChildren(connectorTag)) {
            convertConnector(name, *ecu, *connector);
            if (failed()) return;
        }
    }
}

void cConverter3::convertConnector(const char* ecuName, const iElement& ecuInstance, const iElement& connector) {
    const iElement* channel = resolver_->ResolveStrict(*accessor_->getRequiredChild(connector, "CHANNEL-REF"));
    // An ECU can also have connectors to other clusters. The connector belongs here only if its
    // channel, two parents up past PHYSICAL-CHANNELS, is this very cluster element; the comparison
    // is by address.
    if (!channel->isValid() || channel->getParent()->getParent() != cluster_->element) return;
    auto [place, inserted] = cluster_->ecus.try_emplace(ecuName, nullptr);
    // One record is kept per ECU name: a second connector of the same ECU to this cluster is
    // ignored and the first one stays.
    if (!inserted) return;
    place->second = std::make_unique<cEcu>();
    cEcu& ecu = *place->second;
    ecu.element = &ecuInstance;
    ecu.connectorElement = &connector;
    // The connector object comes first because the ECU object is created beneath its row.
    database_->createObject(CONNECTOR, "", CLUSTER, cluster_->row, &ecu.connectorRow);
    database_->createObject(ECU, uniqueName(ecuName, "_ecu"), CONNECTOR, ecu.connectorRow, &ecu.ecuRow);
    if (failed()) return;
    writeDescription(ecu.ecuRow, IDIP_ECU_COMMENT_STR, ecuInstance);
    ecu.controllerElement = resolver_->ResolveStrict(*accessor_->getRequiredChild(connector, "COMM-CONTROLLER-REF"));
    dispatchController(*ecu.controllerElement, ecu.connectorRow);
}

void cConverter3::convertLinController(const iElement& controller, ImportObjectId connectorRow) {
    if (failed() || connectorRow == 0 || !controller.isValid()) return;
    const bool master = controller.hasName("LIN-MASTER");
    // Any element other than the two LIN controller kinds is reported and writes nothing, not even
    // the master flag.
    if (!master && !controller.hasName("LIN-SLAVE")) {
        reportElementError(*report_, controller, "unexpected, the name should be  <LIN-MASTER> or <LIN-SLAVE>");
        return;
    }
    writeValue(connectorRow, IDIP_CON_LIN_IS_MASTER_U32, uint32_t{master ? 1u : 0u});
    uint32_t version = 0;
    if (readChildWith(*accessor_, cCv_lin_PROTOCOL_VERSION(configuration_), version, controller, "PROTOCOL-VERSION"))
        writeValue(connectorRow, IDIP_CON_LIN_PROTOCOL_VERSION_U32, version);
    if (master) {
        const cValueConverterF64 converter(configuration_);
        // Both reads share this variable, but each write depends on its own read, so a time base
        // is not written as the jitter when TIME-BASE-JITTER cannot be read.
        double value = 0.0;
        if (readChildF64(*accessor_, converter, value, controller, "TIME-BASE"))
            writeValue(connectorRow, IDIP_CON_LIN_TIMEBASE_F64, value);
        if (readChildF64(*accessor_, converter, value, controller, "TIME-BASE-JITTER"))
            writeValue(connectorRow, IDIP_CON_LIN_JITTER_F64, value);
        // Time base and jitter belong to the master and the configured NAD to a slave, so the
        // master branch ends here.
        return;
    }
    uint8_t value = 0;
    if (readChildNumber(*accessor_, controller, "CONFIGURED-NAD", value, parseUnsigned8))
        writeValue(connectorRow, IDIP_CON_LIN_CONFIGURED_NAD_U8, value);
}

void cConverter3::convertFramePorts() {
    if (failed() || !cluster_) return;
    for (const auto& [frameName, record] : cluster_->frameTriggerings) {
        const iElement* refs = accessor_->getRequiredChild(*record->triggeringElement, "FRAME-PORT-REFS");
        for (const iElement* reference : accessor_->getBoundedChildren(*refs, "FRAME-PORT-REF", 0, 0)) {
            const iElement* port = resolver_->ResolveStrict(*reference);
            // Four parents up from the port: its container, the connector, CONNECTORS and then the
            // ECU instance.
            const iElement* ecuInstance = port->getParent()->getParent()->getParent()->getParent();
            const std::string_view direction = accessor_->getRequiredChildText(*port, "COMMUNICATION-DIRECTION");
            // Looked up by the short name that convertConnector used as key, so the connectors
            // have to be converted first. Ports of ECUs that are not on this cluster are skipped.
            const auto ecu = cluster_->ecus.find(accessor_->getShortName(*ecuInstance));
            if (ecu == cluster_->ecus.end()) continue;
            const bool receive = direction == "IN";
            // Only the exact texts IN and OUT create an object; any other direction is passed
            // over.
            if (!receive && direction != "OUT") continue;
            ImportObjectId row = 0;
            database_->createObject(receive ? RX_TRIG : TX_TRIG, "", CONNECTOR, ecu->second->connectorRow, &row);
            if (failed()) return;
            // The new object just points at the frame's row, so frameRow must be filled before
            // this method runs.
            writeValue(row, receive ? IDIP_RX_TRIG_IOID : IDIP_TX_TRIG_IOID, record->frameRow);
        }
    }
}

}  // namespace kelvornar
