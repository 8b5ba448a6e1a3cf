#pragma once
// The layout rules themselves, on values already read: the validator applies
// them to what it reads from the cache, an importer to the values it is about
// to write, so that both give the same flags.
#include <cstdint>
#include <vector>

#include "database/layout/LayoutFlags.h"

namespace kelvorndb {

enum LayoutProtocol : int64_t { kLayoutCan = 0, kLayoutFlexRay = 1, kLayoutLin = 2 };

// One signal placement of a PDU as the rules see it.
struct SignalRecord {
    uint32_t row = 0;
    int64_t startBit = 0;
    int64_t bitLength = 0;
    bool motorola = false;
    bool isMux = false;
    int64_t muxValue = -1;  // below 0: not multiplexed
    uint32_t flags = 0;
};

// The values of a CAN frame and its cluster the frame rules read.
struct CanFrameValues {
    uint32_t length = 0;
    bool hasIdentifier = false;
    int64_t identifier = 0;
    int64_t extended = 0;
    int64_t ioMode = -1;  // -1: the frame sets none
    uint32_t isoMode = 0;
    int64_t canFdMode = 0;
    int64_t appProtocol = 0;
};

// Flags of the CAN rules of a frame (payload length, CAN FD mode, identifier).
uint32_t canFrameFlags(const CanFrameValues& frame);

// Flags of the payload length of a PDU of `bytes`; `protocolKnown` false
// when the cluster has no protocol.
uint32_t pduLengthFlags(int64_t bytes, bool protocolKnown, int64_t protocol, int64_t canFdMode, int64_t appProtocol);

// Completes the flags of a PDU of `bytes` (its length flags and what reading
// its records found so far): when nothing is wrong yet and every record is
// complete, checks the bits of every record against the payload and each
// other. Applies the import marker to the PDU's and every record's flags.
uint32_t finishPduLayout(int64_t bytes, uint32_t flags, bool complete, std::vector<SignalRecord>& records,
                         bool importMarker);

// `flags` with the import marker when some rule is broken and the check runs at import.
inline uint32_t markedAtImport(uint32_t flags, bool importMarker) {
    return flags != 0 && importMarker ? flags | kLayoutFoundAtImport : flags;
}

}  // namespace kelvorndb
