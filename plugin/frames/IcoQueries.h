#pragma once
// What the frame objects ask of their session's protocol interface object:
// the LIN slot time of a frame and the FlexRay cycle length and static slot
// count. Each query answers false when the object is not of that protocol.
// The interface objects of this plug-in answer them; iLinSlotTimes and
// iFlexRayCycle let any other object (a test double) answer the same.
#include <cstdint>

namespace kelvrnpi {

class iSessionIco;

// Answers of a LIN interface object.
class iLinSlotTimes {
public:
    virtual ~iLinSlotTimes() = default;
    // Slot time of a frame identifier in microseconds.
    virtual uint32_t GetSlotTime(uint32_t identifier) const = 0;
};

// Answers of a FlexRay interface object.
class iFlexRayCycle {
public:
    virtual ~iFlexRayCycle() = default;
    virtual uint32_t GetCycleMicroseconds() const = 0;
    virtual uint32_t GetNumberOfStaticSlots() const = 0;
};

bool IsLinInterfaceObject(iSessionIco* ico);
bool IsFlexRayInterfaceObject(iSessionIco* ico);
bool GetLinSlotTime(iSessionIco* ico, uint32_t identifier, uint32_t* microseconds);
bool GetFlexRayCycle(iSessionIco* ico, uint32_t* cycleMicroseconds, uint32_t* staticSlots);
// The last slot a frame of the FlexRay interface object's cluster can go in
// (cIcoFlex::GetLastSlot); false for any other object and one without a
// cluster.
bool GetFlexRayLastSlot(iSessionIco* ico, uint32_t* lastSlot);

}  // namespace kelvrnpi
