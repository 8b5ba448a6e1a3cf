#include "ipstack/shared/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include "ipstack/shared/utilities.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

boost::thread StartRealtimeThread(bool nonRealtime, std::function<void()> function) {
    try {
        // Explicit on any kernel: inherited, a thread started from a
        // connection thread would run at its round-robin priority.
        boost::thread::attributes attributes;
        pthread_attr_t* native = attributes.native_handle();
        const auto [policy, priority] = GetRealtimeSchedParams(nonRealtime || !IsRealtimeKernel());
        sched_param param{};
        param.sched_priority = priority;
        if (::pthread_attr_setinheritsched(native, PTHREAD_EXPLICIT_SCHED) != 0 ||
            ::pthread_attr_setschedpolicy(native, policy) != 0 || ::pthread_attr_setschedparam(native, &param) != 0) {
            throw boost::thread_resource_error(EAGAIN, "boost::thread_resource_error");
        }
        return boost::thread(attributes, std::move(function));
    } catch (const boost::thread_resource_error& e) {
        if (e.code().value() == EAGAIN) throw;
        // A refused policy (EPERM) is a resource error like any other.
        throw boost::thread_resource_error(EAGAIN, "boost::thread_resource_error");
    }
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
