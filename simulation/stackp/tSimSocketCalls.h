#pragma once
// Calls that may block on a host socket, counted while they run. A close of
// a socket with calls running shuts the socket down, which ends them, and
// closes the descriptor once they have returned: the stack process keeps a
// socket until its calls returned, and the host could hand the number on.
// A call that arrives after the close of its socket is refused with socket
// error 58 (not connected) until the host hands the number out again.
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "foundation/status/kelerrStatus.h"

namespace kelsim::stackp {

class tSimSocketCalls {
public:
    // Counts one call on `socket` while it lives; throws the stack
    // process's -13858 when the socket was closed.
    class tCall {
    public:
        tCall(tSimSocketCalls& calls, int socket);
        ~tCall();
        tCall(const tCall&) = delete;
        tCall& operator=(const tCall&) = delete;

    private:
        tSimSocketCalls& m_calls;
        const int m_socket;
    };

    // Closes the host socket after its calls; OsStack::close's result.
    int Close(int socket, kelerr::Status& status);
    // A number the host handed out for a new socket: calls on it run again.
    void Opened(int socket);

private:
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::map<int, int> m_running;  // socket -> calls
    std::set<int> m_closed;        // closed here, not handed out since
};

}  // namespace kelsim::stackp
