#include "api/properties/CanCapabilities.h"

namespace nVORNAPI120 {

namespace {

bool IsModel(uint32_t modelNumber, int model) { return modelNumber == kModelNumbers[model]; }

}  // namespace

tTransceiverGroup TransceiverGroupOf(uint32_t modelNumber) {
    // Models 2 and 7 (CAN/HS), 9 and 11 (USB, high speed).
    if (IsModel(modelNumber, 2) || IsModel(modelNumber, 7) || IsModel(modelNumber, 9) || IsModel(modelNumber, 11))
        return tTransceiverGroup::kHighSpeed;
    // Models 1 and 6 (CAN/LS).
    if (IsModel(modelNumber, 1) || IsModel(modelNumber, 6)) return tTransceiverGroup::kLowSpeed;
    // Model 3 (CAN/XS).
    if (IsModel(modelNumber, 3)) return tTransceiverGroup::kSelectable;
    // Models 12 and 13 (pluggable cables).
    if (IsModel(modelNumber, 12) || IsModel(modelNumber, 13)) return tTransceiverGroup::kFollowsCable;
    return tTransceiverGroup::kNone;
}

bool TransceiverCapabilityOfCable(uint32_t cableId, int32_t* capability) {
    switch (cableId) {
    case 1: *capability = 1; return true;
    case 2: *capability = 0; return true;
    case 4: *capability = 4; return true;
    default: *capability = -1; return false;
    }
}

bool TerminationCapabilityOf(uint32_t modelNumber, int32_t* capability) {
    // The low-speed PXI/PCI board terminates on its own.
    if (IsModel(modelNumber, 1)) {
        *capability = 0;
        return true;
    }
    // The FlexRay board has no CAN termination.
    if (IsModel(modelNumber, 5)) {
        *capability = -1;
        return false;
    }
    *capability = 1;
    return true;
}

}  // namespace nVORNAPI120
