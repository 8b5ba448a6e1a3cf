// The ECU pass: each ECU's connectors grouped by the cluster they lead to,
// one CONNECTOR and one ECU object per group, then the group's controller
// values and the frames it sends and receives.
#include <cstdio>
#include <cstring>
#include <string>

#include "database/fibex/ToTransferContextX12.h"
#include "database/fibex/ToVORNConnectorX12.h"
#include "database/xmldom/ToStringPoolSTL.h"

namespace kelvornfx {

using namespace kelvorndb;

namespace {

const char* channelRefOf(const cXmlElement* connector) {
    return connector->GetChild("fx:CHANNEL-REF")->GetAttribute("ID-REF");
}

// An empty result means that the connector names no controller; CreateMissingControllersX12 tests
// the first character for that.
const char* controllerRefOf(const cXmlElement* connector) {
    return connector->GetChild("fx:CONTROLLER-REF")->GetAttribute("ID-REF");
}

// Gives the connector's first "fx:CONTROLLER-REF" (added when missing) the
// "ID-REF"; an "ID-REF" already there keeps its value.
void referController(cXmlElement* connector, const char* name) {
    cXmlElement* ref = connector->GetChild("fx:CONTROLLER-REF");
    if (!ref->IsValid()) ref = connector->AddChild("fx:CONTROLLER-REF");
    if (ref->IsValid()) ref->SetAttribute("ID-REF", name);
}

}  // namespace

// Gives connectors that name no controller a new one, because GroupConnectorsByCluster leaves out
// a connector whose controller it can't find. It changes the document tree itself, so it has to
// run before the groups are built.
void ToTransferContextX12::CreateMissingControllersX12(cXmlElement* ecu,
                                                       ToCElementMapX12<ToCConnectorX12>& connectors) {
    report_.Log(kCatDebug, 0, "CreateMissingControllersX12()");
    cXmlElement* controllers = ecu->GetChild("fx:CONTROLLERS");
    if (!controllers->IsValid()) controllers = ecu->AddChild("fx:CONTROLLERS");
    if (!controllers->IsValid()) return;
    ToCElementMapX12<ToCElementBaseX12> controllerMap;
    // Extended with each new controller below, so a generated ID clashes neither with one from the
    // file nor with one made earlier in the loop.
    controllerMap.Fill(ecu, "fx:CONTROLLERS", "ID");
    // Names only ever get taken, so the search for a free one goes on from
    // where the previous one stopped.
    std::uint64_t nextSuffix = 0;
    bool baseTaken = false;
    for (auto it = connectors.begin(); it != connectors.end(); ++it) {
        cXmlElement* connector = it->second.element;
        const cXmlElement* cluster = FindClusterOfChannel(channelRefOf(connector));
        if (!cluster->IsValid()) continue;
        cXmlElement* partner = nullptr;
        for (auto later = std::next(it); later != connectors.end(); ++later) {
            if (FindClusterOfChannel(channelRefOf(later->second.element)) == cluster) {
                partner = later->second.element;
                break;
            }
        }
        // Differing references leave the pair alone, also when just one of them is empty. Past
        // this test and the next, both are empty, so the two can share one new controller.
        if (partner && std::strcmp(controllerRefOf(partner), controllerRefOf(connector)) != 0) continue;
        if (*controllerRefOf(connector)) continue;
        std::string name = "Controller_0";
        if (baseTaken || controllerMap.Lookup(name.c_str())) {
            baseTaken = true;
            bool found = false;
            // The counter has 64 bits so that it can pass 0xFFFFFFFF and end the loop; a 32-bit
            // one would wrap to 0. If Controller_0 and Controller_0_Uniquified0 exist, the first
            // search yields Controller_0_Uniquified1 and leaves nextSuffix at 2.
            for (; nextSuffix <= 0xFFFFFFFFULL && !found; ++nextSuffix) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "Controller_0_Uniquified%u", static_cast<unsigned>(nextSuffix));
                if (!controllerMap.Lookup(buffer)) {
                    name = buffer;
                    found = true;
                }
            }
            if (!found) continue;
        }
        cXmlElement* controller = controllers->AddChild("fx:CONTROLLER");
        if (!controller->IsValid() || !controller->SetAttribute("ID", name.c_str())) continue;
        controllerMap.Add(controller->GetAttribute("ID"), controller);
        referController(connector, name.c_str());
        if (partner) referController(partner, name.c_str());
    }
}

// Labels each usable connector with its cluster's group key and records one controller per group.
// Two connectors to one cluster and a third to another get c0, c0 and c1. A connector without a
// cluster or a known controller causes a warning and keeps the groupKey it had. If an error is
// already held, groups stays empty and the caller has nothing to convert.
void ToTransferContextX12::GroupConnectorsByCluster(const cXmlElement* ecu,
                                                    ToCElementMapX12<ToCConnectorX12>& connectors,
                                                    ToConnectorGroupMap& groups) {
    if (status_.HoldsError()) return;
    ToCElementMapX12<ToCElementBaseX12> controllers;
    controllers.Fill(ecu, "fx:CONTROLLERS", "ID");
    std::map<const cXmlElement*, const char*> groupOfCluster;
    int counter = 0;
    for (auto& [id, connector] : connectors) {
        const cXmlElement* cluster = FindClusterOfChannel(channelRefOf(connector.element));
        if (!cluster->IsValid()) {
            status_.Set(X12WSemantic);
            report_.Log(kCatWarn, 0, "%s: Unable to locate the related CLUSTER.",
                        DescribeElementId(0, connector.element));
            continue;
        }
        // Looked up even for a connector that joins an existing group, although the group keeps
        // the controller of its first connector.
        const ToCElementBaseX12* controller = controllers.Lookup(controllerRefOf(connector.element));
        if (!controller) {
            status_.Set(X12WSemantic);
            report_.Log(kCatWarn, 0, "%s: Unable to locate the related CONTROLLER.",
                        DescribeElementId(0, connector.element));
            continue;
        }
        if (auto known = groupOfCluster.find(cluster); known != groupOfCluster.end()) {
            connector.groupKey = known->second;
            continue;
        }
        char key[32];
        std::snprintf(key, sizeof key, "c%d", counter++);
        // The local buffer ends with this turn, but groupOfCluster keeps a plain pointer that
        // later connectors take over as their groupKey, so the text has to live in the pool.
        const char* interned = StringPool().Intern(key);
        if (!interned) continue;
        groups.emplace(interned, controller->element);
        groupOfCluster.emplace(cluster, interned);
        connector.groupKey = interned;
    }
}

// Completes the controllers, forms the groups, then checks and converts each group, one ECU at a
// time. Connectors and groups are local to one ECU, so keys start from c0 again for the next. A
// group that fails a check is left out with a warning while the ECU's other groups go on.
void ToTransferContextX12::ConvertEcus() {
    if (status_.HoldsError()) return;
    for (auto& [ecuId, ecuEntry] : maps_.ecus) {
        cXmlElement* ecu = ecuEntry.element;
        ToCElementMapX12<ToCConnectorX12> connectors;
        connectors.Fill(ecu, "fx:CONNECTORS", "ID");
        report_.Log(kCatDebug, 0, "ECU ID=%s, CONNECTOR Count = %lu", ecuId,
                    static_cast<unsigned long>(connectors.size()));
        CreateMissingControllersX12(ecu, connectors);
        ToConnectorGroupMap groups;
        GroupConnectorsByCluster(ecu, connectors, groups);
        for (auto& [key, controller] : groups) {
            ToVORNConnectorX12 group;
            group.controller = controller;
            const char* firstChannel = "";
            bool dropped = false;
            for (auto& [id, connector] : connectors) {
                if (dropped) break;
                // This compares text, so groupKey must be a non-null string even for a connector
                // that got no group.
                if (std::strcmp(connector.groupKey, key) != 0) continue;
                cXmlElement* element = connector.element;
                // A FlexRay group takes two connectors, any other takes one; one more drops the
                // whole group. The protocol can be tested at the second connector because the
                // first has already set group.cluster.
                if (!group.firstConnector->IsValid()) {
                    group.firstConnector = element;
                } else if (group.cluster && group.cluster->IsFlexRay() && !group.secondConnector->IsValid()) {
                    group.secondConnector = element;
                } else {
                    status_.Set(X12WSemantic);
                    report_.Log(kCatWarn, 0, "Too many CONNECTORs found in the %s pointing the %s.",
                                DescribeElementId(0, ecu),
                                DescribeElementId(1, group.cluster ? group.cluster->element : nullptr));
                    dropped = true;
                    break;
                }
                const char* channelId = channelRefOf(element);
                // The two connectors of a FlexRay group must lead to different channels;
                // firstChannel was stored when the first one went through this loop.
                if (group.secondConnector == element && std::strcmp(channelId, firstChannel) == 0) {
                    status_.Set(X12WSemantic);
                    report_.Log(kCatWarn, 0, "%s and %s points the same CHANNEL (ID=\"%s\").",
                                DescribeElementId(0, group.firstConnector), DescribeElementId(1, element), channelId);
                    dropped = true;
                    break;
                }
                if (group.firstConnector == element) firstChannel = channelId;
                const ToCChannelX12* channel = maps_.channels.Lookup(channelId);
                if (!channel) {
                    status_.Set(X12WSemantic);
                    report_.Log(kCatWarn, 0, "Unable to find the CHANNEL pointed by the %s.",
                                DescribeElementId(0, element));
                    dropped = true;
                    break;
                }
                ToCClusterX12* cluster = maps_.clusters.Lookup(channel->clusterId.c_str());
                if (!cluster) {
                    status_.Set(X12WSemantic);
                    report_.Log(kCatWarn, 0, "Unable to find the CLUSTER pointed by the %s.",
                                channel->element->GetAttribute("ID"));
                    dropped = true;
                    break;
                }
                if (group.cluster && cluster->ioid != group.cluster->ioid) {
                    status_.Set(X12WSemantic);
                    report_.Log(kCatWarn, 0, "%s points another CLUSTER as %s.", DescribeElementId(0, element),
                                DescribeElementId(1, group.firstConnector));
                    dropped = true;
                    break;
                }
                // Set after all checks, so a group that leaves the loop undropped and with a first
                // connector has a non-null cluster, which ConvertConnectorGroup dereferences
                // unchecked.
                group.cluster = cluster;
            }
            if (dropped || !group.firstConnector->IsValid()) continue;
            if (!ConvertConnectorGroup(group, ecu, ecuEntry)) return;
        }
    }
}

// Creates a CONNECTOR below the cluster and an ECU below that. Each step needs the id from the one
// before, so a failed creation ends the group early and keeps what was made so far. False,
// returned only when no unique name can be made, stops the whole pass, including the ECUs still to
// come.
bool ToTransferContextX12::ConvertConnectorGroup(ToVORNConnectorX12& group, cXmlElement* ecu,
                                                 ToCElementVORNidX12& ecuEntry) {
    ToCClusterX12& cluster = *group.cluster;
    if (cluster.ioid == 0) {
        // The cluster was discarded after its channels named it: there is no
        // CLUSTER object to hang the connector on.
        status_.Set(X12WSemantic);
        report_.Log(kCatWarn, 0, "%s: the CLUSTER of its connectors was discarded (%s).", DescribeElementId(0, ecu),
                    DescribeElementId(1, cluster.element));
        return true;
    }
    CreateChildObject(CONNECTOR, "", CLUSTER, cluster.ioid, &group.connectorId);
    if (status_.HoldsError() || group.connectorId == 0) return true;
    const cXmlElement* extension = ExtensionBlock(group.controller);
    std::uint8_t address = 0;
    // Set only when a value was read, so a missing address is not stored as 0.
    if (extension->GetChildU8("kel:J1939-NODE-ADDRESS", address))
        SetValue<std::uint8_t>(group.connectorId, IDIP_CON_J1939_ADDR_U8, address);
    std::uint64_t nodeName = 0;
    if (extension->GetChildU64("kel:J1939-NODE-NAME", nodeName))
        SetValue<std::uint64_t>(group.connectorId, IDIP_CON_J1939_NAME_U64, nodeName);
    const char* shortName = GetShortName(ecu);
    // Without a short name the CONNECTOR stays, but gets no ECU, controller values or frames.
    if (!*shortName) return true;
    const char* name = shortName;
    // Names are unique per cluster, so an ECU in two clusters can keep its name in both.
    // MakeUnique may put another string into name, so the creation below must not use shortName.
    if (!cluster.names.MakeUnique(name, "_ecu", StringPool())) {
        status_.Set(X12EInternal);
        return false;
    }
    CreateChildObject(ECU, name, CONNECTOR, group.connectorId, &group.ecuId);
    if (status_.HoldsError() || group.ecuId == 0) return true;
    // With several groups, the entry ends up with the id of the last ECU object created.
    ecuEntry.ioid = group.ecuId;
    TransferDescription(ecu, IDIP_ECU_COMMENT_STR, group.ecuId);
    // Other protocols get no controller values here but still reach the port collection below.
    switch (cluster.protocol) {
        case kProtocolFlexRay:
            ConvertFlexRayControllerValues(group);
            AssignFlexRayChannels(group, ecu);
            ConvertKeySlot(group);
            break;
        case kProtocolLin:
            TransferLinNodeValues(group);
            break;
        default:
            break;
    }
    // Ports come last, since the CONNECTOR and ECU ids in group are set by now.
    CollectConnectorPorts(group, 0);
    CollectConnectorPorts(group, 1);
    CollectFunctionPorts(group, ecu, 0);
    CollectFunctionPorts(group, ecu, 1);
    return true;
}

}  // namespace kelvornfx
