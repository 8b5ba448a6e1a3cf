/*
 * Derives a cluster's protocol from its element's tag and answers the protocol name and channel
 * limit from that kind; detectKind must run first, with the element set, or both getters answer
 * for kind 0.
 */
#include "database/autosar/cCluster.h"

#include <string_view>

namespace kelvornar {

void cCluster::detectKind() {
    const std::string_view name = element->getName();
    // Only the prefix counts, and the match is case-sensitive.
    if (name.starts_with("CAN"))
        kind = kClusterCan;
    else if (name.starts_with("LIN"))
        kind = kClusterLin;
    else if (name.starts_with("FLEXRAY"))
        kind = kClusterFlexRay;
    else
        kind = kClusterNone;
}

const char* cCluster::getProtocolName() const {
    switch (kind) {
        case kClusterCan:
            return "CAN";
        case kClusterLin:
            return "LIN";
        case kClusterFlexRay:
            return "FLEXRAY";
        default:
            return "";
    }
}

uint32_t cCluster::getChannelLimit() const {
    switch (kind) {
        case kClusterCan:
        case kClusterLin:
            return 1;
        case kClusterFlexRay:
            return 2;
        default:
            return 0;
    }
}

}  // namespace kelvornar
