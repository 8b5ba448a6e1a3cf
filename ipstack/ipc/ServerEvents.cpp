#include "ipstack/ipc/ServerEvents.h"

#include <pthread.h>
#include <sched.h>

namespace nKELVRNIPSTACK_23_8 {

void tServeStop::SetAndStopAfter(bool& own, const bool& other, apache::thrift::server::TThreadedServer& server) {
    bool stop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        own = true;
        stop = other;
    }
    if (stop) server.stop();
}

void tServeStop::Request(apache::thrift::server::TThreadedServer& server) {
    SetAndStopAfter(m_requested, m_listening, server);
}

bool tServeStop::IsRequested() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

void tServeStop::Listening(apache::thrift::server::TThreadedServer& server) {
    if (m_onListening) m_onListening();
    SetAndStopAfter(m_listening, m_requested, server);
}

void tServerEvents::preServe() { m_stop.Listening(*m_server); }

// Three sevenths up the policy's range. Thrift's thread factory cannot set
// it, so each connection thread sets it when it starts; a process that may
// not use the policy keeps the default.
void* tServerEvents::createContext(std::shared_ptr<apache::thrift::protocol::TProtocol>,
                                   std::shared_ptr<apache::thrift::protocol::TProtocol>) {
    const int lowest = ::sched_get_priority_min(SCHED_RR);
    const int highest = ::sched_get_priority_max(SCHED_RR);
    if (lowest < 0 || highest < 0) return nullptr;
    sched_param param{};
    param.sched_priority = lowest + (highest - lowest) * 3 / 7;
    ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
    return nullptr;
}

}  // namespace nKELVRNIPSTACK_23_8
