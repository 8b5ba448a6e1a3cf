#pragma once
// Builds the JSON configuration document of a stack, as the configuration
// reader accepts it. The static operations change the caller's document in
// place (the stack process's statuses); a generator object builds its own
// document step by step with chained calls (the daemon's statuses). MACs
// and VLANs are counted from 0 across the whole document in document order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpStackConfigGenerator {
public:
    // The document {"schema": kSchema}.
    tIpStackConfigGenerator();
    ~tIpStackConfigGenerator();
    tIpStackConfigGenerator(tIpStackConfigGenerator&&) noexcept;
    tIpStackConfigGenerator& operator=(tIpStackConfigGenerator&&) noexcept;

    // Appends {"name"} to "vornInterfaces".
    tIpStackConfigGenerator& AddVornInterface(const std::string& name);
    // As the static AddMac / AddVlan, on this document.
    tIpStackConfigGenerator& AddMac(const std::string& name, const std::string& address, size_t interfaceIndex);
    tIpStackConfigGenerator& AddVlan(const std::string& name, uint32_t id, size_t macIndex);
    // The n-th MAC / VLAN object; kelerr::Exception -13000 when there is none.
    nlohmann::json& GetMac(size_t macIndex);
    nlohmann::json& GetVlan(size_t vlanIndex);
    // IPv4 mode "autoip", without static addresses.
    tIpStackConfigGenerator& SetIpv4AutoIp(size_t vlanIndex);
    // IPv6 mode "enabled" or "disabled".
    tIpStackConfigGenerator& SetIpv6Mode(bool enabled, size_t vlanIndex);
    // IPv4 mode "static" with this one address.
    tIpStackConfigGenerator& SetIpv4Static(const std::string& address, const std::string& subnetMask,
                                           size_t vlanIndex);
    // The same with the next generated address (the counter advances even
    // when the VLAN is missing).
    tIpStackConfigGenerator& SetIpv4StaticGenerated(size_t vlanIndex);
    // The document's text (as the static Serialize).
    std::string Serialize() const;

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

private:
    // The n-th MAC / VLAN object, or null; the document is not changed.
    static nlohmann::json* FindMac(nlohmann::json& document, size_t n);
    static nlohmann::json* FindVlan(nlohmann::json& document, size_t n);
    // Takes the next value of the process-wide counter.
    static uint32_t NextGeneratedValue();

    std::unique_ptr<nlohmann::json> m_document;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
