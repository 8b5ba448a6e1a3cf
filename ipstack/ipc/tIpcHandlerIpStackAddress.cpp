// The "ip" handler's address conversions and name resolution.
#include <algorithm>
#include <array>
#include <cstring>

#include "ipstack/idl/AddrInfoConversion.h"
#include "ipstack/ipc/tIpcHandlerIpStackInternal.h"
#include "ipstack/ipc/tIpcServer.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

// These numbers equal Linux's AF_INET and AF_INET6, and the family a client sends is compared with
// them as it arrives.
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 10;
// The largest address the stack converts (IPv6).
constexpr size_t kMaxAddressBytes = lib::kMaxAddressLength;
using tAddressBytes = std::array<char, kMaxAddressBytes>;

// The bytes an address of `family` has; 0 for a family without a size.
size_t AddressSize(int family) {
    // inet_ntop measures its source against this size. A family that is neither of the two gets 0,
    // so no source is too short for it and the stack itself decides about that family.
    if (family == kFamilyIpv4) return 4;
    if (family == kFamilyIpv6) return kMaxAddressBytes;
    return 0;
}

// Copies what the stack wrote into a whole address to the reply's `dst`
// of the caller's size: no write goes beyond either.
void CopyAddress(const tAddressBytes& address, std::string& dst) {
    // The caller must have sized `dst` first, since this copies but does not resize. A `dst` of 2
    // bytes gets the first 2 of the address, and an empty one gets nothing.
    std::memcpy(dst.data(), address.data(), std::min(dst.size(), address.size()));
}

}  // namespace

int32_t tIpcHandlerIpStack::inet_addr(const std::string& src) {
    // The 32 address bits travel in a signed integer with their pattern unchanged, so a result
    // with every bit set reaches the client as -1.
    KELVRNIPSTACKP_IP_CALL({ return static_cast<int32_t>(m_server->GetIpStack()->inet_addr(src.c_str())); })
}

void tIpcHandlerIpStack::inet_ntoa(std::string& _return, int32_t src) {
    // The cast undoes the one in inet_addr: -1 becomes 0xFFFFFFFF again before the stack formats
    // it.
    KELVRNIPSTACKP_IP_CALL({ _return = m_server->GetIpStack()->inet_ntoa(static_cast<uint32_t>(src)); })
}

// A size that is negative or above the largest address throws -13007 before the stack is called.
// Size 0 hands the stack a null destination, so the caller learns only the return value. With size
// 2 the stack still has the whole aligned local array to write to, and the reply carries the first
// 2 bytes. The requested size is echoed in dstSizeRequired.
void tIpcHandlerIpStack::inet_aton(thrift::AToNOutput& _return, const std::string& src, int32_t dstSize) {
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        OutputBuffer(_return.dst, BoundedLength(dstSize, lib::kMaxAddressLength));
        _return.dstSizeRequired = dstSize;
        // The stack writes a whole IPv4 address, whatever the size.
        alignas(uint64_t) tAddressBytes address{};
        _return.retval =
            stack->inet_aton(src.c_str(), dstSize == 0 ? nullptr : reinterpret_cast<uint32_t*>(address.data()));
        CopyAddress(address, _return.dst);
    })
}

// An empty source stands for a null pointer and is left for the stack to judge, while one longer
// than the largest address is cut to it. The text is written straight into the reply, whose buffer
// has exactly the `dstSize` bytes the stack is told of, so the two must stay equal. The returned
// pointer only tells success from failure and becomes 0 or -1.
void tIpcHandlerIpStack::inet_ntop(thrift::NToPOutput& _return, int32_t af, const std::string& src,
                                   int32_t dstSize) {
    KELVRNIPSTACKP_IP_CALL({
        // The stack reads as many bytes as the family has: a shorter source
        // is refused, and it never reads beyond the padded copy.
        if (!src.empty() && src.size() < AddressSize(af)) {
            // Four bytes sent with family 10 end here, while sixteen bytes sent with family 2
            // pass. The throw happens inside the call frame, so the client sees it as
            // thrift::IpcException.
            ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        }
        tAddressBytes source{};
        std::memcpy(source.data(), src.data(), std::min(src.size(), source.size()));
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        char* text = OutputBuffer<char>(_return.dst, BoundedLength(dstSize, lib::kMaxAddressTextLength));
        _return.dstSizeRequired = dstSize;
        kelerr::Status status;
        const char* converted = stack->inet_ntop(af, src.empty() ? nullptr : source.data(), text, dstSize, status);
        FillSocketErr(_return.sockErr, converted != nullptr ? 0 : -1, status);
    })
}

// `srcIsNull` is needed because a string cannot tell null from empty: an empty `src` without the
// flag reaches the stack as "". The copy to the reply does not depend on the result, so after a
// failed conversion `dst` holds zeros wherever the stack wrote nothing.
void tIpcHandlerIpStack::inet_pton(thrift::PToNOutput& _return, int32_t af, const std::string& src, int32_t dstSize,
                                   bool srcIsNull) {
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        OutputBuffer(_return.dst, BoundedLength(dstSize, lib::kMaxAddressLength));
        _return.dstSizeRequired = dstSize;
        // The stack writes a whole address of the family, whatever the size.
        alignas(uint64_t) tAddressBytes address{};
        kelerr::Status status;
        const int result = stack->inet_pton(af, srcIsNull ? nullptr : src.c_str(),
                                            dstSize == 0 ? nullptr : address.data(), status);
        CopyAddress(address, _return.dst);
        FillSocketErr(_return.sockErr, result, status);
    })
}

// Just four hint fields are taken over, and the rest of the structure stays zero. The two flags
// keep an absent node or service (null) apart from an empty one. `chain` owns the stack's list, so
// the conversion has to finish before it goes out of scope. Without a chain the results stay unset
// and the return value alone tells the outcome.
void tIpcHandlerIpStack::getaddrinfo(thrift::GetAddrInfoOutput& _return, const std::string& node, bool nodeProvided,
                                     const std::string& serv, bool serviceProvided, const thrift::AddrInfo& hints) {
    KELVRNIPSTACKP_IP_CALL({
        qvaddrinfo stackHints{};
        stackHints.ai_flags = hints.ai_flags;
        stackHints.ai_family = hints.ai_family;
        stackHints.ai_socktype = hints.ai_socktype;
        stackHints.ai_protocol = hints.ai_protocol;
        std::unique_ptr<tAddrinfoCAdapter> chain;
        const int result = m_server->GetIpStack()->getaddrinfo(nodeProvided ? node.c_str() : nullptr,
                                                               serviceProvided ? serv.c_str() : nullptr,
                                                               &stackHints, chain);
        FillSocketErr(_return.sockErr, result, kelerr::Status{});
        if (chain) _return.results = nKELVRNIPSTACK_LIB_23_8::toThriftAddrInfoList(chain->Get());
    })
}

// Both output lengths are checked before the stack runs, and a length of 0 gives it a null buffer
// for that part. The stack gets the same lengths the buffers were made with. An empty `addr` is
// passed as null with length 0.
void tIpcHandlerIpStack::getnameinfo(thrift::GetNameInfoOutput& _return, const std::string& addr, int32_t hostlen,
                                     int32_t servlen, int32_t flags) {
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        char* host = OutputBuffer<char>(_return.host, BoundedLength(hostlen, lib::kMaxHostNameLength));
        char* service = OutputBuffer<char>(_return.serv, BoundedLength(servlen, lib::kMaxServiceNameLength));
        kelerr::Status status;
        const int result = stack->getnameinfo(BytesOrNull<qvsockaddr>(addr), NarrowLength(addr.size()), host, hostlen,
                                              service, servlen, flags, status);
        FillSocketErr(_return.sockErr, result, status);
    })
}

}  // namespace nKELVRNIPSTACK_23_8
