#pragma once
// One call on a stack-process or daemon connection: under the connection's
// mutex, and with the connection closed when the transport or the protocol
// failed or the calling thread was cancelled in it, so a later call fails
// as not open instead of reading what is left of a broken reply.
#include <exception>
#include <mutex>
#include <type_traits>

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

namespace nKELVRNIPSTACK_LIB_23_8 {

// Closes `transport`; its own failure is dropped (the caller rethrows the
// one that matters).
void CloseAfterFailure(apache::thrift::transport::TTransport& transport) noexcept;

// Closes a transport once the call it guards was cancelled: a
// cancellation unwinds the stack with no exception counted as uncaught.
class tCloseOnCancel {
public:
    explicit tCloseOnCancel(apache::thrift::transport::TTransport& transport)
        : m_transport(transport), m_uncaught(std::uncaught_exceptions()) {}
    ~tCloseOnCancel() {
        if (!m_returned && std::uncaught_exceptions() == m_uncaught) CloseAfterFailure(m_transport);
    }
    tCloseOnCancel(const tCloseOnCancel&) = delete;
    tCloseOnCancel& operator=(const tCloseOnCancel&) = delete;
    void Returned() { m_returned = true; }

private:
    apache::thrift::transport::TTransport& m_transport;
    int m_uncaught;
    bool m_returned = false;
};

// Runs `call` and closes `transport` when it throws a transport or protocol
// exception or the thread is cancelled in it; every exception leaves
// unchanged. The caller holds the lock.
template <class Call, class Result = std::invoke_result_t<Call&>>
Result CallClosingOnFailure(apache::thrift::transport::TTransport& transport, Call&& call) {
    tCloseOnCancel closeOnCancel(transport);
    try {
        if constexpr (std::is_void_v<Result>) {
            call();
            closeOnCancel.Returned();
        } else {
            Result result = call();
            closeOnCancel.Returned();
            return result;
        }
    } catch (const apache::thrift::transport::TTransportException&) {
        CloseAfterFailure(transport);
        throw;
    } catch (const apache::thrift::protocol::TProtocolException&) {
        CloseAfterFailure(transport);
        throw;
    }
}

// The same under `mutex`.
template <class Mutex, class Call>
decltype(auto) CallLocked(Mutex& mutex, apache::thrift::transport::TTransport& transport, Call&& call) {
    std::lock_guard<Mutex> lock(mutex);
    return CallClosingOnFailure(transport, std::forward<Call>(call));
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
