// Scaling and coercion transforms: which class a signal gets and the limits
// it applies.
#include <gtest/gtest.h>

#include <cmath>
#include <typeindex>

#include "plugin/codecs/SignalTransforms.h"

namespace kelvrnpi {
namespace {

// Expected classes are compared through std::type_index because a std::type_info cannot be stored
// by value in the table. Both conditions must hold for the identity class: factor 1.0 with offset
// 0.5 already needs cSigLinScale, while type 3 stays cSigScaling even with factor 4 and offset 7.
TEST(TransformSelection, ScalingIsIdentityOnlyForFactorOneOffsetZero) {
    const struct {
        uint32_t type;
        double factor, offset;
        std::type_index expected;
    } cases[] = {
        {1, 1.0, 0.0, typeid(cSigScaling)},
        {1, 1.0, 0.5, typeid(cSigLinScale)},
        {0, 2.0, 0.0, typeid(cSigLinScale)},
        {2, NAN, 0.0, typeid(cSigLinScale)},  // NaN is not 1.0
        {3, 4.0, 7.0, typeid(cSigScaling)},  // byte arrays are never scaled
    };
    for (const auto& c : cases) {
        auto t = SelectScalingTransform(c.type, c.factor, c.offset);
        // typeid gives the dynamic class only for an lvalue of polymorphic type; applied to t
        // itself it would name the pointer type and match no row.
        const auto& object = *t;
        EXPECT_EQ(std::type_index(typeid(object)), c.expected) << c.type << " " << c.factor << " " << c.offset;
    }
}

TEST(TransformSelection, LinearScalingBothWays) {
    cSigLinScale s(0.5, 10.0);
    // 20 * 0.5 + 10 is 20, and the inverse (20 - 10) / 0.5 is 20 again. These values are exact in
    // binary, so EXPECT_EQ needs no tolerance.
    EXPECT_EQ(s.ToPhysical(20.0), 20.0);
    EXPECT_EQ(s.ToRaw(20.0), 20.0);
    EXPECT_EQ(s.ToRaw(-5.0), -30.0);
    // A factor of 0 maps every raw value to the offset; the inverse answers
    // raw 0 instead of NaN or infinity.
    cSigLinScale flat(0.0, 3.0);
    EXPECT_EQ(flat.ToPhysical(123.0), 3.0);
    EXPECT_EQ(flat.ToRaw(3.0), 0.0);
    EXPECT_EQ(flat.ToRaw(99.0), 0.0);
}

// With the flag set, type 1 changes from cSigCoerceU32 to cSigCoerceF64 between 31 and 32 bits.
// Types 2 and 3 keep the identity class at the widths tried, and a cleared flag gives it whatever
// the type.
TEST(TransformSelection, CoercionFollowsFlagTypeAndWidth) {
    const struct {
        uint32_t type, bits;
        bool coerce;
        std::type_index expected;
    } cases[] = {
        {1, 32, true, typeid(cSigCoerceF64)},  {1, 31, true, typeid(cSigCoerceU32)},
        {0, 16, true, typeid(cSigCoerceI32)},  {0, 40, true, typeid(cSigCoerceF64)},
        {2, 32, true, typeid(cSigCoerce)},     {3, 64, true, typeid(cSigCoerce)},
        {0, 16, false, typeid(cSigCoerce)},    {1, 64, false, typeid(cSigCoerce)},
    };
    for (const auto& c : cases) {
        auto t = SelectCoercionTransform(c.type, c.bits, c.coerce);
        const auto& object = *t;
        EXPECT_EQ(std::type_index(typeid(object)), c.expected) << c.type << " " << c.bits << " " << c.coerce;
        EXPECT_EQ(t->IsIdentity(), c.expected == typeid(cSigCoerce));
    }
}

// Type 0 clamps to the two's complement range, so one bit allows -1 to 0, and type 1 clamps to 0
// up to 2^bits - 1. At 64 bits that upper limit has no exact double and rounds to 2^64, hence the
// expected 18446744073709551616.
TEST(TransformSelection, CoercionClampsToTheBitsRange) {
    const struct {
        uint32_t type, bits;
        double in, out;
    } cases[] = {
        {0, 8, 300, 127},    {0, 8, -300, -128}, {1, 8, -5, 0},     {1, 8, 1000, 255},
        {0, 1, 5, 0},        {0, 1, -5, -1},     {1, 31, 3e9, 2147483647.0},
        {1, 40, 1e20, 1099511627775.0},          {0, 64, -1e30, -9223372036854775808.0},
        {1, 64, 1e30, 18446744073709551616.0},   {1, 64, -1, 0},    {0, 12, 12.7, 12.7},  // no rounding
    };
    for (const auto& c : cases) {
        auto t = SelectCoercionTransform(c.type, c.bits, true);
        EXPECT_EQ(t->Coerce(c.in), c.out) << c.type << " " << c.bits << " " << c.in;
    }
    // NaN is checked outside the table because it never compares equal to itself, so EXPECT_EQ
    // would fail even when NaN is passed through.
    EXPECT_TRUE(std::isnan(SelectCoercionTransform(0, 8, true)->Coerce(NAN)));
}

}  // namespace
}  // namespace kelvrnpi
