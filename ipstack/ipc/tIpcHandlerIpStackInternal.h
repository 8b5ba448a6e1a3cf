#pragma once
// The call frame of the "ip" handler's methods: failure translation,
// argument conversion and the socket reply.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ip/iIpStack.h"
#include "ipstack/ipc/RethrowAsIpcException.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"
#include "ipstack/ipc/tPeerLedger.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_23_8 {

// Throws kelerr::Exception with `code` at `location`.
[[noreturn]] void ThrowIpStackStatus(int32_t code, const kelerr::SourceLocation& location);

// A byte count as the stack's length; above INT32_MAX throws -13000 with
// file, line and component only.
int NarrowLength(uint64_t length);

// The first byte of `bytes`, or null when empty.
template <class T = void>
const T* BytesOrNull(const std::string& bytes) {
    return bytes.empty() ? nullptr : reinterpret_cast<const T*>(bytes.data());
}

// An output buffer: `length` zero bytes (a negative length throws -13007,
// as a length above what the call can produce does); returns the first
// byte, or null for length 0.
template <class T = void>
T* OutputBuffer(std::string& buffer, int32_t length) {
    if (length < 0) {
        ThrowIpStackStatus(kelvrnipstackErrInvalidArgument, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInvalidArgument));
    }
    buffer.assign(static_cast<size_t>(length), '\0');
    return length == 0 ? nullptr : reinterpret_cast<T*>(buffer.data());
}

// A requested output length; beyond `largest`, what the call can produce,
// throws -13007 (a negative one is left to OutputBuffer).
inline int32_t BoundedLength(int32_t length, int32_t largest) {
    if (length > largest) {
        ThrowIpStackStatus(kelvrnipstackErrInvalidArgument, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInvalidArgument));
    }
    return length;
}

// The length of an address buffer a request asks for, cut to the largest
// address a stack writes (a sockaddr_storage): a request cannot make the
// process fill and send back gigabytes.
inline int32_t AddressCapacity(int32_t addrlen) { return addrlen > 128 ? 128 : addrlen; }

// An in-out length field set to `length`; null when it is 0.
inline int* LengthField(int32_t& field, int32_t length) {
    field = length;
    return length == 0 ? nullptr : &field;
}

// One call's own buffer of `size` bytes (at least one), left uninitialised
// so that only what the call writes into it takes memory; charged to a
// bounded peer's user while it lives (-13812 beyond that user's bound, or
// the bound of all bounded users together).
class tCallBuffer {
public:
    tCallBuffer(tPeerLedger& ledger, const tPeerCredentials& peer, size_t size);
    ~tCallBuffer();
    tCallBuffer(const tCallBuffer&) = delete;
    tCallBuffer& operator=(const tCallBuffer&) = delete;
    char* Data() const { return m_data.get(); }

private:
    tPeerLedger* m_ledger;
    std::optional<uid_t> m_uid;
    size_t m_size;
    std::unique_ptr<char[]> m_data;
};

// The reply of a socket call: its return value and the stack's status.
inline void FillSocketErr(thrift::SocketErr& reply, int retval, const kelerr::Status& status) {
    reply.retval = retval;
    reply.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
}

}  // namespace nKELVRNIPSTACK_23_8

// A method's body, every failure answered as thrift::IpcException located
// at the method.
#define KELVRNIPSTACKP_IP_CALL(...)                \
    try {                                          \
        __VA_ARGS__                                \
    } catch (...) {                                \
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION(); \
    }
