#pragma once
// Probes of a stack process, on connections of their own, read by the one
// rule of ProbeServer.
// Includes Thrift: for IPC code only.
#include <string>

#include "ipstack/idl/IpcServerGuard.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Connects to the stack process under `ipcName`; its question, the number
// of client processes, is answered at once. The connection is closed once
// the question is done with.
tServerProbe StackProcessProbe(std::string ipcName);

// What an attach to the stack process under `ipcName` found: `ending` when
// it answered that it is shutting down, or its block was gone. An attach
// that succeeded is detached again.
struct tStackProcessPresence {
    tProbeOutcome outcome;
    bool ending;
};
tStackProcessPresence ProbeStackProcessAttach(const std::string& ipcName);

}  // namespace nKELVRNIPSTACK_LIB_23_8
