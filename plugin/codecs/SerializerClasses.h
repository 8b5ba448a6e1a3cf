/*
 * Gives each combination of codec template and arguments a class name of its own, which the
 * selection code then instantiates from a layout. The classes add no behaviour: reading and
 * writing come entirely from the base named in each line. Because they are final, a new variant
 * needs its own line here and a branch in the selection.
 */
#pragma once
// The concrete signal codecs, one class per layout family, sign and byte
// order (`Int` little-endian, `Mot` big-endian).
#include "plugin/codecs/AlignedCodecs.h"
#include "plugin/codecs/BitFieldCodecs.h"
#include "plugin/codecs/WideCodecs.h"

namespace kelvrnpi {

// The base is taken as variadic arguments because the comma in WordAlignedCodec<true, true> would
// otherwise split it into two macro arguments. The alias lets one using line inherit the
// constructors of any base, template or not.
#define KEL_CODEC_CLASS(Name, ...)          \
    class Name final : public __VA_ARGS__ { \
        using tBase = __VA_ARGS__;          \
                                            \
    public:                                 \
        using tBase::tBase;                 \
    }

KEL_CODEC_CLASS(cSigF2R_Full_Signed, FullSignedCodec);
KEL_CODEC_CLASS(cSigF2R_Full_Unsigned, FullUnsignedCodec);
KEL_CODEC_CLASS(cSigF2R_Full_Float, FloatCodec);
// Differs from the plain float codec by also offering the byte copy calls.
KEL_CODEC_CLASS(cSigF2R_FloatAligned, FloatAlignedCodec);
// The first template argument selects signed, the second little-endian.
KEL_CODEC_CLASS(cSigF2R_WordAligned_Signed_Int, WordAlignedCodec<true, true>);
KEL_CODEC_CLASS(cSigF2R_WordAligned_Unsigned_Int, WordAlignedCodec<false, true>);
KEL_CODEC_CLASS(cSigF2R_WordAligned_Signed_Mot, WordAlignedCodec<true, false>);
KEL_CODEC_CLASS(cSigF2R_WordAligned_Unsigned_Mot, WordAlignedCodec<false, false>);
KEL_CODEC_CLASS(cSigF2R_DwordAligned_Signed_Int, DwordAlignedCodec<true, true>);
KEL_CODEC_CLASS(cSigF2R_DwordAligned_Unsigned_Int, DwordAlignedCodec<false, true>);
KEL_CODEC_CLASS(cSigF2R_DwordAligned_Signed_Mot, DwordAlignedCodec<true, false>);
KEL_CODEC_CLASS(cSigF2R_DwordAligned_Unsigned_Mot, DwordAlignedCodec<false, false>);
// A field inside a single byte has no byte order, so only the sign is a parameter.
KEL_CODEC_CLASS(cSigF2R_ByteAligned_Signed, ByteAlignedCodec<true>);
KEL_CODEC_CLASS(cSigF2R_ByteAligned_Unsigned, ByteAlignedCodec<false>);
KEL_CODEC_CLASS(cSigF2R_Bool_Signed, BoolCodec<true>);
KEL_CODEC_CLASS(cSigF2R_Bool_Unsigned, BoolCodec<false>);
KEL_CODEC_CLASS(cSigF2R_ByteUnaligned_Signed, ByteUnalignedCodec<true>);
KEL_CODEC_CLASS(cSigF2R_ByteUnaligned_Unsigned, ByteUnalignedCodec<false>);
KEL_CODEC_CLASS(cSigF2R_Short_Signed_Int, ShortCodec<true, true>);
KEL_CODEC_CLASS(cSigF2R_Short_Unsigned_Int, ShortCodec<false, true>);
KEL_CODEC_CLASS(cSigF2R_Short_Signed_Mot, ShortCodec<true, false>);
KEL_CODEC_CLASS(cSigF2R_Short_Unsigned_Mot, ShortCodec<false, false>);
KEL_CODEC_CLASS(cSigF2R_ByteArray_Aligned, ByteArrayCodec);

#undef KEL_CODEC_CLASS

}  // namespace kelvrnpi
