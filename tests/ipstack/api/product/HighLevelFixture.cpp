#include "HighLevelFixture.h"

#include <net/if.h>

#include <nlohmann/json.hpp>

namespace producttest {

qvIpStackRef_t HighLevelTest::CreateStack(bool dualMode, bool vlans) {
    const std::string name = FreshStackName();
    m_ipcName = "kelvrnipstack:" + name;
    WriteFakeSettings(m_ipcName);
    nlohmann::json script = {{"stackProperties", {{"24584", {{"u8", dualMode ? 1 : 0}}}}}};
    if (vlans) {
        script["info"]["vlans"] = nlohmann::json::array({
            {{"vornInterfaceName", "ENET1"}, {"vlanName", kNearEnd}, {"macAddress", "02:00:00:00:00:01"},
             {"ifIndex", NearEndIndex()},
             {"ipAddresses", {{{"family", 2}, {"address", kNearAddress}, {"netmask", "255.255.255.0"}, {"prefixLen", 24}}}}},
            {{"vornInterfaceName", "ENET2"}, {"vlanName", "lo"}, {"macAddress", "02:00:00:00:00:02"}, {"ifIndex", 1},
             {"ipAddresses",
              {{{"family", 2}, {"address", "127.0.0.1"}, {"netmask", "255.0.0.0"}, {"prefixLen", 8}},
               {{"family", 10}, {"address", "::1"}, {"netmask", ""}, {"prefixLen", 128}}}}},
        });
    }
    const nlohmann::json configuration = {{"kelsim", script}};
    qvIpStackRef_t handle = 0;
    EXPECT_EQ(qvIpStackCreate(name.c_str(), configuration.dump().c_str(), &handle), 0)
        << exportstest::LastDetail().dump();
    return handle;
}

uint32_t HighLevelTest::NearEndIndex() { return ::if_nametoindex(kNearEnd); }

int32_t HighLevelTest::SocketCount() {
    int32_t count = -1;
    EXPECT_EQ(qvIpStackGetNumberOfSockets(&count), 0);
    return count;
}

}  // namespace producttest
