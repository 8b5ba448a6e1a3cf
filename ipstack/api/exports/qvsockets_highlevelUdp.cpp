// High-level UDP helpers: sockets opened from address texts, multicast
// membership and send options, single datagrams with time-outs in ms.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/api/exports/qvsockets_highlevel.h"
#include "ipstack/shared/FullyMatches.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

constexpr int32_t kFlagSend = 1;
constexpr int32_t kFlagReceive = 2;
constexpr int32_t kJoin = 1;
constexpr int32_t kLeave = 2;

// Handed to setsockopt as raw bytes, so field order and size matter. The two addresses are in
// network order, while the index is stored just as the VLAN list gives it.
struct tIpv4GroupRequest {
    uint32_t group;      // network order
    uint32_t interface;  // network order
    uint32_t index;
};
// The size of the struct is passed as the option length, so padding or a new field would change
// what the stack receives.
static_assert(sizeof(tIpv4GroupRequest) == 12);

struct tIpv6GroupRequest {
    unsigned char group[16];
    uint32_t index;
};
static_assert(sizeof(tIpv6GroupRequest) == 20);

// Null and empty texts count the same: not given.
bool Given(const char* text) { return text != nullptr && *text != '\0'; }

// The text without a scope suffix ("%" and digits at its end).
std::string WithoutScope(const std::string& text) {
    // "fe80::1%3" becomes "fe80::1", while "fe80::1%" and "fe80::1%eth0" come back unchanged
    // because no run of digits follows the last percent sign.
    const size_t percent = text.rfind('%');
    if (percent == std::string::npos || percent + 1 == text.size()) return text;
    if (text.find_first_not_of("0123456789", percent + 1) != std::string::npos) return text;
    return text.substr(0, percent);
}

// The interface index of the VLAN the local text names.
uint32_t findInterfaceIndex(iIpStackClient& stack, const char* localText) {
    tIpStackInfo info;
    stack.GetInfo(info);
    // With no local text the first VLAN that has an address is taken; VLANs without one are passed
    // over, and if none has one the call fails.
    if (!Given(localText)) {
        const auto vlan = std::find_if(info.vlans.begin(), info.vlans.end(),
                                       [](const tIpStackInfo::Vlan& v) { return !v.addresses.empty(); });
        KELVRNIPSTACK_REQUIRE(vlan != info.vlans.end(), kelvrnipstackErrNoSuchInterface);
        return vlan->ifIndex;
    }
    const std::string text(localText);
    // Looked up ahead of the digit test because both the numeric branch and the name branch use
    // the result.
    const auto named = std::find_if(info.vlans.begin(), info.vlans.end(),
                                    [&](const tIpStackInfo::Vlan& v) { return v.vlanName == text; });
    if (FullyMatches(text, "^([0-9]+)$")) {
        const unsigned long long index = std::strtoull(text.c_str(), nullptr, 10);
        // Compared at full width before the narrowing cast below: 4294967297 would shrink to 1,
        // but it matches no 32-bit index and is refused here.
        const bool known = std::any_of(info.vlans.begin(), info.vlans.end(),
                                       [&](const tIpStackInfo::Vlan& v) { return v.ifIndex == index; });
        KELVRNIPSTACK_REQUIRE(known, kelvrnipstackErrNoSuchInterface);
        return named != info.vlans.end() ? named->ifIndex : static_cast<uint32_t>(index);
    }
    if (named != info.vlans.end()) return named->ifIndex;
    const tSockaddrBuffer address = resolveAddressText(stack, localText);
    KELVRNIPSTACK_REQUIRE(address.family() != QV_AF_UNSPEC, kelvrnipstackErrNoSuchInterface);
    // Resolving the text and turning it back gives the stack's own spelling, with a mapped IPv4
    // address as plain IPv4, to compare with the VLAN's addresses. Scopes are cut on both sides,
    // so "fe80::1%3" matches "fe80::1".
    const std::string wanted = WithoutScope(socketAddressToText(stack, *address.get()));
    for (const tIpStackInfo::Vlan& vlan : info.vlans)
        for (const tIpStackInfo::Address& own : vlan.addresses)
            if (WithoutScope(own.address) == wanted) return vlan.ifIndex;
    KELVRNIPSTACK_REQUIRE(false, kelvrnipstackErrNoSuchInterface);
    return 0;
}

// The VLAN's first IPv4 address in network order; 0 when it has none.
uint32_t getInterfaceIPv4Address(iIpStackClient& stack, uint32_t interfaceIndex) {
    tIpStackInfo info;
    stack.GetInfo(info);
    const auto vlan = std::find_if(info.vlans.begin(), info.vlans.end(),
                                   [&](const tIpStackInfo::Vlan& v) { return v.ifIndex == interfaceIndex; });
    KELVRNIPSTACK_REQUIRE(vlan != info.vlans.end(), kelvrnipstackErrNoSuchInterface);
    // The order of the VLAN's address list decides which address is used when it has several. The
    // 0 for none is left to the callers: a join or leave refuses it, and the send options accept
    // it for an IPv6 socket.
    for (const tIpStackInfo::Address& address : vlan->addresses)
        if (address.family == QV_AF_INET) return stack.inet_addr(address.address.c_str());
    return 0;
}

void setMulticastMembership(iIpStackClient& stack, tSocketRef& socket, const tSockaddrBuffer& group,
                            uint32_t interfaceIndex, int32_t operation) {
    // The add/drop export passes its caller's number straight through, so this is where anything
    // but 1 or 2 is turned away, before an option is set.
    KELVRNIPSTACK_REQUIRE(operation == kJoin || operation == kLeave, kelvrnipstackErrInvalidArgument);
    if (group.family() == QV_AF_INET) {
        tIpv4GroupRequest request{};
        // An IPv4 socket address holds 2 bytes of family and 2 of port, so the group starts at
        // byte 4. It is already in network order and is copied as it stands.
        std::memcpy(&request.group, group.bytes + 4, sizeof request.group);
        request.interface = getInterfaceIPv4Address(stack, interfaceIndex);
        // An IPv4 group request names its interface by address too, so a VLAN that has only IPv6
        // addresses cannot join or leave one.
        KELVRNIPSTACK_REQUIRE(request.interface != 0, kelvrnipstackErrNoSuchInterface);
        request.index = interfaceIndex;
        SetOption(stack, socket, QV_IPPROTO_IP, operation == kJoin ? QV_IP_ADD_MEMBERSHIP : QV_IP_DROP_MEMBERSHIP,
                  &request, sizeof request);
    } else if (group.family() == QV_AF_INET6) {
        tIpv6GroupRequest request{};
        // In an IPv6 socket address 4 bytes of flow information follow the family and port, which
        // puts the group at byte 8.
        std::memcpy(request.group, group.bytes + 8, sizeof request.group);
        request.index = interfaceIndex;
        SetOption(stack, socket, QV_IPPROTO_IPV6,
                  operation == kJoin ? QV_IPV6_ADD_MEMBERSHIP : QV_IPV6_DROP_MEMBERSHIP, &request, sizeof request);
    } else {
        // A group text that did not resolve has family 0 and ends up here.
        KELVRNIPSTACK_REQUIRE(false, kelvrnipstackErrNoBuffer);
    }
}

void setMulticastSendOptions(iIpStackClient& stack, tSocketRef& socket, uint32_t interfaceIndex, uint8_t ttl) {
    // The family is read back from the bound socket, because createBoundSocket chose it from the
    // texts and the stack's dual mode and returns only the socket.
    const bool ipv6 = OwnAddress(stack, socket).family() == QV_AF_INET6;
    if (ipv6) {
        // The IPv6 hop option is given a 4-byte integer, whereas the IPv4 option below gets the
        // single ttl byte.
        const int32_t hops = ttl;
        SetOption(stack, socket, QV_IPPROTO_IPV6, QV_IPV6_MULTICAST_IF, &interfaceIndex, sizeof interfaceIndex);
        SetOption(stack, socket, QV_IPPROTO_IPV6, QV_IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    }
    // An IPv6 socket goes on to the IPv4 options as well, so it carries both sets when its VLAN
    // has an IPv4 address.
    const uint32_t interfaceAddress = getInterfaceIPv4Address(stack, interfaceIndex);
    if (interfaceAddress == 0) {
        // Without an IPv4 address an IPv6 socket is done, its own options being set above; an IPv4
        // socket has no interface to send from and fails.
        KELVRNIPSTACK_REQUIRE(ipv6, kelvrnipstackErrNoSuchInterface);
        return;
    }
    // Only the interface address is filled in; the group and the index stay 0.
    const tIpv4GroupRequest request{0, interfaceAddress, 0};
    SetOption(stack, socket, QV_IPPROTO_IP, QV_IP_MULTICAST_IF, &request, sizeof request);
    SetOption(stack, socket, QV_IPPROTO_IP, QV_IP_MULTICAST_TTL, &ttl, sizeof ttl);
}

}  // namespace

extern "C" {

int32_t qvsocket_udp_open_highlevel(qvIpStackRef_t stackRef, const char* localAddress, uint16_t localPort,
                                    int64_t* socketId, uint16_t* port) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        // Checked first because the id is set to -1 right after, so that each later failure leaves
        // the caller with -1 and not an old value.
        KELVRNIPSTACK_REQUIRE(socketId != nullptr, kelvrnipstackErrInvalidArgument);
        *socketId = -1;
        auto stack = StackList().getStack(stackRef);
        tSocketRef socket = createBoundSocket(*stack, kHighLevelUdp, localAddress, localPort, nullptr);
        tUntabledSocket untabled(*stack, socket);
        // Asks the stack for the port it bound, which matters when localPort is 0 and the stack
        // picks one. It comes before the table entry, so a failure here still closes the socket.
        if (port != nullptr) *port = socketAddressPort(*OwnAddress(*stack, socket).get());
        *socketId = EnterSocket(socket);
        // Only now does the table hold the socket; released any earlier, a throw from EnterSocket
        // would leave it open with no id to close it by.
        untabled.Release();
    });
}

// Bit 1 of the flags asks for sending and bit 2 for receiving, so 3 does both and needs a group as
// well as a ttl other than 0. With neither bit set the socket is opened and bound without
// multicast options.
int32_t qvsocket_udp_open_multicast_highlevel(qvIpStackRef_t stackRef, const char* localAddress, uint16_t localPort,
                                              int32_t flags, const char* groupAddress, uint8_t ttl,
                                              int64_t* socketId, uint16_t* port) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(socketId != nullptr, kelvrnipstackErrInvalidArgument);
        *socketId = -1;
        const bool receive = (flags & kFlagReceive) != 0;
        const bool send = (flags & kFlagSend) != 0;
        // Each argument is required only for the direction that uses it: a send-only socket may
        // leave out the group, and a receive-only one may pass ttl 0.
        KELVRNIPSTACK_REQUIRE(!receive || Given(groupAddress), kelvrnipstackErrInvalidArgument);
        KELVRNIPSTACK_REQUIRE(!send || ttl != 0, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        // The group decides the family only when it will be joined; for sending alone, the local
        // text and dual mode decide.
        tSocketRef socket =
            createBoundSocket(*stack, kHighLevelUdp, localAddress, localPort, receive ? groupAddress : nullptr);
        tUntabledSocket untabled(*stack, socket);
        // Run with the guard armed: if the interface, the join or a send option fails, the socket
        // is closed and the id stays -1.
        const uint32_t interfaceIndex = findInterfaceIndex(*stack, localAddress);
        if (receive) setMulticastMembership(*stack, socket, resolveAddressText(*stack, groupAddress), interfaceIndex, kJoin);
        if (send) setMulticastSendOptions(*stack, socket, interfaceIndex, ttl);
        if (port != nullptr) *port = socketAddressPort(*OwnAddress(*stack, socket).get());
        *socketId = EnterSocket(socket);
        untabled.Release();
    });
}

int32_t qvsocket_udp_multicast_adddrop_highlevel(int64_t socketId, const char* localAddress, const char* groupAddress,
                                                 int32_t operation) {
    return RunStatusExport(SocketStackIpcName(socketId), [&](kelerr::Status&) {
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        // The stack comes from the handle the socket carries, so callers pass only the socket id.
        auto stack = StackList().getStack(socket->stackHandle);
        KELVRNIPSTACK_REQUIRE(Given(groupAddress), kelvrnipstackErrInvalidArgument);
        const uint32_t interfaceIndex = findInterfaceIndex(*stack, localAddress);
        setMulticastMembership(*stack, socket, resolveAddressText(*stack, groupAddress), interfaceIndex, operation);
    });
}

int32_t qvsocket_udp_send_highlevel(int64_t socketId, const void* data, int32_t length, const char* remoteAddress,
                                    uint16_t remotePort, int32_t timeoutMs) {
    return RunStatusExport(SocketStackIpcName(socketId), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(data != nullptr && length > 0, kelvrnipstackErrNoData);
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(socket->stackHandle);
        tSockaddrBuffer remote = resolveAddressText(*stack, remoteAddress);
        // The port is written only into an IPv4 or IPv6 address. For a remote text that resolved
        // to nothing the buffer stays all zero and its length below is 0.
        if (remote.family() == QV_AF_INET || remote.family() == QV_AF_INET6)
            SetSocketAddressPort(*remote.get(), remotePort);
        const int remoteLength = socketAddressLength(*remote.get());
        int sent = 0;
        Checked([&](kelerr::Status& status) {
            // A length of 0 turns into a null address, so the stack sees either a full address of
            // 16 or 28 bytes or none.
            stack->sendto_high_level(socket, data, length, remoteLength > 0 ? remote.get() : nullptr, remoteLength,
                                     timeoutMs, &sent, status);
        });
    }, tCancel::kCancellationPoint);
}

int32_t qvsocket_udp_recv_highlevel(int64_t socketId, void* buffer, int32_t length, int32_t timeoutMs,
                                    int32_t* received, char* senderAddress, uint64_t senderAddressSize,
                                    uint16_t* senderPort) {
    return RunStatusExport(SocketStackIpcName(socketId), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(buffer != nullptr && length > 0, kelvrnipstackErrNoData);
        KELVRNIPSTACK_REQUIRE(received != nullptr, kelvrnipstackErrInvalidArgument);
        // The sender buffer and its size go together: both given or both left out. A buffer of
        // size 0, or a size without a buffer, is refused.
        KELVRNIPSTACK_REQUIRE((senderAddress == nullptr) == (senderAddressSize == 0), kelvrnipstackErrInvalidArgument);
        // -1 is the lowest time-out let through; it reaches the stack unchanged.
        KELVRNIPSTACK_REQUIRE(timeoutMs >= -1, kelvrnipstackErrInvalidArgument);
        *received = 0;
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(socket->stackHandle);
        tSockaddrBuffer sender;
        int senderLength = tSockaddrBuffer::kSize;
        Checked([&](kelerr::Status& status) {
            stack->recv_udp_high_level(socket, buffer, length, sender.get(), &senderLength, timeoutMs, received,
                                       status);
        });
        if (senderAddress != nullptr) {
            const std::string text = socketAddressToText(*stack, *sender.get());
            KELVRNIPSTACK_REQUIRE(senderAddressSize >= text.size() + 1, kelvrnipstackErrAddressBuffer);
            std::memcpy(senderAddress, text.c_str(), text.size() + 1);
        }
        // Gives 0 when the sender's address is neither IPv4 nor IPv6.
        if (senderPort != nullptr) *senderPort = socketAddressPort(*sender.get());
    }, tCancel::kCancellationPoint);
}

}  // extern "C"
