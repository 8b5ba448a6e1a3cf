#pragma once
// How the database library turns exceptions into status words.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Call only inside a catch handler. Translates the exception in flight into
// `status`: cExceptionBase merges its status; kelerr::ExceptionBase with a
// product code (0x3FF63000 family) sets that code as an error, another code
// as a system error; std::bad_alloc 0xBFF63010; any other std::exception an
// internal error. Other exceptions are rethrown.
void translateCurrentException(cEnsStatus& status, uint32_t fileId, uint32_t line);

// Call only inside a catch handler: the status code the exception stands for.
int32_t statusFromCurrentException();

}  // namespace kelvorndb
