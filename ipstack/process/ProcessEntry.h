#pragma once
// The stack process's entry: its own command line and background mode, the
// self-pipe and handlers for SIGINT and SIGTERM, the life cycle and the exit
// status.
#include "ipstack/process/StackProcess.h"

namespace nKELVRNIPSTACK_23_8 {

// Runs the process with `parts`, its own standard error restored first
// (RestoreStartupStderr); returns the exit status (0 or 1), or ends
// the process by the SIGINT or SIGTERM that stopped it.
int RunStackProcess(int argc, char** argv, tStackProcessParts parts);

}  // namespace nKELVRNIPSTACK_23_8
