// The product stack client's socket, select, high-level and address slots:
// one leased connection per call, the stack's own socket number taken from
// the caller's entry.
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcClientPool.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tVornStackClient.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The entry is dereferenced without a test, so callers must pass a non-null one. The field is
// narrowed to the 32 bits the wrapper calls take; -1 stays -1.
int32_t StackSocket(const tSocketRef& socket) { return static_cast<int32_t>(socket->stackSocket); }

}  // namespace

// The entry carries two numbers: stackSocket is the stack's own and goes into every forwarded
// call, while socketId comes from the shared tSocketList. stackHandle records which client the
// entry belongs to.
tSocketRef tVornStackClient::MakeSocketEntry(int64_t stackSocket) {
    auto entry = std::make_shared<tSocket>();
    entry->stackHandle = GetHandle();
    entry->stackSocket = stackSocket;
    // Allocated for a refused socket too, so -1 also reaches the list here.
    entry->socketId = tSocketList::getInstance().allocateSocketId(stackSocket);
    return tSocketRef(std::move(entry), false);
}

// Once the stack has made a socket, its number exists only in this call until an entry holds it.
// If building the entry throws, for instance for lack of memory, the socket would stay open in the
// stack process with nobody able to close it, so it is closed here.
tSocketRef tVornStackClient::NewSocketEntry(int64_t stackSocket) {
    try {
        return MakeSocketEntry(stackSocket);
    } catch (...) {
        // -1 means the stack made no socket, so there is nothing to close.
        if (stackSocket != -1) {
            try {
                // A status of its own: the outcome of this cleanup is not reported to the caller.
                kelerr::Status ignored;
                // The cast loses nothing, as socket and accept pass an int that was widened. The
                // lease itself can throw, which is why it sits inside the inner try.
                Lease()->GetIpStack()->close(static_cast<int32_t>(stackSocket), ignored);
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        // The inner handler has finished by now, so this rethrows the failure of MakeSocketEntry
        // and not one from the close.
        throw;
    }
}

tSocketRef tVornStackClient::socket(int domain, int type, int protocol, kelerr::Status& status) {
    // Kept as a statement of its own: the temporary lease ends here, before NewSocketEntry may
    // need one for its cleanup, so this call does not hold two connections at once.
    const int stackSocket = Lease()->GetIpStack()->socket(domain, type, protocol, status);
    return NewSocketEntry(stackSocket);
}

tSocketRef tVornStackClient::accept(tSocketRef& listening, qvsockaddr* address, int* addrlen,
                                    kelerr::Status& status) {
    // The number returned is that of the new connection; the listening entry is only read. address
    // and addrlen are passed to the stack call before the new entry is built, so they may already
    // be filled if building it throws.
    const int stackSocket = Lease()->GetIpStack()->accept(StackSocket(listening), address, addrlen, status);
    return NewSocketEntry(stackSocket);
}

// The pattern of the slots below: the entry becomes the stack's number, and result and status pass
// through unchanged. Without a pool, Lease() throws instead of setting status.
int tVornStackClient::bind(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    return Lease()->GetIpStack()->bind(StackSocket(socket), address, addrlen, status);
}

int tVornStackClient::connect(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    return Lease()->GetIpStack()->connect(StackSocket(socket), address, addrlen, status);
}

int tVornStackClient::listen(tSocketRef& socket, int backlog, kelerr::Status& status) {
    return Lease()->GetIpStack()->listen(StackSocket(socket), backlog, status);
}

// The lease is held until the call returns, so a receive that waits keeps its connection from
// other callers for that time.
int tVornStackClient::recvfrom(tSocketRef& socket, void* buffer, int size, int flags, qvsockaddr* from,
                               int* fromlen, kelerr::Status& status) {
    return Lease()->GetIpStack()->recvfrom(StackSocket(socket), buffer, size, flags, from, fromlen, status);
}

int tVornStackClient::sendto(tSocketRef& socket, const void* data, int size, int flags, const qvsockaddr* to,
                             int tolen, kelerr::Status& status) {
    return Lease()->GetIpStack()->sendto(StackSocket(socket), data, size, flags, to, tolen, status);
}

int tVornStackClient::setsockopt(tSocketRef& socket, int level, int option, const void* value, int length,
                                 kelerr::Status& status) {
    return Lease()->GetIpStack()->setsockopt(StackSocket(socket), level, option, value, length, status);
}

int tVornStackClient::getsockopt(tSocketRef& socket, int level, int option, void* value, int* length,
                                 kelerr::Status& status) {
    return Lease()->GetIpStack()->getsockopt(StackSocket(socket), level, option, value, length, status);
}

int tVornStackClient::getsockname(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    return Lease()->GetIpStack()->getsockname(StackSocket(socket), address, addrlen, status);
}

int tVornStackClient::getpeername(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    return Lease()->GetIpStack()->getpeername(StackSocket(socket), address, addrlen, status);
}

int tVornStackClient::shutdown(tSocketRef& socket, int how, kelerr::Status& status) {
    return Lease()->GetIpStack()->shutdown(StackSocket(socket), how, status);
}

// Closes only the stack's socket. The entry keeps its stackSocket, and its socketId is not given
// back here, so dropping the entry is up to the caller.
int tVornStackClient::close(tSocketRef& socket, kelerr::Status& status) {
    return Lease()->GetIpStack()->close(StackSocket(socket), status);
}

// The sets are forwarded as they are, with no mapping from socketId to stackSocket, unlike the
// overload below, which takes the number from its entry.
int tVornStackClient::select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
                             kelerr::Status& status) {
    return Lease()->GetIpStack()->select(readSet, writeSet, exceptSet, timeout, status);
}

int tVornStackClient::select(tSocketRef& socket, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) {
    return Lease()->GetIpStack()->select(StackSocket(socket), mode, timeout, status);
}

// Nothing is returned, so the caller has to look at received and status. timeoutMs goes to the
// wrapper and does not cover the time taken to acquire the lease.
void tVornStackClient::recv_tcp_high_level(tSocketRef& socket, void* buffer, int size, int mode, int timeoutMs,
                                           int* received, kelerr::Status& status) {
    Lease()->GetIpStack()->recv_tcp_high_level(StackSocket(socket), buffer, size, mode, timeoutMs, received, status);
}

void tVornStackClient::sendto_high_level(tSocketRef& socket, const void* data, int size, const qvsockaddr* to,
                                         int tolen, int timeoutMs, int* sent, kelerr::Status& status) {
    Lease()->GetIpStack()->sendto_high_level(StackSocket(socket), data, size, to, tolen, timeoutMs, sent, status);
}

void tVornStackClient::recv_udp_high_level(tSocketRef& socket, void* buffer, int size, qvsockaddr* from,
                                           int* fromlen, int timeoutMs, int* received, kelerr::Status& status) {
    Lease()->GetIpStack()->recv_udp_high_level(StackSocket(socket), buffer, size, from, fromlen, timeoutMs, received,
                                               status);
}

// Even the plain text conversions go through a leased connection, so they too throw before a start
// or attach.
uint32_t tVornStackClient::inet_addr(const char* text) { return Lease()->GetIpStack()->inet_addr(text); }

// The lease has ended by the time the caller sees the pointer, and no caller buffer is involved;
// copy the text if it must be kept.
const char* tVornStackClient::inet_ntoa(uint32_t address) { return Lease()->GetIpStack()->inet_ntoa(address); }

int tVornStackClient::inet_aton(const char* text, uint32_t* address) {
    return Lease()->GetIpStack()->inet_aton(text, address);
}

// Here the caller supplies the buffer and its size, so the text can be written to memory the
// caller controls.
const char* tVornStackClient::inet_ntop(int family, const void* address, char* buffer, int size,
                                        kelerr::Status& status) {
    return Lease()->GetIpStack()->inet_ntop(family, address, buffer, size, status);
}

int tVornStackClient::inet_pton(int family, const char* text, void* address, kelerr::Status& status) {
    return Lease()->GetIpStack()->inet_pton(family, text, address, status);
}

// Takes no socket entry: the lookup belongs to the stack whose pool is leased, so the same node
// name may resolve differently through another client.
int tVornStackClient::getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints,
                                  qvaddrinfo** result, kelerr::Status& status) {
    return Lease()->GetIpStack()->getaddrinfo(node, service, hints, result, status);
}

// host and service are separate buffers, each passed on with its own size.
int tVornStackClient::getnameinfo(const qvsockaddr* address, int addrlen, char* host, int hostSize, char* service,
                                  int serviceSize, int flags, kelerr::Status& status) {
    return Lease()->GetIpStack()->getnameinfo(address, addrlen, host, hostSize, service, serviceSize, flags, status);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
