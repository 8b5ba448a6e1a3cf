/*
 * Turns the collected stack information into one JSON document and renders that document as
 * indented JSON or as titled text lines. BuildAllStacksJson relies on the to_json overloads, which
 * the JSON library finds by argument type when a stack, VLAN, address or gateway is stored in a
 * JSON value. FormatAllStacksText walks the same document, so a member renamed in to_json must
 * also be renamed in the text functions and in the title table. Failures of the JSON library leave
 * the build and format functions as status exceptions.
 */
#include "ipstack/shared/IpStackInfoJson.h"

#include <map>
#include <nlohmann/json.hpp>

#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The address family numbers Linux uses for AF_INET and AF_INET6; they are compared with the
// family stored in an address.
constexpr int32_t kFamilyIpv4 = 2;
constexpr int32_t kFamilyIpv6 = 10;
// One indentation step of the text output; its length, 3, is also the indent width of the JSON
// output.
const std::string kIndent = "   ";

// Titles of the text output by JSON member name. A member printed there needs an entry here, or
// GetColumnTitle throws.
const std::map<std::string, std::string> kColumnTitles = {
    {"stackName", "VORN IP stack name"},
    {"VLANs", "VLANs"},
    {"vlanName", "VLAN name"},
    {"vornInterfaceName", "VORN interface"},
    {"macAddress", "MAC"},
    {"ifIndex", "Interface index"},
    {"mtu", "MTU"},
    {"operationalStatus", "Operational status"},
    {"ipv4Addresses", "IPv4 addresses"},
    {"ipv6Addresses", "IPv6 addresses"},
    {"gatewayAddresses", "Gateway addresses"},
    {"address", "Address"},
    {"netmask", "Subnet mask"},
    {"prefixLength", "Prefix length"},
};

// The callers pass their own location, so the status names the function that failed and not this
// helper.
[[noreturn]] void ThrowJsonFailure(const nlohmann::json::exception& e, const kelerr::SourceLocation& location) {
    ThrowWithInternalError(kelvrnipstackErrJsonLibrary, location, e.id, e.what(), "json");
}

// Keeps the order of the input. An address of another family than the two asked for ends up in
// neither list of the document.
nlohmann::json AddressesOfFamily(const std::vector<tIpStackInfo::Address>& addresses, int32_t family) {
    nlohmann::json list = nlohmann::json::array();
    for (const tIpStackInfo::Address& address : addresses) {
        if (address.family == family) list.push_back(address);
    }
    return list;
}

// The six single members must be present, since AppendValueLine throws on a missing one; the three
// lists are optional.
void AppendVlanLines(std::string& text, const nlohmann::json& vlan) {
    for (const char* member : {"vlanName", "vornInterfaceName", "macAddress", "ifIndex", "mtu", "operationalStatus"})
        AppendValueLine(text, vlan, member, 1, true);
    for (const char* list : {"ipv4Addresses", "ipv6Addresses", "gatewayAddresses"}) {
        // to_json leaves empty lists out, so their titles are skipped as well.
        if (!vlan.contains(list)) continue;
        AppendTitle(text, list, 1, true);
        bool first = true;
        for (const nlohmann::json& element : vlan.at(list)) {
            // The previous element's last line has already ended, so this line feed yields a blank
            // line between elements, with none before the first.
            if (!first) AppendLineFeed(text);
            first = false;
            AppendValueLine(text, element, "address", 2, true);
            // Gateways carry an address only; asking them for a netmask or prefix length would
            // throw.
            if (std::string_view(list) != "gatewayAddresses") {
                AppendValueLine(text, element, "netmask", 2, true);
                AppendValueLine(text, element, "prefixLength", 2, true);
            }
        }
    }
}

}  // namespace

// The family is not written, as the list that holds the address already tells it.
void to_json(nlohmann::json& value, const tIpStackInfo::Address& address) {
    value = nlohmann::json{
        {"address", address.address}, {"netmask", address.netmask}, {"prefixLength", address.prefixLength}};
}

void to_json(nlohmann::json& value, const tIpStackInfo::Gateway& gateway) {
    value = nlohmann::json{{"address", gateway.address}};
}

void to_json(nlohmann::json& value, const tIpStackInfo::Vlan& vlan) {
    value = nlohmann::json{{"vlanName", vlan.vlanName},
                           {"vornInterfaceName", vlan.vornInterfaceName},
                           {"macAddress", vlan.macAddress},
                           {"mtu", vlan.mtu},
                           {"operationalStatus", vlan.operationalStatus},
                           {"ifIndex", vlan.ifIndex}};
    // Splits the mixed address list by family; a list without entries is omitted instead of
    // written as an empty array.
    nlohmann::json ipv4 = AddressesOfFamily(vlan.addresses, kFamilyIpv4);
    if (!ipv4.empty()) value["ipv4Addresses"] = std::move(ipv4);
    nlohmann::json ipv6 = AddressesOfFamily(vlan.addresses, kFamilyIpv6);
    if (!ipv6.empty()) value["ipv6Addresses"] = std::move(ipv6);
    if (!vlan.gateways.empty()) value["gatewayAddresses"] = vlan.gateways;
}

void to_json(nlohmann::json& value, const tNamedStackInfo& stack) {
    // "VLANs" is written even when empty, because FormatAllStacksText reads it with at(), which
    // throws on a missing member.
    value = nlohmann::json{{"stackName", stack.stackName}, {"VLANs", nlohmann::json::array()}};
    for (const tIpStackInfo::Vlan& vlan : stack.info.vlans) value["VLANs"].push_back(vlan);
}

nlohmann::json BuildAllStacksJson(const std::vector<tNamedStackInfo>& stacks) {
    try {
        nlohmann::json document{{"ipStacks", nlohmann::json::array()}};
        for (const tNamedStackInfo& stack : stacks) document["ipStacks"].push_back(stack);
        return document;
    } catch (const nlohmann::json::exception& e) {
        ThrowJsonFailure(e, KELVRNIPSTACK_LOCATION(kelvrnipstackErrJsonLibrary));
    }
}

std::string FormatAllStacksJson(const nlohmann::json& document) {
    try {
        // dump throws when a string is not valid UTF-8, so formatting can fail even on a document
        // that was built without error.
        return document.dump(static_cast<int>(kIndent.size()));
    } catch (const nlohmann::json::exception& e) {
        ThrowJsonFailure(e, KELVRNIPSTACK_LOCATION(kelvrnipstackErrJsonLibrary));
    }
}

// Stack lines and the "VLANs" title stand at level 0, a VLAN's lines at level 1 and its addresses
// at level 2. Blank lines separate stacks and VLANs, and a document without stacks gives an empty
// text.
std::string FormatAllStacksText(const nlohmann::json& document) {
    try {
        std::string text;
        bool firstStack = true;
        for (const nlohmann::json& stack : document.at("ipStacks")) {
            if (!firstStack) AppendLineFeed(text);
            firstStack = false;
            AppendValueLine(text, stack, "stackName", 0, true);
            AppendTitle(text, "VLANs", 0, true);
            bool firstVlan = true;
            for (const nlohmann::json& vlan : stack.at("VLANs")) {
                if (!firstVlan) AppendLineFeed(text);
                firstVlan = false;
                AppendVlanLines(text, vlan);
            }
        }
        return text;
    } catch (const nlohmann::json::exception& e) {
        ThrowJsonFailure(e, KELVRNIPSTACK_LOCATION(kelvrnipstackErrJsonLibrary));
    }
}

// An unknown member is reported as an internal error, because the names come from this program and
// not from input. The reference points into the constant table and stays valid while the program
// runs.
const std::string& GetColumnTitle(const std::string& member) {
    const auto found = kColumnTitles.find(member);
    if (found == kColumnTitles.end()) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACK_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(std::move(status));
    }
    return found->second;
}

// Level 2 adds six spaces; level 0 adds nothing.
void AppendIndent(std::string& text, int level) {
    for (int i = 0; i < level; ++i) text += kIndent;
}

void AppendLineFeed(std::string& text) { text += '\n'; }

// Without lineFeed the line stays open after the colon, which lets AppendValueLine put the value
// behind it.
void AppendTitle(std::string& text, const std::string& member, int level, bool lineFeed) {
    AppendIndent(text, level);
    text += GetColumnTitle(member);
    text += ':';
    if (lineFeed) AppendLineFeed(text);
}

void AppendValueLine(std::string& text, const nlohmann::json& object, const std::string& member, int level,
                     bool lineFeed) {
    AppendTitle(text, member, level, false);
    text += ' ';
    const nlohmann::json& value = object.at(member);
    // Strings are taken as they are, since dump would put them in quotes and escape them; other
    // values use their JSON form. An mtu of 1500 at level 1 gives "   MTU: 1500".
    text += value.is_string() ? value.get_ref<const std::string&>() : value.dump();
    if (lineFeed) AppendLineFeed(text);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
