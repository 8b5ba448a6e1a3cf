/*
 * Picks and prepares the two number transforms of a signal: scaling between raw and physical, and
 * clamping raw values to the range of the bit width. Limits and the reciprocal are computed once
 * at construction, so converting a value needs no division.
 */
#include "plugin/codecs/SignalTransforms.h"

#include <algorithm>

#include "plugin/codecs/SignalLayout.h"
#include "plugin/dbhelper/cDatabaseHelper.h"

namespace kelvrnpi {

cSigLinScale::cSigLinScale(double factor, double offset)
    : m_factor(factor), m_offset(offset), m_reciprocal(factor == 0.0 ? 0.0 : 1.0 / factor) {}

CoercionTransform::CoercionTransform(uint32_t dataType, uint32_t numBits) {
    if (dataType == kSignalSigned) {
        // The clamp keeps the shift within 0 to 63. Eight bits give x = 128 and the limits -128 to
        // 127.
        const uint32_t n = std::clamp<uint32_t>(numBits, 1, 64);
        const auto x = static_cast<double>(uint64_t{1} << (n - 1));
        m_maximum = x - 1;
        m_minimum = -x;
    } else if (dataType == kSignalUnsigned) {
        m_minimum = 0.0;
        // Shifting by 64 is undefined, so the widest case uses the constant 2^64; 8 bits give 255.
        m_maximum = numBits > 63 ? 18446744073709551616.0 : static_cast<double>((uint64_t{1} << numBits) - 1);
    }
}

tScalingPtr SelectScalingTransform(uint32_t dataType, double factor, double offset) {
    // Factor 1 with offset 0 changes nothing, so it takes the identity transform.
    if (dataType == kSignalByteArray || (factor == 1.0 && offset == 0.0)) {
        return std::make_shared<const cSigScaling>();
    }
    return std::make_shared<const cSigLinScale>(factor, offset);
}

tCoercionPtr SelectCoercionTransform(uint32_t dataType, uint32_t numBits, bool coerce) {
    // These still get an object, whose IsIdentity tells callers that clamping can be skipped.
    if (!coerce || dataType == kSignalFloat || dataType == kSignalByteArray) {
        return std::make_shared<const cSigCoerce>(dataType, numBits);
    }
    if (numBits > 31) {
        return std::make_shared<const cSigCoerceF64>(dataType, numBits);
    }
    if (dataType != kSignalSigned) {
        return std::make_shared<const cSigCoerceU32>(dataType, numBits);
    }
    return std::make_shared<const cSigCoerceI32>(dataType, numBits);
}

tScalingPtr MakeScalingTransform(cDatabaseHelper& helper, uint32_t signal) {
    const tSignalRecord r = helper.GetSignalRecord(signal);
    return SelectScalingTransform(r.dataType, r.factor, r.offset);
}

tCoercionPtr MakeCoercionTransform(cDatabaseHelper& helper, uint32_t signal, bool coerce) {
    const tSignalRecord r = helper.GetSignalRecord(signal);
    return SelectCoercionTransform(r.dataType, r.numBits, coerce);
}

}  // namespace kelvrnpi
