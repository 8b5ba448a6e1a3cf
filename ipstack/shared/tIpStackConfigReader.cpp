/*
 * Turns the JSON text of a stack's configuration into a tIpStackConfig, checking values on the way
 * and reporting a bad one with its path in the document. Parse hands the parsed document to
 * ReadDocument, which descends from interfaces to MACs to VLANs and then reads the proxy servers.
 * Defaults travel down the same way: buffer sizes from the document to the MACs, the loopback mode
 * from an interface to its MACs, and names from parent to child. One tReadState lives for the
 * whole read and collects names and static addresses, so duplicates are found across interfaces
 * and not only within one.
 */
#include "ipstack/shared/tIpStackConfigReader.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <set>

#include <nlohmann/json.hpp>

#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/tJsonValidator.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

using json = nlohmann::json;
using Config = tIpStackConfig;

// The three name limits fit the names that ReadMac and ReadVlan derive. An interface name of 8
// bytes plus "_" and one digit gives 10, and a MAC name of 10 plus "." and a four-digit VLAN id
// gives 15. Changing one limit without the others can make derived names fail their own length
// test.
constexpr size_t kMaxInterfaceNameLength = 8;
constexpr size_t kMaxMacNameLength = 10;
constexpr size_t kMaxVlanNameLength = 15;
// 802.1Q reserves the id 4095, so 4094 is the highest one a tagged VLAN can carry.
constexpr uint64_t kMaxVlanId = 4094;
// The priority field of an 802.1Q tag has three bits, hence 0 to 7.
constexpr uint64_t kMaxVlanPriority = 7;
constexpr int64_t kMaxPort = 65535;
// The lower bound for ports that must be named. The optional source port of a proxy is read with 0
// as its minimum instead.
constexpr int64_t kMinPort = 1;
// The kit keeps an interface's MTU in 16 bits; 0 keeps the port's own.
constexpr int64_t kMaxMtu = 65535;
// A stream buffer holds at least one frame and at most 16 times the larger default.
constexpr int64_t kMinStreamBufferSize = 2048;
constexpr int64_t kMaxStreamBufferSize = 64 * 1024 * 1024;
// Socket buffers as a host grants them at most (16 MiB).
constexpr int64_t kMinSocketBufferSize = 1;
constexpr int64_t kMaxSocketBufferSize = 16 * 1024 * 1024;
// One forwarding buffer per direction and connection; 0 allocates none.
constexpr int64_t kMaxSendReceiveSize = 1024 * 1024;

// Exactly two digits per byte are required here, and ScanMacAddress depends on that: its
// conversion has no width limit of its own and would take a longer run of digits as one byte.
constexpr const char kMacAddressPattern[] = "^(([0-9a-fA-F]{2}[:-]){5}([0-9a-fA-F]{2}))$";
// The same six-byte form plus the two mode words. It is kept apart from the pattern above because
// a static ARP entry needs a real address and must not accept "inherit" or "generated".
constexpr const char kMacAddressModePattern[] = "^(inherit|generated|([0-9a-fA-F]{2}[:-]){5}([0-9a-fA-F]{2}))$";

// What one read keeps across the document.
struct tReadState {
    // Both sizes start with the built-in defaults. ReadDocument replaces them with the document's
    // own top-level values before the first interface is read, and ReadMac then uses them as
    // defaults for its MAC.
    uint32_t txStreamBufferSize = Config::kDefaultTxStreamBufferSize;
    uint32_t rxStreamBufferSize = Config::kDefaultRxStreamBufferSize;
    // MAC and VLAN names are stored in lower case, so "Eth0" and "eth0" count as the same name.
    // The two sets are separate, which lets an untagged VLAN take over the name of its MAC.
    std::set<std::string> macNames;
    std::set<std::string> vlanNames;
    // IPv4 addresses are compared as they are written, without the subnet mask.
    std::set<std::string> ipv4StaticAddresses;
    // IPv6 addresses are stored in their standard text form, because one address can be written in
    // several ways.
    std::set<std::string> ipv6StaticAddresses;
};

// Builds the path of a list entry for the reports. A nested member brings its own leading dot:
// "vornInterfaces[0]", ".MACs" and 1 give "vornInterfaces[0].MACs[1]". At the top level the path
// is empty and the member has no dot.
std::string Indexed(const std::string& path, const char* member, size_t index) {
    return path + member + "[" + std::to_string(index) + "]";
}

// A member whose value is null still counts as present. A value that is not an object has no
// members, so the test can be used before the type of the value is known.
bool Has(const json& value, const char* member) { return value.is_object() && value.contains(member); }

// An optional number read with the library's value-with-default
// conversion, except that a floating-point value outside T's range
// saturates instead of converting out of range.
template <typename T>
T NumberValue(const json& object, const char* member, T defaultValue) {
    // Only floating-point values need this detour, since converting a double outside T's range to
    // an integer is undefined in C++.
    if (Has(object, member) && object[member].is_number_float()) {
        const double value = object[member].get<double>();
        // For int64_t this is 2^63, which a double holds exactly. The largest int64_t, 2^63 - 1,
        // would be rounded up to the same double, so the upper test must use >= against the power
        // of two.
        const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
        // For an unsigned T the border is -1, because anything above it truncates to 0 or more.
        // For a signed T the border itself is the smallest value, so returning the minimum is
        // exact there.
        if (!(value > (std::is_signed_v<T> ? -limit : -1.0))) return std::numeric_limits<T>::min();
        if (value >= limit) return std::numeric_limits<T>::max();
    }
    // A missing member gives the default. A member of a type that does not convert, such as a
    // string, makes the library throw, and Parse turns that into a report.
    return object.value(member, defaultValue);
}

// Letters A to Z become a to z; every other byte stays.
std::string AsciiLowerCase(std::string text) {
    for (char& c : text) {
        // The test is done on plain byte values, so no locale takes part. The bytes of multi-byte
        // UTF-8 characters lie outside A to Z, which means that names in other scripts are
        // compared exactly as written.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Six hexadecimal bytes separated by ':' or '-'; bytes that neither form
// yields keep their preset value.
void ScanMacAddress(const std::string& text, Config::MacBytes& bytes) {
    // Each separator may be ':' or '-', mixed within one text.
    size_t position = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            if (position >= text.size() || (text[position] != ':' && text[position] != '-')) return;
            ++position;
        }
        int consumed = 0;
        // %n stores how many characters the conversion took, which moves the position on to the
        // next separator. For "00-1A:..." the first byte takes 2 characters, the separator is at
        // position 2 and the second byte starts at 3. The callers match the text against a MAC
        // pattern first, so the early returns are not reached for an accepted address.
        if (std::sscanf(text.c_str() + position, "%hhx%n", &bytes[i], &consumed) != 1) return;
        position += static_cast<size_t>(consumed);
    }
}

// The standard text form of an IPv6 address; the text itself when it does
// not convert.
std::string StandardIpv6Text(const std::string& address) {
    in6_addr bytes{};
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop writes lower-case digits and shortens the longest run of zeros, so "2001:DB8:0::1"
    // and "2001:db8::1" both become "2001:db8::1". The buffer has the size the platform defines
    // for the longest such text.
    if (inet_pton(AF_INET6, address.c_str(), &bytes) != 1 || !inet_ntop(AF_INET6, &bytes, text, sizeof text))
        return address;
    return text;
}

#define NAME_TOO_LONG(name, problem, path)                                                                   \
    ThrowConfigReport(kelvrnipstackErrConfigNameTooLong, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigNameTooLong), \
                      {tReportItem::Text(kUsageRequestedValue, (name)), tReportItem::Text(kUsageProblemDesc, (problem)), \
                       tReportItem::Text(kUsageConfigContext, (path))})

// The report carries the bound as an int32_t, so a limit passed here must stay below 2^31. The
// largest one in use is 64 MiB, or 67108864.
#define BOUND_REPORT(usage, bound, path)                                                                    \
    ThrowConfigReport(kelvrnipstackErrConfigBadValue, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigBadValue), \
                      {tReportItem::Int32((usage), static_cast<int32_t>(bound)), tReportItem::Text(kUsageConfigContext, (path))})

// An optional number of T within [minimum, maximum], refused with the
// member's path and the bound it passes otherwise. The value is compared as
// it is written, never truncated first: an unsigned value beyond 63 bits
// and a floating-point one beyond 64 bits count as above the range.
template <typename T>
T ReadBounded(const json& object, const char* member, T defaultValue, int64_t minimum, int64_t maximum,
              const std::string& path) {
    int64_t value = defaultValue;
    // The library stores a non-negative integer as unsigned. A plain cast of 2^63 to int64_t would
    // come out negative and be reported as below the minimum, so larger values are held at the
    // largest int64_t and fail the maximum test instead.
    if (Has(object, member) && object[member].is_number_unsigned()) {
        const uint64_t wide = object[member].get<uint64_t>();
        value = wide > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                  : static_cast<int64_t>(wide);
    } else if (Has(object, member) && object[member].is_boolean()) {
        value = object[member].get<bool>() ? 1 : 0;  // as every optional number takes it
    } else {
        // Negative integers, floating-point numbers and missing members come through here. A value
        // such as 1e300 saturates at the largest int64_t and is then refused as above the maximum.
        value = NumberValue<int64_t>(object, member, defaultValue);
    }
    // Top-level members are read with an empty path and are reported by their bare name, without a
    // leading dot.
    const std::string where = path.empty() ? std::string(member) : path + "." + member;
    // The default passes through the same two tests as a written value, so a caller's default must
    // lie within its own range unless the member is known to be present. Maximum and minimum must
    // also fit T, as the cast below relies on these tests.
    if (value > maximum) BOUND_REPORT(kUsageMaxValue, maximum, where);
    if (value < minimum) BOUND_REPORT(kUsageMinValue, minimum, where);
    return static_cast<T>(value);
}

// A port: at most 65535 and at least `minimum`.
uint16_t ReadPort(const json& entry, const char* member, int64_t defaultValue, int64_t minimum, const std::string& path) {
    // A default of 0 together with the minimum 1 works only for ports whose presence was checked
    // beforehand, as ReadProxyServer does for the listen and destination ports.
    return ReadBounded<uint16_t>(entry, member, static_cast<uint16_t>(defaultValue), minimum, kMaxPort, path);
}

uint32_t ReadStreamBufferSize(const json& object, const char* member, uint32_t defaultValue, const std::string& path) {
    return ReadBounded<uint32_t>(object, member, defaultValue, kMinStreamBufferSize, kMaxStreamBufferSize, path);
}

template <typename T>
T ReadSocketBufferSize(const json& object, const char* member, T defaultValue, const std::string& path) {
    // T is deduced from the type of the default, so the constant passed by the caller decides the
    // type of the result.
    return ReadBounded<T>(object, member, defaultValue, kMinSocketBufferSize, kMaxSocketBufferSize, path);
}

Config::ArpEntry ReadArpEntry(const json& entry, const std::string& path) {
    // The members must be checked before they are indexed: operator[] on a constant JSON object
    // with a missing key is undefined behaviour and does not throw. The other functions here keep
    // the same order, with either RequireMembers or Has in front.
    tJsonValidator::RequireMembers(entry, {{"ipv4Address", tJsonType::string}, {"macAddress", tJsonType::string}}, path);
    tJsonValidator::RequireMatch(entry["macAddress"], kMacAddressPattern, kProblemMacAddressAcceptableValues,
                                 path + ".macAddress");
    Config::ArpEntry arp;
    ScanMacAddress(entry.value("macAddress", std::string("00:00:00:00:00:00")), arp.macAddress);
    tJsonValidator::RequireMatch(entry["ipv4Address"], kIpv4Pattern, kProblemNotValidIPv4Address, path + ".ipv4Address");
    arp.ipv4Address = entry["ipv4Address"].get<std::string>();
    return arp;
}

// An optional list: null, {} and [] give nothing, an object its member
// values, any other single value one entry.
void ReadArpTable(const json& owner, const std::string& path, std::vector<Config::ArpEntry>& table) {
    if (!Has(owner, "staticArpTable")) return;
    size_t n = 0;
    for (const json& entry : owner["staticArpTable"]) {
        table.push_back(ReadArpEntry(entry, Indexed(path, ".staticArpTable", n++)));
    }
}

// The "address" of each "gatewayAddresses" entry of an IPv4 or IPv6 object
// at `path`, whatever the mode; gateways have no duplicate test.
void ReadGatewayAddresses(const json& object, const std::string& path, const char* pattern, const char* problem,
                          std::vector<std::string>& addresses) {
    if (!Has(object, "gatewayAddresses")) return;
    size_t n = 0;
    for (const json& entry : object["gatewayAddresses"]) {
        const std::string entryPath = Indexed(path, ".gatewayAddresses", n++);
        tJsonValidator::RequireMembers(entry, {{"address", tJsonType::string}}, entryPath);
        tJsonValidator::RequireMatch(entry["address"], pattern, problem, entryPath + ".address");
        addresses.push_back(entry["address"].get<std::string>());
    }
}

void ReadIpv4(const json& vlanEntry, const std::string& vlanPath, tReadState& state, Config::Vlan& vlan) {
    // Without an "IPv4" member duplicate address detection is off, while an "IPv4" object that
    // leaves out "DAD" gets it switched on. A present object without "mode" still leaves IPv4
    // disabled.
    if (!Has(vlanEntry, "IPv4")) {
        vlan.ipv4Mode = Config::Ipv4Mode::disabled;
        vlan.ipv4DAD = false;
        return;
    }
    const json& ipv4 = vlanEntry["IPv4"];
    vlan.ipv4Mode = Config::Ipv4Mode::disabled;
    if (Has(ipv4, "mode")) {
        tJsonValidator::RequireMatch(ipv4["mode"], "^(disabled|autoip|static)$", kProblemIPv4ModeAcceptableValues,
                                     vlanPath + ".IPv4.mode");
        const std::string& mode = ipv4["mode"].get_ref<const std::string&>();
        if (mode == "autoip") vlan.ipv4Mode = Config::Ipv4Mode::autoip;
        if (mode == "static") vlan.ipv4Mode = Config::Ipv4Mode::static_;
    }
    // The list is required and read only in static mode. With "autoip" or "disabled", any static
    // addresses in the document are neither checked nor stored, and they do not count as
    // duplicates of others.
    if (vlan.ipv4Mode == Config::Ipv4Mode::static_) {
        tJsonValidator::RequireMembers(ipv4, {{"staticAddresses", tJsonType::array}}, vlanPath + ".IPv4");
        size_t n = 0;
        for (const json& entry : ipv4["staticAddresses"]) {
            const std::string path = Indexed(vlanPath, ".IPv4.staticAddresses", n++);
            tJsonValidator::RequireMembers(entry, {{"address", tJsonType::string}, {"subnetMask", tJsonType::string}}, path);
            tJsonValidator::RequireMatch(entry["address"], kIpv4Pattern, kProblemNotValidIPv4Address, path + ".address");
            tJsonValidator::RequireMatch(entry["subnetMask"], kIpv4Pattern, kProblemNotValidIPv4Address,
                                         path + ".subnetMask");
            Config::Ipv4StaticAddress address{entry["address"].get<std::string>(), entry["subnetMask"].get<std::string>()};
            // The set belongs to the whole read, so the same address on VLANs of two different
            // interfaces is refused as well.
            tIpStackConfigReader::RequireUnique(address.address, state.ipv4StaticAddresses,
                                                kProblemDuplicateIpv4Address, path);
            vlan.ipv4StaticAddresses.push_back(std::move(address));
        }
    }
    ReadGatewayAddresses(ipv4, vlanPath + ".IPv4", kIpv4Pattern, kProblemNotValidIPv4Address, vlan.ipv4GatewayAddresses);
    vlan.ipv4DAD = true;
    if (Has(ipv4, "DAD")) {
        tJsonValidator::RequireType(ipv4["DAD"], tJsonType::boolean, vlanPath + ".IPv4.DAD");
        vlan.ipv4DAD = ipv4["DAD"].get<bool>();
    }
}

void ReadIpv6(const json& vlanEntry, const std::string& vlanPath, tReadState& state, Config::Vlan& vlan) {
    // The defaults differ from IPv4: detection stays on even without an "IPv6" member, and an
    // object that is present without "mode" means enabled.
    if (!Has(vlanEntry, "IPv6")) {
        vlan.ipv6Mode = Config::Ipv6Mode::disabled;
        vlan.ipv6DAD = true;
        vlan.ipv6StatelessAutoConfig = true;
        return;
    }
    const json& ipv6 = vlanEntry["IPv6"];
    const std::string path = vlanPath + ".IPv6";
    vlan.ipv6Mode = Config::Ipv6Mode::enabled;
    if (Has(ipv6, "mode")) {
        tJsonValidator::RequireMatch(ipv6["mode"], "^(disabled|enabled)$", kProblemIPv6ModeAcceptableValues,
                                     path + ".mode");
        if (ipv6["mode"].get_ref<const std::string&>() != "enabled") vlan.ipv6Mode = Config::Ipv6Mode::disabled;
    }
    // Unlike the IPv4 list, this one is optional and is read whatever the mode, so its entries are
    // checked and take part in the duplicate test even when IPv6 is disabled.
    if (Has(ipv6, "staticAddresses")) {
        size_t n = 0;
        for (const json& entry : ipv6["staticAddresses"]) {
            const std::string entryPath = Indexed(path, ".staticAddresses", n++);
            tJsonValidator::RequireMembers(entry, {{"address", tJsonType::string}}, entryPath);
            tJsonValidator::RequireMatch(entry["address"], kIpv6PrefixPattern, kProblemNotValidIPv6AddressWithPrefix,
                                         entryPath + ".address");
            const std::string& text = entry["address"].get_ref<const std::string&>();
            const size_t slash = text.find('/');
            // "2001:db8::1/64" is split into the address "2001:db8::1" and the prefix length 64.
            // The split needs the slash and the number after it, so the pattern test has to come
            // first.
            Config::Ipv6StaticAddress address{text.substr(0, slash), std::stoi(text.substr(slash + 1))};
            // Only the key for the comparison is standardised; the configuration keeps the text as
            // written. The prefix length is not part of the key, so one address with /64 and again
            // with /48 is a duplicate.
            tIpStackConfigReader::RequireUnique(StandardIpv6Text(address.address), state.ipv6StaticAddresses,
                                                kProblemDuplicateIpv6Address, entryPath);
            vlan.ipv6StaticAddresses.push_back(std::move(address));
        }
    }
    ReadGatewayAddresses(ipv6, path, kIpv6Pattern, kProblemNotValidIPv6AddressWithoutPrefix, vlan.ipv6GatewayAddresses);
    if (Has(ipv6, "DAD")) tJsonValidator::RequireType(ipv6["DAD"], tJsonType::boolean, path + ".DAD");
    vlan.ipv6DAD = ipv6.value("DAD", true);
    if (Has(ipv6, "statelessAutoConfig"))
        tJsonValidator::RequireType(ipv6["statelessAutoConfig"], tJsonType::boolean, path + ".statelessAutoConfig");
    vlan.ipv6StatelessAutoConfig = ipv6.value("statelessAutoConfig", true);
}

Config::Vlan ReadVlan(const json& entry, const std::string& path, const std::string& macName,
                      std::set<uint16_t>& vlanIds, tReadState& state) {
    Config::Vlan vlan;
    if (Has(entry, "isTagged")) {
        tJsonValidator::RequireType(entry["isTagged"], tJsonType::boolean, path + ".isTagged");
        vlan.isTagged = entry["isTagged"].get<bool>();
    }
    if (vlan.isTagged) {
        tJsonValidator::RequireMembers(entry, {{"id", tJsonType::numberUnsigned}}, path);
        const uint64_t id = entry["id"].get<uint64_t>();
        // The comparison is made on 64 bits before narrowing. Cast first, an id of 65537 would
        // become 1 and be accepted.
        if (id > kMaxVlanId) BOUND_REPORT(kUsageMaxValue, kMaxVlanId, path);
        vlan.id = static_cast<uint16_t>(id);
        if (Has(entry, "priority")) {
            tJsonValidator::RequireMembers(entry, {{"priority", tJsonType::numberUnsigned}}, path);
            const uint64_t priority = entry["priority"].get<uint64_t>();
            if (priority > kMaxVlanPriority) BOUND_REPORT(kUsageMaxValue, kMaxVlanPriority, path);
            vlan.priority = static_cast<uint8_t>(priority);
        }
    }
    vlan.name = entry.value("name", std::string());
    // A missing name and an empty one are treated alike. On the MAC "eth0", a tagged VLAN with id
    // 5 becomes "eth0.5" and an untagged one becomes "eth0".
    if (vlan.name.empty()) vlan.name = vlan.isTagged ? macName + "." + std::to_string(vlan.id) : macName;
    if (vlan.name.size() > kMaxVlanNameLength) NAME_TOO_LONG(vlan.name, kProblemVlanNameTooLong, path);
    tIpStackConfigReader::RequireUnique(AsciiLowerCase(vlan.name), state.vlanNames, kProblemDuplicateVlanName, path);
    // An untagged VLAN enters the set with the id that a new Vlan starts with, so a second
    // untagged VLAN on the same MAC is refused here even if its name differs.
    if (!vlanIds.insert(vlan.id).second) {
        ThrowConfigReport(kelvrnipstackErrConfigBadValue, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigBadValue),
                          {tReportItem::UInt32(kUsageBadValue, vlan.id),
                           tReportItem::Text(kUsageProblemDesc, kProblemDuplicateVlanId),
                           tReportItem::Text(kUsageConfigContext, path)});
    }
    ReadIpv4(entry, path, state, vlan);
    ReadIpv6(entry, path, state, vlan);
    ReadArpTable(entry, path, vlan.staticArpTable);
    return vlan;
}

Config::Mac ReadMac(const json& entry, const std::string& path, size_t index, const std::string& interfaceName,
                    Config::LoopbackMode interfaceLoopbackMode, tReadState& state) {
    Config::Mac mac;
    mac.name = entry.value("name", std::string());
    // The first MAC takes the interface's name and later ones add their index: "eth0", "eth0_1",
    // "eth0_2". With an interface name of 8 bytes, index 10 gives 11 bytes, so from there on the
    // document has to name the MAC itself.
    if (mac.name.empty()) mac.name = index == 0 ? interfaceName : interfaceName + "_" + std::to_string(index);
    if (mac.name.size() > kMaxMacNameLength) NAME_TOO_LONG(mac.name, kProblemMacNameTooLong, path);
    tIpStackConfigReader::RequireUnique(AsciiLowerCase(mac.name), state.macNames, kProblemDuplicateMacName, path);
    // 0 serves as both default and minimum, so leaving out "MTU" is the same as writing 0.
    mac.MTU = ReadBounded<uint32_t>(entry, "MTU", 0, 0, kMaxMtu, path);
    if (Has(entry, "address")) {
        tJsonValidator::RequireMatch(entry["address"], kMacAddressModePattern, kProblemMacAddressAcceptableValues,
                                     path + ".address");
    }
    // The pattern has left three cases: the two words and a six-byte address. Only the last one
    // fills mac.address, and a missing member means "inherit".
    const std::string address = entry.value("address", std::string("inherit"));
    if (address == "inherit") {
        mac.addressMode = Config::MacAddressMode::inherit;
    } else if (address == "generated") {
        mac.addressMode = Config::MacAddressMode::generated;
    } else {
        mac.addressMode = Config::MacAddressMode::explicit_;
        ScanMacAddress(address, mac.address);
    }
    mac.vornTxStreamBufferSize = ReadStreamBufferSize(entry, "vornTxStreamBufferSize", state.txStreamBufferSize, path);
    mac.vornRxStreamBufferSize = ReadStreamBufferSize(entry, "vornRxStreamBufferSize", state.rxStreamBufferSize, path);
    mac.loopbackMode = tIpStackConfigReader::ReadLoopbackMode(entry, path, interfaceLoopbackMode);
    tJsonValidator::RequireMembers(entry, {{"VLANs", tJsonType::array}}, path);
    // The set is new for each MAC, so two MACs may use the same VLAN id, whereas VLAN names must
    // differ across the whole document.
    std::set<uint16_t> vlanIds;
    size_t k = 0;
    for (const json& vlanEntry : entry["VLANs"]) {
        mac.VLANs.push_back(ReadVlan(vlanEntry, Indexed(path, ".VLANs", k++), mac.name, vlanIds, state));
    }
    // An empty "VLANs" array passes the member check above but is reported like a missing member,
    // because a MAC needs at least one VLAN.
    if (mac.VLANs.empty()) {
        ThrowConfigReport(kelvrnipstackErrConfigMissingMember, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigMissingMember),
                          {tReportItem::Text(kUsageProblemDesc, kProblemVlanRequired),
                           tReportItem::Text(kUsageConfigContext, path)});
    }
    return mac;
}

Config::VornInterface ReadInterface(const json& entry, const std::string& path, tReadState& state) {
    tJsonValidator::RequireMembers(entry, {{"MACs", tJsonType::array}, {"name", tJsonType::string}}, path);
    Config::VornInterface vornInterface;
    vornInterface.name = entry["name"].get<std::string>();
    if (vornInterface.name.size() > kMaxInterfaceNameLength)
        NAME_TOO_LONG(vornInterface.name, kProblemVornIfcNameTooLong, path);
    // This mode becomes the default for the interface's MACs, so it has to be read before the
    // loop. An interface that does not name one passes on externalOnly.
    const Config::LoopbackMode loopbackMode =
        tIpStackConfigReader::ReadLoopbackMode(entry, path, Config::LoopbackMode::externalOnly);
    size_t j = 0;
    for (const json& macEntry : entry["MACs"]) {
        vornInterface.MACs.push_back(ReadMac(macEntry, Indexed(path, ".MACs", j), j, vornInterface.name, loopbackMode, state));
        // The index is used twice in the call above, for the path and for the derived name. Since
        // C++ leaves the order of evaluating arguments open, it is advanced in a separate
        // statement.
        ++j;
    }
    ReadArpTable(entry, path, vornInterface.staticArpTable);
    return vornInterface;
}

// "localhost" is 127.0.0.1 and "any" the empty text (any address).
std::string MapProxyAddress(std::string address) {
    // The results are final texts: an input of "any" and an empty input both end as the empty
    // text.
    if (address == "localhost") return "127.0.0.1";
    if (address == "any") return {};
    return address;
}

Config::ProxyServer ReadProxyServer(const json& entry, const std::string& path) {
    // Each member is required by its own call, which fixes the order in which missing ones are
    // reported: protocol first, destination port last.
    tJsonValidator::RequireMembers(entry, {{"protocol", tJsonType::string}}, path);
    tJsonValidator::RequireMembers(entry, {{"direction", tJsonType::string}}, path);
    tJsonValidator::RequireMembers(entry, {{"listenPort", tJsonType::numberUnsigned}}, path);
    tJsonValidator::RequireMembers(entry, {{"forwardingDestinationAddress", tJsonType::string}}, path);
    tJsonValidator::RequireMembers(entry, {{"forwardingDestinationPort", tJsonType::numberUnsigned}}, path);
    tJsonValidator::RequireMatch(entry["protocol"], "^(tcp|udp)$", kProblemProxyServerProtocolAcceptableValues,
                                 path + ".protocol");
    tJsonValidator::RequireMatch(entry["direction"], "^(outbound|inbound)$", kProblemProxyServerDirectionAcceptableValues,
                                 path + ".direction");
    for (const char* member : {"listenAddress", "forwardingSourceAddress"}) {
        if (!Has(entry, member)) continue;
        // Both addresses are optional, and an empty text is accepted as if the member were left
        // out. The destination further down accepts neither the empty text nor "any", since a
        // connection needs a definite target.
        tJsonValidator::RequireMatchAny(entry[member], {"^$", "^any$", "^localhost$", kIpv4Pattern, kIpv6Pattern},
                                        kProblemProxyServerAddressAcceptableValues, path + "." + member);
    }
    tJsonValidator::RequireMatchAny(entry["forwardingDestinationAddress"], {"^localhost$", kIpv4Pattern, kIpv6Pattern},
                                    kProblemProxyServerForwardingDestinationAddressAcceptableValues,
                                    path + ".forwardingDestinationAddress");
    Config::ProxyServer proxy;
    proxy.protocol = entry["protocol"].get_ref<const std::string&>() == "udp" ? Config::Protocol::udp : Config::Protocol::tcp;
    const bool outbound = entry["direction"].get_ref<const std::string&>() == "outbound";
    proxy.direction = outbound ? Config::Direction::outbound : Config::Direction::inbound;
    std::string listenAddress = entry.value("listenAddress", std::string());
    if (listenAddress.empty()) listenAddress = outbound ? "localhost" : "any";
    proxy.listenAddress = MapProxyAddress(listenAddress);
    proxy.listenPort = ReadPort(entry, "listenPort", 0, kMinPort, path);
    proxy.forwardingSourceAddress = MapProxyAddress(entry.value("forwardingSourceAddress", std::string()));
    // 0 stands for any source port.
    proxy.forwardingSourcePort = ReadPort(entry, "forwardingSourcePort", 0, 0, path);
    const std::string destination = entry["forwardingDestinationAddress"].get<std::string>();
    proxy.forwardingDestinationAddress = destination == "localhost" ? "127.0.0.1" : destination;
    proxy.forwardingDestinationPort = ReadPort(entry, "forwardingDestinationPort", 0, kMinPort, path);
    if (Has(entry, "reuseAddress")) tJsonValidator::RequireType(entry["reuseAddress"], tJsonType::boolean, path + ".reuseAddress");
    proxy.reuseAddress = entry.value("reuseAddress", false);
    proxy.socketBufferSize = ReadSocketBufferSize(entry, "socketBufferSize", Config::kDefaultProxySocketBufferSize, path);
    proxy.sendReceiveSize =
        ReadBounded<uint32_t>(entry, "sendReceiveSize", Config::kDefaultProxySendReceiveSize, 0, kMaxSendReceiveSize, path);
    return proxy;
}

void ReadDocument(const json& root, Config& config) {
    tReadState state;
    const std::string topLevel;
    config.defaultVizaroTcpSocketReceiveBufferSize = ReadSocketBufferSize(
        root, "defaultVizaroTcpSocketReceiveBufferSize", Config::kDefaultVizaroSocketBufferSize, topLevel);
    config.defaultVizaroTcpSocketSendBufferSize = ReadSocketBufferSize(
        root, "defaultVizaroTcpSocketSendBufferSize", Config::kDefaultVizaroSocketBufferSize, topLevel);
    config.defaultVizaroUdpSocketReceiveBufferSize = ReadSocketBufferSize(
        root, "defaultVizaroUdpSocketReceiveBufferSize", Config::kDefaultVizaroSocketBufferSize, topLevel);
    config.defaultVizaroUdpSocketSendBufferSize = ReadSocketBufferSize(
        root, "defaultVizaroUdpSocketSendBufferSize", Config::kDefaultVizaroSocketBufferSize, topLevel);
    // The stream buffer sizes must be in the state before the interfaces are read, because each
    // MAC takes its defaults from there. A MAC that names its own size overrides them for itself
    // alone.
    state.txStreamBufferSize =
        ReadStreamBufferSize(root, "vornTxStreamBufferSize", Config::kDefaultTxStreamBufferSize, topLevel);
    state.rxStreamBufferSize =
        ReadStreamBufferSize(root, "vornRxStreamBufferSize", Config::kDefaultRxStreamBufferSize, topLevel);
    tJsonValidator::RequireMembers(root, {{"vornInterfaces", tJsonType::array}}, "root");
    size_t i = 0;
    // Entries are appended to the caller's configuration one by one, so when an entry is refused,
    // those read before it are already in there.
    for (const json& entry : root["vornInterfaces"]) {
        config.vornInterfaces.push_back(ReadInterface(entry, Indexed("", "vornInterfaces", i++), state));
    }
    // Proxy servers are optional, unlike "vornInterfaces", which must be present as an array but
    // may be empty.
    if (!Has(root, "proxyServers")) return;
    i = 0;
    for (const json& entry : root["proxyServers"]) {
        config.proxyServers.push_back(ReadProxyServer(entry, Indexed("", "proxyServers", i++)));
    }
}

#undef NAME_TOO_LONG
#undef BOUND_REPORT

}  // namespace

void tIpStackConfigReader::Parse(const std::string& text, tIpStackConfig& config) {
    config.vornInterfaces.clear();
    const json document = tJsonValidator::Parse(text);
    try {
        ReadDocument(document, config);
    } catch (const json::exception& error) {
        ThrowJsonLibraryReport(kelvrnipstackErrJsonLibrary, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrJsonLibrary), error.id,
                               error.what(), false);
    }
}

tIpStackConfig::LoopbackMode tIpStackConfigReader::ReadLoopbackMode(const nlohmann::json& object,
                                                                    const std::string& contextPath,
                                                                    tIpStackConfig::LoopbackMode defaultMode) {
    if (Has(object, "loopbackMode")) {
        tJsonValidator::RequireMatch(object["loopbackMode"], "^(externalOnly|internalOnly|externalAndInternal)$",
                                     kProblemLoopbackModeAcceptableValues, contextPath + ".loopbackMode");
    }
    // A missing member gives the empty text, which matches none of the names below and so falls
    // through to the caller's default.
    const std::string mode = object.value("loopbackMode", std::string());
    if (mode == "externalOnly") return Config::LoopbackMode::externalOnly;
    if (mode == "internalOnly") return Config::LoopbackMode::internalOnly;
    if (mode == "externalAndInternal") return Config::LoopbackMode::externalAndInternal;
    return defaultMode;
}

void tIpStackConfigReader::RequireUnique(const std::string& text, std::set<std::string>& seen, const char* problem,
                                         const std::string& contextPath) {
    // insert both tests and records, so a text is remembered from its first use on. Callers pass
    // the form that is to be compared, and the report shows that form: a repeated "ETH0" is
    // reported as "eth0".
    if (seen.insert(text).second) return;
    ThrowConfigReport(kelvrnipstackErrConfigBadValue, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrConfigBadValue),
                      {tReportItem::Text(kUsageBadValue, text), tReportItem::Text(kUsageProblemDesc, problem),
                       tReportItem::Text(kUsageConfigContext, contextPath)});
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
