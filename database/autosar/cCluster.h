#pragma once
// The record of one cluster while the document is converted: the cluster
// element, its protocol kind from the tag name, and the per-cluster
// collections and name registry the converters fill.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "database/autosar/ElementRecords.h"
#include "database/autosar/LinRecords.h"
#include "database/autosar/cHackMacSet.h"

namespace kelvornar {

enum ClusterKind : uint32_t { kClusterNone = 0, kClusterCan = 1, kClusterLin = 2, kClusterFlexRay = 3 };

class cCluster : public cElement {
public:
    static constexpr uint64_t kNameLimit = 128;

    cCluster() : names(kNameLimit) {}

    // From the cluster element's tag name: "CAN..." 1, "LIN..." 2,
    // "FLEXRAY..." 3, anything else 0.
    void detectKind();
    // "CAN", "LIN", "FLEXRAY", or empty for kind 0.
    const char* getProtocolName() const;
    // Physical channels the kind can have: 1, 1, 2, or 0 for kind 0.
    uint32_t getChannelLimit() const;
    void setMacSetSource(std::shared_ptr<exStringPool> pool) { names.SetStringPool(std::move(pool)); }

    ClusterKind kind = kClusterNone;
    uint32_t channelCount = 0;
    // 0 not CAN FD, 1 CAN FD, 2 CAN FD with bit-rate switching.
    uint32_t canFdMode = 0;
    std::map<std::string, std::unique_ptr<cEcu>> ecus;
    // The ECU records by their connector element (filled for the frame ports).
    std::map<const iElement*, cEcu*> ecusByConnector;
    std::map<std::string, std::unique_ptr<cFrameTriggering>> frameTriggerings;
    std::map<std::string, std::unique_ptr<cPduTriggering>> pduTriggerings;
    // Triggerings of LIN substitution frames, in document order.
    ElementList substitutionTriggerings;
    // LIN schedule tables by their row, in creation order.
    std::map<uint64_t, std::unique_ptr<cScheduleTable>> scheduleTables;
    cHackMacSet names;
    // The cluster's row in "tClusters".
    uint64_t row = 0;
};

}  // namespace kelvornar
