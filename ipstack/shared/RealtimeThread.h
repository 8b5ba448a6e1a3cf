#pragma once
// Threads of the stack process that run with real-time scheduling on a
// real-time kernel ("/sys/kernel/realtime" present).
#include <functional>

#include <boost/thread/thread.hpp>

namespace nKELVRNIPSTACK_LIB_23_8 {

// Starts a thread running `function`. On a real-time kernel (looked at anew
// on every call) it is created with the explicit scheduling pair of
// GetRealtimeSchedParams(nonRealtime); elsewhere with the default policy,
// also explicit, so that it never takes over its creator's real-time one.
// A thread that cannot be started throws boost::thread_resource_error.
boost::thread StartRealtimeThread(bool nonRealtime, std::function<void()> function);

}  // namespace nKELVRNIPSTACK_LIB_23_8
