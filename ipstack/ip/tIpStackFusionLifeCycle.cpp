// The kit stack's life cycle: the kit start, the interfaces of the
// configuration, the clock thread, the static ARP entries and the stop.
#include <netinet/in.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include <boost/thread/thread.hpp>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/tIpStackFusion.h"
#include "ipstack/shared/ProcessEnd.h"
#include "ipstack/shared/ProcessFailure.h"
#include "ipstack/shared/RealtimeThread.h"
#include "ipstack/shared/utilities.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Nanoseconds between two clock ticks: 20 ms, so 50 ticks a second.
constexpr int64_t kTickNs = 20'000'000;
// How long connections may go on delivering what closed sockets hold when
// the stack ends (README); below the client's wait for the process to end.
constexpr int kFinishMs = 5000;
// Counts the characters without the terminator. The made-up name adds the five of "untag", so a
// MAC name of up to 10 characters fits and one of 11 is refused.
constexpr size_t kMaxKitNameLength = 15;

[[noreturn]] void ThrowCode(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

// Read from the monotonic clock, so setting the system time neither stalls the tick deadlines nor
// makes them burst.
int64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One VLAN with IPv6 enabled is enough: StartKit then chooses the dual mode for the whole stack,
// not per interface.
bool UsesIpv6(const tIpStackConfig& config) {
    for (const auto& bus : config.vornInterfaces)
        for (const auto& mac : bus.MACs)
            for (const auto& vlan : mac.VLANs)
                if (vlan.ipv6Mode != tIpStackConfig::Ipv6Mode::disabled) return true;
    return false;
}

// Gathers what all VLANs of one MAC share. generatedAddress is 0 unless the MAC's address mode is
// generated.
tNetIfSettings SettingsOf(const tIpStackConfig::VornInterface& bus, const tIpStackConfig::Mac& mac,
                          uint16_t generatedAddress) {
    tNetIfSettings settings;
    settings.addressMode = static_cast<uint32_t>(mac.addressMode);
    settings.generatedAddress = generatedAddress;
    settings.explicitMac = mac.address;
    settings.mtu = mac.MTU;
    settings.busInterfaceName = bus.name;
    settings.txStreamBufferSize = mac.vornTxStreamBufferSize;
    settings.rxStreamBufferSize = mac.vornRxStreamBufferSize;
    settings.loopbackMode = static_cast<uint32_t>(mac.loopbackMode);
    return settings;
}

// Untagged before tagged, each by ascending id.
std::vector<tIpStackConfig::Vlan> SortedVlans(const std::vector<tIpStackConfig::Vlan>& vlans) {
    // Sorts a copy, so the configuration keeps its order. Tagged 7, untagged 0, tagged 2 becomes
    // untagged 0, tagged 2, tagged 7. CreateNetIfs relies on this: if the first entry is tagged,
    // there is no untagged VLAN at all.
    std::vector<tIpStackConfig::Vlan> sorted = vlans;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.isTagged != b.isTagged) return !a.isTagged;
        return a.id < b.id;
    });
    return sorted;
}

// The hidden untagged base under tagged VLANs that have none of their own.
tIpStackConfig::Vlan MadeUpBase(const std::string& macName) {
    tIpStackConfig::Vlan base;
    base.name = macName + "untag";
    if (base.name.size() > kMaxKitNameLength) {
        ThrowCode(kelvrnipstackErrConfigNameTooLong, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigNameTooLong));
    }
    base.isTagged = false;
    base.id = 0;
    base.priority = 0;
    // With both IP modes disabled the base takes no part in IP itself; it is there for the tagged
    // VLANs stacked on it.
    base.ipv4Mode = tIpStackConfig::Ipv4Mode::disabled;
    base.ipv4DAD = false;
    base.ipv6Mode = tIpStackConfig::Ipv6Mode::disabled;
    base.ipv6DAD = true;
    base.ipv6StatelessAutoConfig = true;
    base.hidden = true;
    return base;
}

// Adds a permanent entry to the kit's ARP cache. The address is parsed from text first, and since
// ARP maps IPv4 addresses, one of another family is refused as a bad configuration value.
void AddArpEntry(const std::string& kitName, const tIpStackConfig::ArpEntry& entry) {
    KitSocketAddress address;
    ParseNumericAddress(entry.ipv4Address, address);
    if (address.Family() != FNS_AF_INET) {
        ThrowCode(kelvrnipstackErrConfigBadValue, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigBadValue));
    }
    // The kit wants the bare 4 address bytes, so they are taken out of the socket address at the
    // offset of sin_addr.
    const int error = fnsArpCacheAddPermanent(kitName.c_str(), entry.macAddress.data(), FNS_AF_INET,
                                              address.bytes + offsetof(sockaddr_in, sin_addr), 4);
    if (error != 0) ThrowKitFailure(error, KELVRNIPSTACKP_LOCATION(qvError));
}

}  // namespace

tIpStackFusion::tIpStackFusion() = default;

tIpStackFusion::tIpStackFusion(tNetIfCreators creators) : m_creators(std::move(creators)) {}

tIpStackFusion::~tIpStackFusion() {
    // While the interfaces and the clock still run.
    fnsFinishConnections(nKELVRNIPSTACK_LIB_23_8::EndedBySignal() ? 0 : kFinishMs);
    // On the clock thread itself (not supported) there is no join: the
    // thread leaves at its next interruption check, touching no member.
    if (m_clockThread) {
        // The clock ends before the interfaces go, so no tick can run into an interface that is
        // being destroyed.
        m_clockThread->interrupt();
        if (m_clockThread->get_id() != boost::this_thread::get_id() && m_clockThread->joinable()) {
            m_clockThread->join();
        }
    }
    try {
        // All interfaces stop before the first is brought down. An exception skips the remaining
        // calls of both loops, and ClearNetIfs follows all the same.
        const std::vector<iNetIf*> netIfs = GetNetIfs();
        for (iNetIf* netIf : netIfs) netIf->Stop();
        for (iNetIf* netIf : netIfs) netIf->BringDown();
    } catch (...) {
        // The interfaces are destroyed whatever their stop reported.
    }
    ClearNetIfs();
    // Still joinable here means the destructor runs on the clock thread and the join was skipped;
    // the handle has to be given up before it is destroyed.
    if (m_clockThread && m_clockThread->joinable()) m_clockThread->detach();
    m_clockThread.reset();
}

// The order matters: the kit must be up before interfaces are created on it, and an interface is
// brought up before it starts. Until all have started they belong to the local vector, so a
// failure destroys them and the table never shows a half-started set. The ARP entries come last
// because they name interfaces the kit must already know.
void tIpStackFusion::Initialize(const tIpStackConfig& config) {
    tIpStack::Initialize(config);
    StartKit(config);
    std::vector<std::unique_ptr<iNetIf>> netIfs = CreateNetIfs(config);
    StartClockThread();
    for (auto& netIf : netIfs) netIf->BringUp();
    for (auto& netIf : netIfs) netIf->Start();
    for (auto& netIf : netIfs) AddNetIf(std::move(netIf));
    AddStaticArpEntries(config);
}

void tIpStackFusion::StartKit(const tIpStackConfig& config) {
    m_dualMode = UsesIpv6(config) ? 1 : 0;
    const int error = m_dualMode != 0 ? fnsInitStackDualMode() : fnsInitStackV4();
    if (error != 0) ThrowKitFailure(error, KELVRNIPSTACKP_LOCATION(qvError));
}

std::vector<std::unique_ptr<iNetIf>> tIpStackFusion::CreateNetIfs(const tIpStackConfig& config) {
    std::vector<std::unique_ptr<iNetIf>> netIfs;
    // Collects the interfaces in creation order, which is also the order Initialize brings them up
    // in. A creator that returns null counts as an internal error.
    auto add = [&](std::unique_ptr<iNetIf> netIf) {
        if (!netIf) ThrowCode(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        netIfs.push_back(std::move(netIf));
    };
    for (const auto& bus : config.vornInterfaces) {
        for (const auto& mac : bus.MACs) {
            // A MAC without VLANs yields no interface and does not use up an instance id.
            if (mac.VLANs.empty()) continue;
            // Checked only when a MAC has VLANs, so a stack without creators can still start on a
            // configuration that needs no interface.
            if (!m_creators.port || !m_creators.vlan) {
                ThrowCode(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
            }
            // Acquired once per MAC and cut to 16 bits; all ports of the MAC share it through the
            // settings.
            uint16_t generated = 0;
            if (mac.addressMode == tIpStackConfig::MacAddressMode::generated) {
                generated = static_cast<uint16_t>(AcquireInstanceId());
            }
            const tNetIfSettings settings = SettingsOf(bus, mac, generated);
            const std::vector<tIpStackConfig::Vlan> sorted = SortedVlans(mac.VLANs);
            // One VLAN alone becomes a port, tagged or not. From two on, the tagged ones are
            // stacked on an untagged base: untagged 0 with tagged 5 gives a port and one VLAN on
            // it, while tagged 5 and 7 give a made-up port and two VLANs on it.
            const bool stacked = sorted.size() >= 2;
            std::string baseName;
            if (stacked) {
                if (!sorted.front().isTagged) {
                    baseName = sorted.front().name;
                } else {
                    const tIpStackConfig::Vlan base = MadeUpBase(mac.name);
                    baseName = base.name;
                    // Added before the VLANs that refer to it by name, so it is also brought up
                    // and started before them.
                    add(m_creators.port(settings, base));
                }
            }
            for (const auto& vlan : sorted) {
                if (vlan.isTagged && stacked) {
                    add(m_creators.vlan(bus.name, baseName, vlan));
                } else {
                    add(m_creators.port(settings, vlan));
                }
            }
        }
    }
    return netIfs;
}

void tIpStackFusion::StartClockThread() {
    // The new thread may tick before m_clockThread holds its handle, so ClockThreadMain must not
    // use that member.
    boost::thread thread = nKELVRNIPSTACK_LIB_23_8::StartRealtimeThread(false, [this] { ClockThreadMain(); });
    if (m_clockThread && m_clockThread->joinable()) m_clockThread->detach();
    m_clockThread = std::make_unique<boost::thread>(std::move(thread));
}

// Entries of a VLAN go to that VLAN's kit interface. Those of the bus go to the untagged
// interface, unless an untagged VLAN of the bus brought entries of its own.
void tIpStackFusion::AddStaticArpEntries(const tIpStackConfig& config) {
    for (const auto& bus : config.vornInterfaces) {
        bool untaggedServed = false;
        for (const auto& mac : bus.MACs) {
            for (const auto& vlan : mac.VLANs) {
                // A tagged VLAN 5 on bus "a" is addressed as "a.5", an untagged one as "a".
                const std::string kitName = vlan.isTagged ? bus.name + "." + std::to_string(vlan.id) : bus.name;
                for (const auto& entry : vlan.staticArpTable) {
                    AddArpEntry(kitName, entry);
                    // Set per entry, not per VLAN: an untagged VLAN with an empty table leaves the
                    // bus entries in force.
                    if (!vlan.isTagged) untaggedServed = true;
                }
            }
        }
        if (!untaggedServed) {
            for (const auto& entry : bus.staticArpTable) AddArpEntry(bus.name, entry);
        }
    }
}

void tIpStackFusion::ClockTick() { t_clock(); }

void tIpStackFusion::ClockThreadMain() {
    try {
        nKELVRNIPSTACK_LIB_23_8::VerifyRealtimePriority(false);
        // The first deadline is the present, so the first tick comes at once.
        int64_t deadline = MonotonicNow();
        for (;;) {
            // Passed on every turn, also while catching up. nanosleep does not react to an
            // interrupt, so the destructor's join can wait for the rest of one sleep, less than 20
            // ms.
            boost::this_thread::interruption_point();
            int64_t now = MonotonicNow();
            if (now >= deadline) {
                ClockTick();
                // Stepped from the old deadline and not from the present, so delays do not add up.
                // A wake-up 50 ms late gives three ticks in a row, for the deadlines at 0, 20 and
                // 40 ms, and then a sleep towards the one at 60.
                deadline += kTickNs;
                now = MonotonicNow();
                if (now >= deadline) continue;
            }
            const int64_t remaining = deadline - now;
            // Sleeps whole milliseconds only: with 13.7 ms left it sleeps 13 ms. The last fraction
            // is spent turning the loop, which meets the deadline more closely than a sleep would.
            const int64_t wholeMs = remaining / 1'000'000;
            if (wholeMs == 0) continue;
            timespec sleep{static_cast<time_t>(remaining / 1'000'000'000), static_cast<long>((wholeMs % 1000) * 1'000'000)};
            // A signal cuts the sleep short; the loop then sleeps what is left instead of starting
            // over.
            timespec left{};
            while (nanosleep(&sleep, &left) != 0 && errno == EINTR) sleep = left;
        }
    } catch (const boost::thread_interrupted&) {
        return;
    } catch (const kelerr::ExceptionBase& e) {
        // Not running is the one error that ends just this thread. Others end the process, since
        // without ticks the kit's timers would stand still.
        if (e.GetStatus().GetCode() == kelvornErrNotRunning) return;
        nKELVRNIPSTACK_LIB_23_8::EndProcessWithCurrentException();
    } catch (...) {
        nKELVRNIPSTACK_LIB_23_8::EndProcessWithCurrentException();
    }
}

}  // namespace nKELVRNIPSTACK_23_8
