// The high-level helper tables on the real stack process: kelvrnipstackp
// on ENET1 of the simulated board, the Linux peer in the TAP's namespace,
// a capture on the TAP there. The real process keeps no call log: rows that
// read it check the wire or the socket's own address instead.
#include <gtest/gtest.h>

#include <map>
#include <string>


#include "ipstack/api/product/HighLevelBackEnd.h"
#include "ipstack/e2e/KitStackFixture.h"
#include "support/TestSupport.h"

namespace kite2e {
namespace {

using producttest::tCapture;
using producttest::tHighLevelPeer;

// The configuration for a stack without IPv6. Its VLAN must keep the name that NearVlan returns,
// ENET1: CreateStack looks the interface index up by that name, and after a renaming the index
// would silently be 0.
const char kIpv4Only[] = R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{
  "VLANs": [{"name": "ENET1",
             "IPv4": {"mode": "static", "DAD": false,
                      "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]}}]}]}]})";

// Rows where the kit stack answers otherwise than Linux, with the reason.
const std::map<std::string, std::string> kKitDifferences = {
    {"IPv6 socket on an IPv4-only stack", "the kit started in IPv4 mode makes no IPv6 sockets"},
    {"IPv6 multicast hop limit",
     "lwIP 2.1.3's sockets offer no IPV6_MULTICAST_IF or IPV6_MULTICAST_HOPS (ENOPROTOOPT), so a socket that "
     "sends to an IPv6 group cannot be prepared"},
    {"line split over two segments",
     "lwIP's MSG_PEEK returns the first queued segment only, so the line receive never sees a CR LF that "
     "spans two segments and waits out its time"},
};

// The fixture is both the test's environment and the back end of the shared tables: each test
// hands itself over as *this, and the table reaches the stack, the peer and the capture through
// the overrides below.
class KitHighLevel : public KitStackE2e, public producttest::tHighLevelBackEnd {
protected:
    std::string NearAddress() const override { return kStackIpv4; }
    std::string FarAddress() const override { return kPeerIpv4; }
    std::string SilentAddress() const override { return "192.0.2.99"; }
    std::string NearVlan() const override { return "ENET1"; }
    // Holds for the stack that CreateStack made last; it is 0 before the first one and when the
    // lookup found no such VLAN.
    uint32_t NearIndex() const override { return m_index; }
    std::string FarInterface() const override { return kTap; }
    std::string OwnIpv6() const override { return "2001:db8::2"; }
    std::string OwnIpv4() const override { return kStackIpv4; }

    std::unique_ptr<tHighLevelPeer> StartPeer() override {
        return std::make_unique<tHighLevelPeer>(Peer().In({}), kPeerIpv4);
    }
    std::unique_ptr<tCapture> StartCapture(const std::string& file) override {
        return std::make_unique<tCapture>(kTap, file, Peer().In({}));
    }
    // A stack without VLANs has no IPv6 address to put it in dual mode.
    bool CanCreate(bool dualMode, bool vlans) const override { return vlans || !dualMode; }
    // Only dualMode chooses the configuration here; vlans has had its say in CanCreate, which
    // turns down dual mode without VLANs.
    qvIpStackRef_t CreateStack(bool dualMode, bool vlans) override {
        const qvIpStackRef_t stack = CreateReadyStack(dualMode ? kConfiguration : kIpv4Only);
        // Read again for each new stack, since an index belongs to the stack that reported it. If
        // the creation failed, IndexOf sees a handle that is not positive and gives 0.
        m_index = IndexOf(stack, NearVlan());
        (void)vlans;
        return stack;
    }
    // No value, as distinct from an empty list, which would claim a log in which no call was made.
    std::optional<std::vector<std::string>> Calls(qvIpStackRef_t, const std::string&) const override {
        return std::nullopt;
    }
    // The row's name must equal a key of kKitDifferences to the letter. An empty answer stands for
    // no known difference, so an entry there must never have an empty reason.
    std::string Difference(const std::string& row) const override {
        const auto found = kKitDifferences.find(row);
        return found == kKitDifferences.end() ? "" : found->second;
    }
    std::string TempFile(const std::string& name) override { return m_dir.file(name); }

private:
    // Gives 0 for a bad handle, a failed query or an unknown name. The walk does not stop at a
    // match, so of two VLANs with one name the later would count.
    static uint32_t IndexOf(qvIpStackRef_t stack, const std::string& vlanName) {
        qvVlanInfo_t* info = nullptr;
        if (stack <= 0 || qvIpStackGetInfo(stack, 1, &info) != 0) return 0;
        uint32_t index = 0;
        for (const qvVlanInfo_t* vlan = info; vlan != nullptr; vlan = vlan->next)
            if (vlanName == vlan->vlanName) index = vlan->ifIndex;
        // The names and the links belong to the list, so it is released only after the walk; the
        // index was copied out before.
        qvIpStackFreeInfo(info);
        return index;
    }

    uint32_t m_index = 0;
    keltest::TempDir m_dir;
};

// The table functions are called without their namespace: the argument derives from
// producttest::tHighLevelBackEnd, so the lookup covers producttest as well.
TEST_F(KitHighLevel, TcpConnectSendReceiveModesAndClose) { TcpConnectSendReceiveModesAndClose(*this); }
TEST_F(KitHighLevel, TcpListenAndAcceptFromThePeer) { TcpListenAndAcceptFromThePeer(*this); }
TEST_F(KitHighLevel, TcpFailuresLeaveNoSocket) { TcpFailuresLeaveNoSocket(*this); }
TEST_F(KitHighLevel, UdpOpenSendAndReceive) { UdpOpenSendAndReceive(*this); }
TEST_F(KitHighLevel, Ipv6SendersAndIpv4MappedSenders) { Ipv6SendersAndIpv4MappedSenders(*this); }
TEST_F(KitHighLevel, MulticastJoinsAndSendsWithItsTimeToLive) { MulticastJoinsAndSendsWithItsTimeToLive(*this); }
TEST_F(KitHighLevel, Ipv6MulticastJoinsReceivesAndDrops) { Ipv6MulticastJoinsReceivesAndDrops(*this); }
TEST_F(KitHighLevel, BoundSocketFamilyTable) { BoundSocketFamilyTable(*this); }

}  // namespace
}  // namespace kite2e
