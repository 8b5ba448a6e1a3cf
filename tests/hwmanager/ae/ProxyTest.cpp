/*
 * Checks the driver proxy request by request: what bytes each call puts in its input record and
 * what it hands back from the output record. AllProxyCases is a table of calls with their expected
 * layouts; one test runs it with a warning in the caller's status, another with an error, where
 * nothing may be sent. The remaining tests cover single points, such as a failing ioctl and the
 * conversion of platform status records. The fixture opens the proxy on a node written by the fake
 * driver, which records requests and supplies answers.
 */
#include "hwmanager/ae/proxy/tInterfaceProxy_ae.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kelapal/quarks/tStatus.h"
#include "hwmanager/ae/AeFakeDriver.h"
#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "support/TestSupport.h"

namespace {

using kelvrnhm_ae_1_0::tDriverStatus;
using kelvrnhm_ae_1_0::tInterfaceProxy_ae;
using keltest::AeFakeDriver;

// A field as raw bytes in a record. The width low bytes of value are compared or copied with
// memcpy, which relies on a little-endian host.
struct ProxyField {
  uint32_t offset;
  uint32_t width;
  uint64_t value;
};

// Kept at namespace scope so that its address can stand in the table and be used by lambdas that
// capture nothing.
uint8_t gProxyBuffer[64];
const uint64_t kBuf = reinterpret_cast<uintptr_t>(gProxyBuffer);

// One request: its code, record sizes, the input fields it must carry, the
// output fields the driver fills, and the values the caller then holds.
struct ProxyCase {
  const char* name;
  uint32_t code;
  uint32_t inSize, outSize;
  std::vector<ProxyField> in;
  std::vector<ProxyField> out;
  // Makes the call and returns the outputs in the order of out. A 32-bit result goes through
  // uint32_t, so a negative one is not sign-extended.
  std::function<std::vector<uint64_t>(tInterfaceProxy_ae&, tDriverStatus&)> issue;
};

// Sizes are the fields plus a 32-byte status, padded where the record has 8-byte fields.
// DestroyObject is 8 + 32 = 40; Request0B is 12 + 32 = 44, padded to 48; WriteState has no 8-byte
// field and stays at 12 + 32 = 44.
std::vector<ProxyCase> AllProxyCases() {
  using V = std::vector<uint64_t>;
  using P = tInterfaceProxy_ae;
  using S = tDriverStatus;
  // Fields shared by the requests that name one object, so a change here changes several expected
  // layouts.
  const std::vector<ProxyField> object = {{0, 4, 3}, {4, 4, 0x1234}};
  const std::vector<ProxyField> terminals = {{0, 4, 3}, {4, 4, 0x1234}, {8, 4, 11}, {12, 4, 12}};
  return {
      {"CreateObject", 0x200101, 48, 36, {{0, 4, 3}, {4, 4, 9}, {8, 4, 1}, {12, 4, 7}}, {{0, 4, 0x4321}},
       [](P& p, S& s) { int32_t h = -1; p.CreateObject(3, 9, 1, 7, h, s); return V{uint32_t(h)}; }},
      {"DestroyObject", 0x200102, 40, 32, object, {}, [](P& p, S& s) { p.DestroyObject(3, 0x1234, s); return V{}; }},
      {"CommitObject", 0x200103, 56, 32, {{0, 4, 3}, {4, 4, 0x1234}, {8, 8, kBuf}, {16, 8, 0x100000}}, {},
       [](P& p, S& s) { p.CommitObject(3, 0x1234, kBuf, 0x100000, s); return V{}; }},
      {"DecommitObject", 0x200104, 40, 32, object, {}, [](P& p, S& s) { p.DecommitObject(3, 0x1234, s); return V{}; }},
      {"StartObject", 0x200105, 40, 32, object, {}, [](P& p, S& s) { p.StartObject(3, 0x1234, s); return V{}; }},
      {"StopObject", 0x200106, 40, 32, object, {}, [](P& p, S& s) { p.StopObject(3, 0x1234, s); return V{}; }},
      {"SetProperty", 0x200109, 64, 32, {{0, 4, 3}, {4, 4, 0xFFFFFFFF}, {8, 4, 0x0010FEE3}, {16, 8, kBuf}, {24, 4, 4}},
       {}, [](P& p, S& s) { p.SetProperty(3, 0xFFFFFFFF, 0x0010FEE3, gProxyBuffer, 4, s); return V{}; }},
      {"GetProperty", 0x20010A, 64, 36,
       {{0, 4, 0xFFFFFFFF}, {4, 4, 0xFFFFFFFF}, {8, 4, 0x00120004}, {16, 8, kBuf}, {24, 4, 4}}, {{0, 4, 4}},
       [](P& p, S& s) {
         // Starts at -1, so the 4 expected later has to come from the driver's answer.
         int32_t n = -1;
         p.GetProperty(0xFFFFFFFF, 0xFFFFFFFF, 0x00120004, gProxyBuffer, 4, n, s);
         return V{uint32_t(n)};
       }},
      {"Request0B", 0x20010B, 48, 32, {{0, 8, 0x1122334455667788}, {8, 4, 0x99}}, {},
       [](P& p, S& s) { p.Request0B(0x1122334455667788, 0x99, s); return V{}; }},
      {"ReadState", 0x20010C, 48, 56, {{0, 4, 3}, {4, 4, 0x1234}, {8, 4, 2}, {12, 4, 500}},
       {{0, 8, 0xAAAA0000BBBB}, {8, 8, 0xCCCC}, {16, 1, 0x5A}},
       [](P& p, S& s) {
         uint8_t record[24];
         // The 0xEE fill makes bytes the proxy did not write stand out from the driver's answer.
         std::memset(record, 0xEE, sizeof record);
         p.ReadState(3, 0x1234, 2, 500, record, s);
         uint64_t a, b;
         std::memcpy(&a, record, 8);
         std::memcpy(&b, record + 8, 8);
         return V{a, b, record[16]};
       }},
      {"WaitForState", 0x20010D, 48, 32, {{0, 4, 3}, {4, 4, 0x1234}, {8, 4, 3}, {12, 4, 1000}}, {},
       [](P& p, S& s) { p.WaitForState(3, 0x1234, 3, 1000, s); return V{}; }},
      {"Request0E", 0x20010E, 64, 40, {{0, 4, 1}, {4, 4, 2}, {8, 8, kBuf}, {16, 8, 0x77}, {24, 4, 5}},
       {{0, 8, 0x88}},
       [](P& p, S& s) { uint64_t v = 0x77; p.Request0E(1, 2, kBuf, v, 5, s); return V{v}; }},
      {"ConnectTerminals", 0x20010F, 48, 32, terminals, {},
       [](P& p, S& s) { p.ConnectTerminals(3, 0x1234, 11, 12, s); return V{}; }},
      {"DisconnectTerminals", 0x200110, 48, 32, terminals, {},
       [](P& p, S& s) { p.DisconnectTerminals(3, 0x1234, 11, 12, s); return V{}; }},
      {"FutureTimeTrigger", 0x200111, 56, 32, {{0, 4, 3}, {4, 4, 0x1234}, {8, 8, 0x123456789A}, {16, 4, 2}}, {},
       [](P& p, S& s) { p.FutureTimeTrigger(3, 0x1234, 0x123456789A, 2, s); return V{}; }},
      {"BeginSelfTest", 0x200113, 32, 32, {}, {}, [](P& p, S& s) { p.BeginSelfTest(s); return V{}; }},
      {"ResetDevice", 0x200114, 32, 32, {}, {}, [](P& p, S& s) { p.ResetDevice(s); return V{}; }},
      {"ReadDescriptors", 0x200115, 64, 40,
       {{0, 4, 3}, {4, 4, 0x1234}, {8, 8, kBuf}, {16, 8, 100}, {24, 4, 250}, {28, 4, 6}}, {{0, 8, 7}},
       [](P& p, S& s) { uint64_t n = 100; p.ReadDescriptors(3, 0x1234, kBuf, n, 250, 6, s); return V{n}; }},
      {"WriteDescriptors", 0x200117, 64, 40,
       {{0, 4, 3}, {4, 4, 0x1234}, {8, 8, kBuf}, {16, 8, 5}, {24, 4, 0xFFFFFFFF}, {28, 4, 0}}, {{0, 8, 4}},
       [](P& p, S& s) { uint64_t n = 5; p.WriteDescriptors(3, 0x1234, kBuf, n, 0xFFFFFFFF, 0, s); return V{n}; }},
      {"WriteState", 0x200118, 44, 32, {{0, 4, 3}, {4, 4, 0x1234}, {8, 4, 1}}, {},
       [](P& p, S& s) { p.WriteState(3, 0x1234, 1, s); return V{}; }},
      {"ReleaseDescriptors", 0x200119, 48, 32, {{0, 4, 3}, {4, 4, 0x1234}, {8, 8, 42}}, {},
       [](P& p, S& s) { p.ReleaseDescriptors(3, 0x1234, 42, s); return V{}; }},
  };
}

// Returns 0 for an unknown code, but 0 is also the true offset for requests without fields, such
// as BeginSelfTest. The result alone does not show that a code is known.
size_t InputStatusOffset(uint32_t code) {
  const auto* shape = kelvrnhm_ae_1_0::requests::FindRequestShape(code);
  return shape != nullptr ? shape->inputStatusOffset : 0;
}

class AeProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node file has to exist before the proxy opens it.
    AeFakeDriver::WriteNode(node);
    nKELAPAL000::tStatus platform;
    proxy.open(node.c_str(), platform);
    ASSERT_FALSE(platform.IsFatal());
  }

  keltest::TempDir dir;
  // Built from dir, so dir must be declared before it.
  std::string node = dir.file("ae0");
  AeFakeDriver driver;
  tInterfaceProxy_ae proxy;
};

// Starts from zero so that fields narrower than 8 bytes are zero-extended. The width must not
// exceed 8.
uint64_t ReadField(const uint8_t* p, uint32_t width) {
  uint64_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

TEST_F(AeProxyTest, EveryRequestSendsItsRecordAndReturnsTheDriversAnswer) {
  const auto cases = AllProxyCases();
  // Adding a request to the table means changing this count as well.
  ASSERT_EQ(cases.size(), 21u);
  // The status offsets the records declare are the ones a driver reads.
  const std::pair<uint32_t, size_t> offsets[] = {{0x200109, 28}, {0x200115, 32}, {0x200103, 24},
                                                 {0x200111, 20}, {0x20010B, 12}, {0x200101, 16}};
  // These offsets are written out by hand to check the declared shapes independently. For
  // FutureTimeTrigger the status sits at 20, right after the last field, and the padding from 52
  // to 56 comes after it.
  for (const auto& [code, offset] : offsets) EXPECT_EQ(InputStatusOffset(code), offset) << std::hex << code;
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    driver.requests.clear();
    // The answer fills in this case's output fields, so it is installed again for each case.
    driver.answer = [&](const AeFakeDriver::Request&, uint8_t* out) {
      for (const ProxyField& f : c.out) std::memcpy(out + f.offset, &f.value, f.width);
      return AeFakeDriver::Code(3);  // a warning the driver adds
    };
    tDriverStatus status;
    // Two different warnings show the direction of travel: 2 must appear in the request, and 3
    // must replace it in the caller's status.
    status.Set(2, 9, "caller.cpp");  // a warning the caller holds: sent along
    const std::vector<uint64_t> results = c.issue(proxy, status);
    ASSERT_EQ(driver.requests.size(), 1u);
    const AeFakeDriver::Request& r = driver.requests[0];
    EXPECT_EQ(r.code, c.code);
    // Must stop the test on a mismatch, since the reads below use offsets into this buffer.
    ASSERT_EQ(r.input.size(), c.inSize);
    EXPECT_EQ(r.outputSize, c.outSize);
    for (const ProxyField& f : c.in)
      EXPECT_EQ(ReadField(r.input.data() + f.offset, f.width), f.value) << "input offset " << f.offset;
    // The caller's status travels at the end of the input, before any padding.
    tDriverStatus sent;
    std::memcpy(&sent, r.input.data() + InputStatusOffset(c.code), sizeof sent);
    EXPECT_EQ(sent.code, 2);
    EXPECT_STREQ(sent.file, "caller.cpp");
    // The sizes are checked first because the loop indexes both lists with the same i.
    ASSERT_EQ(results.size(), c.out.size());
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], c.out[i].value);
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.line, 77u);
    EXPECT_STREQ(status.file, "simdriver.c");
  }
}

// An object-independent read sets both leading 32-bit fields to 0xFFFFFFFF, which gives eight 0xFF
// bytes before the property id at offset 8.
TEST_F(AeProxyTest, DeviceWidePropertyReadCarriesAllOnesAndTheId) {
  int32_t n = 0;
  tDriverStatus status;
  proxy.GetProperty(0xFFFFFFFF, 0xFFFFFFFF, 0x00120004, gProxyBuffer, 4, n, status);
  ASSERT_EQ(driver.requests.size(), 1u);
  const auto& in = driver.requests[0].input;
  ASSERT_EQ(in.size(), 64u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(in[i], 0xFF) << i;
  EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[0], 8), 0x00120004u);
}

// A negative code is an error and stops the call, unlike the positive warnings above, which are
// sent along.
TEST_F(AeProxyTest, CallerErrorSendsNothingAndLeavesOutputsAlone) {
  for (const ProxyCase& c : AllProxyCases()) {
    SCOPED_TRACE(c.name);
    driver.requests.clear();
    tDriverStatus status;
    status.Set(-1, 5, "x.c");
    c.issue(proxy, status);
    EXPECT_TRUE(driver.requests.empty());
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(status.line, 5u);
  }
  // Values a driver answer would replace, chosen to show that a skipped call leaves them as they
  // were.
  uint64_t count = 100;
  int32_t handle = 55;
  tDriverStatus status;
  status.Set(-1, 0, nullptr);
  proxy.ReadDescriptors(0, 1, kBuf, count, 0, 0, status);
  proxy.CreateObject(0, 0, 0, 0, handle, status);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(handle, 55);
}

// The count is both input and output: the caller passes 100, the driver answers 7 in the first 8
// output bytes, and the caller ends up with 7.
TEST_F(AeProxyTest, DriverCountReplacesTheCallersCount) {
  driver.answer = [](const AeFakeDriver::Request&, uint8_t* out) {
    const uint64_t seven = 7;
    std::memcpy(out, &seven, 8);
    return tDriverStatus{};
  };
  uint64_t count = 100;
  tDriverStatus status;
  proxy.ReadDescriptors(0, 1, kBuf, count, 0, 0, status);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(status.code, 0);
}

TEST_F(AeProxyTest, FailedIoctlBecomesThePlatformCodeWithItsLocation) {
  // With the node closed the ioctl cannot succeed. No answer arrives, so the count keeps its 100
  // and the status gets a negative code with a place name.
  proxy.close();
  uint64_t count = 100;
  tDriverStatus status;
  proxy.ReadDescriptors(0, 1, kBuf, count, 0, 0, status);
  EXPECT_EQ(count, 100u);
  EXPECT_LT(status.code, 0);
  EXPECT_NE(status.line, 0u);
  EXPECT_STREQ(status.file, "tDeviceInterfaceProxy");
}

TEST(AeDriverStatus, PlatformFileNamesAreCutToTheirBaseNameOf23Characters) {
  struct NameCase {
    std::string path;
    std::string expected;
  };
  const std::string name21 = "abcdefghijklmnopq.cpp";            // 21 characters
  const std::string name30 = "abcdefghijklmnopqrstuvwxyz.cpp";   // 30 characters
  // The directory is removed before the length is cut, so the first path keeps its whole
  // 21-character name. The 30-character name keeps its first 23 characters and loses its
  // extension.
  for (const NameCase& c : {NameCase{"/src/kel/" + name21, name21}, NameCase{"lib/" + name30, name30.substr(0, 23)},
                            NameCase{name21, name21}}) {
    SCOPED_TRACE(c.path);
    nKELAPAL000::tStatus platform;
    platform.SetCode(-52006, "kelvrnhm", c.path.c_str(), 321);
    tDriverStatus status;
    kelvrnhm_ae_1_0::MergePlatformStatus(status, platform);
    EXPECT_EQ(status.code, -52006);
    EXPECT_EQ(status.line, 321u);
    EXPECT_EQ(std::string(status.file), c.expected);
  }
  // A short platform record carries the code only; an error already held stays.
  nKELAPAL000::tStatus shortForm;
  // A structSize of 16 marks a record without location fields, so the line stays 0 and the file
  // name empty.
  shortForm.structSize = 16;
  shortForm.code = -52008;
  tDriverStatus status;
  kelvrnhm_ae_1_0::MergePlatformStatus(status, shortForm);
  EXPECT_EQ(status.code, -52008);
  EXPECT_EQ(status.line, 0u);
  EXPECT_STREQ(status.file, "");
  nKELAPAL000::tStatus other;
  other.SetCode(-52003, "x", "y.c", 1);
  // The first error wins: merging -52003 must not replace the -52008 already held.
  kelvrnhm_ae_1_0::MergePlatformStatus(status, other);
  EXPECT_EQ(status.code, -52008);
}

}  // namespace
