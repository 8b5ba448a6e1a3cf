#pragma once
// Signal handling of the stack process: one handler for SIGINT and SIGTERM
// that records the signal and writes "s" to a self-pipe, and the signal
// thread that turns that byte into the process stop.
#include <functional>

namespace nKELVRNIPSTACK_23_8 {

using tSignalHandler = void (*)(int);

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
// it starts from then on: they reach the process on the signal thread alone
// (SignalThreadMain takes them in again), never on a thread that is ending,
// where the thread sanitizer's deferred handling loses them.
void BlockStopSignals();
// Takes in again, in the calling thread, what BlockStopSignals blocked.
void UnblockStopSignals();

// Installs `handler` (null: the default action) with an empty mask and no
// flags for SIGINT, then SIGTERM. 1 when either fails (SIGTERM is not
// tried after SIGINT failed), else 0.
int SetSignalHandlers(tSignalHandler handler);

// The self-pipe's write end that SignalHandler writes to.
void SetSignalPipeWriteEnd(int descriptor);
// The signal SignalHandler caught last, 0 when none.
int GetCaughtSignal();
void ResetCaughtSignal();

// Stores the signal and writes "s" (again after EINTR; other failures are
// ignored). Async-signal-safe.
void SignalHandler(int signalNumber);

// Takes the stop signals in (UnblockStopSignals), then reads one byte from
// the self-pipe's read end (again after EINTR); "s"
// calls `stopProcess`, anything else, a failure or a closed pipe ends
// without it.
void SignalThreadMain(int readEnd, const std::function<void()>& stopProcess);

}  // namespace nKELVRNIPSTACK_23_8
