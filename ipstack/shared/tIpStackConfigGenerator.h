#pragma once
// Builds the JSON configuration document of a stack on one bus interface,
// as the configuration reader accepts it. Operations change the caller's
// document in place; MACs and VLANs are counted from 0 across the whole
// document in document order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpStackConfigGenerator {
public:
    // (address, subnet mask)
    using tIpv4Address = std::pair<std::string, std::string>;

    // The schema identifier the generated document names.
    static constexpr const char kSchema[] = "file:///KELVORN_Documentation/vornIpStackSchema-04.json";
    // The id that AddVlan takes as untagged.
    static constexpr uint32_t kUntagged = 0xFFFFFFFFu;

    // The n-th "MACs" / "VLANs" object; kelerr::Exception -13000 when the
    // document has fewer.
    static nlohmann::json& GetMacValue(nlohmann::json& document, size_t n);
    static nlohmann::json& GetVlanValue(nlohmann::json& document, size_t n);

    // Appends {"address", "name"} to the "MACs" of interface entry n,
    // extending "vornInterfaces" with null entries up to n.
    static void AddMac(nlohmann::json& document, const std::string& name, const std::string& address, size_t n);
    // Appends a VLAN to the n-th MAC: tagged with `id`, or untagged for kUntagged.
    static void AddVlan(nlohmann::json& document, const std::string& name, uint32_t id, size_t n);
    // The n-th VLAN gets IPv4 mode static with this one address.
    static void SetStaticIpv4Address(nlohmann::json& document, const tIpv4Address& address, size_t n);
    // The same with the next generated address 10.x.y.z/255.0.0.0.
    static void SetGeneratedIpv4Address(nlohmann::json& document, size_t n);

    // One interface with one MAC and one VLAN (vlanId -1: untagged), a
    // static IPv4 address (generated when the address text is empty) and
    // IPv4 duplicate address detection off.
    static nlohmann::json GenerateConfig(const std::string& interfaceName, int32_t vlanId, const std::string& macAddress,
                                         const tIpv4Address& ipv4Address);

    // The text the stack process hands to the reader: four-blank indents,
    // non-ASCII as it is, no line end after the closing brace.
    static std::string Serialize(const nlohmann::json& document);

    // The generated address of counter value v: "10." and bits 16-23, 8-15
    // and 0-7 of v.
    static std::string GeneratedIpv4AddressText(uint32_t v);
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
