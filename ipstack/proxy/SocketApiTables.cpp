// The two tables: the host's stack through OsStack, the kit stack through
// the stack object (64-bit sockets narrowed to the stack's 32-bit ones).
#include "ipstack/ip/iIpStack.h"
#include "ipstack/proxy/ProxyServerUtilities.h"
#include "ipstack/proxy/tSocketApi.h"
#include "ipstack/stack/OsStack.h"

namespace nKELVRNIPSTACK_23_8 {

namespace OsStack = nKELVRNIPSTACK_LIB_23_8::OsStack;

namespace {

// Keeps the low 32 bits. A number that came from the kit stack fits, so it returns unchanged, and
// -1 stays -1.
int Narrow(int64_t s) { return static_cast<int>(s); }

}  // namespace

// The lambdas capture nothing, so copies of this table depend on no object's lifetime. Socket
// numbers pass through at their full 64 bits; the narrowing done for the kit stack must not be
// applied here.
tSocketApi MakeHostSocketApi() {
    tSocketApi api;
    // The return type is spelled out so that the entry yields the table's 64-bit socket number,
    // whichever stack is behind it. accept below does the same.
    api.socket = [](int32_t family, int32_t type, int32_t protocol, kelerr::Status& status) -> int64_t {
        return OsStack::socket(family, type, protocol, status);
    };
    api.close = [](int64_t s, kelerr::Status& status) { return OsStack::close(s, status); };
    api.recvfrom = [](int64_t s, void* buffer, int32_t length, int32_t flags, qvsockaddr* from, int32_t* fromLength,
                      kelerr::Status& status) {
        return OsStack::recvfrom(s, buffer, length, flags, from, fromLength, status);
    };
    api.sendto = [](int64_t s, const void* data, int32_t length, int32_t flags, const qvsockaddr* to,
                    int32_t toLength, kelerr::Status& status) {
        return OsStack::sendto(s, data, length, flags, to, toLength, status);
    };
    // The timeout arrives by value and the stack gets a pointer to that copy. If the stack writes
    // to it, the caller's value is unaffected.
    api.select_socket = [](int64_t s, SelectMode mode, qvtimeval timeout, kelerr::Status& status) {
        return OsStack::select(s, mode, &timeout, status);
    };
    api.connect = [](int64_t s, const qvsockaddr* address, int32_t length, kelerr::Status& status) {
        return OsStack::connect(s, address, length, status);
    };
    api.bind = [](int64_t s, const qvsockaddr* address, int32_t length, kelerr::Status& status) {
        return OsStack::bind(s, address, length, status);
    };
    api.accept = [](int64_t s, qvsockaddr* peer, int32_t* length, kelerr::Status& status) -> int64_t {
        return OsStack::accept(s, peer, length, status);
    };
    api.listen = [](int64_t s, int32_t backlog, kelerr::Status& status) { return OsStack::listen(s, backlog, status); };
    api.setsockopt = [](int64_t s, int32_t level, int32_t option, const void* value, int32_t length,
                        kelerr::Status& status) { return OsStack::setsockopt(s, level, option, value, length, status); };
    api.getsockopt = [](int64_t s, int32_t level, int32_t option, void* value, int32_t* length,
                        kelerr::Status& status) { return OsStack::getsockopt(s, level, option, value, length, status); };
    api.shutdown = [](int64_t s, int32_t how, kelerr::Status& status) { return OsStack::shutdown(s, how, status); };
    // Inside the lambda the name means the free function, not the table entry being assigned. The
    // null pointer stands where the kit table passes its stack object.
    api.ResolveAddress = [](const std::string& address) { return ResolveAddress(nullptr, address); };
    api.GetInfo = [](tIpStackInfo& info) { OsStack::GetInfo(info); };
    // With 0, tProxyServer opens an IPv4 socket when the listen address resolves to no family;
    // another value would make it choose IPv6.
    api.dualMode = 0;
    return api;
}

// The lambdas hold a plain pointer to the stack and do not own it. Servers and connections keep
// their own copies of the table, so the stack must outlive them as well as the table returned
// here.
tSocketApi MakeKitSocketApi(iIpStack& stack) {
    iIpStack* kit = &stack;
    tSocketApi api;
    // The stack's socket number is widened to the table's 64 bits here, and Narrow undoes that in
    // the entries that take a socket.
    api.socket = [kit](int32_t family, int32_t type, int32_t protocol, kelerr::Status& status) -> int64_t {
        return kit->socket(family, type, protocol, status);
    };
    api.close = [kit](int64_t s, kelerr::Status& status) { return kit->close(Narrow(s), status); };
    api.recvfrom = [kit](int64_t s, void* buffer, int32_t length, int32_t flags, qvsockaddr* from,
                         int32_t* fromLength, kelerr::Status& status) {
        return kit->recvfrom(Narrow(s), buffer, length, flags, from, fromLength, status);
    };
    api.sendto = [kit](int64_t s, const void* data, int32_t length, int32_t flags, const qvsockaddr* to,
                       int32_t toLength, kelerr::Status& status) {
        return kit->sendto(Narrow(s), data, length, flags, to, toLength, status);
    };
    // As in the host table, the stack works on the lambda's own copy of the timeout.
    api.select_socket = [kit](int64_t s, SelectMode mode, qvtimeval timeout, kelerr::Status& status) {
        return kit->select_socket(Narrow(s), mode, &timeout, status);
    };
    api.connect = [kit](int64_t s, const qvsockaddr* address, int32_t length, kelerr::Status& status) {
        return kit->connect(Narrow(s), address, length, status);
    };
    api.bind = [kit](int64_t s, const qvsockaddr* address, int32_t length, kelerr::Status& status) {
        return kit->bind(Narrow(s), address, length, status);
    };
    // Only the listening socket is narrowed; the accepted one goes back widened, like the result
    // of socket.
    api.accept = [kit](int64_t s, qvsockaddr* peer, int32_t* length, kelerr::Status& status) -> int64_t {
        return kit->accept(Narrow(s), peer, length, status);
    };
    api.listen = [kit](int64_t s, int32_t backlog, kelerr::Status& status) {
        return kit->listen(Narrow(s), backlog, status);
    };
    api.setsockopt = [kit](int64_t s, int32_t level, int32_t option, const void* value, int32_t length,
                           kelerr::Status& status) {
        return kit->setsockopt(Narrow(s), level, option, value, length, status);
    };
    api.getsockopt = [kit](int64_t s, int32_t level, int32_t option, void* value, int32_t* length,
                           kelerr::Status& status) {
        return kit->getsockopt(Narrow(s), level, option, value, length, status);
    };
    api.shutdown = [kit](int64_t s, int32_t how, kelerr::Status& status) {
        return kit->shutdown(Narrow(s), how, status);
    };
    // Passing the captured stack has names resolved through the same stack that will use the
    // address, so a forwarding destination is looked up on the side it is reached from.
    api.ResolveAddress = [kit](const std::string& address) { return ResolveAddress(kit, address); };
    api.GetInfo = [kit](tIpStackInfo& info) { kit->GetInfo(info); };
    // Same choice as in the host table: an unresolved listen address becomes an IPv4 one.
    api.dualMode = 0;
    return api;
}

}  // namespace nKELVRNIPSTACK_23_8
