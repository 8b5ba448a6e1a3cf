#pragma once
// The stack process's own name for its status file, and the end of the
// process by a thread that cannot go on (clock, port, proxy server).
#include <string>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Set once at start-up, before any thread that may fail runs.
void SetProcessIpcName(const std::string& ipcName);
std::string GetProcessIpcName();

// Prints "Error: " and the status detail, writes the status file under the
// process's name, then ends the process at once with exit code 1.
[[noreturn]] void EndProcessWithStatus(const kelerr::Status& status);
// The same for the exception being handled: a kelerr exception's status,
// any other -13000 with "std_exception_what".
[[noreturn]] void EndProcessWithCurrentException();

}  // namespace nKELVRNIPSTACK_LIB_23_8
