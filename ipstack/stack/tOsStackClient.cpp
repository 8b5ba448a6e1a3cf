/*
 * Serves the stack-client interface from the host's own sockets. Socket calls take the descriptor
 * out of the referenced entry and pass it to OsStack, which reports through the caller's Status.
 * New descriptors, from socket and accept, first go through MakeSocketEntry, which pairs them with
 * an id from tSocketList. Operations the host stack does not offer throw not-supported instead of
 * filling a Status.
 */
#include "ipstack/stack/tOsStackClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/OsStack.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// Being noreturn, it lets the refusing methods with a result type end without a return statement.
[[noreturn]] void Refuse(const kelerr::SourceLocation& location) {
    ThrowStatus(kelvrnipstackErrNotSupported, location);
}

// A macro, so that the location is taken in the method that refuses and not inside Refuse.
#define KEL_OSSTACK_REFUSE() Refuse(KELVRNIPSTACK_LOCATION(kelvrnipstackErrNotSupported))

// Socket error 58 (not connected): what a product stack answers a datagram
// receive that a close on another thread ended.
constexpr int32_t kClosedDuringReceive = kelvrnipstackErrSocketFirst - 58;

// Asks the kernel for the socket type. A failed query counts as not a datagram socket, so recvfrom
// then keeps its plain 0.
bool IsDatagramSocket(int64_t fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

}  // namespace

// Static, so tIpStackList can compare a requested name with the host's without going through a
// client.
const std::string& tOsStackClient::Name() {
    static const std::string name = kHostStackName;
    return name;
}

qvIpStackRef_t tOsStackClient::GetHandle() const { return kOsStackHandle; }
tOsStackClient& tOsStackClient::Instance() {
    // Allocated and never deleted, so no destructor runs at exit: tIpStackList keeps a plain
    // reference to this object and hands out borrowed references that do not count as owners.
    // Initialisation of a local static lets concurrent first callers get the same object.
    static tOsStackClient* const instance = new tOsStackClient;
    return *instance;
}

const std::string& tOsStackClient::GetName() const { return Name(); }
// Each borrowed reference from tIpStackList::HoldHost holds this lock shared; the list's fork
// handler resets it in the child.
tAccessLock& tOsStackClient::GetAccessLock() { return m_accessLock; }
void tOsStackClient::GetInfo(tIpStackInfo& info) { OsStack::GetInfo(info); }

// The refusals below throw before touching any argument, so buffers and sizes keep what the caller
// had in them.
void tOsStackClient::IpStackGetProperty(uint32_t, void*, uint64_t*) { KEL_OSSTACK_REFUSE(); }
void tOsStackClient::NetIfGetProperty(uint32_t, uint32_t, void*, uint64_t*) { KEL_OSSTACK_REFUSE(); }
void tOsStackClient::NetIfSetProperty(uint32_t, uint32_t, const char*, uint64_t*) { KEL_OSSTACK_REFUSE(); }
int64_t tOsStackClient::NetIfAddIPsecPolicy(uint32_t, const char*, uint32_t) { KEL_OSSTACK_REFUSE(); }
void tOsStackClient::NetIfStartIPsecPolicy(uint32_t, uint64_t*) { KEL_OSSTACK_REFUSE(); }
int64_t tOsStackClient::GetNumClientProcesses() { KEL_OSSTACK_REFUSE(); }
std::unique_ptr<tIpcClientPool>* tOsStackClient::GetConnectionPool() { KEL_OSSTACK_REFUSE(); }

// Takes over the descriptor: it ends up in the returned entry or is closed when building the entry
// throws. A descriptor of -1, from a refused socket or accept, still yields an entry, so callers
// must look at the status or the id.
tSocketRef tOsStackClient::MakeSocketEntry(int descriptor) {
    try {
        const int64_t id = tSocketList::getInstance().allocateSocketId(descriptor);
        auto entry = std::make_shared<tSocket>();
        entry->stackHandle = GetHandle();
        entry->stackSocket = descriptor;
        entry->socketId = id;
        entry->hostClient = this;
        return tSocketRef(std::move(entry), false);
    } catch (const std::exception&) {
        // No entry owns the descriptor yet, so it would leak here; -1 means there is nothing to
        // close.
        if (descriptor != -1) {
            // The close reports into a status of its own, as the exception being handled is the
            // failure the caller should see.
            kelerr::Status scratch;
            OsStack::close(descriptor, scratch);
        }
        throw;
    }
}

tSocketRef tOsStackClient::socket(int domain, int type, int protocol, kelerr::Status& status) {
    return MakeSocketEntry(OsStack::socket(domain, type, protocol, status));
}

tSocketRef tOsStackClient::accept(tSocketRef& listening, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    // Only the listening entry's descriptor is used; the accepted connection gets its own entry
    // and id.
    return MakeSocketEntry(OsStack::accept(listening->stackSocket, address, addrlen, status));
}

int tOsStackClient::bind(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    return OsStack::bind(socket->stackSocket, address, addrlen, status);
}

int tOsStackClient::connect(tSocketRef& socket, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    return OsStack::connect(socket->stackSocket, address, addrlen, status);
}

int tOsStackClient::listen(tSocketRef& socket, int backlog, kelerr::Status& status) {
    return OsStack::listen(socket->stackSocket, backlog, status);
}

// Hot: on the datagram path of the exports.
[[gnu::hot]] int tOsStackClient::recvfrom(tSocketRef& socket, void* buffer, int size, int flags, qvsockaddr* from, int* fromlen,
                             kelerr::Status& status) {
    const int result = OsStack::recvfrom(socket->stackSocket, buffer, size, flags, from, fromlen, status);
    // The close shut the socket down to wake the receive: a datagram socket
    // has no end of stream to report (a stream's receive reads its end, as on
    // a product stack).
    if (result == 0 && socket->closedByCaller.load(std::memory_order_acquire) && IsDatagramSocket(socket->stackSocket)) {
        // A result of 0 alone is not enough, since an empty datagram also gives 0. Only with
        // closedByCaller set, on a datagram socket, does 0 become -1 with this code. The type
        // query comes last in the condition, so ordinary receives cost no extra system call.
        status.SetCodeWithLocation(kClosedDuringReceive, KELVRNIPSTACK_LOCATION(kClosedDuringReceive));
        return -1;
    }
    return result;
}

[[gnu::hot]] int tOsStackClient::sendto(tSocketRef& socket, const void* data, int size, int flags, const qvsockaddr* to, int tolen,
                           kelerr::Status& status) {
    return OsStack::sendto(socket->stackSocket, data, size, flags, to, tolen, status);
}

int tOsStackClient::setsockopt(tSocketRef& socket, int level, int option, const void* value, int length,
                               kelerr::Status& status) {
    return OsStack::setsockopt(socket->stackSocket, level, option, value, length, status);
}

int tOsStackClient::getsockopt(tSocketRef& socket, int level, int option, void* value, int* length,
                               kelerr::Status& status) {
    return OsStack::getsockopt(socket->stackSocket, level, option, value, length, status);
}

int tOsStackClient::getsockname(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    return OsStack::getsockname(socket->stackSocket, address, addrlen, status);
}

int tOsStackClient::getpeername(tSocketRef& socket, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    return OsStack::getpeername(socket->stackSocket, address, addrlen, status);
}

int tOsStackClient::shutdown(tSocketRef& socket, int how, kelerr::Status& status) {
    return OsStack::shutdown(socket->stackSocket, how, status);
}

int tOsStackClient::close(tSocketRef& socket, kelerr::Status& status) {
    // Closes the descriptor only; the entry's fields stay as they are, so stackSocket still holds
    // the old number afterwards.
    return OsStack::close(socket->stackSocket, status);
}

int tOsStackClient::select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
                           kelerr::Status& status) {
    // The sets go on unchanged, with no lookup of entries here, unlike the single-socket form
    // below, which passes the entry's descriptor.
    return OsStack::select(readSet, writeSet, exceptSet, timeout, status);
}

int tOsStackClient::select(tSocketRef& socket, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) {
    return OsStack::select(socket->stackSocket, mode, timeout, status);
}

// Refused by throwing although a Status is passed: the status and the received count stay
// untouched, so checking them alone does not reveal the refusal.
void tOsStackClient::recv_tcp_high_level(tSocketRef&, void*, int, int, int, int*, kelerr::Status&) {
    KEL_OSSTACK_REFUSE();
}
void tOsStackClient::sendto_high_level(tSocketRef&, const void*, int, const qvsockaddr*, int, int, int*,
                                       kelerr::Status&) {
    KEL_OSSTACK_REFUSE();
}
void tOsStackClient::recv_udp_high_level(tSocketRef&, void*, int, qvsockaddr*, int*, int, int*, kelerr::Status&) {
    KEL_OSSTACK_REFUSE();
}

uint32_t tOsStackClient::inet_addr(const char* text) {
    // There is no Status parameter to report a null text in, so it throws before the C function
    // would read it.
    if (text == nullptr) ThrowStatus(kelvrnipstackErrSocketInvalid, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
    // Malformed text gives 0xFFFFFFFF, the same value as the valid address 255.255.255.255.
    return ::inet_addr(text);
}

const char* tOsStackClient::inet_ntoa(uint32_t address) {
    in_addr host{};
    // The address is already in network byte order and is not swapped: on a little-endian host
    // 0x0100007F prints as 127.0.0.1.
    host.s_addr = address;
    // The text lies in a buffer of the C library that a later call may overwrite, so callers must
    // copy it to keep it.
    return ::inet_ntoa(host);
}

int tOsStackClient::inet_aton(const char* text, uint32_t* address) { return OsStack::inet_aton(text, address); }

const char* tOsStackClient::inet_ntop(int family, const void* address, char* buffer, int size,
                                      kelerr::Status& status) {
    return OsStack::inet_ntop(family, address, buffer, size, status);
}

int tOsStackClient::inet_pton(int family, const char* text, void* address, kelerr::Status& status) {
    return OsStack::inet_pton(family, text, address, status);
}

int tOsStackClient::getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                                kelerr::Status& status) {
    return OsStack::getaddrinfo(node, service, hints, result, status);
}

// Throws like the high-level calls, leaving the status and both text buffers unwritten.
int tOsStackClient::getnameinfo(const qvsockaddr*, int, char*, int, char*, int, int, kelerr::Status&) {
    KEL_OSSTACK_REFUSE();
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
