/*
 * Checks the two forms in which stack information leaves the library: a linked list of C structs,
 * and a JSON document that is printed as JSON or as a text table. The tests build tIpStackInfo
 * values from MakeVlan and the shared address constants. Export sends them down the list path and
 * owns the result, while BuildAllStacksJson makes the document that both formatters then read.
 * Expected output is written out in full, so a change in order, indentation or left-out members
 * shows up here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/IpStackInfoJson.h"
#include "ipstack/shared/tIpStackInfoExportView.h"
#include "kelvrnipstackStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {
namespace {

// Fills each scalar member with a fixed value so the tests can spell out whole outputs; a test
// that needs another value changes the returned copy. By default both lists are empty.
tIpStackInfo::Vlan MakeVlan(const std::string& name, std::vector<tIpStackInfo::Address> addresses = {},
                            std::vector<tIpStackInfo::Gateway> gateways = {}) {
    tIpStackInfo::Vlan vlan;
    vlan.vornInterfaceName = "ENET1";
    vlan.vlanName = name;
    vlan.macAddress = "m";
    vlan.mtu = 1500;
    vlan.operationalStatus = 1;
    vlan.ifIndex = 3;
    vlan.addresses = std::move(addresses);
    vlan.gateways = std::move(gateways);
    return vlan;
}

// The first member is the address family as Linux numbers it: 2 is IPv4, 10 is IPv6. The JSON
// sorts addresses into its two lists by this number.
const tIpStackInfo::Address kV4{2, "10.0.0.2", "255.255.255.0", 24};
const tIpStackInfo::Address kV6a{10, "fe80::1", "ffff:ffff:ffff:ffff::", 64};
const tIpStackInfo::Address kV6b{10, "2001:db8::5", "ffff:ffff:ffff:ffff::", 64};
const tIpStackInfo::Gateway kGateway{2, "10.0.0.1"};

// Releases the whole chain through its head, so a test must not free single nodes it reaches
// through next.
struct FreeInfo {
    void operator()(qvVlanInfo_t* head) const { FreeExportedStackInfo(head); }
};
using ExportedInfo = std::unique_ptr<qvVlanInfo_t, FreeInfo>;

// MakeExportedStackInfo takes ownership of the information, hence the fresh unique_ptr for each
// call. The result may be null, in which case the deleter is not run.
ExportedInfo Export(std::vector<tIpStackInfo::Vlan> vlans) {
    auto info = std::make_unique<tIpStackInfo>();
    info->vlans = std::move(vlans);
    return ExportedInfo(MakeExportedStackInfo(std::move(info)));
}

TEST(ExportedStackInfo, NoVlanGivesNullAndFreeingNullIsFine) {
    EXPECT_EQ(Export({}), nullptr);
    // Called directly because a unique_ptr holding null skips its deleter, so the line above never
    // reaches this case.
    FreeExportedStackInfo(nullptr);
}

TEST(ExportedStackInfo, ChainsVlansAddressesAndGatewaysInOrder) {
    // IPv6, IPv4, IPv6 on purpose: the list keeps the given order and does not group by family,
    // unlike the JSON.
    ExportedInfo head = Export({MakeVlan("v0", {kV6a, kV4, kV6b}, {kGateway}), MakeVlan("v1"), MakeVlan("v2")});
    ASSERT_NE(head, nullptr);
    std::vector<std::string> names;
    for (const qvVlanInfo_t* vlan = head.get(); vlan != nullptr; vlan = vlan->next) names.push_back(vlan->vlanName);
    EXPECT_EQ(names, (std::vector<std::string>{"v0", "v1", "v2"}));

    EXPECT_STREQ(head->vornInterfaceName, "ENET1");
    EXPECT_STREQ(head->macAddress, "m");
    EXPECT_EQ(head->mtu, 1500u);
    EXPECT_EQ(head->ifIndex, 3u);
    std::vector<std::string> addresses;
    for (const qvIpAddressInfo_t* a = head->ipAddresses; a != nullptr; a = a->next)
        addresses.push_back(std::to_string(a->family) + " " + a->address + " " + a->netmask + " " +
                            std::to_string(a->prefixLength));
    EXPECT_EQ(addresses, (std::vector<std::string>{"10 fe80::1 ffff:ffff:ffff:ffff:: 64",
                                                   "2 10.0.0.2 255.255.255.0 24",
                                                   "10 2001:db8::5 ffff:ffff:ffff:ffff:: 64"}));
    ASSERT_NE(head->gatewayAddresses, nullptr);
    EXPECT_STREQ(head->gatewayAddresses->address, "10.0.0.1");
    EXPECT_EQ(head->gatewayAddresses->next, nullptr);

    const qvVlanInfo_t* v1 = head->next;
    // A VLAN without addresses or gateways has null list heads, not empty nodes.
    EXPECT_EQ(v1->ipAddresses, nullptr);
    EXPECT_EQ(v1->gatewayAddresses, nullptr);
}

// Converts one stack alone, without the surrounding ipStacks array.
nlohmann::json JsonOf(const tNamedStackInfo& stack) { return nlohmann::json(stack); }

TEST(StackInfoJson, MembersFamiliesAndEmptyLists) {
    // Family 99 is neither 2 nor 10: the address appears in neither list of the expected text, and
    // no error is raised.
    tIpStackInfo::Vlan odd = MakeVlan("odd", {kV6a, kV4, kV6b, tIpStackInfo::Address{99, "x", "y", 1}}, {kGateway});
    odd.operationalStatus = -2;
    // Above 2147483647, so it would come out negative if it passed through a signed 32-bit type.
    odd.mtu = 4000000000u;
    const tNamedStackInfo stack{"S", tIpStackInfo{{odd, MakeVlan("bare")}}};
    // nlohmann sorts object members by name, capitals first, so VLANs comes before stackName. The
    // bare VLAN has no address or gateway members at all, whereas an empty VLANs list is still
    // written as [].
    EXPECT_EQ(JsonOf(stack).dump(),
              R"({"VLANs":[{"gatewayAddresses":[{"address":"10.0.0.1"}],"ifIndex":3,)"
              R"("ipv4Addresses":[{"address":"10.0.0.2","netmask":"255.255.255.0","prefixLength":24}],)"
              R"("ipv6Addresses":[{"address":"fe80::1","netmask":"ffff:ffff:ffff:ffff::","prefixLength":64},)"
              R"({"address":"2001:db8::5","netmask":"ffff:ffff:ffff:ffff::","prefixLength":64}],)"
              R"("macAddress":"m","mtu":4000000000,"operationalStatus":-2,"vlanName":"odd","vornInterfaceName":"ENET1"},)"
              R"({"ifIndex":3,"macAddress":"m","mtu":1500,"operationalStatus":1,"vlanName":"bare",)"
              R"("vornInterfaceName":"ENET1"}],"stackName":"S"})");
    EXPECT_EQ(JsonOf(tNamedStackInfo{"empty", {}}).dump(), R"({"VLANs":[],"stackName":"empty"})");
}

TEST(AllStacks, NoStacks) {
    const nlohmann::json document = BuildAllStacksJson({});
    EXPECT_EQ(FormatAllStacksJson(document), "{\n   \"ipStacks\": []\n}");
    EXPECT_EQ(FormatAllStacksText(document), "");
}

TEST(AllStacks, TextTableOfOneStack) {
    const nlohmann::json document =
        BuildAllStacksJson({tNamedStackInfo{"stackA", tIpStackInfo{{MakeVlan("vlanA", {kV4}, {kGateway})}}}});
    // Each level is indented by three spaces, and the rows follow the table's own order, not the
    // alphabetical one of the JSON.
    EXPECT_EQ(FormatAllStacksText(document),
              "VORN IP stack name: stackA\n"
              "VLANs:\n"
              "   VLAN name: vlanA\n"
              "   VORN interface: ENET1\n"
              "   MAC: m\n"
              "   Interface index: 3\n"
              "   MTU: 1500\n"
              "   Operational status: 1\n"
              "   IPv4 addresses:\n"
              "      Address: 10.0.0.2\n"
              "      Subnet mask: 255.255.255.0\n"
              "      Prefix length: 24\n"
              "   Gateway addresses:\n"
              "      Address: 10.0.0.1\n");
    // The first 36 characters cover just the opening lines and their indentation: 2 + 17 + 8 + 9.
    EXPECT_EQ(FormatAllStacksJson(document).substr(0, 36), "{\n   \"ipStacks\": [\n      {\n         ");
}

TEST(AllStacks, TextTableSeparatesStacksVlansAndAddresses) {
    tIpStackInfo::Vlan second = MakeVlan("v2", {kV6a, kV6b});
    second.operationalStatus = -1;
    const nlohmann::json document = BuildAllStacksJson(
        {tNamedStackInfo{"none", {}}, tNamedStackInfo{"two", tIpStackInfo{{MakeVlan("v1"), second}}}});
    // A blank line stands between neighbours at each level (stacks, VLANs, addresses) and never
    // after the last one. A stack without VLANs still gets its two heading lines.
    EXPECT_EQ(FormatAllStacksText(document),
              "VORN IP stack name: none\n"
              "VLANs:\n"
              "\n"
              "VORN IP stack name: two\n"
              "VLANs:\n"
              "   VLAN name: v1\n"
              "   VORN interface: ENET1\n"
              "   MAC: m\n"
              "   Interface index: 3\n"
              "   MTU: 1500\n"
              "   Operational status: 1\n"
              "\n"
              "   VLAN name: v2\n"
              "   VORN interface: ENET1\n"
              "   MAC: m\n"
              "   Interface index: 3\n"
              "   MTU: 1500\n"
              "   Operational status: -1\n"
              "   IPv6 addresses:\n"
              "      Address: fe80::1\n"
              "      Subnet mask: ffff:ffff:ffff:ffff::\n"
              "      Prefix length: 64\n"
              "\n"
              "      Address: 2001:db8::5\n"
              "      Subnet mask: ffff:ffff:ffff:ffff::\n"
              "      Prefix length: 64\n");
}

TEST(AllStacks, InvalidUtf8FailsOnlyTheJsonText) {
    // The bytes 0xff and 0xfe never occur in UTF-8. Building the document and the text table copy
    // them as they are; only serialising to JSON checks the encoding.
    const std::string name = "bad\xff\xfename";
    const nlohmann::json document = BuildAllStacksJson({tNamedStackInfo{name, {}}});
    EXPECT_EQ(FormatAllStacksText(document), "VORN IP stack name: " + name + "\nVLANs:\n");
    try {
        FormatAllStacksJson(document);
        FAIL() << "invalid UTF-8 was serialised";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvrnipstackErrJsonLibrary);
        const nlohmann::json detail = nlohmann::json::parse(e.GetStatus().GetJson());
        EXPECT_EQ(detail.at("internal_error").at("api"), "json");
        // 316 is nlohmann's own id for an invalid UTF-8 string; it is kept inside the library's
        // error.
        EXPECT_EQ(detail.at("internal_error").at("code"), 316);
        EXPECT_EQ(detail.at("component"), "kelvrnipstack");
        // Read as a signed 32-bit number, 0xFFFFCD29 is -13015.
        EXPECT_EQ(detail.at("error_constant"), "((int32_t)0xFFFFCD29)");
    }
}

TEST(AllStacks, UnknownColumnIsAnInternalError) {
    EXPECT_EQ(GetColumnTitle("netmask"), "Subnet mask");
    try {
        // A member without a title raises an error instead of giving an empty heading.
        GetColumnTitle("scopeId");
        FAIL() << "an unknown member has a title";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvrnipstackErrInternal);
    }
}

}  // namespace
}  // namespace nKELVRNIPSTACK_LIB_23_8
