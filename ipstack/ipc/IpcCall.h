#pragma once
// One call on a stack-process or daemon connection: under the connection's
// mutex, and with the connection closed when the transport or the protocol
// failed or the calling thread was cancelled in it, so a later call fails
// as not open instead of reading what is left of a broken reply.
#include <cxxabi.h>

#include <mutex>

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransport.h>
#include <thrift/transport/TTransportException.h>

namespace nKELVRNIPSTACK_LIB_23_8 {

// Closes `transport`; its own failure is dropped (the caller rethrows the
// one that matters).
void CloseAfterFailure(apache::thrift::transport::TTransport& transport) noexcept;

// Runs `call` and closes `transport` when it throws a transport or protocol
// exception or the thread is cancelled in it; every exception leaves
// unchanged. The caller holds the lock.
template <class Call>
decltype(auto) CallClosingOnFailure(apache::thrift::transport::TTransport& transport, Call&& call) {
    try {
        return call();
    } catch (const apache::thrift::transport::TTransportException&) {
        CloseAfterFailure(transport);
        throw;
    } catch (const apache::thrift::protocol::TProtocolException&) {
        CloseAfterFailure(transport);
        throw;
    } catch (const abi::__forced_unwind&) {
        // Cancelled mid-call: the request or its reply is half done.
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
