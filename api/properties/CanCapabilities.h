#pragma once
// CAN capabilities of an interface, decided by its board's model number
// (device property 0x80E28008) and, for boards with pluggable transceiver
// cables, by the cable's id.
#include <cstdint>

namespace nVORNAPI120 {

// Model numbers of the CAN/LIN hardware manager's board catalogue, by
// catalogue model (1-13); they must match the catalogue's rows.
inline constexpr uint32_t kModelNumbers[14] = {0,    8461, 8462, 8463, 8464, 8465, 9861,
                                               9862, 9866, 8491, 8492, 8493, 9880, 8512};

// Transceiver capability by model.
enum class tTransceiverGroup {
    kHighSpeed,      // answers 0
    kLowSpeed,       // answers 1
    kSelectable,     // answers 3
    kFollowsCable,   // answers what the plugged cable supports
    kNone,           // no CAN transceiver: error
};
tTransceiverGroup TransceiverGroupOf(uint32_t modelNumber);

// Capability of a cable id (1 -> 1, 2 -> 0, 4 -> 4); false for other ids.
bool TransceiverCapabilityOfCable(uint32_t cableId, int32_t* capability);

// Termination capability by model: 0 none, 1 switchable; false when the
// model has no CAN termination at all.
bool TerminationCapabilityOf(uint32_t modelNumber, int32_t* capability);

}  // namespace nVORNAPI120
