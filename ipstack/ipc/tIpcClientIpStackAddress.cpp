// The "ip" wrapper's address conversions and name resolution.
#include <limits>

#include "ipstack/idl/AddrInfoConversion.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tIpcClientIpStackInternal.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The numbers are those of AF_INET and AF_INET6 on Linux; a family outside the two is still sent
// on, with 0 address bytes.
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 10;
constexpr int32_t kIpv4Bytes = 4;
constexpr int32_t kIpv6Bytes = 16;
// AI_ADDRCONFIG | AI_V4MAPPED | AI_ALL in the API's numbering, sent when a
// program gives no hints.
constexpr int32_t kDefaultHintFlags = 92;
// inet_ntoa's text: "255.255.255.255" and its terminator.
constexpr size_t kDottedTextSize = 16;

// A text argument; its length must fit the wire's 32 bits.
std::string TextArgument(const char* text) {
    // Null and "" become the same value here, so a call that must tell them apart sends a separate
    // flag beside the text, as inet_pton and getaddrinfo do.
    if (text == nullptr) return {};
    const size_t length = std::strlen(text);
    // A length of exactly 2147483647 still passes. The callers convert their text before they take
    // the connection's lock, so a refusal here leaves before a request is begun.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) KEL_IPC_THROW(kelvrnipstackErrInternal);
    return std::string(text, length);
}

// 0 stands for an unknown family. inet_ntop then sends an empty address and inet_pton offers no
// room, and the verdict on the family comes from the reply.
int32_t AddressBytes(int family) {
    if (family == kFamilyIpv4) return kIpv4Bytes;
    if (family == kFamilyIpv6) return kIpv6Bytes;
    return 0;
}

// Copies as strncpy does into `size` bytes: NUL-padded, unterminated when
// the text fills the buffer.
void CopyText(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    // strlen ends the text at its first NUL, even if the string holds more bytes. With a size of
    // 8, "abc" gives 3 bytes and 5 zeros; with a size of 2 it gives "ab" and no terminator.
    const size_t length = std::min(std::strlen(text.c_str()), static_cast<size_t>(size));
    std::memcpy(buffer, text.data(), length);
    std::memset(buffer + length, 0, static_cast<size_t>(size) - length);
}

}  // namespace

uint32_t tIpcClientIpStack::inet_addr(const char* text) {
    const std::string source = TextArgument(text);
    // The wire's 32-bit integers are signed; the cast keeps the bits, so a reply of -1 becomes
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(Locked([&] { return m_client.inet_addr(source); }));
}

const char* tIpcClientIpStack::inet_ntoa(uint32_t address) {
    // The buffer outlives the call, so the returned pointer can be used afterwards, but the next
    // inet_ntoa on the same thread overwrites it. Other threads have their own.
    thread_local char text[kDottedTextSize];
    std::string reply;
    Locked([&] { m_client.inet_ntoa(reply, static_cast<int32_t>(address)); });
    // One byte is kept for the terminator: a reply of 20 characters would be cut to 15, and
    // text[15] takes the NUL.
    const size_t length = std::min(reply.size(), kDottedTextSize - 1);
    std::memcpy(text, reply.data(), length);
    text[length] = '\0';
    return text;
}

int tIpcClientIpStack::inet_aton(const char* text, uint32_t* address) {
    const std::string source = TextArgument(text);
    // Without a destination the text is still sent and the result returned; the offer of 0 says
    // that no bytes are wanted back.
    const int32_t offered = address != nullptr ? kIpv4Bytes : 0;
    thrift::AToNOutput reply;
    Locked([&] { m_client.inet_aton(reply, source, offered); });
    CopyBack(reply.dst, reply.dstSizeRequired, offered, address, nullptr);
    return reply.retval;
}

const char* tIpcClientIpStack::inet_ntop(int family, const void* address, char* text, int size,
                                         kelerr::Status& status) {
    // The family alone decides how much is read from the caller's pointer: 4 bytes for family 2,
    // 16 for family 10. The caller's address must be at least that long.
    const std::string source = ToBinary(address, AddressBytes(family));
    // No address text is longer; the stack process refuses a larger request.
    const int32_t offered = text != nullptr && size > 0 ? std::min(size, kMaxAddressTextLength) : 0;
    thrift::NToPOutput reply;
    Locked([&] { m_client.inet_ntop(reply, family, source, offered); });
    CopyBack(reply.dst, reply.dstSizeRequired, offered, text, nullptr);
    FoldStatus(reply.sockErr.status, status);
    // Success hands back the caller's own buffer, which is null if the caller passed null.
    return reply.sockErr.retval == -1 ? nullptr : text;
}

int tIpcClientIpStack::inet_pton(int family, const char* text, void* address, kelerr::Status& status) {
    const std::string source = TextArgument(text);
    const int32_t offered = address != nullptr ? AddressBytes(family) : 0;
    thrift::PToNOutput reply;
    // The last argument marks a null text, which has already become "" in source.
    Locked([&] { m_client.inet_pton(reply, family, source, offered, text == nullptr); });
    CopyBack(reply.dst, reply.dstSizeRequired, offered, address, nullptr);
    FoldStatus(reply.sockErr.status, status);
    return reply.sockErr.retval;
}

int tIpcClientIpStack::getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints,
                                   qvaddrinfo** result, kelerr::Status& status) {
    const std::string nodeText = TextArgument(node);
    const std::string serviceText = TextArgument(service);
    thrift::AddrInfo wireHints;
    if (hints != nullptr) {
        wireHints = toThriftAddrInfo(hints);
    } else {
        // Only the flags are set; the other hint fields keep the defaults of the wire type.
        wireHints.ai_flags = kDefaultHintFlags;
    }
    thrift::GetAddrInfoOutput reply;
    // Resolving a name can take long, so the wait for this reply is marked as one that may block,
    // unlike the pure text conversions above.
    LockedMayBlock([&] {
        m_client.getaddrinfo(reply, nodeText, node != nullptr, serviceText, service != nullptr, wireHints);
    });
    FoldStatus(reply.sockErr.status, status);
    // The caller's pointer is written only on a result of 0. After a failure it keeps its old
    // value, so it must not be read as a list.
    if (reply.sockErr.retval == 0 && result != nullptr) *result = toCAddrInfoList<tAddrinfoCAdapter>(reply.results);
    return reply.sockErr.retval;
}

int tIpcClientIpStack::getnameinfo(const qvsockaddr* address, int addrlen, char* host, int hostSize, char* service,
                                   int serviceSize, int flags, kelerr::Status& status) {
    const std::string addressBytes = ToBinary(address, addrlen);
    // The smaller of the buffer and the limit is used for both the request and the copy. In a
    // buffer above the limit, the bytes past the limit stay as they were.
    const int32_t hostOffered = host != nullptr && hostSize > 0 ? std::min(hostSize, kMaxHostNameLength) : 0;
    const int32_t serviceOffered =
        service != nullptr && serviceSize > 0 ? std::min(serviceSize, kMaxServiceNameLength) : 0;
    thrift::GetNameInfoOutput reply;
    LockedMayBlock([&] { m_client.getnameinfo(reply, addressBytes, hostOffered, serviceOffered, flags); });
    FoldStatus(reply.sockErr.status, status);
    // Both texts are copied whatever the result is; an empty text in the reply fills the offered
    // part of its buffer with zeros.
    CopyText(reply.host, host, hostOffered);
    CopyText(reply.serv, service, serviceOffered);
    return reply.sockErr.retval;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
