#pragma once
// Module number the plug-in answers (4 for the session plug-in).
#include <cstdint>

namespace kelvrnpi {

uint32_t GetPlugInModuleNumber();

}  // namespace kelvrnpi
