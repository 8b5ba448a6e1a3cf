#pragma once
// A tagged VLAN stacked by the kit on the untagged interface of the same
// MAC: no port of its own, the parent's link address.
#include <memory>
#include <string>

#include "ipstack/ip/iNetIf.h"
#include "ipstack/shared/tIpStackConfig.h"

struct fns_netdev;

namespace nKELVRNIPSTACK_23_8 {

using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

class tNetIfFusionVlan : public iNetIf {
public:
    // Joins the VLAN in the kit on `untaggedBaseName` and gives it the
    // parent's MAC. Throws kelerr::Exception (-13024 when the kit refuses
    // with 12). Never copied or moved: the kit device points at it.
    tNetIfFusionVlan(const std::string& busInterfaceName, const std::string& untaggedBaseName,
                     const tIpStackConfig::Vlan& vlan);
    ~tNetIfFusionVlan() override;
    tNetIfFusionVlan(const tNetIfFusionVlan&) = delete;
    tNetIfFusionVlan& operator=(const tNetIfFusionVlan&) = delete;

    void BringUp() override;
    void Start() override {}
    void Stop() override {}
    void BringDown() override;
    std::string GetProperty(uint32_t propertyId) override;
    // 0x507 only; any other id throws -13001.
    void SetProperty(uint32_t propertyId, const std::string& value) override;
    std::unique_ptr<iIPsec> CreateIPsec() override;
    iIPsec* GetIPsec() override { return m_ipsec.get(); }

private:
    // Copies the untagged base's link address; 0 or a kit error number.
    int TakeParentLinkAddress();

    fns_netdev* m_device = nullptr;
    std::string m_busInterfaceName;
    std::string m_untaggedBaseName;
    tIpStackConfig::Vlan m_vlan;
    std::unique_ptr<iIPsec> m_ipsec;
    uint8_t m_hidden = 0;
};

}  // namespace nKELVRNIPSTACK_23_8
