// Accepted configurations: what the reader stores, its defaults and the
// names it derives.
#include <gtest/gtest.h>

#include "ipstack/shared/ConfigTestSupport.h"

namespace {

using namespace ipconfigtest;
using Config = tIpStackConfig;

// The sizes run from 1000 to 7000 without a repeat, so a value stored in the wrong field is
// noticed. Some names, sizes and modes are left out at the MAC or VLAN level, so the same document
// also covers what is handed down or derived.
const char kFullDocument[] = R"({
  "schema": "file:///KELVORN_Documentation/vornIpStackSchema-04.json",
  "defaultVizaroTcpSocketReceiveBufferSize": 1000,
  "defaultVizaroTcpSocketSendBufferSize": 2000,
  "defaultVizaroUdpSocketReceiveBufferSize": 3000,
  "defaultVizaroUdpSocketSendBufferSize": 4000,
  "vornTxStreamBufferSize": 5000,
  "vornRxStreamBufferSize": 6000,
  "vornInterfaces": [{
    "name": "ENET1",
    "loopbackMode": "externalAndInternal",
    "staticArpTable": [{"ipv4Address": "10.0.0.9", "macAddress": "02:00:00:00:00:09"}],
    "MACs": [
      {"MTU": 1500, "address": "00-1A-2B-3C-4D-5E", "vornRxStreamBufferSize": 7000, "loopbackMode": "internalOnly",
       "VLANs": [
         {"IPv4": {"mode": "static", "DAD": false,
                   "staticAddresses": [{"address": "192.168.1.2", "subnetMask": "255.255.255.0"}],
                   "gatewayAddresses": [{"address": "192.168.1.1"}]},
          "IPv6": {"mode": "disabled", "DAD": false, "statelessAutoConfig": false,
                   "staticAddresses": [{"address": "2001:DB8:0:0::1/64"}],
                   "gatewayAddresses": [{"address": "2001:db8::fe"}]},
          "staticArpTable": {"b": {"ipv4Address": "10.0.0.2", "macAddress": "02:00:00:00:00:02"},
                             "a": {"ipv4Address": "10.0.0.1", "macAddress": "02:00:00:00:00:01"}}},
         {"isTagged": true, "id": 100, "priority": 7, "IPv4": {"mode": "autoip"}, "IPv6": {}}]},
      {"address": "generated", "VLANs": [{"name": "named"}]},
      {"name": "own", "VLANs": [{"isTagged": true, "id": 5}]}]
  }],
  "proxyServers": [
    {"protocol": "udp", "direction": "outbound", "listenPort": 8080, "forwardingDestinationAddress": "localhost",
     "forwardingDestinationPort": 80, "forwardingSourceAddress": "any", "forwardingSourcePort": 0,
     "reuseAddress": true, "socketBufferSize": 1024, "sendReceiveSize": 512},
    {"protocol": "tcp", "direction": "inbound", "listenPort": 1, "forwardingDestinationAddress": "fe80::1",
     "forwardingDestinationPort": 65535, "listenAddress": "10.1.2.3", "forwardingSourceAddress": "localhost"}]
})";

TEST(ConfigReaderTest, FullDocumentFillsEveryField) {
    const Config config = Read(kFullDocument);
    EXPECT_EQ(config.defaultVizaroTcpSocketReceiveBufferSize, 1000);
    EXPECT_EQ(config.defaultVizaroTcpSocketSendBufferSize, 2000);
    EXPECT_EQ(config.defaultVizaroUdpSocketReceiveBufferSize, 3000);
    EXPECT_EQ(config.defaultVizaroUdpSocketSendBufferSize, 4000);
    ASSERT_EQ(config.vornInterfaces.size(), 1u);
    const Config::VornInterface& port = config.vornInterfaces[0];
    EXPECT_EQ(port.name, "ENET1");
    ASSERT_EQ(port.staticArpTable.size(), 1u);
    EXPECT_EQ(port.staticArpTable[0].ipv4Address, "10.0.0.9");
    // The parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    EXPECT_EQ(port.staticArpTable[0].macAddress, (Config::MacBytes{2, 0, 0, 0, 0, 9}));
    ASSERT_EQ(port.MACs.size(), 3u);

    const Config::Mac& first = port.MACs[0];
    // This MAC has no name in the document. The first MAC of an interface takes the interface's
    // name as it is.
    EXPECT_EQ(first.name, "ENET1");
    EXPECT_EQ(first.MTU, 1500u);
    EXPECT_EQ(first.addressMode, Config::MacAddressMode::explicit_);
    // The document writes this address with dashes, and the hexadecimal pairs become bytes in the
    // order written.
    EXPECT_EQ(first.address, (Config::MacBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(first.vornTxStreamBufferSize, 5000u);  // the root's value
    // The MAC's own 7000 wins over the root's 6000. The second MAC has no value of its own and
    // gets 6000.
    EXPECT_EQ(first.vornRxStreamBufferSize, 7000u);
    // Here the MAC overrides the interface's "externalAndInternal". The second MAC, which has no
    // such key, inherits it.
    EXPECT_EQ(first.loopbackMode, Config::LoopbackMode::internalOnly);
    ASSERT_EQ(first.VLANs.size(), 2u);

    const Config::Vlan& untagged = first.VLANs[0];
    EXPECT_EQ(untagged.name, "ENET1");
    EXPECT_FALSE(untagged.isTagged);
    EXPECT_EQ(untagged.ipv4Mode, Config::Ipv4Mode::static_);
    EXPECT_FALSE(untagged.ipv4DAD);
    ASSERT_EQ(untagged.ipv4StaticAddresses.size(), 1u);
    EXPECT_EQ(untagged.ipv4StaticAddresses[0].address, "192.168.1.2");
    EXPECT_EQ(untagged.ipv4StaticAddresses[0].subnetMask, "255.255.255.0");
    // The document lists gateways as objects with an "address" member, and the record keeps just
    // the texts.
    EXPECT_EQ(untagged.ipv4GatewayAddresses, std::vector<std::string>{"192.168.1.1"});
    // A disabled mode does not stop the reader from storing the IPv6 addresses and gateways, as
    // the checks below show.
    EXPECT_EQ(untagged.ipv6Mode, Config::Ipv6Mode::disabled);
    EXPECT_FALSE(untagged.ipv6DAD);
    EXPECT_FALSE(untagged.ipv6StatelessAutoConfig);
    ASSERT_EQ(untagged.ipv6StaticAddresses.size(), 1u);
    // "2001:DB8:0:0::1/64" is split at the slash. The address part stays as written, with its
    // capitals and zero groups, and 64 becomes the prefix length.
    EXPECT_EQ(untagged.ipv6StaticAddresses[0].address, "2001:DB8:0:0::1");
    EXPECT_EQ(untagged.ipv6StaticAddresses[0].prefixLength, 64);
    EXPECT_EQ(untagged.ipv6GatewayAddresses, std::vector<std::string>{"2001:db8::fe"});
    // An object as a list gives its member values in key order.
    ASSERT_EQ(untagged.staticArpTable.size(), 2u);
    // The document writes member "b" before "a", but json keeps object members sorted by key, so
    // the entry of "a" comes first.
    EXPECT_EQ(untagged.staticArpTable[0].ipv4Address, "10.0.0.1");
    EXPECT_EQ(untagged.staticArpTable[1].ipv4Address, "10.0.0.2");

    const Config::Vlan& tagged = first.VLANs[1];
    // Derived from the MAC's name and the id: "ENET1", a dot and 100.
    EXPECT_EQ(tagged.name, "ENET1.100");
    EXPECT_TRUE(tagged.isTagged);
    EXPECT_EQ(tagged.id, 100);
    EXPECT_EQ(tagged.priority, 7);
    EXPECT_EQ(tagged.ipv4Mode, Config::Ipv4Mode::autoip);
    // "IPv4" is present without a "DAD" member, which gives true. Without any "IPv4" object the
    // stored value is false.
    EXPECT_TRUE(tagged.ipv4DAD);
    // An empty "IPv6" object is enough to enable IPv6, while leaving the key out gives disabled.
    EXPECT_EQ(tagged.ipv6Mode, Config::Ipv6Mode::enabled);
    EXPECT_TRUE(tagged.ipv6DAD);
    EXPECT_TRUE(tagged.ipv6StatelessAutoConfig);

    const Config::Mac& second = port.MACs[1];
    // From the second MAC on, a derived name is the interface's name, an underscore and the MAC's
    // index, here 1.
    EXPECT_EQ(second.name, "ENET1_1");
    EXPECT_EQ(second.addressMode, Config::MacAddressMode::generated);
    // With a generated address the reader fills in no bytes. The field keeps the unset value, so
    // addressMode has to be looked at before address is used.
    EXPECT_EQ(second.address, Config::kUnsetMac);
    EXPECT_EQ(second.vornRxStreamBufferSize, 6000u);
    EXPECT_EQ(second.loopbackMode, Config::LoopbackMode::externalAndInternal);
    EXPECT_EQ(second.VLANs[0].name, "named");
    EXPECT_EQ(port.MACs[2].name, "own");
    // The derived VLAN name starts with the MAC's own name, not with the interface's.
    EXPECT_EQ(port.MACs[2].VLANs[0].name, "own.5");

    ASSERT_EQ(config.proxyServers.size(), 2u);
    const Config::ProxyServer& outbound = config.proxyServers[0];
    EXPECT_EQ(outbound.protocol, Config::Protocol::udp);
    EXPECT_EQ(outbound.direction, Config::Direction::outbound);
    // The outbound server gives no "listenAddress", so this is the default. The inbound one shows
    // that a given address replaces it.
    EXPECT_EQ(outbound.listenAddress, "127.0.0.1");
    EXPECT_EQ(outbound.listenPort, 8080);
    EXPECT_EQ(outbound.forwardingSourceAddress, "");
    EXPECT_EQ(outbound.forwardingSourcePort, 0);
    // "localhost" is stored as the IPv4 loopback address, for the destination here and for the
    // source of the inbound server. Other address texts, such as "fe80::1", are kept.
    EXPECT_EQ(outbound.forwardingDestinationAddress, "127.0.0.1");
    EXPECT_EQ(outbound.forwardingDestinationPort, 80);
    EXPECT_TRUE(outbound.reuseAddress);
    EXPECT_EQ(outbound.socketBufferSize, 1024u);
    EXPECT_EQ(outbound.sendReceiveSize, 512u);
    const Config::ProxyServer& inbound = config.proxyServers[1];
    EXPECT_EQ(inbound.protocol, Config::Protocol::tcp);
    EXPECT_EQ(inbound.direction, Config::Direction::inbound);
    EXPECT_EQ(inbound.listenAddress, "10.1.2.3");
    EXPECT_EQ(inbound.listenPort, 1);
    EXPECT_EQ(inbound.forwardingSourceAddress, "127.0.0.1");
    EXPECT_EQ(inbound.forwardingDestinationAddress, "fe80::1");
    EXPECT_EQ(inbound.forwardingDestinationPort, 65535);
    EXPECT_FALSE(inbound.reuseAddress);
    // The inbound server gives neither size, so these two checks see the defaults of 128 KiB and
    // 64 KiB.
    EXPECT_EQ(inbound.socketBufferSize, 131072u);
    EXPECT_EQ(inbound.sendReceiveSize, 65536u);
}

TEST(ConfigReaderTest, AbsentKeysGiveTheDefaults) {
    // The VLAN object is empty, so the values checked below are defaults, not text from the
    // document.
    const Config config = Read(WithVlan("{}"));
    EXPECT_EQ(config.defaultVizaroTcpSocketReceiveBufferSize, 131072);
    EXPECT_EQ(config.defaultVizaroUdpSocketSendBufferSize, 131072);
    EXPECT_TRUE(config.proxyServers.empty());
    const Config::Mac& mac = config.vornInterfaces.at(0).MACs.at(0);
    EXPECT_EQ(mac.MTU, 0u);
    EXPECT_EQ(mac.addressMode, Config::MacAddressMode::inherit);
    EXPECT_EQ(mac.address, Config::kUnsetMac);
    // Neither the MAC nor the root gives a size, so the built-in defaults apply: 1 MiB for sending
    // and 4 MiB for receiving.
    EXPECT_EQ(mac.vornTxStreamBufferSize, 1048576u);
    EXPECT_EQ(mac.vornRxStreamBufferSize, 4194304u);
    EXPECT_EQ(mac.loopbackMode, Config::LoopbackMode::externalOnly);
    const Config::Vlan& vlan = mac.VLANs.at(0);
    EXPECT_EQ(vlan.ipv4Mode, Config::Ipv4Mode::disabled);
    // The two families differ when their object is absent: the IPv4 flag is false, while the IPv6
    // flag below stays true although IPv6 is disabled.
    EXPECT_FALSE(vlan.ipv4DAD);
    EXPECT_EQ(vlan.ipv6Mode, Config::Ipv6Mode::disabled);
    EXPECT_TRUE(vlan.ipv6DAD);
    EXPECT_TRUE(vlan.ipv6StatelessAutoConfig);
}

TEST(ConfigReaderTest, ValuesTheReaderTakesAsTheyAreOrIgnores) {
    // Untagged: "id" and "priority" are not read, whatever they hold.
    Config config = Read(WithVlan(R"({"id": "x", "priority": 99, "name": "v"})"));
    // On a tagged VLAN the text "x" would be refused by type and 99 would pass the priority limit
    // of 7. Here both fields keep 0.
    EXPECT_EQ(config.vornInterfaces[0].MACs[0].VLANs[0].id, 0);
    EXPECT_EQ(config.vornInterfaces[0].MACs[0].VLANs[0].priority, 0);
    // "IPv4" of null: an IPv4 object without members; "staticAddresses" only with static.
    config = Read(WithVlan(R"({"IPv4": null})"));
    EXPECT_EQ(config.vornInterfaces[0].MACs[0].VLANs[0].ipv4Mode, Config::Ipv4Mode::disabled);
    // This is what tells null from a missing key: the mode is disabled in both cases, but DAD is
    // true only when the key is there.
    EXPECT_TRUE(config.vornInterfaces[0].MACs[0].VLANs[0].ipv4DAD);
    // The 7 is no list, yet it raises no error, because the member is not looked at unless the
    // mode is static.
    config = Read(WithVlan(R"({"IPv4": {"mode": "autoip", "staticAddresses": 7}})"));
    EXPECT_TRUE(config.vornInterfaces[0].MACs[0].VLANs[0].ipv4StaticAddresses.empty());
    // Optional numbers take booleans; a MAC text with mixed separators
    // gives all six bytes.
    config = Read(WithMac(R"({"MTU": true, "address": "00:11:22-33-44-55", "VLANs": [{}]})"));
    // true is stored as the number 1.
    EXPECT_EQ(config.vornInterfaces[0].MACs[0].MTU, 1u);
    EXPECT_EQ(config.vornInterfaces[0].MACs[0].address, (Config::MacBytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    config = Read(WithMac(R"({"address": "0a-1b-2c:3d-4e:5f", "VLANs": [{}]})"));
    EXPECT_EQ(config.vornInterfaces[0].MACs[0].address, (Config::MacBytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    config = Read(WithProxy(R"({"protocol": "tcp", "direction": "inbound", "listenPort": 1, "listenAddress": "",
        "forwardingDestinationAddress": "1.2.3.4", "forwardingDestinationPort": 2, "socketBufferSize": true})"));
    EXPECT_EQ(config.proxyServers[0].listenAddress, "");
    EXPECT_EQ(config.proxyServers[0].socketBufferSize, 1u);
    // Empty lists are accepted; the same VLAN id on two MACs too.
    EXPECT_TRUE(Read(R"({"vornInterfaces": []})").vornInterfaces.empty());
    EXPECT_TRUE(Read(R"({"vornInterfaces": [{"name": "e", "MACs": []}]})").vornInterfaces[0].MACs.empty());
    // The text closes the first MAC object and opens a second, so the helper's single slot in the
    // "MACs" list receives two entries.
    config = Read(WithMac(R"({"VLANs":[{}]},{"VLANs":[{}]})"));
    // The name comes down in two steps: the second MAC becomes "ENET1_1", and its untagged VLAN
    // takes that over.
    EXPECT_EQ(config.vornInterfaces[0].MACs[1].VLANs[0].name, "ENET1_1");
}

TEST(ConfigReaderTest, NamesAtTheirLimitsAndDerivedNames) {
    // The given names have 8, 10 and 15 characters for interface, MAC and VLAN.
    Config config = Read(R"({"vornInterfaces": [{"name": "ENET1234", "MACs": [
        {"name": "MAC4567890", "VLANs": [{"name": "VLAN56789012345"}]},
        {"VLANs": [{"isTagged": true, "id": 4094}]}]}]})");
    EXPECT_EQ(config.vornInterfaces[0].MACs[1].name, "ENET1234_1");
    // The derived names reach the same lengths: "ENET1234_1" has 10 characters, and the dot with
    // the highest id 4094 makes 15. A longer separator or index would pass them.
    EXPECT_EQ(config.vornInterfaces[0].MACs[1].VLANs[0].name, "ENET1234_1.4094");
    // The reader empties the interfaces it is given and appends proxy servers.
    config.proxyServers.emplace_back();
    // Parse writes into a config that already holds one interface and one proxy server. If
    // interfaces were appended the count below would be 2, and the proxy server remains because
    // this document brings none.
    nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader::Parse(WithVlan("{}"), config);
    EXPECT_EQ(config.vornInterfaces.size(), 1u);
    EXPECT_EQ(config.proxyServers.size(), 1u);
}

}  // namespace
