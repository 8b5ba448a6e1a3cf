/*
 * Converts seconds to microseconds in steps of 500, and throws on input without a valid result.
 */
#include "plugin/transport/SecondsToMicroseconds.h"

#include <cmath>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/transport/TransportIds.h"

namespace kelvrnpi {

uint32_t SecondsToMicroseconds(double seconds) {
    if (!std::isfinite(seconds)) {
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdTimeConversion, __LINE__);
    }
    // 0.0012 s gives 2.4, rounds to 2 and returns 1000.
    const double steps = std::round(seconds * 2000.0);
    const double micros = steps * 500.0;
    // Checked before the cast, which is undefined for a double out of range.
    if (micros > 4294967295.0 || micros < 0.0) {
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdTimeConversion, __LINE__,
                                         kelvornErrBadArgument);
    }
    return static_cast<uint32_t>(micros);
}

}  // namespace kelvrnpi
