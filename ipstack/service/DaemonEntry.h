#pragma once
// Entry and life cycle of kelvrnipstackd: options, optional daemonising,
// the signal self-pipe and thread, and the service object's creation,
// serving, stop and destruction.

namespace nKELVRNIPSTACKS_23_8 {

// The program; returns the exit status (or ends by a caught signal).
int RunDaemon(int argc, char** argv);

// Creates the service object; 0, or the failure's code after "Error: "
// and its JSON went to standard error.
int InitService();
// Serves until stopped, then waits for the stop event. False when serving
// failed (reported like InitService's failures).
bool RunService();
// Stops serving and sets the stop event.
void StopService();
// Destroys the service object.
void CleanupService();

}  // namespace nKELVRNIPSTACKS_23_8
