// The "ip" wrapper's socket calls: inline calls, the shared-memory send and
// receive, and select.
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tFdSetConverter.h"
#include "ipstack/ipc/tIpcClientIpStackInternal.h"
#include "ipstack/socket/tSocketList.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// An address reply: copy-back, fold, the call's result.
template <class Output>
int DeliverAddress(const Output& reply, int32_t offered, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    // The caller's length takes the full size of the address, not the number of bytes copied. With
    // 16 offered and 28 required, 16 bytes are copied and addrlen becomes 28.
    CopyBack(reply.addr, reply.addrlenRequired, offered, address, addrlen);
    FoldStatus(reply.sockErr.status, status);
    return reply.sockErr.retval;
}

// For replies without output bytes: the remote status is merged into the caller's, and the call's
// own result is passed on unchanged.
int Deliver(const thrift::SocketErr& reply, kelerr::Status& status) {
    FoldStatus(reply.status, status);
    return reply.retval;
}

}  // namespace

// Translates a socket id of the library's list into the number the stack uses for that socket. The
// local reference holds the list's entry while the number is read.
int32_t SocketTableMapping(int64_t socketId) {
    tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
    return static_cast<int32_t>(socket->stackSocket);
}

int tIpcClientIpStack::socket(int domain, int type, int protocol, kelerr::Status& status) {
    thrift::SocketErr reply;
    // Creating a socket is a prompt call, so it uses the plain locked form; the calls below that
    // may wait on the network or a peer use LockedMayBlock.
    Locked([&] { m_client.socket(reply, domain, type, protocol); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::close(int32_t s, kelerr::Status& status) {
    thrift::SocketErr reply;
    // A close may have to wait, for example while a lingering TCP socket sends its remaining data.
    LockedMayBlock([&] { m_client.close(reply, s); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::bind(int32_t s, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    // The caller's address is copied into a value before the lock is taken. A null address or a
    // length below 1 travels as an empty one, and the stack process judges it.
    const std::string name = ToBinary(address, addrlen);
    thrift::SocketErr reply;
    Locked([&] { m_client.bind(reply, s, name); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::connect(int32_t s, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    const std::string name = ToBinary(address, addrlen);
    thrift::SocketErr reply;
    // On a blocking socket the reply comes only when the connection is made or has failed, so the
    // wait must be allowed to last.
    LockedMayBlock([&] { m_client.connect(reply, s, name); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::listen(int32_t s, int backlog, kelerr::Status& status) {
    thrift::SocketErr reply;
    Locked([&] { m_client.listen(reply, s, backlog); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::accept(int32_t s, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    // A caller that wants no peer address passes null for either pointer; the offer is then 0, and
    // the connection is accepted all the same.
    const int32_t offered = OfferedLength(address, addrlen);
    thrift::AcceptOutput reply;
    LockedMayBlock([&] { m_client.accept(reply, s, offered); });
    return DeliverAddress(reply, offered, address, addrlen, status);
}

int tIpcClientIpStack::setsockopt(int32_t s, int level, int option, const void* value, int length,
                                  kelerr::Status& status) {
    // A null value or a length below 1 is sent as an empty option value, not refused on this side.
    const std::string optval = ToBinary(value, length);
    thrift::SocketErr reply;
    Locked([&] { m_client.setsockopt(reply, s, level, option, optval); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::getsockopt(int32_t s, int level, int option, void* value, int* length,
                                  kelerr::Status& status) {
    // A buffer without a length, a negative length or a length without a
    // buffer is refused (it was read as a request for no bytes, answered 0).
    if ((value != nullptr && length == nullptr) ||
        (length != nullptr && (*length < 0 || (value == nullptr && *length > 0)))) {
        // Refused are, for example, a buffer with a null length, a length of -1, and a null buffer
        // with a length of 4. A null buffer with a length of 0, or with no length at all, goes on
        // and offers 0 bytes.
        KEL_IPC_REFUSE(status, kelvrnipstackErrSocketInvalid);
        return -1;
    }
    // No option is longer; the stack process refuses a larger request.
    const int32_t offered = std::min(OfferedLength(value, length), kMaxOptionLength);
    thrift::GetSockOptOutput reply;
    Locked([&] { m_client.getsockopt(reply, s, level, option, offered); });
    // The length takes what the option needs, even when fewer bytes were offered and copied.
    CopyBack(reply.optval, reply.optlenRequired, offered, value, length);
    return Deliver(reply.sockErr, status);
}

int tIpcClientIpStack::getsockname(int32_t s, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    const int32_t offered = OfferedLength(address, addrlen);
    thrift::GetSockNameOutput reply;
    Locked([&] { m_client.getsockname(reply, s, offered); });
    return DeliverAddress(reply, offered, address, addrlen, status);
}

int tIpcClientIpStack::getpeername(int32_t s, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    const int32_t offered = OfferedLength(address, addrlen);
    thrift::GetPeerNameOutput reply;
    Locked([&] { m_client.getpeername(reply, s, offered); });
    return DeliverAddress(reply, offered, address, addrlen, status);
}

int tIpcClientIpStack::shutdown(int32_t s, int how, kelerr::Status& status) {
    thrift::SocketErr reply;
    // Marked as a call that may block, like close, so a late reply is still awaited.
    LockedMayBlock([&] { m_client.shutdown(reply, s, how); });
    return Deliver(reply, status);
}

int tIpcClientIpStack::sendto(int32_t s, const void* data, int length, int flags, const qvsockaddr* to, int tolen,
                              kelerr::Status& status) {
    // Null data is refused even for a length of 0; an empty send needs a valid pointer.
    if (data == nullptr) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrNoBuffer);
        return -1;
    }
    // A negative length compares as a huge one.
    if (static_cast<size_t>(static_cast<unsigned>(length)) >= RegionSize()) {
        // A length equal to the region is refused as well: with a region of 1000 bytes, 999 is the
        // longest send. Nothing is split here, unlike in sendto_high_level.
        KEL_IPC_REFUSE(status, kelvrnipstackErrTooLarge);
        return -1;
    }
    // Built before the lock is taken, so the lock covers only the region and the request. A
    // connected socket's call without a target sends an empty address.
    const std::string address = ToBinary(to, tolen);
    thrift::SocketErr reply;
    LockedMayBlock([&] {
        // The region is shared by the calls of this connection, so it is filled under the same
        // lock as the request that refers to it. Filled earlier, it could be overwritten by
        // another thread's call before the stack reads it.
        if (length > 0) std::memcpy(m_sharedMemory.GetAddress(), data, static_cast<size_t>(length));
        // The request carries the length, flags and address only; the data itself stays in the
        // region.
        m_client.sendto_sharedmem(reply, s, length, flags, address);
    });
    return Deliver(reply, status);
}

int tIpcClientIpStack::recvfrom(int32_t s, void* buffer, int length, int flags, qvsockaddr* from, int* fromlen,
                                kelerr::Status& status) {
    // A length of 0 is refused here, while sendto lets an empty send through.
    if (buffer == nullptr || length == 0) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrNoBuffer);
        return -1;
    }
    // The same bound as in sendto: the cast makes -1 compare as 4294967295, so this one test
    // covers negative and oversized lengths.
    if (static_cast<size_t>(static_cast<unsigned>(length)) >= RegionSize()) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrTooLarge);
        return -1;
    }
    const int32_t offered = OfferedLength(from, fromlen);
    thrift::RecvFromSharedMemOutput reply;
    LockedMayBlock([&] {
        m_client.recvfrom_sharedmem(reply, s, length, flags, offered);
        // The bytes are taken while the lock is still held, since the next call may reuse the
        // region. The count is limited to the caller's length; the value returned to the caller is
        // the reply's retval, not this count.
        CopyFromRegion(m_sharedMemory, buffer, reply.size, length);
    });
    return DeliverAddress(reply, offered, from, fromlen, status);
}

int tIpcClientIpStack::select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet,
                              const qvtimeval* timeout, kelerr::Status& status, const tSocketNumberMapping& mapping) {
    // The sets are in and out: they supply the sockets to watch and are rewritten from the reply.
    // The mapping turns the caller's ids into the stack's numbers.
    return SelectSets(readSet, writeSet, exceptSet, timeout, status, mapping);
}

int tIpcClientIpStack::select(int32_t s, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) {
    // The one socket is wrapped in a local set, so this form can share SelectSets with the general
    // one; the reply rewrites that local set.
    qvfd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = s;
    // The socket is given by the stack's own number already, so it needs no lookup in the socket
    // list.
    const auto identity = [](int64_t id) { return static_cast<int32_t>(id); };
    // At most one of the two pointers refers to the set. A mode other than readable or writable
    // leaves both null, and the socket then counts as not reported.
    qvfd_set* readSet = mode == kSelectReadable ? &set : nullptr;
    qvfd_set* writeSet = mode == kSelectWritable ? &set : nullptr;
    const int result = SelectSets(readSet, writeSet, nullptr, timeout, status, identity);
    // The answer is read from the rewritten set, not from the result. For socket 5, the set must
    // come back with a count of 1 and 5 in its first place.
    const bool reported = (readSet != nullptr || writeSet != nullptr) && set.fd_count == 1 && set.fd_array[0] == s;
    // A socket that is not reported is recorded as a time-out in the status, while the result of
    // the select is returned as it came.
    if (!reported) KEL_IPC_REFUSE(status, kelvrnipstackErrTimeout);
    return result;
}

int tIpcClientIpStack::SelectSets(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet,
                                  const qvtimeval* timeout, kelerr::Status& status,
                                  const tSocketNumberMapping& mapping) {
    // Each converter serves both directions: it goes into the request in place of its set, and
    // later takes that set's part of the reply. It must therefore live until the TakeReply calls
    // below.
    tApiFdSetConverter readConverter(readSet, mapping);
    tApiFdSetConverter writeConverter(writeSet, mapping);
    tApiFdSetConverter exceptConverter(exceptSet, mapping);
    // Left at its defaults when the caller gives no time-out. The flag sent with the request tells
    // this case from a time-out of zero, which asks for an immediate answer.
    thrift::qvtimeval wireTimeout;
    if (timeout != nullptr) {
        wireTimeout.tv_sec = timeout->tv_sec;
        wireTimeout.tv_usec = timeout->tv_usec;
    }
    thrift::SelectOutput reply;
    // The lock is held for the whole wait, so other calls on this same connection wait until the
    // select returns.
    LockedMayBlock([&] {
        m_client.select(reply, readConverter, writeConverter, exceptConverter, timeout == nullptr, wireTimeout);
    });
    // Each reply set goes back to the converter of the same kind; mixing them up would report
    // readable sockets as writable. The lock is no longer needed, as the reply is a local value.
    readConverter.TakeReply(reply.readfds);
    writeConverter.TakeReply(reply.writefds);
    exceptConverter.TakeReply(reply.exceptfds);
    FoldStatus(reply.sockErr.status, status);
    return reply.sockErr.retval;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
