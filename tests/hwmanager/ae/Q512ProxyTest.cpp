/*
 * Runs the q512 proxy against a fake driver that records every request, so the tests can tell
 * which calls are answered on the host and which reach the node. Each test opens the proxy first;
 * opening asks for property 0x00120004, and the fixture's answer gives the length of the proxy's
 * port table or an error in its place. The tests then compare the number of recorded requests
 * before and after a group of calls. The port count and the error are fixture fields read when the
 * request arrives, so they must be set before the Open they are to affect.
 */
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kelapal/quarks/tStatus.h"
#include "hwmanager/ae/AeFakeDriver.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace {

using kelvrnhm_ae_1_0::tDriverStatus;
using kelvrnhm_ae_1_0::tInterfaceProxy_q512;
using keltest::AeFakeDriver;

class Q512ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AeFakeDriver::WriteNode(node);
    driver.answer = [this](const AeFakeDriver::Request& r, uint8_t* out) {
      // Property reads arrive as code 0x20010A, with the property id at byte 8 of the request and
      // the address of the caller's buffer at byte 16. The value is written to that buffer, while
      // the byte count 4 goes to the reply in `out`.
      if (r.code == 0x20010A && AeFakeDriver::Field<uint32_t>(r, 8) == 0x00120004) {
        // An injected error returns before the buffer is written, so the proxy gets no port count
        // at all.
        if (portCountAnswer != 0) return AeFakeDriver::Code(portCountAnswer);
        auto* dest = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(AeFakeDriver::Field<uint64_t>(r, 16)));
        std::memcpy(dest, &ports, 4);
        const int32_t four = 4;
        std::memcpy(out, &four, 4);
      }
      // Any other request gets a default status and leaves `out` untouched.
      return tDriverStatus{};
    };
  }
  // May be called again without a close in between; the reopen tests rely on that.
  nKELAPAL000::tStatus Open(uint32_t portCount) {
    ports = portCount;
    nKELAPAL000::tStatus platform;
    proxy.Open(node.c_str(), platform);
    return platform;
  }
  // The byte starts as 0xEE, which no test stores in the table, so a refused read can be told from
  // a stored 0 or 1.
  uint8_t PortByte(uint32_t port, tDriverStatus& status, int32_t& written) {
    uint8_t b = 0xEE;
    proxy.GetProperty(port, 0xFFFFFFFF, 0x0210FEEA, &b, 1, written, status);
    return b;
  }
  void SetPortByte(uint32_t port, uint8_t value) {
    tDriverStatus status;
    proxy.SetProperty(port, 0xFFFFFFFF, 0x0210FEEA, &value, 1, status);
    ASSERT_EQ(status.code, 0);
  }

  // Order matters here: `node` is built from `dir`, and `proxy` is destroyed before `driver`
  // because members go in reverse order of declaration.
  keltest::TempDir dir;
  std::string node = dir.file("q512");
  AeFakeDriver driver;
  tInterfaceProxy_q512 proxy;
  uint32_t ports = 0;
  int32_t portCountAnswer = 0;
};

// A table of two entries serves ports 0 and 1, so port 2 is refused. Growing keeps the stored
// bytes and shrinking cuts off the tail.
TEST_F(Q512ProxyTest, PortTableKeepsItsBytesAcrossReopens) {
  ASSERT_FALSE(Open(2).IsFatal());
  EXPECT_TRUE(proxy.isOpen());
  tDriverStatus status;
  int32_t written = -1;
  EXPECT_EQ(PortByte(1, status, written), 0);
  EXPECT_EQ(written, 1);
  SetPortByte(1, 1);
  EXPECT_EQ(PortByte(1, status, written), 1);
  // Reset so that the refused read can be seen to leave the count alone as well as the byte.
  written = -1;
  EXPECT_EQ(PortByte(2, status, written), 0xEE);
  EXPECT_EQ(status.code, kelvornErrBadArgument);
  EXPECT_EQ(written, -1);

  ASSERT_FALSE(Open(4).IsFatal());
  EXPECT_EQ(proxy.PortTableLength(), 4u);
  // Port 1 still holds the 1 stored while the table had two entries; ports 2 and 3 are new and
  // read 0.
  for (uint32_t port : {1u, 2u, 3u}) {
    tDriverStatus s;
    EXPECT_EQ(PortByte(port, s, written), port == 1 ? 1 : 0) << port;
  }
  // With one entry left, port 1 is out of range although it held a value a moment ago.
  ASSERT_FALSE(Open(1).IsFatal());
  EXPECT_EQ(proxy.PortTableLength(), 1u);
  tDriverStatus dropped;
  PortByte(1, dropped, written);
  EXPECT_EQ(dropped.code, kelvornErrBadArgument);
  // Reopening closed the earlier descriptor each time.
  EXPECT_EQ(driver.opens, 3);
  // The first Open had nothing to close, so three opens give two closes until the explicit close
  // below.
  EXPECT_EQ(driver.closes, 2);
  proxy.close();
  EXPECT_FALSE(proxy.isOpen());
  EXPECT_EQ(driver.closes, 3);
}

TEST_F(Q512ProxyTest, EmulatedPropertiesAnswerOnTheHost) {
  ASSERT_FALSE(Open(2).IsFatal());
  // Open sends requests of its own, so the baseline is taken after it.
  const size_t sentAfterOpen = driver.requests.size();
  struct SetCase {
    uint32_t id;
    uint32_t value;
    uint32_t size;
    int32_t expected;
  };
  // 0x0013FFF8 takes the value 0 in four bytes and nothing else: 1 is a bad argument, and two
  // bytes are too few even for an acceptable 0. The port byte needs at least one byte.
  for (const SetCase& c : {SetCase{0x0013FFF8, 0, 4, 0}, SetCase{0x0013FFF8, 1, 4, kelvornErrBadArgument},
                           SetCase{0x0013FFF8, 0, 2, kelvornErrBufferTooSmall},
                           SetCase{0x0210FEEA, 1, 0, kelvornErrBufferTooSmall}}) {
    SCOPED_TRACE(c.id);
    tDriverStatus status;
    proxy.SetProperty(0, 0xFFFFFFFF, c.id, &c.value, c.size, status);
    EXPECT_EQ(status.code, c.expected);
    if (c.expected != 0) {
      EXPECT_STREQ(status.file, "tInterfaceProxy_q512.cp");  // the base name cut to 23
    }
  }
  tDriverStatus nullValue;
  proxy.SetProperty(0, 0xFFFFFFFF, 0x0013FFF8, nullptr, 4, nullValue);
  EXPECT_EQ(nullValue.code, kelvornErrNullPointer);
  uint32_t word = 0;
  int32_t written = 0;
  tDriverStatus status;
  proxy.GetProperty(1, 0xFFFFFFFF, 0x0013FFF7, &word, 4, written, status);
  EXPECT_EQ(word, 5u);
  EXPECT_EQ(written, 4);
  // A value other than 0, so that the 0 expected next must have been written by the proxy.
  word = 9;
  proxy.GetProperty(1, 0xFFFFFFFF, 0x0013FFF8, &word, 4, written, status);
  EXPECT_EQ(word, 0u);
  tDriverStatus small;
  proxy.GetProperty(1, 0xFFFFFFFF, 0x0013FFF7, &word, 2, written, small);
  EXPECT_EQ(small.code, kelvornErrBufferTooSmall);
  // Refused calls count too: neither they nor the answered ones sent anything.
  EXPECT_EQ(driver.requests.size(), sentAfterOpen);
  // Writes of 0x0013FFF7 and every other id go to the driver.
  proxy.SetProperty(1, 0xFFFFFFFF, 0x0013FFF7, &word, 4, status);
  proxy.GetProperty(1, 0xFFFFFFFF, 0x0A10FEE8, &word, 4, written, status);
  ASSERT_EQ(driver.requests.size(), sentAfterOpen + 2);
  EXPECT_EQ(driver.requests[sentAfterOpen].code, 0x200109u);
  EXPECT_EQ(driver.requests[sentAfterOpen + 1].code, 0x20010Au);
}

TEST_F(Q512ProxyTest, SixRequestsAreRefusedWithoutSending) {
  ASSERT_FALSE(Open(1).IsFatal());
  const size_t before = driver.requests.size();
  const std::vector<std::function<void(tDriverStatus&)>> refused = {
      [&](tDriverStatus& s) { proxy.Request0B(1, 2, s); },
      [&](tDriverStatus& s) { proxy.ConnectTerminals(0, 1, 2, 3, s); },
      [&](tDriverStatus& s) { proxy.DisconnectTerminals(0, 1, 2, 3, s); },
      [&](tDriverStatus& s) { proxy.BeginSelfTest(s); },
      [&](tDriverStatus& s) { proxy.ResetDevice(s); },
      [&](tDriverStatus& s) { proxy.WriteState(0, 1, 1, s); },
  };
  // Each call is tried on a status holding a warning and on one holding an error. The refusal
  // replaces the warning, but an earlier error keeps its code and line.
  for (const auto& request : refused) {
    tDriverStatus status;
    status.Set(4, 1, "warn.c");  // a warning is replaced
    request(status);
    EXPECT_EQ(status.code, kelapalerr_notSupported);
    EXPECT_STREQ(status.file, "tInterfaceProxy_q512.cp");
    tDriverStatus failed;
    failed.Set(-1, 2, "err.c");
    request(failed);
    EXPECT_EQ(failed.code, -1);
    EXPECT_EQ(failed.line, 2u);
  }
  EXPECT_EQ(driver.requests.size(), before);
  // The forwarded requests reach the node.
  tDriverStatus status;
  proxy.StartObject(0, 1, status);
  ASSERT_EQ(driver.requests.size(), before + 1);
  EXPECT_EQ(driver.requests.back().code, 0x200105u);
}

// The first Open sets three entries. The second has its count query answered with -52006, so the 6
// is not delivered and the table must still have three.
TEST_F(Q512ProxyTest, RejectedPortCountLeavesTheTableAndNamesTheComponent) {
  ASSERT_FALSE(Open(3).IsFatal());
  portCountAnswer = -52006;
  const nKELAPAL000::tStatus platform = Open(6);
  EXPECT_EQ(platform.code, -52006);
  // The failure keeps the driver's code and names a component, unlike the refused requests above,
  // whose status names the proxy's own source file.
  EXPECT_STREQ(platform.component, "kelvrnae");
  EXPECT_STREQ(platform.file, "simdriver.c");
  EXPECT_EQ(platform.line, 77u);
  EXPECT_EQ(proxy.PortTableLength(), 3u);
}

}  // namespace
