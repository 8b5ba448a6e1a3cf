/*
 * Checks that an lwIP interface entered in the kit's table is found by name and by index, and that
 * a socket can be bound to it by name. A scoped device adds the interface to lwIP, sets it up and
 * registers it, then undoes this when it goes out of scope. The lookups and socket options run
 * while the device lives.
 */
#include <gtest/gtest.h>

#include "simulation/fusionkit/KitInternal.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

extern "C" {
#include "lwip/netif.h"
}

using namespace kittest;

namespace {

err_t DropOutput(struct netif*, struct pbuf*, const ip4_addr_t*) { return ERR_OK; }

// Called back by netif_add. The output hook discards packets but reports success, so no real link
// is needed.
err_t InitDevice(struct netif* netif) {
    netif->name[0] = 't';
    netif->name[1] = 'k';
    netif->output = DropOutput;
    netif->mtu = 1500;
    return ERR_OK;
}

// An lwIP interface registered in the kit's table under a kit name.
class KitDevice {
 public:
    explicit KitDevice(const char* name) : name_(name) {
        const int state = os_critical();
        ip4_addr_t address, mask, gateway;
        IP4_ADDR(&address, 192, 0, 2, 1);
        IP4_ADDR(&mask, 255, 255, 255, 0);
        IP4_ADDR(&gateway, 0, 0, 0, 0);
        added_ = netif_add(&netif_, &address, &mask, &gateway, nullptr, InitDevice, netif_input) != nullptr;
        if (added_) netif_set_up(&netif_);
        registered_ = added_ && fusionkit::AddInterface(name, &netif_, &index_) == 0;
        os_normal(state);
    }
    ~KitDevice() {
        const int state = os_critical();
        // Leaves the kit's table before lwIP drops the interface, so the table doesn't name a
        // removed one. The two flags limit the undoing to what the constructor achieved.
        if (registered_) fusionkit::RemoveInterface(name_);
        if (added_) netif_remove(&netif_);
        os_normal(state);
    }
    bool Ready() const { return registered_; }
    unsigned int Index() const { return index_; }
    struct netif* Netif() { return &netif_; }

 private:
    const char* name_;
    struct netif netif_ {};
    bool added_ = false;
    bool registered_ = false;
    unsigned int index_ = 0;
};

TEST(KitInterfaces, NamesIndexesAndDeviceBindingFollowTheTable) {
    StartKitOnce();
    KitDevice device("ENET1");
    ASSERT_TRUE(device.Ready());
    EXPECT_EQ(device.Index(), static_cast<unsigned int>(netif_get_index(device.Netif())));
    int err = 0;
    EXPECT_EQ(fnsIfNameToIndex("ENET1", &err), device.Index());
    char name[FNS_IFNAMSIZ] = {};
    EXPECT_STREQ(fnsIfIndexToName(device.Index(), name, &err), "ENET1");
    EXPECT_EQ(fusionkit::AddInterface("ENET1", nullptr, nullptr), FNS_ENOMEM) << "the name is taken";

    const int udp = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    // The length counts the terminating zero: five letters and one more. The empty name below
    // therefore has length 1.
    EXPECT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_BINDTODEVICE, "ENET1", 6, &err), 0) << err;
    EXPECT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_BINDTODEVICE, "ENET9", 6, &err), -1);
    EXPECT_EQ(err, 19);
    EXPECT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_BINDTODEVICE, "", 1, &err), 0) << "unbinds";
    fnsClose(udp, &err);
}

}  // namespace
