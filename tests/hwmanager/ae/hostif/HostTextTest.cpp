// The port texts answered from the host's network interfaces, against TAP
// devices carrying the ports' MAC addresses in a network namespace of the
// program's own; `ip -j addr` is the oracle for what the host lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hwmanager/ae/AeSimFixture.h"
#include "hwmanager/ae/hostif/HostInterfaceText.h"
#include "kelvornStatus.h"
#include "support/NetNamespace.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// Before any thread starts: the whole program lives in a fresh namespace.
const keltest::NetNamespace& gHostTextNamespace = keltest::EnterNetworkNamespace();

// True if the program exits with 0. Its output goes to `output`, or is dropped when the caller
// passes none.
bool RunIp(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  std::vector<std::string> argv{"/usr/sbin/ip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string ignored;
  return keltest::RunProgram(argv, output != nullptr ? output : &ignored) == 0;
}

// The reference to an array of six lets the compiler reject any other length. The text needs 17
// characters and a terminating zero.
std::string MacText(const uint8_t (&mac)[6]) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Gives every test a board with three ports and helpers that place TAP devices with those ports'
// MAC addresses on the host.
class AeHostTextTest : public keltest::AeSimFixture {
 protected:
  void SetUp() override {
    (void)gHostTextNamespace;
    KEL_REQUIRE_NETNS();
    m_board = &Board(keltest::AeBoardParams("ae0", 3));
  }
  // A TAP carrying the MAC of `port`, up, with `addresses` added in order.
  void AddTap(const std::string& name, uint32_t port, const std::vector<std::string>& addresses) {
    // The MAC is asked of the board, so the TAP matches whatever address the port reports.
    uint8_t mac[6] = {};
    cEnsStatus status;
    m_board->Accessor().GetPortProperty(static_cast<int32_t>(port), kPropPortMac, mac, sizeof mac, nullptr, status);
    ASSERT_TRUE(status.IsEmpty());
    ASSERT_TRUE(RunIp({"tuntap", "add", "dev", name, "mode", "tap"}));
    // The MAC is set before the link comes up, and the addresses are added afterwards in the
    // caller's order, which the loopback case depends on.
    ASSERT_TRUE(RunIp({"link", "set", "dev", name, "address", MacText(mac)}));
    ASSERT_TRUE(RunIp({"link", "set", "dev", name, "up"}));
    for (const std::string& address : addresses) {
      std::vector<std::string> argv{"addr", "add", address, "dev", name};
      // A colon marks an IPv6 address. `nodad` skips duplicate address detection, so the address
      // is usable at once instead of staying tentative.
      if (address.find(':') != std::string::npos) argv.push_back("nodad");
      ASSERT_TRUE(RunIp(argv)) << address;
    }
  }
  void TearDown() override {
    // Results are ignored because a test may have made one of the devices or none.
    for (const char* name : {"aehost0", "aehost1"}) RunIp({"link", "del", name});
  }
  std::string PortText(uint32_t port, uint32_t id, cEnsStatus& status, uint32_t size = 16) {
    // The preset text lets a test see that a failed call left the buffer alone.
    char text[32] = "unchanged";
    uint32_t returned = 0;
    m_board->Accessor().GetPortProperty(static_cast<int32_t>(port), id, text, size, &returned, status);
    // The returned size is the fixed field size, not the length of the text, and is checked unless
    // the call failed.
    if (status.IsNonFatal()) {
      EXPECT_EQ(returned, kHostTextSize);
    }
    return text;
  }

  keltest::AeSimBoard* m_board = nullptr;
};

// Port 0 has a loopback and an ordinary IPv4 address, port 1 has IPv6 alone, and port 2 has no
// interface at all.
TEST_F(AeHostTextTest, AddressAndNameOfTheInterfaceCarryingThePortsMac) {
  AddTap("aehost0", 0, {"127.0.0.1/32", "192.0.2.1/24"});
  AddTap("aehost1", 1, {"2001:db8::1/64"});
  std::string listing;
  ASSERT_TRUE(RunIp({"-j", "addr", "show", "dev", "aehost0"}, &listing));
  ASSERT_LT(listing.find("\"127.0.0.1\""), listing.find("\"192.0.2.1\"")) << listing;  // loopback listed first
  ASSERT_TRUE(RunIp({"-j", "addr", "show", "dev", "aehost1"}, &listing));
  ASSERT_EQ(listing.find("\"inet\""), std::string::npos) << listing;
  ASSERT_NE(listing.find("\"2001:db8::1\""), std::string::npos) << listing;

  struct tHostCase {
    uint32_t port;
    uint32_t id;
    const char* text;
  };
  const tHostCase cases[] = {
      {0, kPropHostIpV4, "192.0.2.1"}, {0, kPropHostName, "aehost0"}, {0, kPropHostDescription, ""},
      {1, kPropHostIpV4, "0.0.0.0"},   {1, kPropHostName, "aehost1"}, {1, kPropHostDescription, ""},
      {2, kPropHostIpV4, "0.0.0.0"},   {2, kPropHostName, ""},        {2, kPropHostDescription, ""},
  };
  for (const tHostCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.id));
    cEnsStatus status;
    EXPECT_EQ(PortText(c.port, c.id, status), c.text);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // The same through the data-object selector.
    char text[16] = "unchanged";
    uint32_t returned = 0;
    cEnsStatus dob;
    // The selector is found by its distance from the first id, so the three property ids and the
    // three selectors must keep the same order and spacing.
    m_board->Accessor().GetDobProperty(c.port, 0xFFFFFFFFu, c.id - kPropHostIpV4 + kHostSelectorIpV4, text,
                                       sizeof text, &returned, dob);
    EXPECT_TRUE(dob.IsEmpty()) << std::hex << dob.GetCode();
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(AeHostTextTest, BufferSizesAndReadOnlyIds) {
  AddTap("aehost0", 0, {"192.0.2.1/24"});
  cEnsStatus small;
  EXPECT_EQ(PortText(0, kPropHostIpV4, small, 15), "unchanged");
  EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
  uint32_t returned = 0;
  cEnsStatus query;
  // A null buffer of size 0 asks for the size needed and succeeds.
  m_board->Accessor().GetPortProperty(0, kPropHostName, nullptr, 0, &returned, query);
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_EQ(returned, kHostTextSize);

  const char value[16] = "10.0.0.1";
  // Each text is read-only by both routes, the port property and the data-object selector.
  for (uint32_t id : {kPropHostIpV4, kPropHostName, kPropHostDescription}) {
    cEnsStatus port, dob;
    m_board->Accessor().SetPortProperty(0, id, value, sizeof value, port);
    EXPECT_EQ(port.GetCode(), kelvornErrDbPropertyReadOnly);
    m_board->Accessor().SetDobProperty(0, 0xFFFFFFFFu, id - kPropHostIpV4 + kHostSelectorIpV4, value, sizeof value,
                                       dob);
    EXPECT_EQ(dob.GetCode(), kelvornErrDbPropertyReadOnly);
  }
  // A closed accessor answers nothing.
  cEnsStatus status;
  // Constructed but not opened, so even a text that comes from the host is refused.
  cDeviceAccessor closed(status);
  char text[16] = {};
  closed.GetPortProperty(0, kPropHostIpV4, text, sizeof text, &returned, status);
  EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
}

}  // namespace
