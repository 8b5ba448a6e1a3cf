// Network-interface information of the host stack: the interfaces from
// "/sys/class/net", their addresses from getifaddrs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "foundation/host/HostDescriptor.h"
#include "foundation/sysroot/kelSysroot.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "ipstack/shared/tMacAddress.h"
#include "ipstack/stack/OsStack.h"

namespace nKELVRNIPSTACK_LIB_23_8::OsStack {

namespace {

// Tested against the number in the interface's "flags" file: 0x9 & 0x8 is non-zero, 0x1003 & 0x8
// is 0.
constexpr unsigned kLoopbackFlag = 0x8;

struct tHostIfaddrsFree {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

// Moves the status into the exception, so the caller's object is spent after a throw. A status
// that isn't fatal lets the call return, which is why callers still have a return after it.
void ThrowIfFailed(kelerr::Status& status) {
    if (status.IsFatal()) throw kelerr::Exception(std::move(status));
}

// Leading one bits of a netmask, from the first byte's most significant bit.
uint32_t PrefixLength(const uint8_t* mask, size_t bytes) {
    uint32_t length = 0;
    for (size_t i = 0; i < bytes; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            if ((mask[i] & (1u << bit)) == 0) return length;
            ++length;
        }
    // Reached only when every bit is one: 32 for 4 bytes, 128 for 16.
    return length;
}

void AddInterfaces(tIpStackInfo& info) {
    const std::string folder = kelsysroot::Resolve("/sys/class/net");
    std::filesystem::directory_iterator entries;
    {
        // The guard's scope covers just the opening of the directory; the reads in the loop pass
        // their own descriptors through KeepAboveStandardDescriptors.
        const tStandardDescriptorsHeld held;
        entries = std::filesystem::directory_iterator(folder);
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string path = folder + "/" + name;
        // An interface skipped here gets no entry, so AddAddresses finds no match for its
        // addresses and drops them too.
        if (tMacAddress(ReadSysfsAttribute(path, "address")).IsZero()) continue;
        tIpStackInfo::Vlan& vlan = info.vlans.emplace_back();
        vlan.vlanName = name;
        vlan.macAddress = ReadSysfsAttribute(path, "address");
        vlan.mtu = static_cast<uint32_t>(std::stoi(ReadSysfsAttribute(path, "mtu")));
        // Base 16 accepts the "0x" prefix of the file's text: "0x1003" gives 4099.
        const unsigned flags = static_cast<unsigned>(std::stoi(ReadSysfsAttribute(path, "flags"), nullptr, 16));
        // A loopback interface counts as up whatever its operstate says. Others need exactly "up",
        // which matches because ReadSysfsAttribute removes the newline.
        vlan.operationalStatus =
            (flags & kLoopbackFlag) != 0 || ReadSysfsAttribute(path, "operstate") == "up" ? 1 : 0;
        vlan.ifIndex = static_cast<uint32_t>(std::stoi(ReadSysfsAttribute(path, "ifindex")));
    }
}

void AddAddresses(tIpStackInfo& info) {
    ifaddrs* list = nullptr;
    int listed = 0;
    {
        const tStandardDescriptorsHeld held;
        listed = ::getifaddrs(&list);
    }
    if (listed == -1) {
        kelerr::Status status;
        HostError(status, OSSTACK_ERRNO_LOCATION());
        ThrowIfFailed(status);
        // Reached only when HostError left no fatal status, as with an errno of 0; the interfaces
        // then stay without addresses.
        return;
    }
    const std::unique_ptr<ifaddrs, tHostIfaddrsFree> owner(list);
    for (const ifaddrs* element = list; element != nullptr; element = element->ifa_next) {
        // Elements without an address or a netmask have nothing to report.
        if (element->ifa_addr == nullptr || element->ifa_netmask == nullptr || element->ifa_name == nullptr)
            continue;
        tIpStackInfo::Address address;
        const int family = element->ifa_addr->sa_family;
        if (family == AF_INET) {
            const auto* host = reinterpret_cast<const sockaddr_in*>(element->ifa_addr);
            const auto* mask = reinterpret_cast<const sockaddr_in*>(element->ifa_netmask);
            address.address = AddressToString(AF_INET, &host->sin_addr);
            address.netmask = AddressToString(AF_INET, &mask->sin_addr);
            // The mask is stored in network byte order, so its first byte in memory holds the
            // leading bits PrefixLength starts with.
            address.prefixLength = PrefixLength(reinterpret_cast<const uint8_t*>(&mask->sin_addr), 4);
        } else if (family == AF_INET6) {
            const auto* host = reinterpret_cast<const sockaddr_in6*>(element->ifa_addr);
            const auto* mask = reinterpret_cast<const sockaddr_in6*>(element->ifa_netmask);
            address.address = AddressToString(AF_INET6, &host->sin6_addr);
            address.netmask = AddressToString(AF_INET6, &mask->sin6_addr);
            address.prefixLength = PrefixLength(reinterpret_cast<const uint8_t*>(&mask->sin6_addr), 16);
        } else {
            // getifaddrs also lists link-layer elements (AF_PACKET), which carry no IP address.
            continue;
        }
        if (address.address.empty()) continue;
        // The API's family numbers, as in TranslateFamily.
        address.family = family == AF_INET ? 2 : 10;
        // Attaches the address by exact interface name; an element whose name has no entry is
        // dropped.
        for (tIpStackInfo::Vlan& vlan : info.vlans)
            if (vlan.vlanName == element->ifa_name) vlan.addresses.push_back(address);
    }
}

}  // namespace

// Opened close-on-exec: a program another thread starts meanwhile gets none of it.
std::string ReadSysfsAttribute(const std::string& folder, const std::string& name) {
    const int fd = KeepAboveStandardDescriptors(::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd == -1) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any data arrives; the loop then just tries again.
        if (n < 0 && errno == EINTR) continue;
        // A read error discards what was gathered, so the caller gets the whole text or "", never
        // a part.
        if (n < 0) text.clear();
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Only one newline goes: "1500\n" becomes "1500", while "a\n\n" keeps one.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string AddressToString(int hostFamily, const void* address) {
    // 64 bytes exceed the longest IPv6 text, which needs 46 with its terminator.
    char buffer[64] = {};
    if (::inet_ntop(hostFamily, address, buffer, sizeof buffer) == nullptr) {
        kelerr::Status status;
        HostError(status, OSSTACK_ERRNO_LOCATION());
        ThrowIfFailed(status);
        return {};
    }
    return buffer;
}

void GetInfo(tIpStackInfo& info) {
    // Clearing first keeps a reused info from gathering duplicates. The interfaces must come
    // before the addresses, which are attached to existing entries.
    info.vlans.clear();
    AddInterfaces(info);
    AddAddresses(info);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8::OsStack
