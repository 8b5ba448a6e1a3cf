#pragma once
// Scaling (raw <-> physical) and coercion (clamp a raw value to what the
// signal's bits can hold) transforms of a signal object.
#include <cstdint>
#include <memory>

namespace kelvrnpi {

class cDatabaseHelper;

class ScalingTransform {
public:
    virtual ~ScalingTransform() = default;
    virtual double ToPhysical(double raw) const = 0;
    virtual double ToRaw(double physical) const = 0;
};

// Identity.
class cSigScaling final : public ScalingTransform {
public:
    double ToPhysical(double raw) const override { return raw; }
    double ToRaw(double physical) const override { return physical; }
};

// physical = raw * factor + offset. A factor of 0 maps every raw value to
// the offset; its inverse answers raw 0 instead of dividing by zero.
class cSigLinScale final : public ScalingTransform {
public:
    cSigLinScale(double factor, double offset);
    double ToPhysical(double raw) const override { return raw * m_factor + m_offset; }
    double ToRaw(double physical) const override {
        return m_factor == 0.0 ? 0.0 : (physical - m_offset) * m_reciprocal;
    }
    double GetFactor() const { return m_factor; }
    double GetOffset() const { return m_offset; }

private:
    double m_factor;
    double m_offset;
    double m_reciprocal;
};

class CoercionTransform {
public:
    // Limits from the data type (0 signed, 1 unsigned) and the bit count.
    CoercionTransform(uint32_t dataType, uint32_t numBits);
    virtual ~CoercionTransform() = default;
    // NaN passes unchanged.
    virtual double Coerce(double raw) const = 0;
    virtual bool IsIdentity() const { return false; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }

protected:
    double Clamp(double raw, double minimum) const {
        if (raw < minimum) return minimum;
        if (raw > m_maximum) return m_maximum;
        return raw;
    }

    double m_minimum = 0.0;
    double m_maximum = 0.0;
};

// Pass-through; callers skip it.
class cSigCoerce final : public CoercionTransform {
public:
    using CoercionTransform::CoercionTransform;
    double Coerce(double raw) const override { return raw; }
    bool IsIdentity() const override { return true; }
};

class cSigCoerceI32 final : public CoercionTransform {
public:
    using CoercionTransform::CoercionTransform;
    double Coerce(double raw) const override { return Clamp(raw, m_minimum); }
};

class cSigCoerceU32 final : public CoercionTransform {
public:
    using CoercionTransform::CoercionTransform;
    double Coerce(double raw) const override { return Clamp(raw, 0.0); }
};

class cSigCoerceF64 final : public CoercionTransform {
public:
    using CoercionTransform::CoercionTransform;
    double Coerce(double raw) const override { return Clamp(raw, m_minimum); }
};

using tScalingPtr = std::shared_ptr<const ScalingTransform>;
using tCoercionPtr = std::shared_ptr<const CoercionTransform>;

// Selection from the record's values (data type, bits, factor, offset).
tScalingPtr SelectScalingTransform(uint32_t dataType, double factor, double offset);
tCoercionPtr SelectCoercionTransform(uint32_t dataType, uint32_t numBits, bool coerce);

// Read the signal record through the helper; its errors are thrown.
tScalingPtr MakeScalingTransform(cDatabaseHelper& helper, uint32_t signal);
tCoercionPtr MakeCoercionTransform(cDatabaseHelper& helper, uint32_t signal, bool coerce);

}  // namespace kelvrnpi
