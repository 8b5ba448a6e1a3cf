#pragma once
// Thread cancellation inside a library call. A host thread may be cancelled
// while it is in a call; the unwinding must neither meet a handler that
// swallows it (the process aborts) nor code that is not ready for it. So a
// call runs with cancellation disabled, and only the waits that stand for a
// POSIX cancellation point (a receive, an accept, a connect, a select) open
// it again for their length, when the call is one of those and the host had
// cancellation enabled. Elsewhere the call completes first; the
// cancellation then acts at the thread's next cancellation point.
//
// A frame that catches every exception must let the cancellation's
// unwinding through: its handler rethrows when CaughtForeignUnwinding().
#include <exception>

// Inside a handler: whether what it caught is no C++ exception but a
// foreign unwinding, such as a thread's cancellation. (A handler of
// abi::__forced_unwind binds a reference to no object.)
inline bool CaughtForeignUnwinding() noexcept { return !std::current_exception(); }

// Held by an export for its whole length (nested calls keep the outer
// state): disables cancellation; on leaving, the host's own state again.
class tCallCancellation {
public:
    // `cancellationPoint`: the call stands for a POSIX cancellation point.
    explicit tCallCancellation(bool cancellationPoint = false) noexcept;
    ~tCallCancellation();
    tCallCancellation(const tCallCancellation&) = delete;
    tCallCancellation& operator=(const tCallCancellation&) = delete;

private:
    int m_hostState;
    bool m_outerOpenable;
};

// Held around one blocking wait of a call: cancellation is enabled for its
// length when the call opened it (see above), `blocks` holds, and the wait
// is not part of a clean-up (inside a handler or an unwinding); a
// cancellation then acts in the wait and unwinds from it.
class tCancellableWait {
public:
    explicit tCancellableWait(bool blocks = true) noexcept;
    ~tCancellableWait();
    tCancellableWait(const tCancellableWait&) = delete;
    tCancellableWait& operator=(const tCancellableWait&) = delete;

private:
    bool m_opened;
};
