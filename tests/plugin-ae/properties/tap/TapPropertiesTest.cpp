// Counters and frame filter of a port wired to a TAP: scapy sends out of
// the TAP (the port receives), the TAP's own counters in /proc/net/dev are
// the oracle. Runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvornProperties.h"
#include "plugin-ae/properties/PropertiesFixture.h"
#include "support/NetNamespace.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// Before any thread starts: the whole program lives in a fresh namespace.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";

class TapPropertiesTest : public keltest::PropertiesFixture {
 protected:
  void SetUp() override {
    KEL_REQUIRE_NETNS();
    PropertiesFixture::SetUp();
    static int taps = 0;
    tap = "kp" + std::to_string(taps++);  // TAPs are persistent: one per test
    std::string output;
    ASSERT_EQ(keltest::RunProgram({kKelsim, "connect", "ae0", "0", "tap:" + tap}, &output), 0) << output;
  }
  void Scapy(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, tap};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    ASSERT_EQ(keltest::RunProgram(argv, &output, 60000), 0) << output;
  }
  // Waits up to 10 s for a counter of the TAP to reach `value`.
  int64_t AwaitCounter(const std::string& counter, int64_t value) {
    int64_t now = -1;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      now = keltest::InterfaceCounter(tap, counter);
      if (now >= value) break;
    }
    return now;
  }
  std::string tap;
};

TEST_F(TapPropertiesTest, ReceivedMixAgreesWithTheTapsCounters) {
  cDobUqueRead* reader = board->Reader(0);
  const auto mix = keltest::CounterMix(false);
  Scapy("import sys\n"
        "from scapy.all import Raw, sendp\n"
        "sendp([Raw(bytes.fromhex(h)) for h in sys.argv[2:]], iface=sys.argv[1], verbose=0)\n",
        keltest::HexFrames(mix));
  ASSERT_EQ(Receive(reader, uint32_t(mix.size()), 10.0).size(), mix.size());
  const std::string values = Text(reader, qvPropSession_IntfEnetStatsCounterValues);
  EXPECT_EQ(values, keltest::MixPortRxValues(false));
  EXPECT_EQ(Text(reader, qvPropSession_IntfEnetTimePortStatsCounterValues), keltest::kMixTimeSyncRxValues);
  // The TAP's transmissions are the port's receptions.
  const std::vector<std::string> items = keltest::TextItems(values);
  ASSERT_EQ(items.size(), 32u);
  EXPECT_EQ(items[0], std::to_string(keltest::InterfaceCounter(tap, "tx_bytes")));    // Rx Bytes
  EXPECT_EQ(items[17], std::to_string(keltest::InterfaceCounter(tap, "tx_packets")));  // Rx Good Frames
  EXPECT_EQ(uint64_t(keltest::InterfaceCounter(tap, "tx_bytes")), keltest::MixWireBytes(false));
}

TEST_F(TapPropertiesTest, TransmittedMixAgreesWithTheTapsCounters) {
  cDobUqueWrite* writer = board->Writer(0);
  const auto mix = keltest::CounterMix(true);
  Send(writer, mix);
  ASSERT_EQ(AwaitCounter("rx_packets", int64_t(mix.size())), int64_t(mix.size()));
  const std::string values = Text(writer, qvPropSession_IntfEnetStatsCounterValues);
  EXPECT_EQ(values, keltest::MixPortTxValues(true));
  EXPECT_EQ(Text(writer, qvPropSession_IntfEnetTimePortStatsCounterValues), keltest::kMixTimeSyncTxValues);
  const std::vector<std::string> items = keltest::TextItems(values);
  ASSERT_EQ(items.size(), 32u);
  EXPECT_EQ(items[1], std::to_string(keltest::InterfaceCounter(tap, "rx_bytes")));     // Tx Bytes
  EXPECT_EQ(items[24], std::to_string(keltest::InterfaceCounter(tap, "rx_packets")));  // Tx Good Frames
}

TEST_F(TapPropertiesTest, FrameFilterPassesWhatItsExpressionsAccept) {
  cDobUqueRead* reader = board->Reader(0);
  const std::string script =
      "import sys\n"
      "from scapy.all import Ether, IP, TCP, UDP, sendp\n"
      "base = Ether(dst='02:00:00:00:00:02')/IP(src='10.9.0.1', dst='10.9.0.2')\n"
      "sendp([base/TCP(dport=22), base/UDP(dport=53), base/TCP(dport=80)], iface=sys.argv[1], verbose=0)\n";
  struct Case {
    const char* filter;
    std::vector<uint8_t> protocols;  // of the frames arriving, in order
    std::vector<uint16_t> ports;
  };
  for (const Case& c : {Case{"udp", {17}, {53}}, Case{"udp,tcp port 80", {17, 6}, {53, 80}}}) {
    cEnsStatus status;
    properties->SetProperty(reader, qvPropSession_EnetFrameFilter, uint32_t(std::strlen(c.filter) + 1), c.filter,
                            status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    Scapy(script, {});
    const auto got = Receive(reader, 3, 2.0);
    std::vector<uint8_t> protocols;
    std::vector<uint16_t> ports;
    for (const auto& f : got) {
      if (f.size() < 38 || f[12] != 0x08 || f[13] != 0x00) continue;  // only the IPv4 frames scapy sent
      protocols.push_back(f[23]);
      ports.push_back(uint16_t(f[36] << 8 | f[37]));
    }
    EXPECT_EQ(protocols, c.protocols) << c.filter;
    EXPECT_EQ(ports, c.ports) << c.filter;
  }
}

}  // namespace
