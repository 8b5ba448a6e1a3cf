#pragma once
// Folds the exception in flight into a status word: the carried status of
// the plug-in's exception, the code of a platform exception as a System
// Service error, lack of memory as kelvornErrOutOfMemory, anything else as
// an internal error. Call only inside a catch handler.
#include <cstdint>

class cEnsStatus;

namespace kelvrnpi {

void FoldCurrentException(cEnsStatus& status, uint32_t fileId, uint32_t line);

}  // namespace kelvrnpi
