/*
 * Packs FlexRay cycle, channel and flag values into bit fields and computes frame periods.
 */
#include "plugin/flexray/FlexRayCoding.h"

namespace kelvrnpi {

bool IsCycleRepetition(uint32_t repetition) {
    // The lower bound is needed because 0 would pass the power-of-two test.
    return repetition >= 1 && repetition <= 64 && (repetition & (repetition - 1)) == 0;
}

// Needs a power of two: repetition 8 with base cycle 3 gives 8 | 3 = 11.
uint32_t CodedCycle(uint32_t repetition, uint32_t baseCycle) { return repetition | (baseCycle & (repetition - 1)); }

uint8_t FlexRayFlags(uint32_t channel, bool startup, bool sync, bool preamble) {
    return static_cast<uint8_t>(((channel & 3u) << 4) | (startup ? 1u : 0u) | (sync ? 2u : 0u) | (preamble ? 4u : 0u));
}

uint32_t FlexRayAddressWord(const tFlexRayAddress& a) {
    // The coded cycle is not masked, so it must stay below 256 to keep clear of the channel bits.
    return (a.sync ? 1u << 11 : 0u) | ((a.slot << 16) & 0x0FFF0000u) | a.codedCycle | (a.startup ? 1u << 10 : 0u) |
           ((a.channel & 3u) << 8) | (a.carriesPdus ? 0x80000000u : 0u);
}

double FlexRayFramePeriod(uint32_t repetition, uint32_t cycleMicroseconds, uint32_t keyCount) {
    if (keyCount == 0) return 0.0;
    // In seconds: 4 cycles of 5000 µs with 2 keys give 0.01.
    return static_cast<double>(repetition) * cycleMicroseconds / (keyCount * 1e6);
}

}  // namespace kelvrnpi
