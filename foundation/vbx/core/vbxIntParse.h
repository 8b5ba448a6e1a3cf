#pragma once
// Strict parsing of a whole narrow string as an integer.
//
// No white space is skipped; an optional '-' or '+' comes first; in base 16
// a "0x"/"0X" prefix is skipped when more than two characters follow the
// sign; every remaining character must be a digit of the base; the magnitude
// must fit the width's unsigned range. A '-' negates the result in base 10
// only (in other bases it is accepted and ignored). Every failure, and a base
// outside 2 to 36, throws exception::UnableToConvert.
#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx {

int StringToInt32(const NarrowString& text, int base);
int StringToInt16(const NarrowString& text, int base);
int StringToInt8(const NarrowString& text, int base);

}  // namespace kel::vbx
