#pragma once
// Cycle and channel coding of FlexRay frames in raw frames and in the
// address words of their data objects.
#include <cstdint>

namespace kelvrnpi {

// True for 1, 2, 4, ..., 64.
bool IsCycleRepetition(uint32_t repetition);
// R | (base cycle & (R - 1)).
uint32_t CodedCycle(uint32_t repetition, uint32_t baseCycle);
// Flags byte of a raw FlexRay frame.
uint8_t FlexRayFlags(uint32_t channel, bool startup, bool sync, bool preamble);

struct tFlexRayAddress {
    uint32_t slot = 0;
    uint32_t codedCycle = 0;
    uint32_t channel = 0;
    bool startup = false;
    bool sync = false;
    bool carriesPdus = false;
};
uint32_t FlexRayAddressWord(const tFlexRayAddress& address);

// Period of a FlexRay frame: R cycles shared by K in-cycle repetitions.
double FlexRayFramePeriod(uint32_t repetition, uint32_t cycleMicroseconds, uint32_t keyCount);

}  // namespace kelvrnpi
