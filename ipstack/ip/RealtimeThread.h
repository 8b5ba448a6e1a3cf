#pragma once
// Threads of the network binding that run SCHED_FIFO on a real-time kernel.
#include <functional>

#include <boost/thread/thread.hpp>

namespace nKELVRNIPSTACK_23_8 {

// Starts `function` on a new thread. When "/sys/kernel/realtime" exists
// (looked at on every call) the thread starts with explicit scheduling at
// the pair of GetRealtimeSchedParams(nonRealtime); otherwise with default
// attributes. A thread that cannot start throws
// boost::thread_resource_error (code 11).
boost::thread StartRealtimeThread(bool nonRealtime, std::function<void()> function);

}  // namespace nKELVRNIPSTACK_23_8
