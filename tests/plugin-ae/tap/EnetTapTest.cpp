// Sessions on ENET1 wired to a TAP: a transmit session's frames reach the
// host, and the receive session reads the kernel's answer to an ICMP echo
// request the transmit session sent. scapy builds the request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvornStatus.h"
#include "plugin-ae/sessions/AeSessionFixture.h"
#include "support/NetNamespace.h"

namespace {

// Before any thread starts: the whole program lives in a fresh namespace.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";
constexpr const char kTap[] = "pae0";
constexpr const char kHostIp[] = "10.79.0.1";
constexpr const char kPortIp[] = "10.79.0.2";

// The buffer holds 17 characters plus the terminator: six two-digit hex bytes and five colons.
// Both ip and scapy take this form.
std::string MacText(const uint8_t* mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Reads two digits at a time, so an odd digit at the end is dropped and an empty string gives no
// bytes. "0a1" yields the single byte 0x0a.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

class EnetTapTest : public keltest::AeSessionFixture {
 protected:
  void SetUp() override {
    KEL_REQUIRE_NETNS();
    keltest::AeSessionFixture::SetUp();
    std::string output;
    // pae0 has to exist before the ip commands below can list it or give it an address.
    ASSERT_EQ(keltest::RunProgram({kKelsim, "connect", m_board->name, "0", std::string("tap:") + kTap}, &output), 0)
        << output;
    uint32_t size = 0;
    cEnsStatus status;
    m_board->Accessor().GetPortProperty(0, 0x0A10FEE8, portMac, 6, &size, status);
    ASSERT_TRUE(status.IsEmpty());
    // The TAP's own address, as ip lists it ("link/ether xx:xx:...").
    const std::string link = IpOutput({"-o", "link", "show", kTap});
    const size_t at = link.find("link/ether ");
    ASSERT_NE(at, std::string::npos) << link;
    // "link/ether " is 11 characters long, and the address after it is 17.
    hostMac = link.substr(at + 11, 17);
    Ip({"addr", "replace", std::string(kHostIp) + "/24", "dev", kTap});
    // A fixed neighbour entry spares the kernel an ARP query for the port's address. Nothing in
    // this test answers ARP, so without the entry the echo reply would not be sent.
    Ip({"neigh", "replace", kPortIp, "lladdr", MacText(portMac), "dev", kTap});
  }
  static std::string IpOutput(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/sbin/ip"};
    // Falls back to /sbin/ip where the first path is not executable.
    if (::access(argv[0].c_str(), X_OK) != 0) argv[0] = "/sbin/ip";
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    EXPECT_EQ(keltest::RunProgram(argv, &output), 0) << output;
    return output;
  }
  static void Ip(const std::vector<std::string>& args) { IpOutput(args); }
  // An ICMP echo request from the port to the host, as scapy builds it.
  std::vector<uint8_t> EchoRequest(uint16_t sequence) {
    const std::string script =
        "import sys\n"
        "from scapy.all import Ether, IP, ICMP, Raw\n"
        "p = Ether(dst=sys.argv[1], src=sys.argv[2])/IP(src=sys.argv[3], dst=sys.argv[4])/"
        "ICMP(id=0x4b45, seq=int(sys.argv[5]))/Raw(b'kelvorn-echo')\n"
        "sys.stdout.write(bytes(p).hex())\n";
    std::string output;
    // With -c, sys.argv[0] is "-c", so hostMac arrives as sys.argv[1]. The order here must match
    // the script's indices.
    EXPECT_EQ(keltest::RunProgram({"/usr/bin/python3", "-c", script, hostMac, MacText(portMac), kPortIp, kHostIp,
                                   std::to_string(sequence)},
                                  &output, 60000),
              0)
        << output;
    return FromHex(output);
  }

  uint8_t portMac[6] = {};
  std::string hostMac;
};

TEST_F(EnetTapTest, KernelAnswersAnEchoRequestSentAsARecordAndAsAPacket) {
  const uint32_t rx = MustCreate(1, 6);
  const uint32_t tx = MustCreate(1, 9);
  cEnsStatus status;
  // The receive session runs before the first request goes out, so the reply cannot arrive ahead
  // of it.
  Facade().Start(rx, 0, &status);
  ASSERT_TRUE(status.IsEmpty());
  // On a TAP, rx_packets counts frames the kernel takes in from the device, which here are the
  // ones the port sends.
  const int64_t before = keltest::InterfaceCounter(kTap, "rx_packets");
  for (uint16_t sequence : {1, 2}) {
    const std::vector<uint8_t> request = EchoRequest(sequence);
    ASSERT_GT(request.size(), 40u);
    if (sequence == 1) {
      // The record has 24 bytes in front of the frame and 4 zero bytes behind it. The 54-byte
      // request (14 Ethernet, 20 IP, 8 ICMP, 12 data) makes 82 bytes, so the big-endian length in
      // the first two bytes is 0x00, 0x52.
      std::vector<uint8_t> record(request.size() + 28, 0);
      record[0] = uint8_t(record.size() >> 8);
      record[1] = uint8_t(record.size());
      std::memcpy(record.data() + 24, request.data(), request.size());
      cEnsStatus write;
      Facade().WriteFrame(tx, record.data(), uint32_t(record.size()), &write, 5.0);
      ASSERT_TRUE(write.IsEmpty()) << std::hex << write.GetCode();
    } else {
      WriteFrames(tx, {request});
    }
    // The first IPv4 frame that comes back is the kernel's echo reply.
    bool answered = false;
    // Other traffic, such as the host's own IPv6 frames, may come first, so up to 20 reads look
    // for an IPv4 frame.
    for (int i = 0; i < 20 && !answered; ++i) {
      const std::vector<uint8_t> records = ReadRecords(rx, 1, 1.0);
      // 42 bytes cover the Ethernet, IP and ICMP headers, which keeps every offset read below in
      // range.
      if (records.size() < 24 + 42) continue;
      const uint8_t* reply = records.data() + 24;
      if (reply[12] != 0x08 || reply[13] != 0x00) continue;
      answered = true;
      EXPECT_EQ(std::memcmp(reply, portMac, 6), 0);
      EXPECT_EQ(reply[14 + 9], 1);                 // ICMP
      EXPECT_EQ(reply[14 + 20], 0);                // echo reply
      // This is the low byte of the big-endian sequence field, enough for the values 1 and 2.
      EXPECT_EQ(reply[14 + 20 + 7], sequence);     // its sequence
    }
    EXPECT_TRUE(answered) << sequence;
  }
  // At least two, since other frames may be counted as well.
  EXPECT_GE(keltest::InterfaceCounter(kTap, "rx_packets") - before, 2);
}

}  // namespace
