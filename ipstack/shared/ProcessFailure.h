#pragma once
// The stack process's own name for its status file, and the end of the
// process by a thread that cannot go on (clock, port, proxy server).
#include <string>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Set once at start-up, before any thread that may fail runs.
void SetProcessIpcName(const std::string& ipcName);
std::string GetProcessIpcName();

// The sentence a program gives for a status (the library's text of its
// code with the report's explanations); set once at start-up.
using tErrorSentence = std::string (*)(const kelerr::Status& status);
void SetErrorSentence(tErrorSentence sentence);

// "Error: " and the status detail on standard error, then the sentence on
// a line of its own when the program set one.
void PrintProcessError(const kelerr::Status& status);

// Prints as PrintProcessError, writes the status file under the
// process's name, then ends the process at once with exit code 1.
[[noreturn]] void EndProcessWithStatus(const kelerr::Status& status);
// The same for the exception being handled: a kelerr exception's status,
// any other -13000 with "std_exception_what".
[[noreturn]] void EndProcessWithCurrentException();

}  // namespace nKELVRNIPSTACK_LIB_23_8
