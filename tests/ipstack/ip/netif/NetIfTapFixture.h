#pragma once
// The port interfaces' TAP fixture: ENET1 of the simulated Ethernet board
// wired to the TAP "kni0" (Linux at 10.81.0.1), the kit and its clock
// started in this process. The program enters a fresh network namespace
// before its first thread starts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <array>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "tests/ipstack/ip/KitStack.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace nKELVRNIPSTACK_23_8::netiftest {

inline const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";
inline constexpr const char kTap[] = "kni0";
inline constexpr const char kHostIp[] = "10.81.0.1";
inline constexpr const char kKitIp[] = "10.81.0.2";

inline std::string IpTool() { return ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip"; }

inline std::string RunTool(const std::vector<std::string>& argv, int* exitStatus = nullptr) {
    std::string output;
    const int status = keltest::RunProgram(argv, &output, 60000);
    if (exitStatus != nullptr) *exitStatus = status;
    else EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << output;
    return output;
}

template <class Check>
bool WaitFor(Check check, int milliseconds = 5000) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return check();
}

inline int32_t CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        return e.GetStatus().GetCode();
    }
    return 0;
}

class NetIfTapTest : public e2etest::SimulatedBusFixture {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        e2etest::SimulatedBusFixture::SetUp();
        UseEthernetBoard();
        static bool wired = false;
        if (!wired) {
            RunTool({kKelsim, "connect", e2etest::kEthernetBoard, "0", std::string("tap:") + kTap});
            RunTool({IpTool(), "addr", "replace", std::string(kHostIp) + "/24", "dev", kTap});
            wired = true;
        }
        kitstack::StartKitAndClock();
    }

    static tNetIfSettings Settings() {
        tNetIfSettings settings;
        settings.busInterfaceName = "ENET1";
        settings.rxStreamBufferSize = 1 << 20;
        settings.txStreamBufferSize = 1 << 20;
        return settings;
    }
    static tIpStackConfig::Vlan Vlan(const std::string& name, bool withAddress) {
        tIpStackConfig::Vlan vlan;
        vlan.name = name;
        if (withAddress) {
            vlan.ipv4Mode = tIpStackConfig::Ipv4Mode::static_;
            vlan.ipv4StaticAddresses.push_back({kKitIp, "255.255.255.0"});
        }
        return vlan;
    }
    // Up and running; stopped again by the fixture.
    tNetIfFusion& Running(std::unique_ptr<tNetIfFusion> netIf) {
        m_netIf = std::move(netIf);
        m_netIf->BringUp();
        m_netIf->Start();
        return *m_netIf;
    }
    void TearDown() override {
        if (m_netIf) {
            m_netIf->Stop();
            m_netIf->BringDown();
        }
    }

    std::unique_ptr<tNetIfFusion> m_netIf;
    keltest::TempDir m_tmp;
    const std::string m_dir = m_tmp.path();
};

// "aa:bb:cc:dd:ee:ff" of six bytes.
inline std::string MacText(const uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// tshark printing `fields` (tab-separated, a line per frame) of each frame
// on `interfaceName` that passes the capture `filter`, as it sees them, from
// once it said it started until the object goes.
class LiveCapture {
public:
    LiveCapture(const std::string& interfaceName, const std::string& filter, const std::vector<std::string>& fields,
                const std::string& log)
        : m_log(log) {
        std::vector<std::string> argv{"/usr/bin/tshark", "-l", "-i", interfaceName, "-f", filter, "-T", "fields"};
        for (const std::string& field : fields) {
            argv.push_back("-e");
            argv.push_back(field);
        }
        m_pid = keltest::StartProgram(argv, log);
        m_started = m_pid > 0 && WaitFor([&] { return Output().find("Capture started") != std::string::npos; }, 60000);
    }
    ~LiveCapture() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        keltest::WaitProgram(m_pid, 20000);
    }
    LiveCapture(const LiveCapture&) = delete;
    LiveCapture& operator=(const LiveCapture&) = delete;

    bool Started() const { return m_started; }
    // Waits up to `ms` for a printed line holding `text`.
    bool WaitForText(const std::string& text, int ms) const {
        return WaitFor([&] { return Output().find(text) != std::string::npos; }, ms);
    }
    std::string Output() const { return keltest::readFile(m_log); }

private:
    std::string m_log;
    pid_t m_pid = -1;
    bool m_started = false;
};

// scapy sends one UDP datagram per (destination MAC, destination IP, text)
// out of the TAP.
inline void SendFromLinux(const std::vector<std::array<std::string, 3>>& frames, uint16_t port) {
    std::string list;
    for (const auto& f : frames) list += f[0] + "," + f[1] + "," + f[2] + ";";
    const std::string script =
        "import sys\n"
        "from scapy.all import Ether, IP, UDP, Raw, sendp\n"
        "for item in sys.argv[2].split(';'):\n"
        "    if not item: continue\n"
        "    mac, ip, text = item.split(',')\n"
        "    sendp(Ether(dst=mac)/IP(src=sys.argv[3], dst=ip)/UDP(sport=4000, dport=int(sys.argv[4]))/"
        "Raw(text.encode()), iface=sys.argv[1], verbose=False)\n";
    RunTool({"/usr/bin/python3", "-c", script, kTap, list, kHostIp, std::to_string(port)});
}

}  // namespace nKELVRNIPSTACK_23_8::netiftest
