// The configuration records as values: deep copies that outlive their
// source, and list assignment over a longer or shorter target.
#include <gtest/gtest.h>

#include <memory>

#include "ipstack/shared/ConfigTestSupport.h"

namespace {

using namespace ipconfigtest;
using Config = tIpStackConfig;

// Two interfaces, with more than one element in several of the nested lists, so a comparison of
// two records reaches interfaces, MACs, VLANs, addresses and ARP entries at different depths.
const char kSeveralInterfaces[] = R"({"vornInterfaces": [
  {"name": "a", "staticArpTable": [{"ipv4Address": "1.1.1.1", "macAddress": "01:02:03:04:05:06"}], "MACs": [
    {"VLANs": [{"IPv4": {"mode": "static", "staticAddresses": [{"address": "1.2.3.4", "subnetMask": "255.0.0.0"}]}},
               {"isTagged": true, "id": 7, "IPv6": {"staticAddresses": [{"address": "fd00::1/8"}]}}]},
    {"address": "02:00:00:00:00:01", "VLANs": [{"IPv4": {"gatewayAddresses": [{"address": "1.2.3.254"}]}}]}]},
  {"name": "b", "MACs": [{"VLANs": [{"staticArpTable": [{"ipv4Address": "2.2.2.2", "macAddress": "0a:0b:0c:0d:0e:0f"}]}]}]}],
  "proxyServers": [{"protocol": "tcp", "direction": "inbound", "listenPort": 1,
                    "forwardingDestinationAddress": "localhost", "forwardingDestinationPort": 2}]})";

TEST(ConfigRecordsTest, CopyOutlivesItsSource) {
    auto source = std::make_unique<Config>(Read(kSeveralInterfaces));
    // Read separately from the text, so the changes made to the source below cannot reach it and
    // it can stand for the expected value.
    const Config reference = Read(kSeveralInterfaces);
    const Config copy(*source);
    // Starts as an empty record, so the next line exercises assignment where the copy above
    // exercises construction.
    Config assigned;
    assigned = *source;
    // The copies own their texts: changing and destroying the source leaves them whole.
    source->vornInterfaces[0].MACs[0].VLANs[0].ipv4StaticAddresses[0].address = "9.9.9.9";
    source->vornInterfaces[1].name = "changed";
    // Equal contents would not show whether two records share a text, so the addresses of the
    // characters are compared. This has to come before the reset, because the pointer leads into
    // the source.
    const std::string* sourceName = &source->vornInterfaces[0].name;
    EXPECT_NE(sourceName->data(), copy.vornInterfaces[0].name.data());
    // From here on the comparisons can only read memory that the copies hold themselves.
    source.reset();
    EXPECT_EQ(copy, reference);
    EXPECT_EQ(assigned, reference);
    EXPECT_EQ(copy.vornInterfaces[0].MACs[0].VLANs[0].ipv4StaticAddresses[0].address, "1.2.3.4");
    EXPECT_EQ(copy.vornInterfaces[1].MACs[0].VLANs[0].staticArpTable[0].macAddress,
              (Config::MacBytes{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}));
}

TEST(ConfigRecordsTest, ListAssignmentReplacesTheTargetsElements) {
    const Config several = Read(kSeveralInterfaces);
    Config one = Read(WithVlan("{}"));
    Config target = one;
    // The target's list grows from one interface to two here and shrinks back to one below, so
    // both directions run on the same object.
    target.vornInterfaces = several.vornInterfaces;  // longer source
    EXPECT_EQ(target.vornInterfaces, several.vornInterfaces);
    target.vornInterfaces = one.vornInterfaces;  // shorter source
    EXPECT_EQ(target.vornInterfaces, one.vornInterfaces);
    // The first MAC of the longer list had two VLANs, so a count of 1 shows that the inner lists
    // were replaced too and nothing was left over.
    EXPECT_EQ(target.vornInterfaces[0].MACs[0].VLANs.size(), 1u);
}

}  // namespace
