// Waiting for a stack's interface to be ready, or for an address on it.
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/shared/FullyMatches.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/stack/iIpStackClient.h"
#include "ipstack/stack/tIpStackList.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Blocks the caller by polling until an interface is ready or an address appears, or until the
// time runs out. The export decides what the interface text means and picks one of two loops: one
// probes an interface index, the other searches the stack's addresses. The index loop judges host
// interfaces from the stack's information and product interfaces from a ready property. Both loops
// probe before they look at the time, so a time-out of 0 still gives one full check.
constexpr uint32_t kReadyProperty = 1294;
constexpr int32_t kFamilyIpv4 = 2;
constexpr int32_t kFamilyIpv6 = 10;
constexpr long kPollNanoseconds = 10'000'000;

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are widened before the multiplication, and the division drops the part below a
    // millisecond: 5 s and 1,999,999 ns give 5001.
    return (static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec) / 1'000'000;
}

void SleepPollInterval() {
    timespec left{0, kPollNanoseconds};
    // An interrupted nanosleep writes the unslept rest into left, so the next round sleeps just
    // that and signals do not shorten the interval.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void ThrowTimeout() { ThrowStatus(kelvrnipstackErrTimeout, KELVRNIPSTACK_LOCATION(kelvrnipstackErrTimeout)); }

// Host interface: up with at least one address of either family.
bool HostInterfaceReady(iIpStackClient& stack, uint32_t ifIndex) {
    tIpStackInfo info;
    stack.GetInfo(info);
    for (const tIpStackInfo::Vlan& vlan : info.vlans) {
        // The first entry with this index settles the answer. An index that is not listed gives
        // false, not an error, so the caller keeps polling for it.
        if (vlan.ifIndex != ifIndex) continue;
        if (vlan.operationalStatus != 1) return false;
        for (const tIpStackInfo::Address& address : vlan.addresses)
            if (address.family == kFamilyIpv4 || address.family == kFamilyIpv6) return true;
        return false;
    }
    return false;
}

// Product interface: the stack process's ready flag, read through the export.
bool ProductInterfaceReady(qvIpStackRef_t stackRef, uint32_t ifIndex) {
    uint8_t ready = 0;
    uint64_t size = sizeof ready;
    const int32_t code = qvNetIfGetProperty(stackRef, ifIndex, kReadyProperty, &ready, &size);
    if (code == 0) return ready != 0;
    // The export returns only a code; the details are fetched from the thread's last status, so no
    // other export may run between the two calls.
    kelerr::Status last;
    qvIpStackGetExtendedErrorInfo(&last);
    if (last.code < 0) throw kelerr::Exception(std::move(last));
    // The property call failed but the last status holds no error. An internal error carrying the
    // returned code is raised, as polling on would hide the failure.
    if (last.code == 0) {
        kelerr::Status internal;
        internal.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
        internal.AppendInt("original_code", code);
        throw kelerr::Exception(std::move(internal));
    }
    return false;  // a warning: poll on
}

void WaitForInterfaceIndex(iIpStackClient& stack, uint32_t ifIndex, int32_t timeoutMs) {
    const int64_t start = NowMs();
    const bool host = stack.GetHandle() == kOsStackHandle;
    for (;;) {
        const bool ready = host ? HostInterfaceReady(stack, ifIndex) : ProductInterfaceReady(stack.GetHandle(), ifIndex);
        // The time is checked after the probe, and an interface found ready still counts when the
        // time is already up. With 25 ms and probes at about 0, 10, 20 and 30 ms, the time-out is
        // thrown after the fourth, so the wait can overrun by about one interval.
        if (timeoutMs != kWaitForever && NowMs() - start >= timeoutMs) {
            if (ready) return;
            ThrowTimeout();
        }
        if (ready) return;
        SleepPollInterval();
    }
}

void WaitForAddress(qvIpStackRef_t stackRef, const std::string& address, int32_t timeoutMs) {
    const int64_t start = NowMs();
    for (;;) {
        {
            // The stack is looked up anew in each round and let go before the sleep, so the wait
            // does not hold it throughout, and a stack cleared meanwhile is refused by the lookup.
            auto stack = StackList().getStack(stackRef);
            tIpStackInfo info;
            stack->GetInfo(info);
            for (const tIpStackInfo::Vlan& vlan : info.vlans)
                for (const tIpStackInfo::Address& held : vlan.addresses)
                    if (held.address == address) return;
        }
        if (timeoutMs != kWaitForever && timeoutMs - (NowMs() - start) <= 0) ThrowTimeout();
        SleepPollInterval();
    }
}

// The compressed lower-case form of an IPv6 text; empty when it is none.
std::string NormalisedIpv6(const std::string& text) {
    in6_addr address{};
    char normal[INET6_ADDRSTRLEN] = {};
    // Parsing and printing again makes spellings equal: FE80:0:0:0:0:0:0:1 becomes fe80::1.
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return {};
    return ::inet_ntop(AF_INET6, &address, normal, sizeof normal) != nullptr ? normal : std::string();
}

}  // namespace

extern "C" {

// The text is tried as empty, index, interface name, IPv4 and IPv6 address, in that order. An
// interface whose name is all digits is therefore taken as an index. Names are compared with the
// list read at the start, so an unknown name fails at once, while an address may still appear
// during the wait.
int32_t qvIpStackWaitForInterface(qvIpStackRef_t stackRef, const char* interfaceText, int32_t timeoutMs) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        auto stack = StackList().getStack(stackRef);
        tIpStackInfo info;
        stack->GetInfo(info);
        const std::string text = interfaceText == nullptr ? std::string() : interfaceText;
        if (text.empty()) {
            // Without an interface text, the host stack has nothing to wait for; a product stack
            // waits for each interface in the list.
            if (stack->GetHandle() == kOsStackHandle) return;
            const int64_t start = NowMs();
            for (const tIpStackInfo::Vlan& vlan : info.vlans) {
                int32_t left = timeoutMs;
                if (timeoutMs != kWaitForever) {
                    // The interfaces share one time budget: of 5000 ms, after 3200 ms have passed,
                    // the next gets 1800. Once it is used up the rest get 0, which still lets a
                    // ready interface pass.
                    const int64_t remaining = timeoutMs - (NowMs() - start);
                    left = remaining > 0 ? static_cast<int32_t>(remaining) : 0;
                }
                WaitForInterfaceIndex(*stack, vlan.ifIndex, left);
            }
            return;
        }
        if (FullyMatches(text, "^([0-9]+)$")) {
            // An index beyond 32 bits names no interface.
            const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
            // Without leading zeros, ten digits cover the 32-bit range and keep stoull from
            // overflowing. 4294967295 passes and 4294967296 is refused. The "0" in front makes an
            // all-zero text, whose digits are now empty, parse as 0.
            KELVRNIPSTACK_REQUIRE(digits.size() <= 10 && std::stoull("0" + digits) <= UINT32_MAX,
                                  kelvrnipstackErrNoSuchInterface);
            const unsigned long long index = std::stoull("0" + digits);
            WaitForInterfaceIndex(*stack, static_cast<uint32_t>(index), timeoutMs);
            return;
        }
        for (const tIpStackInfo::Vlan& vlan : info.vlans) {
            if (vlan.vlanName == text) {
                WaitForInterfaceIndex(*stack, vlan.ifIndex, timeoutMs);
                return;
            }
        }
        if (FullyMatches(text, kIpv4Pattern)) {
            WaitForAddress(stackRef, text, timeoutMs);
            return;
        }
        if (FullyMatches(text, kIpv6Pattern)) {
            const std::string normal = NormalisedIpv6(text);
            KELVRNIPSTACK_REQUIRE(!normal.empty(), kelvrnipstackErrNoSuchInterface);
            WaitForAddress(stackRef, normal, timeoutMs);
            return;
        }
        ThrowStatus(kelvrnipstackErrNoSuchInterface, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNoSuchInterface));
    });
}

}  // extern "C"
