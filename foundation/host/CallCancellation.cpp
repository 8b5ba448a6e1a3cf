/*
 * Keeps thread cancellation off during a call and opens it for chosen waits, with a thread-local
 * flag carrying the decision from the call's guard to the wait's guard.
 */
#include "foundation/host/CallCancellation.h"

#include <pthread.h>

#include <exception>

namespace {

// Whether a wait of the thread's current call may be cancelled.
thread_local bool t_openable = false;

}  // namespace

tCallCancellation::tCallCancellation(bool cancellationPoint) noexcept : m_outerOpenable(t_openable) {
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_hostState);
    // A nested call finds cancellation already disabled by the outer one, so its own waits stay
    // closed.
    t_openable = cancellationPoint && m_hostState == PTHREAD_CANCEL_ENABLE;
}

tCallCancellation::~tCallCancellation() {
    t_openable = m_outerOpenable;
    ::pthread_setcancelstate(m_hostState, nullptr);
}

tCancellableWait::tCancellableWait(bool blocks) noexcept
    : m_opened(t_openable && blocks && std::uncaught_exceptions() == 0 && !std::current_exception()) {
    if (m_opened) ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

tCancellableWait::~tCancellableWait() {
    if (m_opened) ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}
