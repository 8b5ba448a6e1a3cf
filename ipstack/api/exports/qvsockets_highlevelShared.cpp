// Address texts, socket addresses and the bound socket of the high-level
// helpers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ipstack/api/exports/ExportFrame.h"
#include "ipstack/api/exports/qvsockets_highlevel.h"
#include "ipstack/shared/FullyMatches.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/socket/tSocketList.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

constexpr int32_t kResolveFlags = 0x5C;     // numeric host among them
constexpr int32_t kNameInfoNumericHost = 2;
// One less than the 128-byte host buffer in socketAddressToText, so its zeroed last byte still
// ends the text when the call fills all it was offered.
constexpr int kHostTextOffered = 127;
// createBoundSocket reads the send size from the id one above the receive size, so 0x6004 pairs
// with 0x6005 for TCP and 0x6006 with 0x6007 for UDP.
constexpr uint32_t kPropTcpReceiveBuffer = 0x6004;
constexpr uint32_t kPropUdpReceiveBuffer = 0x6006;
constexpr uint32_t kPropDualMode = 0x6008;
constexpr int kIpv4Length = 16;
constexpr int kIpv6Length = 28;

// Deletes the list as the tAddrinfoCAdapter it is cast to; deleting it as a plain qvaddrinfo would
// use the wrong type.
struct tAddrinfoFree {
    void operator()(qvaddrinfo* list) const { delete reinterpret_cast<tAddrinfoCAdapter*>(list); }
};

bool HasVlanNamed(const tIpStackInfo& info, const std::string& name) {
    return std::any_of(info.vlans.begin(), info.vlans.end(),
                       [&](const tIpStackInfo::Vlan& vlan) { return vlan.vlanName == name; });
}

// The size goes in as the room available, 4 bytes, and the value starts at 0, which is what the
// caller gets if the stack writes nothing.
uint32_t ReadWordProperty(iIpStackClient& stack, uint32_t propertyId) {
    uint32_t value = 0;
    uint64_t size = sizeof value;
    stack.IpStackGetProperty(propertyId, &value, &size);
    return value;
}

// The domain of the new socket (step 3 of the bind sequence).
bool ChooseIpv6(iIpStackClient& stack, const tIpStackInfo& info, bool hasLocal, bool vlanChosen,
                const char* remoteText) {
    // A remote text settles the family alone, before dual mode is looked at. One that resolves to
    // nothing has family 0 and so gives IPv4.
    if (remoteText != nullptr && *remoteText != '\0')
        return resolveAddressText(stack, remoteText).family() == QV_AF_INET6;
    uint8_t dualMode = 0;
    uint64_t size = sizeof dualMode;
    stack.IpStackGetProperty(kPropDualMode, &dualMode, &size);
    if (dualMode == 0 || info.vlans.empty()) return false;
    if (!hasLocal) return true;
    // An IPv6 local address never gets here, because the caller has fixed the family by then. What
    // remains is a VLAN, which takes IPv6, or an IPv4 address, which must stay IPv4.
    return vlanChosen;
}

}  // namespace

tSockaddrBuffer resolveAddressText(iIpStackClient& stack, const char* text) {
    tSockaddrBuffer result;
    qvaddrinfo hints{};
    hints.ai_flags = kResolveFlags;
    qvaddrinfo* list = nullptr;
    const int retval = Checked([&](kelerr::Status& status) { return stack.getaddrinfo(text, nullptr, &hints, &list, status); });
    // Takes the list before the result is looked at, so it is freed on the failure path too; a
    // null list is left alone.
    const std::unique_ptr<qvaddrinfo, tAddrinfoFree> owner(list);
    // Copies at most 128 bytes. A shorter address leaves the rest of the buffer zero, and with no
    // address the family stays 0, which callers test for.
    if (retval == 0 && list != nullptr && list->ai_addr != nullptr)
        std::memcpy(result.bytes, list->ai_addr, std::min<size_t>(list->ai_addrlen, tSockaddrBuffer::kSize));
    return result;
}

// Both families keep the port in bytes 2 and 3, high byte first: 0x1F 0x90 reads as 31 * 256 + 144
// = 8080.
uint16_t socketAddressPort(const qvsockaddr& address) {
    if (address.sa_family != QV_AF_INET && address.sa_family != QV_AF_INET6) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
}

// Does not look at the family, so the caller must have made sure that bytes 2 and 3 hold a port.
void SetSocketAddressPort(qvsockaddr& address, uint16_t port) {
    auto* bytes = reinterpret_cast<unsigned char*>(&address);
    bytes[2] = static_cast<unsigned char>(port >> 8);
    bytes[3] = static_cast<unsigned char>(port & 0xFF);
}

int socketAddressLength(const qvsockaddr& address) {
    if (address.sa_family == QV_AF_INET) return kIpv4Length;
    if (address.sa_family == QV_AF_INET6) return kIpv6Length;
    return 0;
}

std::string socketAddressToText(iIpStackClient& stack, const qvsockaddr& address) {
    char host[tSockaddrBuffer::kSize] = {};
    Checked([&](kelerr::Status& status) {
        return stack.getnameinfo(&address, socketAddressLength(address), host, kHostTextOffered, nullptr, 0,
                                 kNameInfoNumericHost, status);
    });
    std::string text(host, strnlen(host, sizeof host));
    // An IPv4-mapped address reads as its IPv4 text.
    static constexpr char kMappedPrefix[] = "::ffff:";
    if (address.sa_family == QV_AF_INET6 && text.rfind(kMappedPrefix, 0) == 0 &&
        FullyMatches(text, "^::ffff:([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)$"))
        text.erase(0, sizeof kMappedPrefix - 1);
    return text;
}

tSocketRef createBoundSocket(iIpStackClient& stack, tHighLevelKind kind, const char* localText, uint16_t localPort,
                             const char* remoteText) {
    tIpStackInfo info;
    stack.GetInfo(info);
    std::string vlanName;
    bool vlanChosen = false;
    tSockaddrBuffer bindAddress;
    const bool hasLocal = localText != nullptr && *localText != '\0';
    bool ipv6Fixed = false;
    if (hasLocal) {
        const std::string text(localText);
        // The local text is tried as an index, then as a VLAN name, then as an address. A text of
        // digits alone is settled here and never reaches the other two.
        if (FullyMatches(text, "^([0-9]+)$")) {
            // Too large a number saturates and matches no index.
            const unsigned long long index = std::strtoull(text.c_str(), nullptr, 10);
            const auto vlan = std::find_if(info.vlans.begin(), info.vlans.end(),
                                           [&](const tIpStackInfo::Vlan& v) { return v.ifIndex == index; });
            KELVRNIPSTACK_REQUIRE(vlan != info.vlans.end(), kelvrnipstackErrNoSuchInterface);
            vlanName = vlan->vlanName;
            vlanChosen = true;
        } else if (HasVlanNamed(info, text)) {
            vlanName = text;
            vlanChosen = true;
        } else {
            bindAddress = resolveAddressText(stack, localText);
            KELVRNIPSTACK_REQUIRE(bindAddress.family() != QV_AF_UNSPEC, kelvrnipstackErrNoSuchInterface);
            ipv6Fixed = bindAddress.family() == QV_AF_INET6;
        }
    }
    // An IPv6 local address decides at once and skips ChooseIpv6, so the remote text is then not
    // resolved at all.
    const bool ipv6 = ipv6Fixed || ChooseIpv6(stack, info, hasLocal, vlanChosen, remoteText);

    const bool tcp = kind == kHighLevelTcp;
    kelerr::Status created;
    tSocketRef socket = stack.socket(ipv6 ? QV_AF_INET6 : QV_AF_INET, tcp ? QV_SOCK_STREAM : QV_SOCK_DGRAM,
                                     tcp ? QV_IPPROTO_TCP : QV_IPPROTO_UDP, created);
    // Thrown before the guard below exists, so a socket that failed to open is not closed.
    created.ThrowIfFailed();
    // From here on a throw closes the socket. The guard holds a reference and is declared after
    // the socket, so it is destroyed first, while the socket is still there.
    tUntabledSocket untabled(stack, socket);
    if (vlanChosen)
        SetOption(stack, socket, QV_SOL_SOCKET, QV_SO_BINDTODEVICE, vlanName.data(), static_cast<int>(vlanName.size()));
    const int32_t on = 1;
    SetOption(stack, socket, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on);
    const uint32_t firstProperty = tcp ? kPropTcpReceiveBuffer : kPropUdpReceiveBuffer;
    const uint32_t receiveSize = ReadWordProperty(stack, firstProperty);
    const uint32_t sendSize = ReadWordProperty(stack, firstProperty + 1);
    SetOption(stack, socket, QV_SOL_SOCKET, QV_SO_RCVBUF, &receiveSize, sizeof receiveSize);
    SetOption(stack, socket, QV_SOL_SOCKET, QV_SO_SNDBUF, &sendSize, sizeof sendSize);
    // With no local address the zeroed buffer becomes the wildcard address once its family is set.
    // This must come before the length is chosen, since the length depends on the family.
    if (bindAddress.family() == QV_AF_UNSPEC) bindAddress.get()->sa_family = ipv6 ? QV_AF_INET6 : QV_AF_INET;
    SetSocketAddressPort(*bindAddress.get(), localPort);
    const int length = bindAddress.family() == QV_AF_INET ? kIpv4Length : kIpv6Length;
    Checked([&](kelerr::Status& status) { return stack.bind(socket, bindAddress.get(), length, status); });
    // Ownership passes to the caller with the return; without this the guard would close the
    // socket just as it is handed out.
    untabled.Release();
    return socket;
}

// Runs from a destructor, possibly while another exception unwinds, where an exception that
// escaped would end the process. Hence the catch-all.
void CloseUntabled(iIpStackClient& stack, tSocketRef& socket) noexcept {
    try {
        kelerr::Status own;
        stack.close(socket, own);
    } catch (...) {
    }
}

// Callers keep their tUntabledSocket armed until this has returned, so a throw while adding still
// closes the socket.
int64_t EnterSocket(const tSocketRef& socket) {
    tSocketList::getInstance().addSocket(socket);
    return socket->socketId;
}

tSockaddrBuffer OwnAddress(iIpStackClient& stack, tSocketRef& socket) {
    tSockaddrBuffer address;
    // Goes in as the room in the buffer; the call gets it by pointer and may change it.
    int length = tSockaddrBuffer::kSize;
    Checked([&](kelerr::Status& status) { return stack.getsockname(socket, address.get(), &length, status); });
    return address;
}

void SetOption(iIpStackClient& stack, tSocketRef& socket, int level, int option, const void* value, int length) {
    Checked([&](kelerr::Status& status) { return stack.setsockopt(socket, level, option, value, length, status); });
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
