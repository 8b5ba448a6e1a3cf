#pragma once
// The layout flags of a message as the import writes it (its frame, its PDU
// and its signal placements), found by the layout rules from the values in
// hand, so that the import stores them with the rows instead of reading the
// rows back to validate them.
#include <cstdint>
#include <vector>

#include "database/dbc/DbcModel.h"
#include "database/layout/LayoutRules.h"

namespace kelvorndc {

// The cluster's values the rules read, as the import writes them. The CAN
// FD ISO mode plays no part: a DBC frame's mode (0 to 2) never exceeds the
// mode of a CAN FD cluster (2).
struct ClusterLayout {
    int64_t canFdMode = 0;
    int64_t appProtocol = 0;
};

struct MessageLayout {
    uint32_t frame = 0;
    uint32_t pdu = 0;
    // In the order the import creates the placements: the message's signals,
    // then each multiplexer's switch followed by its signals.
    std::vector<kelvorndb::SignalRecord> placements;
};

// Start bits travel as 16 bits: one that does not fit becomes 0xFFFF, which
// lies outside every payload, instead of wrapping into it.
inline uint16_t startBit16(int32_t startBit) {
    return startBit < 0 || startBit > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(startBit);
}

// Fills `layout` for message `m` on a CAN cluster, the frame's CAN FD mode
// being `ioMode`; flags carry the import marker.
void computeMessageLayout(const CKcMessage& m, const ClusterLayout& cluster, uint32_t ioMode, MessageLayout& layout);

}  // namespace kelvorndc
