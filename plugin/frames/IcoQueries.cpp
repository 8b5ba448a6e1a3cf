/*
 * Answers LIN and FlexRay questions about a session's interface object, which may be either the
 * concrete class or another object offering the narrow timing interface. The general queries try
 * the concrete class first and then that interface. A null pointer or an object of another bus
 * fails both casts and gives false, leaving the outputs unwritten, so callers must test the
 * result.
 */
#include "plugin/frames/IcoQueries.h"

#include "plugin/interfaces/cIcoFlex.h"
#include "plugin/interfaces/cIcoLin.h"
#include "plugin/session/iSessionParts.h"

namespace kelvrnpi {

bool IsLinInterfaceObject(iSessionIco* ico) {
    return dynamic_cast<cIcoLin*>(ico) != nullptr || dynamic_cast<iLinSlotTimes*>(ico) != nullptr;
}

bool IsFlexRayInterfaceObject(iSessionIco* ico) {
    return dynamic_cast<cIcoFlex*>(ico) != nullptr || dynamic_cast<iFlexRayCycle*>(ico) != nullptr;
}

bool GetLinSlotTime(iSessionIco* ico, uint32_t identifier, uint32_t* microseconds) {
    if (const auto* icoLin = dynamic_cast<cIcoLin*>(ico)) {
        *microseconds = icoLin->GetSlotTime(identifier);
        return true;
    }
    const auto* lin = dynamic_cast<iLinSlotTimes*>(ico);
    if (!lin) return false;
    *microseconds = lin->GetSlotTime(identifier);
    return true;
}

bool GetFlexRayCycle(iSessionIco* ico, uint32_t* cycleMicroseconds, uint32_t* staticSlots) {
    if (const auto* icoFlex = dynamic_cast<cIcoFlex*>(ico)) {
        *cycleMicroseconds = icoFlex->GetCycleLength();
        *staticSlots = icoFlex->GetNumStaticSlots();
        return true;
    }
    const auto* flexRay = dynamic_cast<iFlexRayCycle*>(ico);
    if (!flexRay) return false;
    *cycleMicroseconds = flexRay->GetCycleMicroseconds();
    *staticSlots = flexRay->GetNumberOfStaticSlots();
    return true;
}

bool GetFlexRayLastSlot(iSessionIco* ico, uint32_t* lastSlot) {
    const auto* icoFlex = dynamic_cast<cIcoFlex*>(ico);
    // Only the concrete class can answer. A cycle length of 0 counts as no answer, and
    // cMessageFlex::Bind then skips its check for slots beyond the cycle.
    if (!icoFlex || icoFlex->GetCycleLength() == 0) return false;
    *lastSlot = icoFlex->GetLastSlot();
    return true;
}

}  // namespace kelvrnpi
