#pragma once
// Life cycle of the stack process around its IPC server: initialisation
// from the stack options, serving with the first-client watch, the stop
// and the clean-up. The state is process-wide: one stack per process.
#include <cstdint>
#include <string>

#include "ipstack/ipc/tIpcServer.h"

namespace nKELVRNIPSTACK_23_8 {

// What the process builds into its server: the stack type that
// InitializeIpStack brings up and the "ip" handler of each connection.
// Either may be empty while the process has none.
struct tStackProcessParts {
    tIpcServer::tIpStackFactory stackFactory;
    tIpcServer::tIpStackHandlerFactory ipStackHandlerFactory;
};

// Set before adpInit.
void SetStackProcessParts(tStackProcessParts parts);

// The stack options, the configuration, the IPC name and the server (with
// its stack when the configuration names an interface). 0 on success, else
// the failure's code; the failure was printed, written to the status file
// where it has a status, and the server destroyed.
int32_t adpInit(int argc, char** argv);
// Serves until the server stops; the first-client watch stops it when no
// client process has attached five seconds after serving began (not with
// the option wait). Returns the code of a failure it printed and wrote to
// the status file, else 0.
int32_t adpMain();
// Stops the server once, from any thread; prints and writes its failure.
void adpStop() noexcept;
// Destroys the server.
void adpCleanup() noexcept;

// The process's IPC name: empty until adpInit formed it.
std::string GetIpcName();

}  // namespace nKELVRNIPSTACK_23_8
