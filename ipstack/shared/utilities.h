#pragma once
// Process-level services of the stack process: the temporary folder, the
// process id, real-time scheduling of its threads, and the status file that
// tells clients why the process failed.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// TMPDIR when set (even empty), else "/tmp"; always followed by "/".
std::string GetTempFolderPath();

pid_t GetProcessId();

// (policy, priority) of a thread: SCHED_FIFO 6 for a real-time thread,
// SCHED_OTHER 0 for a normal one.
std::pair<int, int> GetRealtimeSchedParams(bool normalPriority);

// Whether "/sys/kernel/realtime" exists.
bool IsRealtimeKernel();

// On a real-time kernel, sets the calling thread's scheduling to its row;
// throws kelerr::Exception -13000 when that fails. Elsewhere does nothing.
void SetRealtimePriority(bool normalPriority);

// On a real-time kernel, throws kelerr::Exception -13000 unless the calling
// thread runs with exactly its row. Elsewhere does nothing.
void VerifyRealtimePriority(bool normalPriority);

// The temporary folder, the IPC name with \ / : ? " < > | * made "_", ".json".
std::string GetStatusFilePath(std::string_view ipcName);

// Replaces the status file's content with the code in decimal, a line feed
// and the JSON detail. Never fails towards the caller.
void WriteStatusFile(std::string_view ipcName, const kelerr::Status& status);

// Removes a status file left by an earlier process of the name: only a
// regular file of this user, never what a link points to. Never fails
// towards the caller.
void RemoveStatusFile(std::string_view ipcName);

}  // namespace nKELVRNIPSTACK_LIB_23_8
