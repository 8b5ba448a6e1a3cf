#pragma once
// The local host: its names, and its network adapters with their MAC and
// IP addresses, cached for a configurable time. Every use of the lists
// runs under the process-wide mutex of kel::vbx (GlobalMutex).
#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vbx/core/vbxAbsTime.h"
#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/hostinfo/HostLookup.h"
#include "foundation/vbx/hostinfo/IPAddress.h"

namespace kel::vbx::osdep {

// Scope object for socket-library start-up; nothing to do on Linux.
class SocketInit {
public:
    SocketInit() = default;
    ~SocketInit() = default;
    SocketInit(const SocketInit&) = delete;
    SocketInit& operator=(const SocketInit&) = delete;
};

class HostInfo {
public:
    static constexpr uint32_t kDefaultCacheTimeoutSeconds = 10;
    static constexpr const char* kSettingsFile = "/etc/kelware/parley.ini";
    static constexpr const char* kSettingsSection = "Shared";
    static constexpr const char* kCacheTimeoutKey = "LocalAdapterCacheTimeoutSeconds";

    // The process-wide object, created on first call with that caller's flag.
    static HostInfo& Instance(bool enable);

    // Reads the cache time-out from "/etc/kelware/parley.ini" (below the
    // simulated root when set); when enabled also the host names and the
    // addresses the host name resolves to. Adapters are enumerated later,
    // on the first refresh.
    explicit HostInfo(bool enable);
    virtual ~HostInfo();
    HostInfo(const HostInfo&) = delete;
    HostInfo& operator=(const HostInfo&) = delete;

    // Enumerates the adapters again when `now` differs from the last
    // refresh time by more than the cache time-out (in either direction).
    // Only when enabled; operating-system failures keep the old data.
    void RefreshAdapters(const AbsTime& now);
    // RefreshAdapters with the current time.
    void RefreshAdapters();

    bool IsEnabled() const { return enabled_; }
    // Copies of the lists, taken under the global mutex.
    std::vector<IPAddress> Addresses() const;
    std::vector<WideString> MacTexts() const;
    std::vector<WideString> HostNames() const;
    AbsTime CacheTimeout() const { return cacheTimeout_; }
    AbsTime LastRefreshTime() const;
    // The hand-built host entry kept when the host name could not be
    // resolved (null otherwise): the name, no aliases, AF_INET, 127.0.0.1.
    const hostent* FallbackHostEntry() const { return fallback_ ? &fallback_->entry : nullptr; }

private:
    struct FallbackHost {
        std::string name;
        in_addr_t address;
        char* aliases[1] = {nullptr};
        char* addresses[2] = {nullptr, nullptr};
        hostent entry{};
    };

    void AddHostName(const WideString& name);
    void ResolveHostName(const WideString& hostName);
    bool IsStale(const AbsTime& now) const;

    std::vector<IPAddress> addresses_;
    std::vector<WideString> macs_;
    std::vector<WideString> hostNames_;
    std::unique_ptr<HostLookupResult> lookup_;
    std::unique_ptr<FallbackHost> fallback_;
    bool enabled_;
    std::unique_ptr<SocketInit> socketInit_;
    AbsTime lastRefresh_;
    AbsTime cacheTimeout_;
};

// Refreshes the adapter data when stale and returns the distinct MAC
// texts (compared without case) other than "00:00:00:00:00:00", in order.
void GetAdapterMacs(std::vector<WideString>& macs, HostInfo& info);

}  // namespace kel::vbx::osdep
