/*
 * Creates scripted kelsim-stackp stacks and keeps, for each handle, the IPC name that leads to its
 * call log. CreateStack fills that map and Calls looks it up, so a log can be read only for
 * handles that CreateStack returned. The near end of the veth pair joins the parts: it is the
 * scripted VLAN's name, its kernel index goes into the script, and the capture listens on it. The
 * interface therefore has to exist before a stack with VLANs is created.
 */
#include "HighLevelFixture.h"

#include <net/if.h>

#include <nlohmann/json.hpp>

#include "ipstack/api/exports/ExportTestSupport.h"

namespace producttest {

qvIpStackRef_t HighLevelTest::CreateStack(bool dualMode, bool vlans) {
    const std::string name = FreshStackName();
    const std::string ipcName = "kelvrnipstack:" + name;
    WriteFakeSettings(ipcName);
    nlohmann::json script = {{"stackProperties", {{"24584", {{"u8", dualMode ? 1 : 0}}}}}};
    if (vlans) {
        script["info"]["vlans"] = nlohmann::json::array({
            {{"vornInterfaceName", "ENET1"}, {"vlanName", kNearEnd}, {"macAddress", "02:00:00:00:00:01"},
             {"ifIndex", NearIndex()},
             {"ipAddresses", {{{"family", 2}, {"address", kNearAddress}, {"netmask", "255.255.255.0"}, {"prefixLen", 24}}}}},
            {{"vornInterfaceName", "ENET2"}, {"vlanName", "lo"}, {"macAddress", "02:00:00:00:00:02"}, {"ifIndex", 1},
             {"ipAddresses",
              {{{"family", 2}, {"address", "127.0.0.1"}, {"netmask", "255.0.0.0"}, {"prefixLen", 8}},
               {{"family", 10}, {"address", "::1"}, {"netmask", ""}, {"prefixLen", 128}}}}},
        });
    }
    const nlohmann::json configuration = {{"kelsim", script}};
    qvIpStackRef_t handle = 0;
    // EXPECT, because gtest's ASSERT macros need a function returning void; callers check the
    // returned handle themselves.
    EXPECT_EQ(qvIpStackCreate(name.c_str(), configuration.dump().c_str(), &handle), 0)
        << exportstest::LastDetail().dump();
    m_ipcNames[handle] = ipcName;
    return handle;
}

// 0 while no interface of that name exists.
uint32_t HighLevelTest::NearIndex() const { return ::if_nametoindex(kNearEnd); }

std::unique_ptr<tHighLevelPeer> HighLevelTest::StartPeer() {
    return std::make_unique<tHighLevelPeer>(kNearEnd, kFarEnd, std::string(kNearAddress) + "/24", kFarAddress);
}

std::unique_ptr<tCapture> HighLevelTest::StartCapture(const std::string& file) {
    return std::make_unique<tCapture>(kNearEnd, file);
}

std::optional<std::vector<std::string>> HighLevelTest::Calls(qvIpStackRef_t stack, const std::string& method) const {
    const auto found = m_ipcNames.find(stack);
    // An unknown handle gives an empty list, not nullopt, which would mean a process without a log
    // and make the tables skip their checks.
    if (found == m_ipcNames.end()) return std::vector<std::string>{};
    return FakeCalls(found->second, method);
}

}  // namespace producttest
