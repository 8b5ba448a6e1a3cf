// Schema 4: the SYSTEM's references, the cluster conditional, the channel
// and its connectors, bit rates, ECUs with CAN and LIN controllers, and the
// frame ports.
#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/ChildValueReaders.h"
#include "database/autosar/ReportLines.h"
#include "database/autosar/cConverter4.h"
#include "database/import/ImportTypes.h"
#include "kelvornStatus.h"

namespace kelvornar {

using namespace kelvorndb;

// Schema 4 puts the protocol into many element names. With the protocol name CAN, the suffix
// -CLUSTER-VARIANTS gives CAN-CLUSTER-VARIANTS.
std::string cConverter4::protocolTag(const char* suffix) const {
    return std::string(cluster_->getProtocolName()) + suffix;
}

// This and the three setters below accept row 0, which stands for an object that was not created,
// and the null element, so callers can pass either without testing it first.
void cConverter4::setU8FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element,
                                 const char* name) {
    if (failed() || row == 0 || !element.isValid()) return;
    uint8_t value = 0;
    if (readChildNumber(*accessor_, element, name, value, parseUnsigned8)) writeValue(row, propertyId, value);
}

void cConverter4::setU16FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element,
                                  const char* name) {
    if (failed() || row == 0 || !element.isValid()) return;
    uint16_t value = 0;
    if (readChildNumber(*accessor_, element, name, value, parseUnsigned16)) writeValue(row, propertyId, value);
}

void cConverter4::setU32FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element,
                                  const char* name) {
    if (failed() || row == 0 || !element.isValid()) return;
    uint32_t value = 0;
    if (readChildNumber(*accessor_, element, name, value, parseUnsigned32)) writeValue(row, propertyId, value);
}

void cConverter4::setF64FromChild(ImportObjectId row, uint32_t propertyId, const iElement& element,
                                  const char* name) {
    if (failed() || row == 0 || !element.isValid()) return;
    double value = 0.0;
    // Floating-point texts go through the converter built from the import configuration, not
    // through a plain number parser. The empty text is sorted out first and does not reach it.
    const char* text = accessor_->getRequiredChild(element, name)->getText();
    if (*text != '\0' && cValueConverterF64(configuration_).convert(text, value)) writeValue(row, propertyId, value);
}

void cConverter4::collectFibexElements() {
    if (failed()) return;
    const iElement* elements = system_->getChild("FIBEX-ELEMENTS");
    if (elements->isValid()) {
        report_->WriteLine("Found \"<FIBEX-ELEMENTS>\".");
        // The references are wrapped in conditional elements here, so they are gathered from the
        // base name by getConditionalRefs and not taken as direct children.
        references_ = accessor_->getConditionalRefs(*elements, "FIBEX-ELEMENT");
        return;
    }
    status_->SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrFileOpen);
    report_->WriteLine("Cannot find \"<FIBEX-ELEMENTS>\" element.");
}

// Finds the element that holds the channels and bit rates of the cluster. It must run before
// convertPhysicalChannels, convertBaudRate and convertCanFdBaudRate, which all read
// clusterConditional_; the reset at the top keeps them from working on the previous cluster's
// element.
void cConverter4::findClusterConditional() {
    clusterConditional_ = GetNullElement();
    if (failed() || !cluster_->element->isValid()) return;
    const iElement* variants = accessor_->getRequiredChild(*cluster_->element, protocolTag("-CLUSTER-VARIANTS"));
    if (!variants->isValid()) return;
    const ElementList conditionals =
        accessor_->getBoundedChildren(*variants, protocolTag("-CLUSTER-CONDITIONAL"), 1, 1);
    if (!conditionals.empty()) clusterConditional_ = conditionals.front();
}

void cConverter4::convertPhysicalChannels() {
    physicalChannel_ = GetNullElement();
    cluster_->channelCount = 0;
    if (failed()) return;
    ElementList channels;
    // Without a conditional the list stays empty, and the count of 0 still goes through the check
    // below, which decides whether this is an error.
    if (clusterConditional_->isValid()) {
        const iElement* container = accessor_->getRequiredChild(*clusterConditional_, "PHYSICAL-CHANNELS");
        channels = accessor_->getBoundedChildren(*container, protocolTag("-PHYSICAL-CHANNEL"), 1,
                                                 cluster_->getChannelLimit());
    }
    if (!accessor_->checkPhysicalChannelCount(cluster_->kind, *cluster_->element, channels.size())) {
        status_->SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrFileOpen);
        return;
    }
    cluster_->channelCount = static_cast<uint32_t>(channels.size());
    // physicalChannel_ is set for exactly one channel. With several, only the count is kept and
    // the steps that need the channel do nothing.
    if (channels.size() == 1) physicalChannel_ = channels.front();
}

// Depends on convertPhysicalChannels. If that found no single channel, commConnectors_ stays the
// null element and convertConnectors adds no ECUs.
void cConverter4::findCommConnectors() {
    commConnectors_ = GetNullElement();
    if (failed() || !physicalChannel_->isValid()) return;
    commConnectors_ = accessor_->getRequiredChild(*physicalChannel_, "COMM-CONNECTORS");
}

void cConverter4::convertBaudRate() {
    if (failed() || !clusterConditional_->isValid() || cluster_->row == 0) return;
    // BAUDRATE takes precedence over SPEED. Once it is present SPEED is not consulted, even if the
    // BAUDRATE text cannot be read.
    if (clusterConditional_->hasChild("BAUDRATE")) {
        uint64_t speed = 0;
        if (readChildNumber(*accessor_, *clusterConditional_, "BAUDRATE", speed, parseUnsigned64))
            writeValue(cluster_->row, IDIP_CLUSTER_SPEED_U64, speed);
        return;
    }
    const char* text = accessor_->getRequiredChild(*clusterConditional_, "SPEED")->getText();
    int64_t speed = 0;
    // SPEED needs its own converter, which yields a signed number; the property is unsigned, hence
    // the cast.
    if (*text != '\0' && cValueConverterSpeed(configuration_).convert(text, speed))
        writeValue(cluster_->row, IDIP_CLUSTER_SPEED_U64, static_cast<uint64_t>(speed));
}

void cConverter4::convertCanFdBaudRate() {
    if (failed() || cluster_->kind != kClusterCan || !clusterConditional_->isValid() || cluster_->row == 0) return;
    // The element is optional, so it is fetched with getChild and not getRequiredChild. Without a
    // text the cluster keeps its CAN FD mode and no speed is written.
    const iElement* element = clusterConditional_->getChild("CAN-FD-BAUDRATE");
    const char* text = element->getText();
    if (*text == '\0') return;
    uint64_t speed = 0;
    if (!readNumberOf(*accessor_, *element, speed, parseUnsigned64)) return;
    writeValue(cluster_->row, IDIP_CLUSTER_CAN_FD_SPEED_U64, speed);
    // This is a plain assignment, not a raise: it would turn a 2 set by a controller back into 1.
    // The method therefore has to run before convertConnectors, whose controllers can raise the
    // mode.
    cluster_->canFdMode = 1;
    writeValue(cluster_->row, IDIP_CLUSTER_CAN_FD_MODE_U32, cluster_->canFdMode);
}

void cConverter4::convertConnectors() {
    if (failed() || !commConnectors_->isValid()) return;
    for (const iElement* conditional :
         accessor_->getBoundedChildren(*commConnectors_, "COMMUNICATION-CONNECTOR-REF-CONDITIONAL", 1, 0)) {
        if (failed()) return;
        // Each conditional wraps one reference. A wrapper without a reference, or a reference that
        // does not resolve, is skipped and the others still count.
        const iElement* reference = accessor_->getRequiredChild(*conditional, "COMMUNICATION-CONNECTOR-REF");
        if (!reference->isValid()) continue;
        const iElement* connector = resolver_->ResolveStrict(*reference);
        if (connector->isValid()) addEcuConnector(*connector);
    }
}

void cConverter4::addEcuConnector(const iElement& connector) {
    if (failed()) return;
    // Up from the connector past its container to the ECU instance that owns it.
    const iElement* ecuInstance = connector.getParent()->getParent();
    const char* name = accessor_->getShortName(*ecuInstance);
    if (*name == '\0') return;
    auto [place, inserted] = cluster_->ecus.try_emplace(name, nullptr);
    // An ECU can be on the cluster once. A second connector of the same name is reported and
    // dropped, and the first record stays as it is.
    if (!inserted) {
        reportElementError(*report_, *ecuInstance, "unable inserting that ECU several times to the cluster");
        return;
    }
    place->second = std::make_unique<cEcu>();
    cEcu& ecu = *place->second;
    ecu.element = ecuInstance;
    ecu.connectorElement = &connector;
    // Created before the ECU because the ECU object is placed beneath this row, and the NAD below
    // is written to it as well.
    database_->createObject(CONNECTOR, "", CLUSTER, cluster_->row, &ecu.connectorRow);
    if (failed()) return;
    // Tested first because setU8FromChild reports a missing child, and a connector without an
    // initial NAD is nothing to report.
    if (connector.hasChild("INITIAL-NAD"))
        setU8FromChild(ecu.connectorRow, IDIP_CON_LIN_INITIAL_NAD_U8, connector, "INITIAL-NAD");
    database_->createObject(ECU, uniqueName(name, "_ecu"), CONNECTOR, ecu.connectorRow, &ecu.ecuRow);
    if (failed()) return;
    writeDescription(ecu.ecuRow, IDIP_ECU_COMMENT_STR, *ecuInstance);
    ecu.controllerElement = resolver_->ResolveStrict(*accessor_->getRequiredChild(connector, "COMM-CONTROLLER-REF"));
    // Comes last because the controller's values are written to the connector row created above.
    dispatchController(*ecu.controllerElement, ecu.connectorRow);
}

// Finds the record by the address of the connector element. The index is filled in
// convertFramePorts; before that, or for a connector not in it, the records are searched one by
// one. The result is null for a connector that belongs to no ECU of this cluster, and the record
// stays owned by cluster_->ecus.
cEcu* cConverter4::findEcuOfConnector(const iElement& connector) {
    if (!connector.isValid() || !cluster_) return nullptr;
    const auto found = cluster_->ecusByConnector.find(&connector);
    if (found != cluster_->ecusByConnector.end()) return found->second;
    for (const auto& [name, ecu] : cluster_->ecus)
        if (ecu->connectorElement == &connector) return ecu.get();
    return nullptr;
}

// The mode can only go up, so the order of the controllers does not matter: after one controller
// has set 2, another asking for 1 changes nothing. The member and the database property are
// changed together.
void cConverter4::raiseCanFdMode(uint32_t mode) {
    if (mode <= cluster_->canFdMode) return;
    cluster_->canFdMode = mode;
    if (cluster_->row != 0) writeValue(cluster_->row, IDIP_CLUSTER_CAN_FD_MODE_U32, mode);
}

void cConverter4::convertCanController(const iElement& controller) {
    if (failed() || !controller.isValid()) return;
    const iElement* variants = accessor_->getRequiredChild(controller, "CAN-COMMUNICATION-CONTROLLER-VARIANTS");
    const ElementList conditionals =
        accessor_->getBoundedChildren(*variants, "CAN-COMMUNICATION-CONTROLLER-CONDITIONAL", 1, 0);
    // With several conditionals it is not clear which one applies, so none is used and the cluster
    // mode stays.
    if (conditionals.size() != 1) return;
    const iElement* attributes = conditionals.front()->getChild("CAN-CONTROLLER-ATTRIBUTES");
    const iElement* configuration = attributes->getChild("CAN-CONTROLLER-CONFIGURATION-REQUIREMENTS");
    // The settings can be given as requirements or as a plain configuration. The requirements are
    // tried first here, and likewise for the FD element below.
    if (!configuration->isValid()) configuration = attributes->getChild("CAN-CONTROLLER-CONFIGURATION");
    const iElement* fd = configuration->getChild("CAN-CONTROLLER-FD-REQUIREMENTS");
    if (!fd->isValid()) fd = configuration->getChild("CAN-CONTROLLER-FD-ATTRIBUTES");
    // No FD element means a classic CAN controller, which leaves the cluster mode alone.
    if (!fd->isValid()) return;
    bool bitRateSwitch = false;
    // A switch that cannot be converted counts as off, so the controller still raises the mode to
    // 1; with the switch on it is 2.
    if (!cCv_BOOLEAN(configuration_).convert(fd->getChild("TX-BIT-RATE-SWITCH")->getText(), bitRateSwitch))
        bitRateSwitch = false;
    raiseCanFdMode(bitRateSwitch ? 2 : 1);
}

void cConverter4::convertLinController(const iElement& controller, ImportObjectId connectorRow) {
    if (failed() || connectorRow == 0 || !controller.isValid()) return;
    const bool master = controller.hasName("LIN-MASTER");
    if (!master && !controller.hasName("LIN-SLAVE")) {
        reportElementError(*report_, controller, "unexpected, the name should be  <LIN-MASTER> or <LIN-SLAVE>");
        return;
    }
    // Written before the variants are examined, so the connector has its master flag even if no
    // single conditional is found below.
    writeValue(connectorRow, IDIP_CON_LIN_IS_MASTER_U32, uint32_t{master ? 1u : 0u});
    const iElement* variants =
        accessor_->getRequiredChild(controller, master ? "LIN-MASTER-VARIANTS" : "LIN-SLAVE-VARIANTS");
    ElementList conditionals =
        accessor_->getBoundedChildren(*variants, master ? "LIN-MASTER-CONDITIONAL" : "LIN-SLAVE-CONDITIONAL", 1, 0);
    // The list is thinned out before it is counted, so the test for exactly one conditional
    // applies to what is left.
    accessor_->removeVariationPointElements(conditionals);
    if (conditionals.size() != 1) return;
    const iElement& conditional = *conditionals.front();
    uint32_t version = 0;
    if (readChildWith(*accessor_, cCv_lin_PROTOCOL_VERSION(configuration_), version, conditional, "PROTOCOL-VERSION"))
        writeValue(connectorRow, IDIP_CON_LIN_PROTOCOL_VERSION_U32, version);
    if (master) {
        setF64FromChild(connectorRow, IDIP_CON_LIN_TIMEBASE_F64, conditional, "TIME-BASE");
        setF64FromChild(connectorRow, IDIP_CON_LIN_JITTER_F64, conditional, "TIME-BASE-JITTER");
        // The remaining values describe a slave, so a master is finished here.
        return;
    }
    setU8FromChild(connectorRow, IDIP_CON_LIN_CONFIGURED_NAD_U8, conditional, "CONFIGURED-NAD");
    setU16FromChild(connectorRow, IDIP_CON_LIN_FUNCTION_ID_U16, conditional, "FUNCTION-ID");
    setU16FromChild(connectorRow, IDIP_CON_LIN_SUPPLIER_ID_U16, conditional, "SUPPLIER-ID");
}

void cConverter4::convertFramePorts() {
    if (failed() || !cluster_) return;
    // Ports are assigned for a single channel only. Otherwise a line goes to the report and the
    // import continues without an error status.
    if (cluster_->channelCount != 1) {
        report_->WriteLine(
            "Cluster has no channels, or several channels. Assigning as Tx/Rx is currently unsupported.");
        return;
    }
    const std::string connectorTag = protocolTag("-COMMUNICATION-CONNECTOR");
    // Connector element -> ECU record, built once so each port is found in log time.
    cluster_->ecusByConnector.clear();
    // The index holds plain pointers to records owned by cluster_->ecus, so it is cleared and
    // rebuilt here and is valid only as long as those records live.
    for (const auto& [name, ecu] : cluster_->ecus) cluster_->ecusByConnector.emplace(ecu->connectorElement, ecu.get());
    for (const auto& [frameName, record] : cluster_->frameTriggerings) {
        const iElement* refs = accessor_->getRequiredChild(*record->triggeringElement, "FRAME-PORT-REFS");
        if (!refs->isValid()) continue;
        for (const iElement* reference : refs->getChildren("FRAME-PORT-REF")) {
            const iElement* port = resolver_->ResolveStrict(*reference);
            if (!port->isValid()) continue;
            // Up from the port past its container to the connector.
            const iElement* connector = port->getParent()->getParent();
            // The port must sit on a connector of this cluster's protocol; a port on a LIN
            // connector is skipped while a CAN cluster is converted.
            if (!connector->isValid() || !connector->hasName(connectorTag)) continue;
            const std::string_view direction = accessor_->getRequiredChildText(*port, "COMMUNICATION-DIRECTION");
            const bool receive = direction == "IN";
            if (!receive && direction != "OUT") continue;
            // A connector to another cluster of the same protocol passes the name test but has no
            // record here, so its ports are left out at this point.
            const cEcu* ecu = findEcuOfConnector(*connector);
            if (!ecu) continue;
            ImportObjectId row = 0;
            database_->createObject(receive ? RX_TRIG : TX_TRIG, "", CONNECTOR, ecu->connectorRow, &row);
            if (failed()) return;
            // Stores the row of the frame in the new object, so the frames must have their rows
            // before the ports are converted.
            writeValue(row, receive ? IDIP_RX_TRIG_IOID : IDIP_TX_TRIG_IOID, record->frameRow);
        }
    }
}

}  // namespace kelvornar
