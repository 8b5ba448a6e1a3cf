#include "simulation/stackp/tSimSocketCalls.h"

#include "ipstack/stack/OsStack.h"
#include "kelvrnipstackStatus.h"
#include "simulation/stackp/tSimState.h"

namespace kelsim::stackp {

namespace OsStack = nKELVRNIPSTACK_LIB_23_8::OsStack;

namespace {

constexpr int32_t kNotConnected = kelvrnipstackErrSocketFirst - 58;

}  // namespace

tSimSocketCalls::tCall::tCall(tSimSocketCalls& calls, int socket) : m_calls(calls), m_socket(socket) {
    std::lock_guard<std::mutex> lock(m_calls.m_mutex);
    // The close overtook the call's request: the number is no longer this
    // socket's.
    if (m_calls.m_closed.count(m_socket) != 0) KELSIM_THROW(kNotConnected);
    ++m_calls.m_running[m_socket];
}

tSimSocketCalls::tCall::~tCall() {
    {
        std::lock_guard<std::mutex> lock(m_calls.m_mutex);
        auto found = m_calls.m_running.find(m_socket);
        if (--found->second == 0) m_calls.m_running.erase(found);
    }
    m_calls.m_returned.notify_all();
}

// The host close runs under the mutex: a call on the number that begins
// after it is ordered after it.
int tSimSocketCalls::Close(int socket, kelerr::Status& status) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_running.count(socket) != 0) {
        kelerr::Status ignored;
        OsStack::shutdown(socket, QV_SHUT_RDWR, ignored);
        m_returned.wait(lock, [&] { return m_running.count(socket) == 0; });
    }
    const int result = OsStack::close(socket, status);
    if (result == 0) m_closed.insert(socket);
    return result;
}

void tSimSocketCalls::Opened(int socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed.erase(socket);
}

}  // namespace kelsim::stackp
