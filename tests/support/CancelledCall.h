#pragma once
// A library call made on a POSIX thread of its own that the test cancels:
// while the call waits (Start, then Cancel), or before it begins (Run with
// the cancellation already pending). Join tells whether the thread ended by
// its cancellation and whether the call returned first, with what.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "support/Wait.h"

namespace keltest {

class tCancelledCall {
public:
    explicit tCancelledCall(std::function<int64_t()> call) : m_call(std::move(call)) {}
    ~tCancelledCall() {
        if (m_started && !m_joined) Join();
    }
    tCancelledCall(const tCancelledCall&) = delete;
    tCancelledCall& operator=(const tCancelledCall&) = delete;

    // Starts the call; its thread's id once it runs.
    pid_t Start() { return Launch(false); }
    void Cancel() { ::pthread_cancel(m_thread); }
    // Runs the call on a thread whose cancellation is pending when the
    // call begins, and joins it.
    bool RunWithPendingCancel() {
        Launch(true);
        return Join();
    }

    // Waits for the thread's end; true when it ended by its cancellation.
    // False also when it did not end within the wait's time-out.
    bool Join() {
        timespec deadline{};
        ::clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += kWaitTimeout.count();
        void* result = nullptr;
        if (::pthread_timedjoin_np(m_thread, &result, &deadline) != 0) return false;
        m_joined = true;
        return result == PTHREAD_CANCELED;
    }
    bool Returned() const { return m_returned.load(); }
    int64_t Result() const { return m_result.load(); }

private:
    pid_t Launch(bool pending) {
        m_pending = pending;
        if (::pthread_create(&m_thread, nullptr, &Body, this) != 0) return -1;
        m_started = true;
        waitFor([&] { return m_tid.load() != 0; });
        return m_tid.load();
    }

    static void* Body(void* self) {
        auto& call = *static_cast<tCancelledCall*>(self);
        if (call.m_pending) {
            // Cancelled while disabled: the cancellation waits for the
            // thread's next cancellation point.
            ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
            ::pthread_cancel(::pthread_self());
            ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        }
        call.m_tid = currentThreadId();
        call.m_result = call.m_call();
        call.m_returned = true;
        ::pthread_testcancel();
        return nullptr;
    }

    std::function<int64_t()> m_call;
    pthread_t m_thread{};
    bool m_pending = false;
    bool m_started = false;
    bool m_joined = false;
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_returned{false};
    std::atomic<int64_t> m_result{0};
};

}  // namespace keltest
