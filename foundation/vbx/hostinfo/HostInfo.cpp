/*
 * Keeps one process-wide record of the local host's names, addresses and MACs and renews the
 * adapter part once it is older than a time-out. Construction reads the time-out from the settings
 * and, when enabled, looks the host name up to fill the names and a first address list. A later
 * refresh replaces the address and MAC lists together, while the names stay as constructed. Both
 * lists run in parallel, index by index. The global mutex must be recursive, because methods that
 * hold it call others that take it again.
 */
#include "foundation/vbx/hostinfo/HostInfo.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "foundation/sysroot/kelSysroot.h"
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxRecursiveMutex.h"
#include "foundation/vbx/hostinfo/AdapterTable.h"
#include "foundation/vbx/hostinfo/SettingsReader.h"

namespace kel::vbx::osdep {

namespace {

constexpr const char kLocalhost[] = "localhost";
constexpr size_t kHostNameBuffer = 256;
constexpr size_t kReservedEntries = 5;
// Any family, with the canonical name.
constexpr uint32_t kHostNameLookupFlags = 1 | kHostLookupCanonicalName;

// The process-wide object; released at exit. Its constructor makes sure the
// global mutex exists first, so that the mutex outlives the object.
struct InstanceHolder {
    InstanceHolder() { GlobalMutex(); }
    ~InstanceHolder() { delete instance; }
    HostInfo* instance = nullptr;
};
InstanceHolder instanceHolder;

bool LocalHostName(WideString& name) {
    char buffer[kHostNameBuffer] = {};
    // One byte less than the buffer, so the zeroed last byte ends the name even if gethostname
    // cuts it short.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) return false;
    name = WideString::FromLocalText(buffer);
    return true;
}

bool ContainsAddress(const std::vector<IPAddress>& list, const IPAddress& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

}  // namespace

HostInfo& HostInfo::Instance(bool enable) {
    // The lock lets only one of several racing threads create the object.
    RecursiveMutexLock lock(GlobalMutex());
    if (!instanceHolder.instance) instanceHolder.instance = new HostInfo(enable);
    return *instanceHolder.instance;
}

HostInfo::HostInfo(bool enable)
    : enabled_(enable), lastRefresh_(kAbsTimeMin), cacheTimeout_{0, kDefaultCacheTimeoutSeconds} {
    RecursiveMutexLock lock(GlobalMutex());
    SettingsReader settings(kelsysroot::Resolve(kSettingsFile), kSettingsSection);
    uint32_t seconds = 0;
    // Only a return of 1 replaces the default, so otherwise 10 seconds stay in force.
    if (settings.GetUnsigned(kCacheTimeoutKey, seconds) == 1) cacheTimeout_ = AbsTime{0, seconds};
    if (!enabled_) return;

    socketInit_ = std::make_unique<SocketInit>();
    WideString hostName;
    const bool haveHostName = LocalHostName(hostName);
    if (!haveHostName) hostName = WideString::FromLocalText(kLocalhost);
    // Runs before the names below are added, so canonical names come first in hostNames_ and
    // AddHostName drops a later repeat of them.
    ResolveHostName(hostName);
    AddHostName(WideString::FromLocalText(kLocalhost));
    if (haveHostName) AddHostName(hostName);
    macs_.reserve(kReservedEntries);
    addresses_.reserve(kReservedEntries);
}

HostInfo::~HostInfo() {
    RecursiveMutexLock lock(GlobalMutex());
    addresses_.clear();
    macs_.clear();
    hostNames_.clear();
    socketInit_.reset();
    lookup_.reset();
    fallback_.reset();
}

void HostInfo::ResolveHostName(const WideString& hostName) {
    try {
        lookup_ = std::make_unique<HostLookupResult>(HostLookup(hostName, kHostNameLookupFlags));
    } catch (const NotResolvedException&) {
        fallback_ = std::make_unique<FallbackHost>();
        fallback_->name = ToLocalBytes(hostName).c_str();
        fallback_->address = htonl(INADDR_LOOPBACK);
        // The entry points into its own FallbackHost, so that object must stay at its heap address
        // and its name must not change. The second, null slot of addresses ends the list.
        fallback_->addresses[0] = reinterpret_cast<char*>(&fallback_->address);
        fallback_->entry.h_name = fallback_->name.data();
        fallback_->entry.h_aliases = fallback_->aliases;
        fallback_->entry.h_addrtype = AF_INET;
        fallback_->entry.h_length = 4;
        fallback_->entry.h_addr_list = fallback_->addresses;
        return;
    }
    for (const IPAddress& address : lookup_->Addresses()) {
        if (address.kind != IPAddress::kIPv4 && address.kind != IPAddress::kIPv6) continue;
        if (address.IsAny() || address.IsLoopback() || ContainsAddress(addresses_, address)) continue;
        addresses_.push_back(address);
        // Placeholder that keeps macs_ as long as addresses_ until a refresh brings real MACs.
        macs_.push_back(WideString::FromLocalText(kNoMac));
    }
    for (const WideString& name : lookup_->CanonicalNames()) AddHostName(name);
}

void HostInfo::AddHostName(const WideString& name) {
    for (const WideString& known : hostNames_)
        if (known.EqualsNoCase(name)) return;
    hostNames_.push_back(name);
}

// Measures the distance in either direction, so a clock set back also ends the cache. With a
// time-out of 10 seconds, exactly 10 seconds apart is still fresh and anything beyond is stale, as
// is a difference too large for 128 bits.
bool HostInfo::IsStale(const AbsTime& now) const {
    __int128 difference;
    if (__builtin_sub_overflow(AbsTimeToInt128(now), AbsTimeToInt128(lastRefresh_), &difference)) return true;
    if (difference < 0) difference = -difference;  // cannot overflow: -2^127 would have overflowed above
    return difference > AbsTimeToInt128(cacheTimeout_);
}

void HostInfo::RefreshAdapters(const AbsTime& now) {
    RecursiveMutexLock lock(GlobalMutex());
    if (!enabled_ || !IsStale(now)) return;
    AdapterMap adapters;
    // A failure returns before lastRefresh_ changes, so the next call tries again.
    if (!ReadAdapters(adapters)) return;

    std::vector<WideString> macs;
    std::vector<IPAddress> addresses;
    AppendAdapterPairs(adapters, macs, addresses);
    IPAddress loopback4, loopback6;
    loopback4.Parse("127.0.0.1");
    loopback6.Parse("::1");
    // The loopback interface reports an all-zero hardware address, so AppendAdapterPairs has left
    // it out and its usual addresses are added here.
    for (const IPAddress& loopback : {loopback4, loopback6}) {
        macs.push_back(WideString::FromLocalText(kNoMac));
        addresses.push_back(loopback);
    }
    // Swapped in only once both are complete, so an exception while building leaves the old lists
    // paired.
    macs_.swap(macs);
    addresses_.swap(addresses);
    lastRefresh_ = now;
}

void HostInfo::RefreshAdapters() {
    AbsTime now;
    AbsTimeNow(now);
    RefreshAdapters(now);
}

std::vector<IPAddress> HostInfo::Addresses() const {
    RecursiveMutexLock lock(GlobalMutex());
    return addresses_;
}

std::vector<WideString> HostInfo::MacTexts() const {
    RecursiveMutexLock lock(GlobalMutex());
    return macs_;
}

std::vector<WideString> HostInfo::HostNames() const {
    RecursiveMutexLock lock(GlobalMutex());
    return hostNames_;
}

AbsTime HostInfo::LastRefreshTime() const {
    RecursiveMutexLock lock(GlobalMutex());
    return lastRefresh_;
}

void GetAdapterMacs(std::vector<WideString>& macs, HostInfo& info) {
    // Held across the refresh and the read, so that no other thread can refresh in between.
    RecursiveMutexLock lock(GlobalMutex());
    info.RefreshAdapters();
    std::vector<WideString> collected;
    for (const WideString& mac : info.MacTexts()) {
        if (mac.EqualsNoCase(WideString::FromLocalText(kNoMac))) continue;
        bool known = false;
        // MacTexts repeats a MAC for each address of its adapter; the first one is kept.
        for (const WideString& seen : collected)
            if (seen.EqualsNoCase(mac)) known = true;
        if (!known) collected.push_back(mac);
    }
    macs.swap(collected);
}

}  // namespace kel::vbx::osdep
