/*
 * Turns a signal's position, width, byte order and data type into the codec object that reads and
 * writes it. Byte arrays are settled first under rules of their own, then layouts no numeric codec
 * can serve are refused with null. The rest passes through tests that run from the general window
 * codecs to the specialised ones, and later tests rely on earlier ones having returned, so their
 * order matters. The database entry point only gathers a layout and hands it to the same
 * selection.
 */
#include <memory>

#include "plugin/codecs/SerializerClasses.h"
#include "plugin/dbhelper/cDatabaseHelper.h"

namespace kelvrnpi {

namespace {

template <typename Codec>
tSignalSerializerPtr Make(const tSignalLayout& layout) {
    return std::make_shared<const Codec>(layout);
}

template <typename Signed, typename Unsigned>
tSignalSerializerPtr BySign(const tSignalLayout& layout) {
    // Only signed and unsigned layouts get this far, because the selection returns for floats and
    // byte arrays earlier.
    return layout.dataType == kSignalSigned ? Make<Signed>(layout) : Make<Unsigned>(layout);
}

template <typename SignedInt, typename UnsignedInt, typename SignedMot, typename UnsignedMot>
tSignalSerializerPtr BySignAndOrder(const tSignalLayout& layout) {
    return layout.IsLittleEndian() ? BySign<SignedInt, UnsignedInt>(layout) : BySign<SignedMot, UnsignedMot>(layout);
}

}  // namespace

tSignalSerializerPtr SelectSignalSerializer(const tSignalLayout& layout) {
    const uint32_t o = layout.startBit % 8;
    const uint64_t n = layout.numBits;
    const uint32_t t = layout.dataType;

    if (t == kSignalByteArray) {
        const uint64_t first = layout.startBit / 8;
        // A byte array runs upward from its start byte whatever the byte order says: start bit 16
        // with 24 bits takes bytes 2 to 4 and needs a payload of at least 5 bytes.
        if (o != 0 || n == 0 || n % 8 != 0 || first + n / 8 > layout.payloadLength) {
            return nullptr;
        }
        return Make<cSigF2R_ByteArray_Aligned>(layout);
    }
    if (t > kSignalByteArray || n > 64 || !FitsInPayload(layout)) {
        return nullptr;
    }
    // A field that ends beyond bit 32 of its window no longer fits the 32-bit masks: 30 bits at
    // offset 3 make 33. Floats come here at any width.
    if (o + n > 32 || t == kSignalFloat) {
        switch (t) {
            case kSignalSigned: return Make<cSigF2R_Full_Signed>(layout);
            case kSignalUnsigned: return Make<cSigF2R_Full_Unsigned>(layout);
            default:
                return o != 0 ? Make<cSigF2R_Full_Float>(layout) : Make<cSigF2R_FloatAligned>(layout);
        }
    }
    if (o == 0 && n == 16) {
        return BySignAndOrder<cSigF2R_WordAligned_Signed_Int, cSigF2R_WordAligned_Unsigned_Int,
                              cSigF2R_WordAligned_Signed_Mot, cSigF2R_WordAligned_Unsigned_Mot>(layout);
    }
    if (o == 0 && n == 32) {
        return BySignAndOrder<cSigF2R_DwordAligned_Signed_Int, cSigF2R_DwordAligned_Unsigned_Int,
                              cSigF2R_DwordAligned_Signed_Mot, cSigF2R_DwordAligned_Unsigned_Mot>(layout);
    }
    if (o == 0 && n == 8) {
        return BySign<cSigF2R_ByteAligned_Signed, cSigF2R_ByteAligned_Unsigned>(layout);
    }
    if (n == 1) {
        return BySign<cSigF2R_Bool_Signed, cSigF2R_Bool_Unsigned>(layout);
    }
    // Start bit 10 with 5 bits gives 2 + 5 = 7, so the field stays within one byte and byte order
    // has no effect.
    if (o + n <= 8) {
        return BySign<cSigF2R_ByteUnaligned_Signed, cSigF2R_ByteUnaligned_Unsigned>(layout);
    }
    // What remains ends between bit 9 and bit 32 of its window, such as 10 bits at offset 4.
    return BySignAndOrder<cSigF2R_Short_Signed_Int, cSigF2R_Short_Unsigned_Int, cSigF2R_Short_Signed_Mot,
                          cSigF2R_Short_Unsigned_Mot>(layout);
}

tSignalSerializerPtr MakeSignalSerializer(cDatabaseHelper& helper, uint32_t signal) {
    const tSignalRecord record = helper.GetSignalRecord(signal);
    const uint32_t pdu = helper.GetSignalPduRef(signal);
    tSignalLayout layout;
    layout.startBit = record.startBit;
    layout.numBits = record.numBits;
    layout.byteOrder = record.byteOrder;
    layout.dataType = record.dataType;
    layout.payloadLength = helper.GetPduPayloadLength(pdu);
    return SelectSignalSerializer(layout);
}

}  // namespace kelvrnpi
