/*
 * Runs one tagged VLAN device of the kit from join to teardown. The constructor joins it on the
 * untagged base, finds its device and registers this object as the device's owner; BringUp and
 * BringDown then switch it by name, and the destructor withdraws the registration. The base's link
 * address is copied at construction and again at each BringUp. Device lookups and owner changes
 * happen under KitLock, while the calls that join, set the address or bring the interface up or
 * down are made after this code has released it.
 */
#include "ipstack/ip/tNetIfFusionVlan.h"

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/InterfaceConfiguration.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tIPsecFusion.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {


}  // namespace

tNetIfFusionVlan::tNetIfFusionVlan(const std::string& busInterfaceName, const std::string& untaggedBaseName,
                                   const tIpStackConfig::Vlan& vlan)
    : m_busInterfaceName(busInterfaceName), m_untaggedBaseName(untaggedBaseName), m_vlan(vlan),
      m_hidden(vlan.hidden ? 1 : 0) {
    const int joined =
        fnsIfJoin802_1Q_VLAN(m_vlan.name.c_str(), m_vlan.id, m_vlan.priority, 0, m_untaggedBaseName.c_str());
    // Lack of kit memory gets a status code of its own, so a caller can tell it from every other
    // refused join.
    if (joined == kKitNoMemory)
        ThrowKitFailureWithCode(kelvrnipstackErrKitNoResources, joined,
                                KELVRNIPSTACKP_LOCATION(kelvrnipstackErrKitNoResources));
    if (joined != 0) ThrowKitFailure(joined, KELVRNIPSTACKP_LOCATION(qvError));

    {
        KitLock lock;
        m_device = ll_dev_2_ndp(m_vlan.name.c_str());
        if (m_device == nullptr || ll_dev_2_ndp(m_untaggedBaseName.c_str()) == nullptr)
            ThrowKitFailure(-1, KELVRNIPSTACKP_LOCATION(qvError));
        // The device is handed the addresses of this object and of m_vlan, so both must stay in
        // place until the owner is cleared again.
        AttachKitDeviceOwner(m_device, this, &m_vlan);
    }
    const int result = TakeParentLinkAddress();
    if (result != 0) {
        // A constructor that throws never gets its destructor run, so the owner pointers have to
        // be withdrawn here.
        KitLock lock;
        AttachKitDeviceOwner(m_device, nullptr, nullptr);
        ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    }
}

// The parent's address goes through a local buffer: it is read under the lock and set after the
// lock is released, and the parent pointer is not used beyond that block. A base that is not found
// gives -1.
int tNetIfFusionVlan::TakeParentLinkAddress() {
    uint8_t parentMac[6] = {};
    {
        KitLock lock;
        fns_netdev* parent = ll_dev_2_ndp(m_untaggedBaseName.c_str());
        if (parent == nullptr) return -1;
        std::memcpy(parentMac, parent->ndp_link_address, sizeof parentMac);
    }
    return fnsNetDevSetLinkAddress(m_device, parentMac, sizeof parentMac);
}

tNetIfFusionVlan::~tNetIfFusionVlan() {
    // Kit events must not reach a destroyed VLAN through the device.
    KitLock lock;
    AttachKitDeviceOwner(m_device, nullptr, nullptr);
}

void tNetIfFusionVlan::BringUp() {
    // The parent gets its address when it is brought up, after this VLAN
    // was made: take it again so tagged frames carry it.
    const int addressed = TakeParentLinkAddress();
    if (addressed != 0) ThrowKitFailure(addressed, KELVRNIPSTACKP_LOCATION(qvError));
    std::string parentMtu;
    uint32_t mtu = 0;
    // Only a value of exactly four bytes is taken as the base's MTU; otherwise ifp_mtu stays 0.
    if (GetKitInterfaceProperty(m_untaggedBaseName.c_str(), kNetIfPropMtu, parentMtu) && parentMtu.size() == 4)
        std::memcpy(&mtu, parentMtu.data(), sizeof mtu);
    fns_if_params parameters{};
    parameters.ifp_mtu = int32_t(mtu);
    const int flags = m_vlan.ipv6StatelessAutoConfig ? 0 : FNS_IF_NO_AUTOCONF;
    const int result = fnsIfBringUp(m_vlan.name.c_str(), flags, &OnInterfaceEvent, &parameters);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
}

void tNetIfFusionVlan::BringDown() {
    const int result = fnsIfBringDown(m_vlan.name.c_str(), 0);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
}

std::string tNetIfFusionVlan::GetProperty(uint32_t propertyId) {
    std::string value;
    if (GetKitInterfaceProperty(m_vlan.name.c_str(), propertyId, value)) return value;
    if (propertyId == kNetIfPropBusInterfaceName) return m_busInterfaceName;
    // The flag goes out as one raw byte, 0 or 1, not as a text digit.
    if (propertyId == kNetIfPropHidden) return std::string(1, char(m_hidden));
    ThrowStatusWithText(kelvrnipstackErrUnknownProperty, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownProperty));
}

void tNetIfFusionVlan::SetProperty(uint32_t propertyId, const std::string& value) {
    if (propertyId != kNetIfPropIpsecEnabled)
        ThrowStatusWithText(kelvrnipstackErrUnknownProperty, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownProperty));
    // Only the first byte decides. Enabling twice keeps the existing IPsec object, while an empty
    // value or a leading zero byte destroys it, so pointers from GetIPsec end there.
    if (value.empty() || value[0] == 0) m_ipsec.reset();
    else if (!m_ipsec) m_ipsec = CreateIPsec();
}

std::unique_ptr<iIPsec> tNetIfFusionVlan::CreateIPsec() {
    return std::make_unique<tIPsecFusion>(m_vlan.name);
}

}  // namespace nKELVRNIPSTACK_23_8
