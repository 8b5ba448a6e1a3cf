/*
 * Builds stack configuration documents as JSON, either in one call from a few values or step by
 * step on a document the generator owns. Interfaces come first, then their MACs, then the VLANs,
 * and address settings need an existing VLAN. MACs and VLANs are addressed by running numbers
 * counted across the whole document, while a MAC is added by the index of its interface. Both ways
 * share the search functions and one process-wide counter for generated addresses. The
 * step-by-step calls return the generator, so they can be chained.
 */
#include "ipstack/shared/tIpStackConfigGenerator.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

using json = nlohmann::json;

// Process-wide source of generated IPv4 addresses.
std::atomic<uint32_t> generatedIpv4Counter{1};

constexpr const char kGeneratedIpv4Mask[] = "255.0.0.0";

}  // namespace

// Numbers MACs from 0 through all interfaces in order: with two MACs on the first interface, n = 2
// is the first MAC of the second. Interfaces of the wrong shape are skipped, but every element of
// a MACs array counts, even one that is not an object.
json* tIpStackConfigGenerator::FindMac(json& document, size_t n) {
    const auto interfaces = document.find("vornInterfaces");
    if (interfaces == document.end() || !interfaces->is_array()) return nullptr;
    size_t index = 0;
    for (json& vornInterface : *interfaces) {
        if (!vornInterface.is_object()) continue;
        const auto macs = vornInterface.find("MACs");
        if (macs == vornInterface.end() || !macs->is_array()) continue;
        for (json& mac : *macs) {
            if (index++ == n) return &mac;
        }
    }
    return nullptr;
}

// Walks the MACs by number until FindMac returns null, counting VLANs across them. With one VLAN
// on MAC 0 and two on MAC 1, n = 2 is the second VLAN of MAC 1.
json* tIpStackConfigGenerator::FindVlan(json& document, size_t n) {
    size_t index = 0;
    for (size_t m = 0; json* mac = FindMac(document, m); ++m) {
        if (!mac->is_object()) continue;
        const auto vlans = mac->find("VLANs");
        if (vlans == mac->end() || !vlans->is_array()) continue;
        for (json& vlan : *vlans) {
            if (index++ == n) return &vlan;
        }
    }
    return nullptr;
}

// Returns the value before the increment, so the first caller gets 1, and concurrent callers get
// different values.
uint32_t tIpStackConfigGenerator::NextGeneratedValue() { return generatedIpv4Counter.fetch_add(1); }

// A number past the last MAC ends in an internal error carrying the stack process's component;
// GetMac differs in naming the daemon.
json& tIpStackConfigGenerator::GetMacValue(json& document, size_t n) {
    if (json* mac = FindMac(document, n)) return *mac;
    ThrowConfigReport(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal), {});
}

json& tIpStackConfigGenerator::GetVlanValue(json& document, size_t n) {
    if (json* vlan = FindVlan(document, n)) return *vlan;
    ThrowConfigReport(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal), {});
}

void tIpStackConfigGenerator::AddMac(json& document, const std::string& name, const std::string& address, size_t n) {
    // Index access turns null into an array and fills it with nulls up to n.
    document["vornInterfaces"][n]["MACs"].push_back(json{{"address", address}, {"name", name}});
}

void tIpStackConfigGenerator::AddVlan(json& document, const std::string& name, uint32_t id, size_t n) {
    json& vlans = GetMacValue(document, n)["VLANs"];
    const bool tagged = id != kUntagged;
    vlans.push_back(json{{"isTagged", tagged}, {"name", name}});
    // An untagged VLAN gets no "id" member at all.
    if (tagged) vlans.back()["id"] = id;
}

// Replaces the whole list of static addresses but leaves other IPv4 members, such as DAD, as they
// are.
void tIpStackConfigGenerator::SetStaticIpv4Address(json& document, const tIpv4Address& address, size_t n) {
    json& ipv4 = GetVlanValue(document, n)["IPv4"];
    ipv4["mode"] = "static";
    json entry = json::object();
    entry["address"] = address.first;
    entry["subnetMask"] = address.second;
    ipv4["staticAddresses"] = json::array();
    ipv4["staticAddresses"].push_back(std::move(entry));
}

void tIpStackConfigGenerator::SetGeneratedIpv4Address(json& document, size_t n) {
    // The value is taken before the VLAN is looked up, so a failed lookup still uses one up.
    const uint32_t v = NextGeneratedValue();
    SetStaticIpv4Address(document, {GeneratedIpv4AddressText(v), kGeneratedIpv4Mask}, n);
}

json tIpStackConfigGenerator::GenerateConfig(const std::string& interfaceName, int32_t vlanId,
                                             const std::string& macAddress, const tIpv4Address& ipv4Address) {
    json document;
    document["schema"] = kSchema;
    document["vornInterfaces"].push_back(json{{"name", interfaceName}});
    AddMac(document, "", macAddress, 0);
    // The cast turns a negative id into a large unsigned one, -1 into 4294967295, before AddVlan
    // compares it with kUntagged.
    AddVlan(document, "", static_cast<uint32_t>(vlanId), 0);
    // An empty address text selects a generated address, and the mask passed with it is then
    // ignored.
    if (!ipv4Address.first.empty()) {
        SetStaticIpv4Address(document, ipv4Address, 0);
    } else {
        SetGeneratedIpv4Address(document, 0);
    }
    GetVlanValue(document, 0)["IPv4"]["DAD"] = false;
    return document;
}

// Indents by four blanks and keeps non-ASCII characters as UTF-8 instead of escaping them; dump
// throws when a string is not valid UTF-8.
std::string tIpStackConfigGenerator::Serialize(const json& document) { return document.dump(4, ' ', false); }

std::string tIpStackConfigGenerator::GeneratedIpv4AddressText(uint32_t v) {
    return "10." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

tIpStackConfigGenerator::tIpStackConfigGenerator() : m_document(std::make_unique<json>(json::object())) {
    (*m_document)["schema"] = kSchema;
}

tIpStackConfigGenerator::~tIpStackConfigGenerator() = default;
// Moving hands over the document, so a moved-from generator may only be destroyed or assigned to.
tIpStackConfigGenerator::tIpStackConfigGenerator(tIpStackConfigGenerator&&) noexcept = default;
tIpStackConfigGenerator& tIpStackConfigGenerator::operator=(tIpStackConfigGenerator&&) noexcept = default;

tIpStackConfigGenerator& tIpStackConfigGenerator::AddVornInterface(const std::string& name) {
    (*m_document)["vornInterfaces"].push_back(json{{"name", name}});
    return *this;
}

// Adding a MAC to an earlier interface shifts the numbers of later ones: with one MAC on each of
// two interfaces, a second on interface 0 turns MAC 1 into MAC 2.
tIpStackConfigGenerator& tIpStackConfigGenerator::AddMac(const std::string& name, const std::string& address,
                                                         size_t interfaceIndex) {
    AddMac(*m_document, name, address, interfaceIndex);
    return *this;
}

tIpStackConfigGenerator& tIpStackConfigGenerator::AddVlan(const std::string& name, uint32_t id, size_t macIndex) {
    json& vlans = GetMac(macIndex)["VLANs"];
    const bool tagged = id != kUntagged;
    vlans.push_back(json{{"isTagged", tagged}, {"name", name}});
    if (tagged) vlans.back()["id"] = id;
    return *this;
}

json& tIpStackConfigGenerator::GetMac(size_t macIndex) {
    if (json* mac = FindMac(*m_document, macIndex)) return *mac;
    ThrowConfigReport(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal), {});
}

json& tIpStackConfigGenerator::GetVlan(size_t vlanIndex) {
    if (json* vlan = FindVlan(*m_document, vlanIndex)) return *vlan;
    ThrowConfigReport(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal), {});
}

tIpStackConfigGenerator& tIpStackConfigGenerator::SetIpv4AutoIp(size_t vlanIndex) {
    json& ipv4 = GetVlan(vlanIndex)["IPv4"];
    // Writing the mode first also turns a missing IPv4 member into an object, which the erase by
    // key needs, as it throws on null.
    ipv4["mode"] = "autoip";
    ipv4.erase("staticAddresses");
    return *this;
}

tIpStackConfigGenerator& tIpStackConfigGenerator::SetIpv6Mode(bool enabled, size_t vlanIndex) {
    GetVlan(vlanIndex)["IPv6"]["mode"] = enabled ? "enabled" : "disabled";
    return *this;
}

tIpStackConfigGenerator& tIpStackConfigGenerator::SetIpv4Static(const std::string& address,
                                                                const std::string& subnetMask, size_t vlanIndex) {
    json& ipv4 = GetVlan(vlanIndex)["IPv4"];
    ipv4["mode"] = "static";
    // Any earlier list is replaced, so after two calls only the second address remains.
    ipv4["staticAddresses"] = json::array({json{{"address", address}, {"subnetMask", subnetMask}}});
    return *this;
}

tIpStackConfigGenerator& tIpStackConfigGenerator::SetIpv4StaticGenerated(size_t vlanIndex) {
    return SetIpv4Static(GeneratedIpv4AddressText(NextGeneratedValue()), kGeneratedIpv4Mask, vlanIndex);
}

std::string tIpStackConfigGenerator::Serialize() const { return Serialize(*m_document); }

}  // namespace nKELVRNIPSTACK_LIB_23_8
