// The simulated stack's address conversions and name resolution, by the
// host's resolver.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <memory>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/stack/OsStack.h"
#include "simulation/stackp/tSimHandlers.h"

namespace kelsim::stackp {

namespace ipstack = nKELVRNIPSTACK_LIB_23_8;
namespace OsStack = nKELVRNIPSTACK_LIB_23_8::OsStack;

namespace {

// Deletes the list through the adapter type, so it is only fit for the head that
// OsStack::getaddrinfo returned, not for a later entry. unique_ptr does not call it for a null
// list.
struct tAdapterFree {
    void operator()(qvaddrinfo* list) const { delete reinterpret_cast<ipstack::tAddrinfoCAdapter*>(list); }
};

// A negative size counts as 0: -5 gives an empty string, 4 gives four NULs. Cast unclamped, -5
// would become a huge length and the string constructor would throw.
std::string Zeros(int32_t size) { return std::string(static_cast<size_t>(std::max(size, 0)), '\0'); }

}  // namespace

int32_t tSimIpStackHandler::inet_addr(const std::string& src) {
    State().RequireInitialized();
    State().Log("inet_addr src=" + src);
    // The leading :: picks the C library function, which the member of the same name would
    // otherwise hide. The result is in network byte order; text that does not parse gives -1, the
    // same value as 255.255.255.255.
    return static_cast<int32_t>(::inet_addr(src.c_str()));
}

void tSimIpStackHandler::inet_ntoa(std::string& _return, int32_t src) {
    State().RequireInitialized();
    State().Log("inet_ntoa src=" + std::to_string(src));
    char text[INET_ADDRSTRLEN] = {};
    const uint32_t address = static_cast<uint32_t>(src);
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    _return = text;
}

void tSimIpStackHandler::inet_aton(thrift::AToNOutput& _return, const std::string& src, int32_t dstSize) {
    State().RequireInitialized();
    State().Log("inet_aton src=" + src + " dstSize=" + std::to_string(dstSize));
    in_addr address{};
    // 1 for a valid address and 0 otherwise, the reverse of the 0 and -1 that inet_ntop reports
    // below.
    _return.retval = ::inet_aton(src.c_str(), &address);
    _return.dst = Zeros(dstSize);
    // Copies no more than both sides hold: a dstSize of 2 gets the first two address bytes, a
    // dstSize of 8 gets all four followed by four zeros.
    std::memcpy(_return.dst.data(), &address, std::min(_return.dst.size(), sizeof address));
    _return.dstSizeRequired = dstSize;
}

void tSimIpStackHandler::inet_ntop(thrift::NToPOutput& _return, int32_t af, const std::string& src, int32_t dstSize) {
    State().RequireInitialized();
    State().Log("inet_ntop af=" + std::to_string(af) + " srclen=" + std::to_string(src.size()) +
                " dstSize=" + std::to_string(dstSize));
    kelerr::Status status;
    std::string dst = Zeros(dstSize);
    // The host reads a whole address of the family: give it one.
    char address[16] = {};
    std::memcpy(address, src.data(), std::min(src.size(), sizeof address));
    // An empty src or a dstSize of 0 or less is passed on as a null pointer, so the stack call
    // judges it as it would a C caller's null.
    const char* text = OsStack::inet_ntop(af, src.empty() ? nullptr : address, dst.empty() ? nullptr : dst.data(),
                                          dstSize, status);
    // The returned pointer means nothing in the client's process, so it shrinks to 0 or -1 and the
    // text travels in dst, which keeps its full dstSize with NULs after the text.
    _return.sockErr.retval = text == nullptr ? -1 : 0;
    _return.sockErr.status = ipstack::ToThriftStatus(status);
    _return.dst = dst;
    _return.dstSizeRequired = dstSize;
}

void tSimIpStackHandler::inet_pton(thrift::PToNOutput& _return, int32_t af, const std::string& src, int32_t dstSize,
                                   bool srcIsNull) {
    State().RequireInitialized();
    State().Log("inet_pton af=" + std::to_string(af) + " src=" + src + " dstSize=" + std::to_string(dstSize) +
                " srcIsNull=" + std::to_string(srcIsNull));
    kelerr::Status status;
    // Sixteen bytes hold an IPv6 address. Converting into this buffer and copying afterwards keeps
    // a smaller dstSize from being overrun; the copy is then cut to dstSize.
    char address[16] = {};
    _return.sockErr.retval =
        OsStack::inet_pton(af, srcIsNull ? nullptr : src.c_str(), dstSize > 0 ? address : nullptr, status);
    _return.sockErr.status = ipstack::ToThriftStatus(status);
    _return.dst = Zeros(dstSize);
    std::memcpy(_return.dst.data(), address, std::min(_return.dst.size(), sizeof address));
    _return.dstSizeRequired = dstSize;
}

void tSimIpStackHandler::getaddrinfo(thrift::GetAddrInfoOutput& _return, const std::string& node, bool nodeProvided,
                                     const std::string& serv, bool serviceProvided, const thrift::AddrInfo& hints) {
    State().RequireInitialized();
    State().Log("getaddrinfo node=" + node + " nodeProvided=" + std::to_string(nodeProvided) + " serv=" + serv +
                " serviceProvided=" + std::to_string(serviceProvided) + " flags=" + std::to_string(hints.ai_flags) +
                " family=" + std::to_string(hints.ai_family) + " socktype=" + std::to_string(hints.ai_socktype) +
                " protocol=" + std::to_string(hints.ai_protocol));
    qvaddrinfo hostHints{};
    hostHints.ai_flags = hints.ai_flags;
    hostHints.ai_family = hints.ai_family;
    hostHints.ai_socktype = hints.ai_socktype;
    hostHints.ai_protocol = hints.ai_protocol;
    kelerr::Status status;
    qvaddrinfo* list = nullptr;
    _return.sockErr.retval = OsStack::getaddrinfo(nodeProvided ? node.c_str() : nullptr,
                                                  serviceProvided ? serv.c_str() : nullptr, &hostHints, &list, status);
    // Takes the list before anything is copied, so it is freed even if building a result throws.
    // The loop therefore copies each entry's address and name instead of keeping pointers.
    const std::unique_ptr<qvaddrinfo, tAdapterFree> owner(list);
    _return.sockErr.status = ipstack::ToThriftStatus(status);
    for (const qvaddrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        thrift::AddrInfo result;
        result.ai_flags = entry->ai_flags;
        result.ai_family = entry->ai_family;
        result.ai_socktype = entry->ai_socktype;
        result.ai_protocol = entry->ai_protocol;
        result.ai_addrlen = static_cast<int32_t>(entry->ai_addrlen);
        // An entry may lack an address or a canonical name; the result's field then stays empty.
        if (entry->ai_addr != nullptr)
            result.ai_addr.assign(reinterpret_cast<const char*>(entry->ai_addr), entry->ai_addrlen);
        if (entry->ai_canonname != nullptr) result.ai_canonname = entry->ai_canonname;
        _return.results.push_back(result);
    }
}

void tSimIpStackHandler::getnameinfo(thrift::GetNameInfoOutput& _return, const std::string& addr, int32_t hostlen,
                                     int32_t servlen, int32_t flags) {
    State().RequireInitialized();
    State().Log("getnameinfo addrlen=" + std::to_string(addr.size()) + " hostlen=" + std::to_string(hostlen) +
                " servlen=" + std::to_string(servlen) + " flags=" + std::to_string(flags));
    sockaddr_storage address{};
    std::memcpy(&address, addr.data(), std::min(addr.size(), sizeof address));
    // A stack has no name service: host texts are always numeric, never the
    // host's reverse lookup.
    std::string host = Zeros(hostlen);
    std::string service = Zeros(servlen);
    // A length of 0 or less turns that output into a null pointer with size 0, which asks the
    // resolver to leave the text out. The return value is the resolver's own code, 0 on success.
    _return.sockErr.retval =
        ::getnameinfo(addr.empty() ? nullptr : reinterpret_cast<const sockaddr*>(&address),
                      static_cast<socklen_t>(std::min(addr.size(), sizeof address)), host.empty() ? nullptr : host.data(),
                      static_cast<socklen_t>(host.size()), service.empty() ? nullptr : service.data(),
                      static_cast<socklen_t>(service.size()), flags | NI_NUMERICHOST);
    _return.host = host;
    _return.serv = service;
}

}  // namespace kelsim::stackp
