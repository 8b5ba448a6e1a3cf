#pragma once
// Where the UUID node comes from: the host's adapter MAC texts.
#include <vector>

#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx {

// The host's distinct adapter MAC texts, refreshed as the host information's
// cache rule says; empty when none is known.
std::vector<WideString> AdapterMacTexts();

}  // namespace kel::vbx
