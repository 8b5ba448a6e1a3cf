/*
 * Turns the record a back end reports into a chain of C nodes that callers walk by next pointers.
 * MakeExportedStackInfo moves the record into one heap block, whose constructor fills and links
 * the nodes, and returns the block's first member. Texts are not copied, so the record must live
 * as long as the chain; FreeExportedStackInfo ends both together.
 */
#include "ipstack/shared/tIpStackInfoExportView.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// One VLAN's node with the arrays of its address and gateway nodes.
struct Entry {
    qvVlanInfo_t vlan{};
    std::vector<qvIpAddressInfo_t> addresses;
    std::vector<qvGatewayInfo_t> gateways;
};

// The block behind an exported head. The head is the first member of a
// standard-layout record, so the block is found again from the pointer
// handed out.
struct tIpStackInfoExportView {
    // A copy of the first entry's node: with two VLANs the chain runs from head to the second
    // entry's vlan, bypassing the first entry's own.
    qvVlanInfo_t head{};
    tIpStackInfo* info = nullptr;         // taken over; every text points into it
    std::vector<Entry>* entries = nullptr;  // one per VLAN, in order

    explicit tIpStackInfoExportView(std::unique_ptr<tIpStackInfo> taken) {
        // Sized once and never grown, since the next pointers refer to its elements.
        auto built = std::make_unique<std::vector<Entry>>(taken->vlans.size());
        for (size_t i = 0; i < built->size(); ++i) {
            Fill((*built)[i], taken->vlans[i]);
            if (i > 0) (*built)[i - 1].vlan.next = &(*built)[i].vlan;
        }
        // Copied after the loop so that it carries the finished next, address and gateway
        // pointers.
        if (!built->empty()) head = built->front().vlan;
        // Released last: if filling throws, this destructor does not run and the two unique_ptrs
        // free everything.
        info = taken.release();
        entries = built.release();
    }
    ~tIpStackInfoExportView() {
        delete entries;
        DeleteIpStackInfo(info);
    }
    tIpStackInfoExportView(const tIpStackInfoExportView&) = delete;
    tIpStackInfoExportView& operator=(const tIpStackInfoExportView&) = delete;

    static void Fill(Entry& entry, const tIpStackInfo::Vlan& vlan) {
        entry.vlan.vornInterfaceName = vlan.vornInterfaceName.c_str();
        entry.vlan.vlanName = vlan.vlanName.c_str();
        entry.vlan.macAddress = vlan.macAddress.c_str();
        entry.vlan.mtu = vlan.mtu;
        entry.vlan.operationalStatus = vlan.operationalStatus;
        entry.vlan.ifIndex = vlan.ifIndex;
        // Full size before any element's address is taken; a later reallocation would leave the
        // links dangling.
        entry.addresses.resize(vlan.addresses.size());
        for (size_t j = 0; j < entry.addresses.size(); ++j) {
            const tIpStackInfo::Address& from = vlan.addresses[j];
            entry.addresses[j] = qvIpAddressInfo_t{nullptr, from.family, from.address.c_str(), from.netmask.c_str(),
                                                   from.prefixLength};
            if (j > 0) entry.addresses[j - 1].next = &entry.addresses[j];
        }
        entry.vlan.ipAddresses = entry.addresses.empty() ? nullptr : entry.addresses.data();
        entry.gateways.resize(vlan.gateways.size());
        for (size_t j = 0; j < entry.gateways.size(); ++j) {
            const tIpStackInfo::Gateway& from = vlan.gateways[j];
            entry.gateways[j] = qvGatewayInfo_t{nullptr, from.family, from.address.c_str()};
            if (j > 0) entry.gateways[j - 1].next = &entry.gateways[j];
        }
        entry.vlan.gatewayAddresses = entry.gateways.empty() ? nullptr : entry.gateways.data();
    }
};

// FreeExportedStackInfo's cast from head to block relies on this.
static_assert(std::is_standard_layout_v<tIpStackInfoExportView>);

}  // namespace

void DeleteIpStackInfo(tIpStackInfo* info) { delete info; }

qvVlanInfo_t* MakeExportedStackInfo(std::unique_ptr<tIpStackInfo> info) {
    // Without VLANs the record is freed here, as the parameter goes out of scope.
    if (info == nullptr || info->vlans.empty()) return nullptr;
    auto view = std::make_unique<tIpStackInfoExportView>(std::move(info));
    return &view.release()->head;
}

void FreeExportedStackInfo(qvVlanInfo_t* head) {
    if (head == nullptr) return;
    // Works only for the chain's head; a later node is not the start of a block.
    delete reinterpret_cast<tIpStackInfoExportView*>(head);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
