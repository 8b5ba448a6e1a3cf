// Rejected configurations: the code, the report items and the detail of
// the first problem the reader meets.
#include <gtest/gtest.h>

#include <string>

#include "ipstack/shared/ConfigTestSupport.h"
#include "kelvrnipstackStatus.h"

namespace {

using namespace ipconfigtest;

// One rejected text and the report expected for it. The rule only labels the row in failure
// messages.
struct tBadDocument {
    const char* rule;
    std::string text;
    int32_t code;
    // Left empty where the wording comes from the JSON library; the test then skips the comparison
    // of items.
    std::string items;  // ItemsOf the detail
};

// These strings must stay above kBadDocuments. Objects at namespace scope in one file are
// initialised in the order of their definitions, and the table's rows concatenate these paths.
const std::string kVlan0 = "vornInterfaces[0].MACs[0].VLANs[0]";
const std::string kMac0 = "vornInterfaces[0].MACs[0]";
const std::string kProxy0 = "proxyServers[0]";
// The five members shared by the proxy rows that vary an optional one, without the enclosing
// braces and without a comma at the end.
const char kProxyBase[] = R"("protocol": "tcp", "direction": "outbound", "listenPort": 80,
    "forwardingDestinationAddress": "10.0.0.1", "forwardingDestinationPort": 81)";

// Because the base has no trailing comma, the extra text must bring its own leading one:
// `,"forwardingSourcePort":-1` gives a complete object whose only problem is that port.
std::string Proxy(const std::string& extra) { return WithProxy("{" + std::string(kProxyBase) + extra + "}"); }

// The helpers from here on build the same short form that ItemsOf produces, so their separators
// and the order of their parts must follow it. Texts carry no type suffix; numbers do.
std::string Ctx(const std::string& path) { return "ipstack_kUsageTypeConfigContext=" + path; }
std::string Problem(const char* term) { return std::string("ipstack_kUsageTypeProblemDesc=") + term; }
// For a text of the right type but with an unacceptable value. The text is reported as written,
// and the path ends in the member itself, as in `.IPv4.mode`. Matching can depend on case: the
// protocol "TCP" is rejected where "tcp" is accepted.
std::string Pattern(const std::string& text, const char* term, const std::string& path) {
    return "ipstack_kUsageTypeActualStringValue=" + text + " | " + Problem(term) + " | " + Ctx(path);
}
// Expected and actual can both be "number": the type name does not tell integers from other
// numbers, so a VLAN id of -1 or 5.0 is reported as number against number. A null is not treated
// as an absent member either; for statelessAutoConfig it is reported as boolean against null.
std::string Type(const char* expected, const char* actual, const std::string& path) {
    return std::string("ipstack_kUsageTypeExpectedType=") + expected + " | ipstack_kUsageTypeActualType=" + actual +
           " | " + Ctx(path);
}
// The path names the object that lacks the member, with "root" for the document itself. Entries
// that are not objects also end up here: the interface entry 5 is reported as lacking MACs, and
// the ARP table "x" is taken as a list of one, so its element 0 lacks ipv4Address.
std::string Missing(const char* member, const std::string& path) {
    return std::string("ipstack_kUsageTypeExpectedMember=") + member + " | " + Ctx(path);
}
// The value is the form used for comparing, not the text as written: "port" and "Port" are
// reported as "port", and "fe80::1/64" and "FE80:0::1/128" both as "fe80::1", without the prefix
// length. The path is that of the second holder. Repeated VLAN ids are numbers, so their rows
// spell the item out as `0:uint32_t`; an untagged VLAN counts as id 0 there and collides with a
// tagged VLAN 0.
std::string Duplicate(const std::string& value, const char* term, const std::string& path) {
    return "kUsageTypeBadValue=" + value + " | " + Problem(term) + " | " + Ctx(path);
}
// The path names the object that bears the name, not its name member. A MAC without a name gets
// one from its interface and its index, and that name is checked as well: "ENET1234" with index 10
// gives "ENET1234_10", which is 11 bytes. The ten MACs before it pass, since "ENET1234_9" has only
// 10.
std::string TooLong(const std::string& name, const char* term, const std::string& path) {
    return "kUsageTypeRequestedValue=" + name + " | " + Problem(term) + " | " + Ctx(path);
}
// The bound is reported, not the value that broke it. The port check must see the full number:
// 4294967376 is 4294967296 + 80, so cutting it to 32 bits first would turn it into the acceptable
// port 80. VLAN id and priority rows give the path of the VLAN, port rows that of the member.
std::string Max(int bound, const std::string& path) {
    return "kUsageTypeMaxValue=" + std::to_string(bound) + ":int32_t | " + Ctx(path);
}
// Serves ports below their lowest value, which is 1 for the listen and destination ports and 0 for
// the forwarding source port. A negative forwarding source port gets this report, while a negative
// listen port is already rejected as a wrong type.
std::string Min(int bound, const std::string& path) {
    return "kUsageTypeMinValue=" + std::to_string(bound) + ":int32_t | " + Ctx(path);
}

// Each row names only the first problem met, so the table also fixes the order of the checks. The
// interface `{}` lacks both MACs and name and must report MACs; the proxy with protocol "TCP" also
// has the direction "x", yet only the protocol is reported. A new row should therefore be valid up
// to the point it is about. The two untagged VLANs, for example, are named "a" and "b" so that
// only their ids repeat.
const tBadDocument kBadDocuments[] = {
    // Missing members.
    {"no vornInterfaces", "{}", kelvrnipstackErrConfigMissingMember, Missing("vornInterfaces", "root")},
    {"interface without name", R"({"vornInterfaces":[{"MACs":[]}]})", kelvrnipstackErrConfigMissingMember, Missing("name", "vornInterfaces[0]")},
    {"MACs checked before name", R"({"vornInterfaces":[{}]})", kelvrnipstackErrConfigMissingMember, Missing("MACs", "vornInterfaces[0]")},
    {"interface entry not an object", R"({"vornInterfaces":[5]})", kelvrnipstackErrConfigMissingMember, Missing("MACs", "vornInterfaces[0]")},
    {"MAC without VLANs", WithMac("{}"), kelvrnipstackErrConfigMissingMember, Missing("VLANs", kMac0)},
    {"MAC with empty VLANs", WithMac(R"({"VLANs":[]})"), kelvrnipstackErrConfigMissingMember, Problem("ipstack_kElaborationVlanRequired") + " | " + Ctx(kMac0)},
    {"tagged VLAN without id", WithVlan(R"({"isTagged":true})"), kelvrnipstackErrConfigMissingMember, Missing("id", kVlan0)},
    {"static IPv4 without addresses", WithVlan(R"({"IPv4":{"mode":"static"}})"), kelvrnipstackErrConfigMissingMember, Missing("staticAddresses", kVlan0 + ".IPv4")},
    {"IPv4 address without mask", WithVlan(R"({"IPv4":{"mode":"static","staticAddresses":[{"address":"1.2.3.4"}]}})"),
     kelvrnipstackErrConfigMissingMember, Missing("subnetMask", kVlan0 + ".IPv4.staticAddresses[0]")},
    {"ARP entry a single value", WithVlan(R"({"staticArpTable":"x"})"), kelvrnipstackErrConfigMissingMember, Missing("ipv4Address", kVlan0 + ".staticArpTable[0]")},
    {"proxy without direction", WithProxy(R"({"protocol":"tcp"})"), kelvrnipstackErrConfigMissingMember, Missing("direction", kProxy0)},
    // Wrong types.
    {"vornInterfaces an object", R"({"vornInterfaces":{}})", kelvrnipstackErrConfigWrongType, Type("array", "object", "root.vornInterfaces")},
    {"interface name a number", R"({"vornInterfaces":[{"MACs":[],"name":1}]})", kelvrnipstackErrConfigWrongType, Type("string", "number", "vornInterfaces[0].name")},
    {"isTagged a text", WithVlan(R"({"isTagged":"yes"})"), kelvrnipstackErrConfigWrongType, Type("boolean", "string", kVlan0 + ".isTagged")},
    {"negative VLAN id", WithVlan(R"({"isTagged":true,"id":-1})"), kelvrnipstackErrConfigWrongType, Type("number", "number", kVlan0 + ".id")},
    {"fractional VLAN id", WithVlan(R"({"isTagged":true,"id":5.0})"), kelvrnipstackErrConfigWrongType, Type("number", "number", kVlan0 + ".id")},
    {"IPv4 DAD a number", WithVlan(R"({"IPv4":{"DAD":1}})"), kelvrnipstackErrConfigWrongType, Type("boolean", "number", kVlan0 + ".IPv4.DAD")},
    {"IPv6 statelessAutoConfig null", WithVlan(R"({"IPv6":{"statelessAutoConfig":null}})"), kelvrnipstackErrConfigWrongType, Type("boolean", "null", kVlan0 + ".IPv6.statelessAutoConfig")},
    {"IPv4 mode a number", WithVlan(R"({"IPv4":{"mode":2}})"), kelvrnipstackErrConfigWrongType, Type("string", "number", kVlan0 + ".IPv4.mode")},
    {"negative listen port", WithProxy(R"({"protocol":"tcp","direction":"inbound","listenPort":-80})"),
     kelvrnipstackErrConfigWrongType, Type("number", "number", kProxy0 + ".listenPort")},
    {"reuseAddress a text", Proxy(R"(,"reuseAddress":"no")"), kelvrnipstackErrConfigWrongType, Type("boolean", "string", kProxy0 + ".reuseAddress")},
    // Patterns.
    {"MAC address text", WithMac(R"({"address":"00:11:22:33:44","VLANs":[{}]})"), kelvrnipstackErrConfigBadValue, Pattern("00:11:22:33:44", "ipstack_kElaborationMacAddressAcceptableValues", kMac0 + ".address")},
    {"loopback mode", R"({"vornInterfaces":[{"name":"e","MACs":[],"loopbackMode":"none"}]})", kelvrnipstackErrConfigBadValue, Pattern("none", "ipstack_kElaborationLoopbackModeAcceptableValues", "vornInterfaces[0].loopbackMode")},
    {"IPv4 mode dhcpv4", WithVlan(R"({"IPv4":{"mode":"dhcpv4"}})"), kelvrnipstackErrConfigBadValue, Pattern("dhcpv4", "ipstack_kElaborationIPv4ModeAcceptableValues", kVlan0 + ".IPv4.mode")},
    {"IPv4 address with leading zero",
     WithVlan(R"({"IPv4":{"mode":"static","staticAddresses":[{"address":"192.168.01.1","subnetMask":"255.0.0.0"}]}})"),
     kelvrnipstackErrConfigBadValue, Pattern("192.168.01.1", "ipstack_kElaborationNotValidIPv4Address", kVlan0 + ".IPv4.staticAddresses[0].address")},
    {"IPv4 gateway", WithVlan(R"({"IPv4":{"gatewayAddresses":[{"address":"1.2.3"}]}})"), kelvrnipstackErrConfigBadValue, Pattern("1.2.3", "ipstack_kElaborationNotValidIPv4Address", kVlan0 + ".IPv4.gatewayAddresses[0].address")},
    {"IPv6 mode", WithVlan(R"({"IPv6":{"mode":"on"}})"), kelvrnipstackErrConfigBadValue, Pattern("on", "ipstack_kElaborationIPv6ModeAcceptableValues", kVlan0 + ".IPv6.mode")},
    {"IPv6 address without prefix", WithVlan(R"({"IPv6":{"staticAddresses":[{"address":"fe80::1"}]}})"),
     kelvrnipstackErrConfigBadValue, Pattern("fe80::1", "ipstack_kElaborationNotValidIPv6AddressWithPrefix", kVlan0 + ".IPv6.staticAddresses[0].address")},
    {"IPv6 gateway with prefix", WithVlan(R"({"IPv6":{"gatewayAddresses":[{"address":"fe80::1/64"}]}})"),
     kelvrnipstackErrConfigBadValue, Pattern("fe80::1/64", "ipstack_kElaborationNotValidIPv6AddressWithoutPrefix", kVlan0 + ".IPv6.gatewayAddresses[0].address")},
    {"ARP MAC address", WithVlan(R"({"staticArpTable":[{"ipv4Address":"1.2.3.4","macAddress":"inherit"}]})"),
     kelvrnipstackErrConfigBadValue, Pattern("inherit", "ipstack_kElaborationMacAddressAcceptableValues", kVlan0 + ".staticArpTable[0].macAddress")},
    {"ARP IPv4 address", R"({"vornInterfaces":[{"name":"e","MACs":[],"staticArpTable":[{"ipv4Address":"1.2.3.4.5","macAddress":"00:00:00:00:00:01"}]}]})",
     kelvrnipstackErrConfigBadValue, Pattern("1.2.3.4.5", "ipstack_kElaborationNotValidIPv4Address", "vornInterfaces[0].staticArpTable[0].ipv4Address")},
    {"proxy protocol", WithProxy(R"({"protocol":"TCP","direction":"x","listenPort":1,"forwardingDestinationAddress":"x","forwardingDestinationPort":1})"),
     kelvrnipstackErrConfigBadValue, Pattern("TCP", "ipstack_kElaborationProxyServerProtocolAcceptableValues", kProxy0 + ".protocol")},
    {"proxy listen address", Proxy(R"(,"listenAddress":"fe80::1/64")"), kelvrnipstackErrConfigBadValue, Pattern("fe80::1/64", "ipstack_kElaborationProxyServerAddressAcceptableValues", kProxy0 + ".listenAddress")},
    {"proxy destination any", WithProxy(R"({"protocol":"udp","direction":"inbound","listenPort":1,"forwardingDestinationAddress":"any","forwardingDestinationPort":1})"),
     kelvrnipstackErrConfigBadValue, Pattern("any", "ipstack_kElaborationProxyServerForwardingDestinationAddressAcceptableValues", kProxy0 + ".forwardingDestinationAddress")},
    // Duplicates.
    {"MAC names differing in case", WithMac(R"({"name":"port","VLANs":[{}]},{"name":"Port","VLANs":[{"name":"v"}]})"),
     kelvrnipstackErrConfigBadValue, Duplicate("port", "ipstack_kElaborationDuplicateMacName", "vornInterfaces[0].MACs[1]")},
    {"VLAN names across interfaces",
     R"({"vornInterfaces":[{"name":"a","MACs":[{"VLANs":[{"name":"Vx"}]}]},{"name":"b","MACs":[{"VLANs":[{"name":"vX"}]}]}]})",
     kelvrnipstackErrConfigBadValue, Duplicate("vx", "ipstack_kElaborationDuplicateVlanName", "vornInterfaces[1].MACs[0].VLANs[0]")},
    {"two untagged VLANs", WithVlan(R"({"name":"a"},{"name":"b"})"), kelvrnipstackErrConfigBadValue, "kUsageTypeBadValue=0:uint32_t | " + Problem("ipstack_kElaborationDuplicateVlanId") + " | " + Ctx(kMac0 + ".VLANs[1]")},
    {"tagged VLAN 0 beside an untagged one", WithVlan(R"({"name":"a"},{"isTagged":true,"id":0})"), kelvrnipstackErrConfigBadValue, "kUsageTypeBadValue=0:uint32_t | " + Problem("ipstack_kElaborationDuplicateVlanId") + " | " + Ctx(kMac0 + ".VLANs[1]")},
    {"IPv4 static address on two VLANs",
     WithVlan(R"({"name":"a","IPv4":{"mode":"static","staticAddresses":[{"address":"1.2.3.4","subnetMask":"255.0.0.0"}]}},)"
              R"({"isTagged":true,"id":2,"IPv4":{"mode":"static","staticAddresses":[{"address":"1.2.3.4","subnetMask":"255.0.0.0"}]}})"),
     kelvrnipstackErrConfigBadValue, Duplicate("1.2.3.4", "ipstack_kElaborationDuplicateIpv4Address", kMac0 + ".VLANs[1].IPv4.staticAddresses[0]")},
    {"IPv6 static address written twice",
     WithVlan(R"({"IPv6":{"staticAddresses":[{"address":"fe80::1/64"},{"address":"FE80:0::1/128"}]}})"),
     kelvrnipstackErrConfigBadValue, Duplicate("fe80::1", "ipstack_kElaborationDuplicateIpv6Address", kVlan0 + ".IPv6.staticAddresses[1]")},
    // Ranges.
    {"VLAN id 4095", WithVlan(R"({"isTagged":true,"id":4095})"), kelvrnipstackErrConfigBadValue, Max(4094, kVlan0)},
    {"VLAN priority 8", WithVlan(R"({"isTagged":true,"id":1,"priority":8})"), kelvrnipstackErrConfigBadValue, Max(7, kVlan0)},
    {"listen port 0", WithProxy(R"({"protocol":"tcp","direction":"outbound","listenPort":0,"forwardingDestinationAddress":"localhost","forwardingDestinationPort":1})"),
     kelvrnipstackErrConfigBadValue, Min(1, kProxy0 + ".listenPort")},
    {"listen port 65536", WithProxy(R"({"protocol":"tcp","direction":"outbound","listenPort":65536,"forwardingDestinationAddress":"localhost","forwardingDestinationPort":1})"),
     kelvrnipstackErrConfigBadValue, Max(65535, kProxy0 + ".listenPort")},
    {"listen port beyond 32 bits", WithProxy(R"({"protocol":"tcp","direction":"outbound","listenPort":4294967376,"forwardingDestinationAddress":"localhost","forwardingDestinationPort":1})"),
     kelvrnipstackErrConfigBadValue, Max(65535, kProxy0 + ".listenPort")},
    {"forwarding source port 65536", Proxy(R"(,"forwardingSourcePort":65536)"), kelvrnipstackErrConfigBadValue, Max(65535, kProxy0 + ".forwardingSourcePort")},
    {"negative forwarding source port", Proxy(R"(,"forwardingSourcePort":-1)"), kelvrnipstackErrConfigBadValue, Min(0, kProxy0 + ".forwardingSourcePort")},
    {"huge fractional forwarding source port", Proxy(R"(,"forwardingSourcePort":1e300)"), kelvrnipstackErrConfigBadValue, Max(65535, kProxy0 + ".forwardingSourcePort")},
    {"destination port 0", WithProxy(R"({"protocol":"tcp","direction":"outbound","listenPort":1,"forwardingDestinationAddress":"localhost","forwardingDestinationPort":0})"),
     kelvrnipstackErrConfigBadValue, Min(1, kProxy0 + ".forwardingDestinationPort")},
    // Names too long.
    {"interface name of 9 bytes", R"({"vornInterfaces":[{"name":"ENET12345","MACs":[]}]})", kelvrnipstackErrConfigNameTooLong, TooLong("ENET12345", "ipstack_kElaborationVornIfcNameTooLong", "vornInterfaces[0]")},
    {"MAC name of 11 bytes", WithMac(R"({"name":"MAC45678901","VLANs":[{}]})"), kelvrnipstackErrConfigNameTooLong, TooLong("MAC45678901", "ipstack_kElaborationMacNameTooLong", kMac0)},
    {"derived MAC name of 11 bytes",
     R"({"vornInterfaces":[{"name":"ENET1234","MACs":[{"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]},)"
     R"({"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]},{"VLANs":[{}]}]}]})",
     kelvrnipstackErrConfigNameTooLong, TooLong("ENET1234_10", "ipstack_kElaborationMacNameTooLong", "vornInterfaces[0].MACs[10]")},
    {"VLAN name of 16 bytes", WithVlan(R"({"name":"VLAN567890123456"})"), kelvrnipstackErrConfigNameTooLong, TooLong("VLAN567890123456", "ipstack_kElaborationVlanNameTooLong", kVlan0)},
    // Not JSON, and the JSON library's own failures.
    {"empty text", "", kelvrnipstackErrConfigNotJson, ""},
    {"trailing text", "{} {}", kelvrnipstackErrConfigNotJson, ""},
    {"root an array", "[]", kelvrnipstackErrJsonLibrary, ""},
    {"optional number a text", Proxy(R"(,"socketBufferSize":"big")"), kelvrnipstackErrJsonLibrary, ""},
    {"IPv6 false", WithVlan(R"({"IPv6":false})"), kelvrnipstackErrJsonLibrary, ""},
    {"MAC name null", WithMac(R"({"name":null,"VLANs":[{}]})"), kelvrnipstackErrJsonLibrary, ""},
};

TEST(ConfigReportTest, FirstProblemOfEachBadDocumentIsReportedWithItsItems) {
    for (const tBadDocument& bad : kBadDocuments) {
        // All rows run in one test, so the rule is attached to every failure inside this loop pass
        // to show which row it belongs to.
        SCOPED_TRACE(bad.rule);
        const tRejection rejection = Reject(bad.text);
        EXPECT_EQ(rejection.code, bad.code);
        // An accepted text comes back with code 0 and a null detail. The comparison above has
        // recorded the mismatch, and looking up members in a null value would raise an error of
        // the JSON library and end the loop before the remaining rows.
        if (rejection.code == 0) continue;
        EXPECT_EQ(rejection.detail["component"], "kelvrnipstackp");
        if (!bad.items.empty()) {
            EXPECT_EQ(ItemsOf(rejection.detail), bad.items);
        }
        // These two codes wrap an error of the JSON library and so carry internal_error. Only text
        // that is not JSON has a translator as well; a failure while reading values from
        // well-formed JSON has none.
        if (rejection.code == kelvrnipstackErrJsonLibrary || rejection.code == kelvrnipstackErrConfigNotJson) {
            EXPECT_EQ(rejection.detail["internal_error"]["api"], "parser");
            EXPECT_EQ(rejection.detail.contains("translator"), rejection.code == kelvrnipstackErrConfigNotJson);
        } else {
            // Problems found by the configuration checks are the reverse case: they have a
            // translator and no library error.
            EXPECT_EQ(rejection.detail["translator"], "wzlator_kelvrnipstack");
            EXPECT_FALSE(rejection.detail.contains("internal_error"));
        }
    }
}

TEST(ConfigReportTest, MissingNameDetailIsTheCompleteReport) {
    // The empty MACs list is needed: MACs is looked up before name, so without it the report would
    // be about MACs.
    const tRejection rejection = Reject(R"({"vornInterfaces":[{"MACs":[]}]})");
    ASSERT_EQ(rejection.code, kelvrnipstackErrConfigMissingMember);
    const nlohmann::json& detail = rejection.detail;
    ASSERT_TRUE(detail["file"].is_string());
    // Only the end of the path is compared, because the part in front of it depends on where the
    // sources are built.
    EXPECT_TRUE(detail["file"].get<std::string>().ends_with("ipstack/shared/tJsonValidator.cpp")) << detail["file"];
    ASSERT_TRUE(detail["line"].is_number_integer());
    // File and line are taken from the report itself, so moving the check within its source does
    // not break this test; everything else is literal. Dumping the file name puts back the quotes
    // and escapes that parsing removed. The first raw string needs the delimiter x because its
    // text contains a closing parenthesis followed by a quote, which would end a plain raw string.
    const std::string expected =
        R"x({"error_constant":"((int32_t)0xFFFFCD27)","file":)x" + detail["file"].dump() + R"(,"line":)" +
        detail["line"].dump() +
        R"(,"component":"kelvrnipstackp","translator":"wzlator_kelvrnipstack","translator_info":{"is_debug":"0",)"
        R"("version":1,"ordered_data":[{"type":"usage","usage":"ipstack_kUsageTypeExpectedMember","value":"name",)"
        R"("value_type":"string"},{"type":"usage","usage":"ipstack_kUsageTypeConfigContext",)"
        R"("value":"vornInterfaces[0]","value_type":"string"}]}})";
    // Parse is called directly because Reject returns the detail already parsed. The comparison
    // needs the original text, which also shows the order of the keys and the spacing; the parsed
    // object keeps neither.
    tIpStackConfig config;
    try {
        nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader::Parse(R"({"vornInterfaces":[{"MACs":[]}]})", config);
        // Without this line an accepted text would skip the handler, and the test would pass
        // without comparing anything.
        FAIL() << "accepted";
    } catch (const kelerr::ExceptionBase& error) {
        EXPECT_EQ(std::string(error.what()), expected);
    }
}

TEST(ConfigReportTest, ReaderChecksNameTheReaderFile) {
    // A range check of the reader itself, and a check of the validator.
    const tRejection range = Reject(WithVlan(R"({"isTagged":true,"id":4095})"));
    // The VLAN id's upper bound is checked in the reader, so the report names the reader's own
    // source, unlike the mode pattern below, which the validator checks.
    EXPECT_TRUE(range.detail["file"].get<std::string>().ends_with("tIpStackConfigReader.cpp"));
    EXPECT_EQ(range.detail["error_constant"], "((int32_t)0xFFFFCD26)");
    const tRejection pattern = Reject(WithVlan(R"({"IPv6":{"mode":"on"}})"));
    EXPECT_TRUE(pattern.detail["file"].get<std::string>().ends_with("tJsonValidator.cpp"));
}

TEST(ConfigReportTest, JsonLibraryFailuresCarryTheLibraryError) {
    struct tCase {
        const char* text;
        int32_t code;
        // The exception number of the JSON library: 101 is a syntax error, 306 a lookup with a
        // default on something that is not an object, and 302 a conversion from the wrong type.
        int libraryId;
        const char* errorConstant;
        // Whether the report has a translator, whose single item then repeats the library's
        // message.
        bool parserItem;
    };
    // The first two texts fail while being parsed, before any member is looked at. The array is
    // valid JSON and fails only when it is used as an object. The last text needs all its required
    // proxy members in good order, or one of them would be reported before the reader gets to
    // socketBufferSize.
    const tCase cases[] = {
        {"", kelvrnipstackErrConfigNotJson, 101, "code", true},
        {"{\"a\":1,}", kelvrnipstackErrConfigNotJson, 101, "code", true},
        {"[]", kelvrnipstackErrJsonLibrary, 306, "((int32_t)0xFFFFCD29)", false},
        {R"({"vornInterfaces":[],"proxyServers":[{"protocol":"tcp","direction":"outbound","listenPort":80,)"
         R"("forwardingDestinationAddress":"10.0.0.1","forwardingDestinationPort":81,"socketBufferSize":"1"}]})",
         kelvrnipstackErrJsonLibrary, 302, "((int32_t)0xFFFFCD29)", false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        const tRejection rejection = Reject(c.text);
        // Stops the whole test on a mismatch, since the lines below look into the detail and an
        // accepted text has none.
        ASSERT_EQ(rejection.code, c.code);
        const nlohmann::json& internal = rejection.detail["internal_error"];
        EXPECT_EQ(internal["code"], c.libraryId);
        EXPECT_EQ(internal["api"], "parser");
        EXPECT_EQ(rejection.detail["error_constant"], c.errorConstant);
        const std::string message = internal["string"].get<std::string>();
        if (c.parserItem) {
            // The texts are single lines, so the line number is fixed, while the column is left
            // open.
            EXPECT_NE(message.find("line 1, column"), std::string::npos) << message;
            EXPECT_EQ(ItemsOf(rejection.detail), "ipstack_kUsageTypeParserErrorDescription=" + message);
        } else {
            EXPECT_FALSE(rejection.detail.contains("translator"));
        }
    }
}

TEST(ConfigReportTest, ReadingTheSameTextTwiceGivesTheSameReport) {
    // The second MAC repeats the first one's name apart from case. If names were remembered from
    // one reading to the next, the second reading would already report the duplicate at MACs[0]
    // instead of MACs[1].
    const std::string text = WithMac(R"({"name":"port","VLANs":[{}]},{"name":"Port","VLANs":[{"name":"v"}]})");
    const tRejection first = Reject(text);
    const tRejection second = Reject(text);
    EXPECT_EQ(first.code, second.code);
    // The detail includes the source file and line, so both readings must also fail at the same
    // check.
    EXPECT_EQ(first.detail, second.detail);
}

}  // namespace
