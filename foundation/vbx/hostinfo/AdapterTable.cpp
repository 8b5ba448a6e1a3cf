/*
 * Reads the network interfaces of a Linux host into a map keyed by adapter name, then flattens
 * that map into two lists. The system reports an interface in several entries, and the shared name
 * joins them in one map element. Address entries append to that element, and link-level entries
 * set its MAC through an ioctl on a socket opened just for these queries. The two lists run in
 * parallel, so one index names a MAC and its address.
 */
#include "foundation/vbx/hostinfo/AdapterTable.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/host/HostDescriptor.h"
#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx::osdep {

namespace {

// Repeats the call for as long as a signal interrupts it; another error is returned at once with
// errno set.
int RetryOnInterrupt(int (*call)(int, int, int), int a, int b, int c) {
    int result;
    do {
        result = call(a, b, c);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The MAC of one interface, or false when the query fails.
bool QueryHardwareAddress(int socketFd, const char* name, NarrowString& mac) {
    ifreq request{};
    const size_t length = std::strlen(name);
    // The name must fit with its NUL: ifr_name has 16 bytes, so 15 characters are the longest
    // accepted.
    if (length >= sizeof(request.ifr_name)) return false;
    std::memcpy(request.ifr_name, name, length + 1);
    int result;
    do {
        result = ioctl(socketFd, SIOCGIFHWADDR, &request);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;
    mac = FormatMac(reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data));
    return true;
}

void AddAddress(AdapterMap& adapters, const ifaddrs& entry, socklen_t length) {
    try {
        // Converted before the map is touched, so a rejected address does not create an entry for
        // its adapter.
        IPAddress address = IPAddress::FromSockaddr(entry.ifa_addr, length);
        adapters[NarrowString::FromCString(entry.ifa_name)].addresses.push_back(address);
    } catch (const exception::InvalidArgument&) {
    }
}

}  // namespace

NarrowString FormatMac(const unsigned char* b) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return NarrowString::FromCString(text);
}

void AppendAdapterPairs(const AdapterMap& adapters, std::vector<WideString>& macs, std::vector<IPAddress>& addresses) {
    for (const auto& [name, adapter] : adapters) {
        if (adapter.mac.EqualsNoCase(kNoMac)) continue;
        const WideString mac = WideString::FromNarrow(adapter.mac);
        if (adapter.addresses.empty()) {
            macs.push_back(mac);
            addresses.push_back(IPAddress{});
            continue;
        }
        // An adapter with two addresses puts its MAC in twice, which keeps the lists equally long.
        for (const IPAddress& address : adapter.addresses) {
            macs.push_back(mac);
            addresses.push_back(address);
        }
    }
}

bool ReadAdapters(AdapterMap& adapters) {
    ifaddrs* list = nullptr;
    int result;
    do {
        const tStandardDescriptorsHeld held;
        result = getifaddrs(&list);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;

    const int socketFd = RetryOnInterrupt(socket, AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        freeifaddrs(list);
        return false;
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs reports an interface without an address with a null ifa_addr.
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        switch (entry->ifa_addr->sa_family) {
        case AF_INET:
            AddAddress(adapters, *entry, sizeof(sockaddr_in));
            break;
        case AF_INET6:
            AddAddress(adapters, *entry, sizeof(sockaddr_in6));
            break;
        case AF_PACKET: {
            NarrowString mac;
            // A failed query leaves the map as it is; an adapter that never gets a MAC keeps
            // kNoMac, and AppendAdapterPairs skips it.
            if (QueryHardwareAddress(socketFd, entry->ifa_name, mac))
                adapters[NarrowString::FromCString(entry->ifa_name)].mac = mac;
            break;
        }
        default:
            break;
        }
    }
    freeifaddrs(list);
    close(socketFd);  // not repeated: Linux releases the descriptor even on EINTR
    return true;
}

}  // namespace kel::vbx::osdep
