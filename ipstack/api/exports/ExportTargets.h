#pragma once
// How the exports reach their stacks and sockets, and which stack's status
// file a broken connection merges.
#include <cstdint>
#include <string>

#include "ipstack/api/exports/ExportFrame.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpStackList;

// A time-out in milliseconds that waits without end.
inline constexpr int32_t kWaitForever = -1;

// The stack list, with product stacks served by their stack processes.
tIpStackList& StackList();

// "kelvrnipstack:" and the stack's name; empty for a null, zero or unknown
// handle and after any failure.
std::string GetStackIpcName(qvIpStackRef_t handle) noexcept;
// The same for the stack that holds a socket; empty for id -1.
std::string GetSocketStackIpcName(int64_t socketId) noexcept;

// Name sources for the frame.
tIpcNameSource StackIpcName(const qvIpStackRef_t& handle);
tIpcNameSource SocketStackIpcName(int64_t socketId);

}  // namespace nKELVRNIPSTACK_LIB_23_8
