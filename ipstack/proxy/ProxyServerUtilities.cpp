/*
 * Prepares addresses and socket options for the proxies. ResolveAddress passes no service to the
 * resolver, so a port has to be put in separately through SetPort. WaitForAddress sees only what
 * the given side's GetInfo reports, which lets one loop serve both the host and the kit. Failures
 * reach the caller as exceptions, either thrown directly or raised from a status guard.
 */
#include "ipstack/proxy/ProxyServerUtilities.h"

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include <boost/asio/ip/address.hpp>

#include "ipstack/ip/iIpStack.h"
#include "ipstack/proxy/ProxySocketOptions.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/stack/OsStack.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Numeric host, IPv4-mapped, all addresses, internationalised names.
constexpr int kResolveFlags = 92;

[[noreturn]] void ThrowCode(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

// Copies at most the size of `result`, so a longer ai_addrlen cannot overrun it. Without a first
// entry the result keeps the zeros the caller put there.
void CopyFirst(const qvaddrinfo* first, qvsockaddr_storage& result) {
    if (first == nullptr || first->ai_addr == nullptr) return;
    const size_t length = first->ai_addrlen < sizeof result ? first->ai_addrlen : sizeof result;
    std::memcpy(&result, first->ai_addr, length);
}

// nanosleep writes the time still left into `remaining`, so a sleep interrupted by a signal goes
// on with the rest instead of starting again.
void SleepTenMilliseconds() {
    timespec remaining{0, 10000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// The address as Boost.Asio prints it, with a non-zero IPv6 scope.
std::string CanonicalText(const boost::asio::ip::address& address) { return address.to_string(); }

bool IsLoopback(const boost::asio::ip::address& address) {
    if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
    return address.to_v6() == boost::asio::ip::address_v6::loopback();
}

}  // namespace

qvsockaddr_storage ResolveAddress(iIpStack* stack, const std::string& address) {
    qvsockaddr_storage result;
    std::memset(&result, 0, sizeof result);
    if (address.empty()) return result;
    qvaddrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = kResolveFlags;
    kelerr::StatusThrowGuard status;
    int code = 0;
    if (stack != nullptr) {
        std::unique_ptr<nKELVRNIPSTACK_LIB_23_8::tAddrinfoCAdapter> list;
        code = stack->getaddrinfo(address.c_str(), nullptr, &hints, list);
        if (code == 0 && list) CopyFirst(list->Get(), result);
    } else {
        qvaddrinfo* list = nullptr;
        code = nKELVRNIPSTACK_LIB_23_8::OsStack::getaddrinfo(address.c_str(), nullptr, &hints, &list, status);
        // The chain's head is its adapter.
        std::unique_ptr<nKELVRNIPSTACK_LIB_23_8::tAddrinfoCAdapter> owner(
            reinterpret_cast<nKELVRNIPSTACK_LIB_23_8::tAddrinfoCAdapter*>(list));
        // The address is copied out because `owner` releases the list when this block ends.
        if (code == 0) CopyFirst(list, result);
    }
    // The stack's resolver is not given `status`, so its failures get their code here; a fatal
    // status from the host's resolver is kept.
    if (code != 0 && !status.IsFatal()) {
        status.SetCodeWithLocation(kelvrnipstackErrNoSuchInterface,
                                   KELVRNIPSTACKP_LOCATION(kelvrnipstackErrNoSuchInterface));
    }
    return result;
}

void WaitForAddress(const tSocketApi& api, const std::string& address, int32_t timeoutMs,
                    const std::atomic<bool>* stop) {
    const auto start = std::chrono::system_clock::now();
    if (address.empty()) return;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(address);
    if (IsLoopback(parsed)) return;
    // Addresses are compared as text, so the wanted one is brought into its canonical form first:
    // "2001:DB8:0::1" becomes "2001:db8::1".
    const std::string wanted = CanonicalText(parsed);
    for (;;) {
        tIpStackInfo info;
        api.GetInfo(info);
        for (const tIpStackInfo::Vlan& vlan : info.vlans) {
            for (const tIpStackInfo::Address& configured : vlan.addresses) {
                if (configured.address == wanted) return;
            }
        }
        // Checked after the search, so an address that is present ends the wait first. The return
        // looks the same in both cases; a caller that must know the reason has to read `stop`
        // itself.
        if (stop != nullptr && stop->load()) return;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - start);
        // Tested after a full look at the addresses, so a timeout of 0 still checks once. With 25
        // and sleeps of 10 ms, the wait fails on the pass at about 30 ms.
        if (timeoutMs != -1 && waited.count() >= timeoutMs) {
            ThrowCode(kelvrnipstackErrTimeout, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrTimeout));
        }
        SleepTenMilliseconds();
    }
}

void SetPort(qvsockaddr_storage& address, uint16_t port) {
    // Port 8080 is 0x1F90 and is stored as the bytes 1F 90. IPv4 and IPv6 socket addresses hold
    // the port at the same place, so the family need not be known.
    const uint16_t network = htons(port);
    std::memcpy(address.ss_data, &network, sizeof network);
}

void nProxySocket::SetInt(const tSocketApi& api, int64_t s, int32_t level, int32_t option, int32_t value) {
    kelerr::StatusThrowGuard status;
    api.setsockopt(s, level, option, &value, sizeof value, status);
}

}  // namespace nKELVRNIPSTACK_23_8
