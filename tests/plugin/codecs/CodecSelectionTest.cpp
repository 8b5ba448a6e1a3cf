// Which codec class each signal layout gets.
#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

#include "plugin/codecs/SerializerClasses.h"

namespace kelvrnpi {
namespace {

struct tSelectionCase {
    uint32_t startBit, numBits, byteOrder, dataType, payloadLength;
    std::type_index expected;
};

tSignalLayout Layout(uint32_t sb, uint32_t n, uint32_t bo, uint32_t t, uint32_t len) {
    return tSignalLayout{sb, n, bo, t, len};
}

TEST(CodecSelection, PicksTheClassOfTheLayout) {
    const tSelectionCase cases[] = {
        {0, 40, 0, 0, 8, typeid(cSigF2R_Full_Signed)},
        {5, 28, 0, 1, 8, typeid(cSigF2R_Full_Unsigned)},  // o + n = 33
        {3, 32, 0, 2, 8, typeid(cSigF2R_Full_Float)},
        {0, 64, 0, 2, 8, typeid(cSigF2R_FloatAligned)},
        {0, 16, 0, 2, 8, typeid(cSigF2R_FloatAligned)},  // float decides before width
        {16, 16, 0, 0, 8, typeid(cSigF2R_WordAligned_Signed_Int)},
        {16, 16, 0, 1, 8, typeid(cSigF2R_WordAligned_Unsigned_Int)},
        {8, 16, 1, 0, 8, typeid(cSigF2R_WordAligned_Signed_Mot)},
        {8, 16, 1, 1, 8, typeid(cSigF2R_WordAligned_Unsigned_Mot)},
        {32, 32, 0, 0, 8, typeid(cSigF2R_DwordAligned_Signed_Int)},
        {0, 32, 0, 1, 8, typeid(cSigF2R_DwordAligned_Unsigned_Int)},
        {24, 32, 2, 0, 8, typeid(cSigF2R_DwordAligned_Signed_Mot)},  // any non-zero order is big-endian
        {24, 32, 1, 1, 8, typeid(cSigF2R_DwordAligned_Unsigned_Mot)},
        {8, 8, 0, 0, 8, typeid(cSigF2R_ByteAligned_Signed)},
        {8, 8, 1, 1, 8, typeid(cSigF2R_ByteAligned_Unsigned)},
        {13, 1, 0, 0, 8, typeid(cSigF2R_Bool_Signed)},
        {0, 1, 1, 1, 8, typeid(cSigF2R_Bool_Unsigned)},
        {2, 4, 0, 0, 8, typeid(cSigF2R_ByteUnaligned_Signed)},
        {1, 7, 1, 1, 8, typeid(cSigF2R_ByteUnaligned_Unsigned)},
        {3, 10, 0, 0, 2, typeid(cSigF2R_Short_Signed_Int)},
        {53, 6, 0, 1, 8, typeid(cSigF2R_Short_Unsigned_Int)},
        {12, 12, 1, 0, 8, typeid(cSigF2R_Short_Signed_Mot)},
        {20, 12, 1, 1, 8, typeid(cSigF2R_Short_Unsigned_Mot)},
        {0, 24, 0, 1, 8, typeid(cSigF2R_Short_Unsigned_Int)},  // o = 0 but not 8/16/32 bits
        {8, 24, 0, 3, 8, typeid(cSigF2R_ByteArray_Aligned)},
        {0, 64, 1, 3, 8, typeid(cSigF2R_ByteArray_Aligned)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startBit << " bits " << c.numBits << " order "
                                        << c.byteOrder << " type " << c.dataType);
        const auto codec = SelectSignalSerializer(Layout(c.startBit, c.numBits, c.byteOrder, c.dataType,
                                                         c.payloadLength));
        ASSERT_NE(codec, nullptr);
        const auto& object = *codec;
        EXPECT_EQ(std::type_index(typeid(object)), c.expected);
        EXPECT_EQ(codec->GetNumBits(), static_cast<int32_t>(c.numBits));
    }
}

TEST(CodecSelection, RefusesLayoutsNoCodecHandles) {
    const tSignalLayout refused[] = {
        Layout(4, 16, 0, 3, 8),   // byte array off a byte boundary
        Layout(8, 12, 0, 3, 8),   // byte array of a partial byte
        Layout(0, 72, 0, 3, 8),   // byte array past the payload
        Layout(0, 40, 0, 4, 8),   // unknown data type on the general path
        Layout(0, 8, 0, 7, 8),    // unknown data type on a short path
        Layout(0, 0, 0, 1, 8),    // no bits
        Layout(0, 65, 0, 1, 16),  // wider than 64 bits
        Layout(60, 8, 0, 1, 8),   // little-endian past the payload's end
        Layout(64, 8, 0, 1, 8),   // starts after the payload
        Layout(4, 12, 1, 1, 8),   // big-endian before byte 0
        Layout(0, 16, 1, 1, 8),   // big-endian aligned word whose high byte would be byte -1
        Layout(0xFFFFFFF8u, 8, 0, 1, 8),
    };
    for (const auto& l : refused) {
        SCOPED_TRACE(testing::Message() << "start " << l.startBit << " bits " << l.numBits << " type "
                                        << l.dataType);
        EXPECT_EQ(SelectSignalSerializer(l), nullptr);
    }
}

}  // namespace
}  // namespace kelvrnpi
