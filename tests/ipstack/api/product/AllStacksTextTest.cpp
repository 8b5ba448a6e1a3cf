// The all-stacks description of stacks served by kelsim-stackp, listed by
// the stand-in daemon kelsim-stackd and by kelvrnipstackd itself: the text
// table line for line, the JSON text against Python's json.dumps, and a
// stack name that is not UTF-8.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/stack/product/ProductStackFixture.h"

namespace producttest {
namespace {

const char kExampleStack[] = R"({"kelsim": {"info": {"vlans": [
  {"vornInterfaceName": "ENET1", "vlanName": "vlanA", "macAddress": "m", "ifIndex": 3, "mtu": 1500,
   "operationalStatus": 1,
   "ipAddresses": [{"family": 2, "address": "10.0.0.2", "netmask": "255.255.255.0", "prefixLen": 24}],
   "gatewayAddresses": [{"family": 2, "address": "10.0.0.1"}]}
]}}})";

// The lines of one stack in the text table (other tests' stacks may still
// be listed); "" when it is not there.
std::string BlockOf(const std::string& table, const std::string& name) {
    const std::string first = "VORN IP stack name: " + name + "\n";
    size_t begin = table.rfind(first, 0) == 0 ? 0 : table.find("\n\n" + first);
    if (begin == std::string::npos) return "";
    if (begin != 0) begin += 2;
    const size_t end = table.find("\n\nVORN IP stack name: ", begin);
    return table.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

constexpr char kStandInDaemon[] = "kelsim-stackd";

// The parameter names the daemon program.
class AllStacksText : public ProductStackTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        if (m_daemon > 0) {
            ::kill(m_daemon, SIGTERM);
            // kelvrnipstackd ends by the signal itself, the stand-in with 0.
            const int status = keltest::WaitProgram(m_daemon, 10000);
            if (std::string(GetParam()) == kStandInDaemon) {
                EXPECT_EQ(status, 0);
            }
        }
        ProductStackTest::TearDown();
    }
    // The description once the daemon answers; the code in `code`.
    std::string AllStacks(uint32_t format, int32_t& code) {
        if (m_daemon <= 0)
            m_daemon =
                keltest::StartProgram({std::string(KEL_BINARY_DIR "/bin/") + GetParam()}, m_dir.file("daemon.out"));
        char* text = nullptr;
        code = kelvrnipstackErrIpcBroken;
        for (int i = 0; i < 500 && code == kelvrnipstackErrIpcBroken; ++i) {
            code = qvIpStackGetAllStacksInfoStr(format, &text);
            if (code == kelvrnipstackErrIpcBroken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string result = text != nullptr ? text : "";
        qvIpStackFreeAllStacksInfoStr(text);
        return result;
    }

    keltest::TempDir m_dir;
    pid_t m_daemon = -1;
};

TEST_P(AllStacksText, TheExampleStackLineForLineAndAsPythonWritesIt) {
    // Lower case, as stack names are kept; one name per daemon, as the
    // other run's stack process may still be ending.
    const std::string name = std::string("stacka-") + GetParam();
    qvIpStackRef_t handle = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kExampleStack, &handle), 0) << exportstest::LastDetail().dump();
    int32_t code = 1;
    EXPECT_EQ(BlockOf(AllStacks(1, code), name),
              "VORN IP stack name: " + name + "\n"
              "VLANs:\n"
              "   VLAN name: vlanA\n"
              "   VORN interface: ENET1\n"
              "   MAC: m\n"
              "   Interface index: 3\n"
              "   MTU: 1500\n"
              "   Operational status: 1\n"
              "   IPv4 addresses:\n"
              "      Address: 10.0.0.2\n"
              "      Subnet mask: 255.255.255.0\n"
              "      Prefix length: 24\n"
              "   Gateway addresses:\n"
              "      Address: 10.0.0.1\n");
    EXPECT_EQ(code, 0);

    const std::string json = AllStacks(0, code);
    ASSERT_EQ(code, 0);
    const std::string input = m_dir.file("all.json");
    keltest::writeFile(input, json);
    std::string python;
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/python3", "-c",
                                   "import json, sys\n"
                                   "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                   "sys.stdout.write(json.dumps(json.loads(text), indent=3, sort_keys=True, "
                                   "ensure_ascii=False))\n",
                                   input},
                                  &python),
              0)
        << python;
    EXPECT_EQ(json, python);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

TEST_P(AllStacksText, ANameThatIsNotUtf8) {
    const std::string name = "stack\xff\xfe" + std::to_string(::getpid());
    qvIpStackRef_t handle = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kExampleStack, &handle), 0) << exportstest::LastDetail().dump();
    int32_t code = 0;
    AllStacks(0, code);
    EXPECT_EQ(code, kelvrnipstackErrJsonLibrary);
    EXPECT_EQ(exportstest::LastDetail()["internal_error"].value("api", ""), "json");
    // The text table copies the bytes unchanged.
    EXPECT_NE(BlockOf(AllStacks(1, code), name), "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Daemons, AllStacksText, ::testing::Values(kStandInDaemon, "kelvrnipstackd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == kStandInDaemon ? "StandIn" : "Real";
                         });

}  // namespace
}  // namespace producttest
