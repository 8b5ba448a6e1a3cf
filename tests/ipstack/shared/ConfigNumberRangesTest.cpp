// Every number of the configuration against its range: values inside are
// read back as written, values outside are refused with the bound they
// pass and the key's place, before anything is built from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ipstack/shared/ConfigTestSupport.h"
#include "kelvrnipstackStatus.h"

namespace {
namespace numberranges {

using namespace ipconfigtest;

// A document that holds `value` (as JSON text) at the key, and the key's
// value read back from the record.
struct tNumericKey {
    // A label for the failure trace only. It can differ from the JSON key, as in "VLAN id" or
    // "top-level vornTxStreamBufferSize".
    std::string key;
    // Both bounds are inclusive, and a refusal must quote the one that was passed.
    int64_t minimum;
    int64_t maximum;
    // Takes the value as text because some of the tried values, such as 18446744073709551615 and
    // 1e300, do not fit into an int64_t.
    std::function<std::string(const std::string& value)> document;
    std::function<int64_t(const tIpStackConfig&)> readBack;
    std::string context;  // where a refusal points
    // A required member checked as an unsigned integer: a negative or
    // fractional value is refused by its type.
    bool unsignedOnly = false;
};

const std::string kMac0 = "vornInterfaces[0].MACs[0]";
// Built from kMac0, which must stay above it: globals in one source file are initialised in the
// order of their definition.
const std::string kVlan0 = kMac0 + ".VLANs[0]";
// Members without the enclosing braces, so that a further key can be appended before the object is
// closed. It already holds both required ports.
const char kProxyBase[] = R"("protocol": "tcp", "direction": "outbound", "listenPort": 80,
    "forwardingDestinationAddress": "10.0.0.1", "forwardingDestinationPort": 81)";

// Adds one interface with one MAC and one VLAN around the key, so that a root value handed down to
// the MAC can be read back there.
std::string TopLevel(const std::string& key, const std::string& value) {
    return R"({")" + key + R"(": )" + value + R"(, "vornInterfaces": [{"name": "E", "MACs": [{"VLANs": [{}]}]}]})";
}
std::string InMac(const std::string& key, const std::string& value) {
    return WithMac(R"({")" + key + R"(": )" + value + R"(, "VLANs": [{}]})");
}
std::string InProxy(const std::string& key, const std::string& value) {
    return WithProxy("{" + std::string(kProxyBase) + R"(, ")" + key + R"(": )" + value + "}");
}
// The proxy base without the key, then the key.
std::string InProxyPort(const std::string& key, const std::string& value) {
    std::string base = R"("protocol": "tcp", "direction": "outbound")";
    // Adds only the required port that is not under test. For "listenPort" the loop writes
    // forwardingDestinationPort as 81, and listenPort then follows once, with the tried value.
    for (const char* port : {"listenPort", "forwardingDestinationPort"})
        if (key != port) base += std::string(R"(, ")") + port + R"(": 81)";
    return WithProxy("{" + base + R"(, "forwardingDestinationAddress": "10.0.0.1", ")" + key + R"(": )" + value + "}");
}

// at() throws on an empty list, so a document without the entry fails the test with an exception
// and does not read outside the vector.
const tIpStackConfig::Mac& Mac0(const tIpStackConfig& config) { return config.vornInterfaces.at(0).MACs.at(0); }
const tIpStackConfig::ProxyServer& Proxy0(const tIpStackConfig& config) { return config.proxyServers.at(0); }

std::vector<tNumericKey> NumericKeys() {
    constexpr int64_t kSocketBufferMax = 16 * 1024 * 1024;
    constexpr int64_t kStreamMin = 2048;
    constexpr int64_t kStreamMax = 64 * 1024 * 1024;
    std::vector<tNumericKey> keys;
    // The returned lambda captures the key by value, because it is stored in the table and
    // outlives the string passed in here.
    const auto topLevel = [](const std::string& key) {
        return [key](const std::string& value) { return TopLevel(key, value); };
    };
    keys.push_back({"defaultVizaroTcpSocketReceiveBufferSize", 1, kSocketBufferMax,
                    topLevel("defaultVizaroTcpSocketReceiveBufferSize"),
                    [](const tIpStackConfig& c) { return c.defaultVizaroTcpSocketReceiveBufferSize; },
                    "defaultVizaroTcpSocketReceiveBufferSize"});
    keys.push_back({"defaultVizaroTcpSocketSendBufferSize", 1, kSocketBufferMax,
                    topLevel("defaultVizaroTcpSocketSendBufferSize"),
                    [](const tIpStackConfig& c) { return c.defaultVizaroTcpSocketSendBufferSize; },
                    "defaultVizaroTcpSocketSendBufferSize"});
    keys.push_back({"defaultVizaroUdpSocketReceiveBufferSize", 1, kSocketBufferMax,
                    topLevel("defaultVizaroUdpSocketReceiveBufferSize"),
                    [](const tIpStackConfig& c) { return c.defaultVizaroUdpSocketReceiveBufferSize; },
                    "defaultVizaroUdpSocketReceiveBufferSize"});
    keys.push_back({"defaultVizaroUdpSocketSendBufferSize", 1, kSocketBufferMax,
                    topLevel("defaultVizaroUdpSocketSendBufferSize"),
                    [](const tIpStackConfig& c) { return c.defaultVizaroUdpSocketSendBufferSize; },
                    "defaultVizaroUdpSocketSendBufferSize"});
    // The root's buffer size is read back from the MAC, which takes it over when it has none of
    // its own. A refusal still points to the root key, without a MAC path.
    keys.push_back({"top-level vornTxStreamBufferSize", kStreamMin, kStreamMax, topLevel("vornTxStreamBufferSize"),
                    [](const tIpStackConfig& c) { return Mac0(c).vornTxStreamBufferSize; }, "vornTxStreamBufferSize"});
    keys.push_back({"top-level vornRxStreamBufferSize", kStreamMin, kStreamMax, topLevel("vornRxStreamBufferSize"),
                    [](const tIpStackConfig& c) { return Mac0(c).vornRxStreamBufferSize; }, "vornRxStreamBufferSize"});
    // 0 is inside the range and is also what the reader stores when the key is absent.
    keys.push_back({"MTU", 0, 65535, [](const std::string& v) { return InMac("MTU", v); },
                    [](const tIpStackConfig& c) { return Mac0(c).MTU; }, kMac0 + ".MTU"});
    keys.push_back({"vornTxStreamBufferSize", kStreamMin, kStreamMax,
                    [](const std::string& v) { return InMac("vornTxStreamBufferSize", v); },
                    [](const tIpStackConfig& c) { return Mac0(c).vornTxStreamBufferSize; },
                    kMac0 + ".vornTxStreamBufferSize"});
    keys.push_back({"vornRxStreamBufferSize", kStreamMin, kStreamMax,
                    [](const std::string& v) { return InMac("vornRxStreamBufferSize", v); },
                    [](const tIpStackConfig& c) { return Mac0(c).vornRxStreamBufferSize; },
                    kMac0 + ".vornRxStreamBufferSize"});
    // "isTagged" has to be true, since the reader ignores "id" and "priority" on an untagged VLAN.
    // A refusal is expected to name the VLAN; the path to the member is not demanded.
    keys.push_back({"VLAN id", 0, 4094,
                    [](const std::string& v) { return WithVlan(R"({"isTagged": true, "id": )" + v + "}"); },
                    [](const tIpStackConfig& c) { return Mac0(c).VLANs.at(0).id; }, kVlan0, true});
    keys.push_back({"VLAN priority", 0, 7,
                    [](const std::string& v) { return WithVlan(R"({"isTagged": true, "id": 1, "priority": )" + v + "}"); },
                    [](const tIpStackConfig& c) { return Mac0(c).VLANs.at(0).priority; }, kVlan0, true});
    // A required port starts at 1, and its document comes from InProxyPort so that the key appears
    // once. The optional forwardingSourcePort accepts 0 and is simply appended to the base.
    keys.push_back({"listenPort", 1, 65535, [](const std::string& v) { return InProxyPort("listenPort", v); },
                    [](const tIpStackConfig& c) { return Proxy0(c).listenPort; }, "proxyServers[0].listenPort", true});
    keys.push_back({"forwardingSourcePort", 0, 65535, [](const std::string& v) { return InProxy("forwardingSourcePort", v); },
                    [](const tIpStackConfig& c) { return Proxy0(c).forwardingSourcePort; },
                    "proxyServers[0].forwardingSourcePort"});
    keys.push_back({"forwardingDestinationPort", 1, 65535,
                    [](const std::string& v) { return InProxyPort("forwardingDestinationPort", v); },
                    [](const tIpStackConfig& c) { return Proxy0(c).forwardingDestinationPort; },
                    "proxyServers[0].forwardingDestinationPort", true});
    keys.push_back({"socketBufferSize", 1, kSocketBufferMax,
                    [](const std::string& v) { return InProxy("socketBufferSize", v); },
                    [](const tIpStackConfig& c) { return Proxy0(c).socketBufferSize; },
                    "proxyServers[0].socketBufferSize"});
    keys.push_back({"sendReceiveSize", 0, 1024 * 1024, [](const std::string& v) { return InProxy("sendReceiveSize", v); },
                    [](const tIpStackConfig& c) { return Proxy0(c).sendReceiveSize; },
                    "proxyServers[0].sendReceiveSize"});
    return keys;
}

// A value as JSON text and as a number (saturated where it passes 63 bits).
struct tValue {
    std::string text;
    // The number decides which outcome is expected, while the text is what goes into the document.
    int64_t number;
};

std::vector<tValue> ValuesAround(const tNumericKey& key) {
    // The large values catch a reader that narrows before it checks: 4294967295 cut to 16 bits is
    // 65535, a valid port, and 18446744073709551615 read as signed 64 bits is -1. Adding 1 to the
    // maximum cannot overflow, as the largest maximum in the table is 67108864.
    std::vector<tValue> values = {
        {"-1", -1},
        {"-9223372036854775808", INT64_MIN},
        {"0", 0},
        {std::to_string(key.minimum), key.minimum},
        {std::to_string(key.maximum), key.maximum},
        {std::to_string(key.maximum + 1), key.maximum + 1},
        {"4294967295", 4294967295LL},
        {"9223372036854775808", INT64_MAX},
        {"18446744073709551615", INT64_MAX},
        {"1e300", INT64_MAX},
    };
    // With a minimum of 0 the value below it is -1, which is already in the list. For a stream
    // buffer this adds 2047.
    if (key.minimum > 0) values.push_back({std::to_string(key.minimum - 1), key.minimum - 1});
    return values;
}

// A substring search, so a refusal that names a deeper place, such as a member below the expected
// VLAN, matches too.
bool MentionsContext(const nlohmann::json& detail, const std::string& context) {
    return ItemsOf(detail).find("ipstack_kUsageTypeConfigContext=" + context) != std::string::npos;
}

TEST(ConfigNumberRangesTest, EveryNumericKeyIsReadWithinItsRangeAndRefusedOutside) {
    for (const tNumericKey& key : NumericKeys()) {
        for (const tValue& value : ValuesAround(key)) {
            SCOPED_TRACE(key.key + " = " + value.text);
            const std::string document = key.document(value.text);
            // Code 0 means that the document was accepted.
            const tRejection rejection = Reject(document);
            if (value.number >= key.minimum && value.number <= key.maximum) {
                // Fatal, so a wrongly refused value ends the whole test before the same document
                // is read again for its value.
                ASSERT_EQ(rejection.code, 0) << rejection.detail.dump();
                EXPECT_EQ(key.readBack(Read(document)), value.number);
                continue;
            }
            // For listenPort, -1 and 1e300 are refused by type, but 0 is a proper unsigned number
            // and is refused by its minimum. The value 18446744073709551615 still fits an unsigned
            // 64-bit integer, so it fails by range too.
            const bool byType =
                key.unsignedOnly && (value.number < 0 || value.text.find('e') != std::string::npos);
            EXPECT_EQ(rejection.code, byType ? kelvrnipstackErrConfigWrongType : kelvrnipstackErrConfigBadValue)
                << rejection.detail.dump();
            EXPECT_TRUE(MentionsContext(rejection.detail, key.context)) << rejection.detail.dump();
            // A refusal by type is not checked for a bound.
            if (byType) continue;
            const bool above = value.number > key.maximum;
            // For an MTU of 65536 the text looked for is "kUsageTypeMaxValue=65535:int32_t". For a
            // stream buffer of 2047 it is "kUsageTypeMinValue=2048:int32_t".
            const std::string bound = std::string(above ? "kUsageTypeMaxValue=" : "kUsageTypeMinValue=") +
                                      std::to_string(above ? key.maximum : key.minimum) + ":int32_t";
            EXPECT_NE(ItemsOf(rejection.detail).find(bound), std::string::npos) << rejection.detail.dump();
        }
    }
}

}  // namespace numberranges
}  // namespace
