/*
 * Drives the proxy's 44 requests against a fake driver and compares the records it receives with a
 * table. AllRequests describes the record layout of a request and how to issue it; the tests run
 * through that table under four conditions: success, a status that has already failed, a failing
 * ioctl, and a status reported by the driver. Output variables start as sentinels, so a test can
 * tell a delivered value from one that was left alone. Since the table is also indexed by
 * position, its order has to follow the request numbers.
 */
#include "hwmanager/core/proxy/tInterfaceProxy_ens.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hwmanager/support/FakeDriver.h"
#include "support/TestSupport.h"

namespace {

// One value inside a record: its byte offset, its width in bytes, and the number expected there or
// placed there.
struct Field {
  uint32_t offset;
  uint32_t width;
  uint64_t value;
};

// All bits set for the given width: 2 bytes give 0xFFFF. Width 8 is handled apart because shifting
// a 64-bit value by 64 is undefined.
uint64_t Sentinel(uint32_t width) { return width >= 8 ? ~0ull : (1ull << (8 * width)) - 1; }
template <typename T>
T SentinelOf() {
  // For a signed type this is -1, which has the same bits as the unsigned sentinel of that width.
  return static_cast<T>(Sentinel(sizeof(T)));
}

unsigned char gA[64];
unsigned char gB[64];
// Buffers appear in the input records as their 64-bit address, so the tests compare where a buffer
// is and not what it holds.
const uint64_t kA = reinterpret_cast<uintptr_t>(gA);
const uint64_t kB = reinterpret_cast<uintptr_t>(gB);
constexpr int32_t P = 3;
constexpr int32_t H = 0x1234;

// Message address for CreateObject. Its parts show up in the record of request 1: the word count 2
// at offset 12, the two words at offsets 16 and 20, and the total length 12 at offset 32.
kelvrnpi::tMessageAddress Blob() {
  kelvrnpi::tMessageAddress blob;
  blob.wordCount = 2;
  const uint32_t words[2] = {0xAABBCCDD, 0x11223344};
  std::memcpy(blob.data, words, sizeof words);
  blob.totalLength = 12;
  return blob;
}

// One request: how to issue it, its record sizes, the input fields it must
// carry and the output fields the driver fills (read back in this order).
struct RequestCase {
  // Added to 0x207B00 to give the number the driver sees: request 16 arrives as 0x207B10.
  uint32_t n;
  // 0 means the request has no input record at all, which the test also checks through hasInput.
  uint32_t inSize;
  // A request without output fields still has an 8-byte output record; one 4-byte field makes it
  // 12 bytes.
  uint32_t outSize;
  std::vector<Field> in;
  std::vector<Field> out;
  // Presets its output variables with sentinels, makes the call and returns the variables in the
  // order of `out`, so the result can be compared directly with Sentinels or Values.
  std::function<std::vector<uint64_t>(tInterfaceProxy_ens&, cEnsStatus&)> issue;
};

// Rows stand in ascending request number, starting at 1, so request n is at index n - 1. Gaps
// between fields are padding: an 8-byte field starts at a multiple of 8, as in request 28, where
// the port takes bytes 0 to 3 and the address starts at 8. A record size also includes padding at
// the end: request 2 uses 9 bytes and is 12 long.
std::vector<RequestCase> AllRequests() {
  using V = std::vector<uint64_t>;
  using PX = tInterfaceProxy_ens;
  using S = cEnsStatus;
  // Goes through uint32_t first so that a negative handle would not be sign-extended to 64 bits
  // and then differ from a 4-byte field.
  const uint64_t h = static_cast<uint32_t>(H);
  // Shared by the requests that carry only port, handle and a mode byte: 2, 3, 4 and 18.
  const std::vector<Field> objMode = {{0, 4, P}, {4, 4, h}, {8, 1, 3}};
  return {
      {1, 36, 16,
       {{0, 4, P}, {4, 4, 0xFFFFFFFE}, {8, 1, 3}, {9, 1, 5}, {10, 1, 9}, {11, 1, 7}, {12, 2, 2}, {16, 4, 0xAABBCCDD},
        {20, 4, 0x11223344}, {32, 4, 12}},
       {{0, 4, 0x4321}, {4, 2, 0x77}},
       [](PX& p, S& s) {
         const auto blob = Blob();
         int32_t handle = SentinelOf<int32_t>();
         uint16_t row = SentinelOf<uint16_t>();
         // The -2 is expected as 0xFFFFFFFE in the 4-byte field at offset 4. The following bytes
         // 3, 5, 9 and 7 go to offsets 8 to 11 in argument order.
         p.CreateObject(P, -2, 3, 5, 9, 7, &blob, &handle, &row, s);
         // The handle is made unsigned before widening; otherwise an untouched -1 would become 64
         // set bits and not match the 4-byte sentinel.
         return V{static_cast<uint32_t>(handle), row};
       }},
      {2, 12, 8, objMode, {}, [](PX& p, S& s) { p.CloseObject(P, H, 3, s); return V{}; }},
      {3, 12, 8, objMode, {}, [](PX& p, S& s) { p.CommitObject(P, H, 3, s); return V{}; }},
      {4, 12, 8, objMode, {}, [](PX& p, S& s) { p.WithdrawObject(P, H, 3, s); return V{}; }},
      {5, 12, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 1}}, {}, [](PX& p, S& s) { p.StartObject(P, H, 1, s); return V{}; }},
      {6, 12, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 0x81}}, {}, [](PX& p, S& s) { p.StopObject(P, H, 0x81, s); return V{}; }},
      {7, 32, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 1}, {12, 4, 0xE40002}, {16, 8, kA}, {24, 4, 16}}, {},
       [](PX& p, S& s) { p.SetObjectProperty(P, H, 1, 0xE40002, gA, 16, s); return V{}; }},
      {8, 32, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 3}, {12, 4, 0xE50005}, {16, 8, kB}, {24, 4, 32}}, {},
       [](PX& p, S& s) { p.GetObjectProperty(P, H, 3, 0xE50005, gB, 32, s); return V{}; }},
      {9, 12, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 0x5A}}, {},
       [](PX& p, S& s) { p.ControlInterface(P, H, 0x5A, s); return V{}; }},
      {10, 32, 12, {{0, 4, P}, {4, 4, h}, {8, 1, 3}, {10, 2, 0xBEEF}, {12, 1, 0x81}, {16, 8, kA}, {24, 4, 8}},
       {{0, 2, 0x42}},
       [](PX& p, S& s) {
         uint16_t ref = SentinelOf<uint16_t>();
         // Here 0xBEEF takes two bytes and so starts at offset 10, after one byte of padding
         // behind the mode; the next byte value follows at 12.
         p.CreateEvent(P, H, 3, 0xBEEF, 0x81, gA, 8, &ref, s);
         return V{ref};
       }},
      {11, 8, 8, {{0, 4, P}, {4, 2, 0x42}}, {}, [](PX& p, S& s) { p.AbortWait(P, 0x42, s); return V{}; }},
      {12, 12, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 3}, {10, 2, 0x42}}, {},
       [](PX& p, S& s) { p.DeleteEvent(P, H, 3, 0x42, s); return V{}; }},
      {13, 20, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 3}, {12, 4, 0x10}, {16, 4, 0x20}}, {},
       [](PX& p, S& s) { p.ConnectTerminals(P, H, 3, 0x10, 0x20, s); return V{}; }},
      {14, 20, 8, {{0, 4, P}, {4, 4, h}, {8, 1, 3}, {12, 4, 0x11}, {16, 4, 0x21}}, {},
       [](PX& p, S& s) { p.DisconnectTerminals(P, H, 3, 0x11, 0x21, s); return V{}; }},
      {15, 48, 8,
       {{0, 4, P}, {4, 4, h}, {8, 1, 1}, {9, 1, 0x99}, {16, 8, kA}, {24, 4, 10}, {32, 8, kB}, {40, 4, 20}}, {},
       [](PX& p, S& s) { p.SendCommand(P, H, 1, 0x99, gA, 10, gB, 20, s); return V{}; }},
      {16, 24, 16, {{0, 4, P}, {4, 4, h}, {8, 8, kB}, {16, 4, 64}, {20, 4, 5}}, {{0, 4, 48}, {4, 4, 3}},
       [](PX& p, S& s) {
         uint32_t bytes = SentinelOf<uint32_t>(), frames = SentinelOf<uint32_t>();
         // Both results come from one output record, the byte count at offset 0 and the frame
         // count at offset 4, and are returned in that order.
         p.ReadQueue(P, H, gB, 64, 5, &bytes, &frames, s);
         return V{bytes, frames};
       }},
      {17, 24, 8, {{0, 4, P}, {4, 4, h}, {8, 8, kA}, {16, 4, 24}}, {},
       [](PX& p, S& s) { p.WriteObject(P, H, gA, 24, s); return V{}; }},
      {18, 12, 8, objMode, {}, [](PX& p, S& s) { p.FlushObject(P, H, 3, s); return V{}; }},
      {19, 12, 8, {{0, 4, P}, {4, 2, 0x42}, {8, 4, 1000}}, {},
       [](PX& p, S& s) { p.WaitEvent(P, 0x42, 1000, s); return V{}; }},
      {20, 8, 8, {{0, 4, 0xE20013}, {4, 4, 0xCAFE}}, {},
       [](PX& p, S& s) { p.SetDeviceProperty(0xE20013, 0xCAFE, s); return V{}; }},
      {21, 4, 12, {{0, 4, 0xE20016}}, {{0, 4, 0xF00D}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         p.GetDeviceProperty(0xE20016, &v, s);
         return V{v};
       }},
      {22, 8, 12, {{0, 4, P}, {4, 4, 0xE30004}}, {{0, 4, 2}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         p.GetPortProperty(P, 0xE30004, &v, s);
         return V{v};
       }},
      {23, 8, 8, {{0, 4, P}, {4, 1, 1}}, {}, [](PX& p, S& s) { p.LedBlink(P, 1, s); return V{}; }},
      {24, 0, 12, {}, {{0, 4, 4096}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         // No input record is sent, yet the driver returns a value, so an empty input side must
         // not suppress the output side.
         p.BeginDeviceImage(&v, s);
         return V{v};
       }},
      {25, 16, 8, {{0, 8, kA}, {8, 4, 100}}, {}, [](PX& p, S& s) { p.WriteDeviceImageChunk(gA, 100, s); return V{}; }},
      {26, 0, 8, {}, {}, [](PX& p, S& s) { p.EndDeviceImage(s); return V{}; }},
      {27, 12, 12, {{0, 4, P}, {4, 4, 0x21}, {8, 4, 5000}}, {{0, 4, 512}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         p.BeginPortFirmware(P, 0x21, 5000, &v, s);
         return V{v};
       }},
      {28, 24, 8, {{0, 4, P}, {8, 8, kA}, {16, 4, 512}}, {},
       [](PX& p, S& s) { p.WritePortFirmwareChunk(P, gA, 512, s); return V{}; }},
      {29, 4, 8, {{0, 4, P}}, {}, [](PX& p, S& s) { p.EndPortFirmware(P, s); return V{}; }},
      {30, 8, 12, {{0, 4, P}, {4, 4, 6000}}, {{0, 4, 1024}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         p.BeginPortImage(P, 6000, &v, s);
         return V{v};
       }},
      {31, 24, 8, {{0, 4, P}, {8, 8, kB}, {16, 4, 1024}}, {},
       [](PX& p, S& s) { p.WritePortImageChunk(P, gB, 1024, s); return V{}; }},
      {32, 4, 8, {{0, 4, P}}, {}, [](PX& p, S& s) { p.EndPortImage(P, s); return V{}; }},
      {33, 0, 8, {}, {}, [](PX& p, S& s) { p.BeginTest(s); return V{}; }},
      {34, 0, 12, {}, {{0, 4, 55}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         p.TestProgress(&v, s);
         return V{v};
       }},
      {35, 0, 8, {}, {}, [](PX& p, S& s) { p.EndTest(s); return V{}; }},
      {36, 0, 8, {}, {}, [](PX& p, S& s) { p.DeviceApplication(s); return V{}; }},
      {37, 0, 8, {}, {}, [](PX& p, S& s) { p.Request37(s); return V{}; }},
      {38, 8, 8, {{0, 4, P}, {4, 4, 0x21}}, {}, [](PX& p, S& s) { p.OpenPortApplication(P, 0x21, s); return V{}; }},
      {39, 4, 8, {{0, 4, P}}, {}, [](PX& p, S& s) { p.ClosePortApplication(P, s); return V{}; }},
      {40, 4, 8, {{0, 4, 0x77}}, {}, [](PX& p, S& s) { p.Request40(0x77, s); return V{}; }},
      {41, 4, 16, {{0, 4, P}}, {{0, 8, 0x0123456789ABCDEFull}},
       [](PX& p, S& s) {
         // The only 8-byte output in the table. Its digits all differ, so a value cut to 32 bits
         // or with swapped halves would be noticed.
         uint64_t v = SentinelOf<uint64_t>();
         p.GetTimeStamp(P, &v, s);
         return V{v};
       }},
      {42, 8, 8, {{0, 4, P}, {4, 4, 0x99}}, {}, [](PX& p, S& s) { p.SetInterfaceValue(P, 0x99, s); return V{}; }},
      {43, 4, 8, {{0, 4, P}}, {}, [](PX& p, S& s) { p.StopTimedLoop(P, s); return V{}; }},
      {44, 40, 12, {{0, 4, 2}, {8, 8, kA}, {16, 4, 8}, {24, 8, kB}, {32, 4, 4}}, {{0, 4, 4}},
       [](PX& p, S& s) {
         uint32_t v = SentinelOf<uint32_t>();
         // Two buffers with their lengths: an address at 8 with its length at 16, then 4 bytes of
         // padding before the second address at 24.
         p.Action(2, gA, 8, gB, 4, &v, s);
         return V{v};
       }},
  };
}

// Copies the field into the low bytes of a zeroed number, which gives its value on a little-endian
// machine. A field that does not fit in the record reads as 0 rather than past its end.
uint64_t ReadField(const std::vector<uint8_t>& bytes, const Field& f) {
  uint64_t v = 0;
  if (f.offset + f.width <= bytes.size()) std::memcpy(&v, bytes.data() + f.offset, f.width);
  return v;
}

// What `issue` returns when the proxy left the output variables alone.
std::vector<uint64_t> Sentinels(const RequestCase& c) {
  std::vector<uint64_t> v;
  for (const Field& f : c.out) v.push_back(Sentinel(f.width));
  return v;
}

// What `issue` returns when the outputs were delivered as AnswerWith supplied them.
std::vector<uint64_t> Values(const RequestCase& c) {
  std::vector<uint64_t> v;
  for (const Field& f : c.out) v.push_back(f.value);
  return v;
}

class InterfaceProxyEnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string node = dir.file("kelcan0");
    // The node has to exist before the proxy opens it.
    keltest::FakeDriver::WriteNode(node);
    nKELAPAL000::tStatus status;
    proxy.open(node.c_str(), status);
    ASSERT_TRUE(proxy.isOpen());
  }
  // Answers request `c` with its output fields and `word`.
  void AnswerWith(const RequestCase& c, cEnsStatus word) {
    // The case is captured by reference and must outlive the requests it answers; the callers pass
    // elements of a table that lives through their loop. The status word is copied.
    fake.answer = [&c, word](uint32_t, const std::vector<uint8_t>&, uint8_t* out, uint32_t) {
      for (const Field& f : c.out) std::memcpy(out + f.offset, &f.value, f.width);
      return word;
    };
  }
  // Members are destroyed in reverse order: the proxy goes first, while the fake driver and the
  // folder still exist.
  keltest::TempDir dir;
  keltest::FakeDriver fake;
  tInterfaceProxy_ens proxy;
};

TEST_F(InterfaceProxyEnsTest, EveryRequestCarriesItsRecords) {
  const auto cases = AllRequests();
  // Catches a row that was added or dropped without adjusting this test.
  ASSERT_EQ(cases.size(), 44u);
  for (const RequestCase& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.n));
    // Cleared on each round so that the size check below proves exactly one driver call per
    // request.
    fake.requests.clear();
    AnswerWith(c, cEnsStatus());
    cEnsStatus status;
    const auto outputs = c.issue(proxy, status);
    // An empty driver status must leave the caller's status empty too.
    EXPECT_EQ(status, cEnsStatus());
    ASSERT_EQ(fake.requests.size(), 1u);
    const auto& r = fake.requests[0];
    EXPECT_EQ(r.number, 0x207B00u + c.n);
    EXPECT_EQ(r.hasInput, c.inSize != 0);
    EXPECT_EQ(r.input.size(), c.inSize);
    EXPECT_EQ(r.outputSize, c.outSize);
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_EQ(r.bytesReturnedBefore, 0u);
    // Only the listed fields are compared; padding bytes are not looked at.
    for (const Field& f : c.in) {
      EXPECT_EQ(ReadField(r.input, f), f.value) << "input offset " << f.offset;
    }
    EXPECT_EQ(outputs, Values(c));
  }
}

TEST_F(InterfaceProxyEnsTest, FailedStatusMakesNoCallAndWritesNothing) {
  for (const RequestCase& c : AllRequests()) {
    SCOPED_TRACE("request " + std::to_string(c.n));
    fake.requests.clear();
    AnswerWith(c, cEnsStatus());
    cEnsStatus status;
    // Puts an error into the status before the call, which should turn the whole request into a
    // no-op.
    status.SetError(9, 9, 9, -5);
    // Kept for comparison: the skipped call must not alter the earlier error in any part.
    const cEnsStatus before = status;
    // The driver would answer with real values here, so sentinels prove that the outputs were not
    // touched.
    EXPECT_EQ(c.issue(proxy, status), Sentinels(c));
    EXPECT_TRUE(fake.requests.empty());
    EXPECT_EQ(status, before);
  }
}

TEST_F(InterfaceProxyEnsTest, IoctlFailureIsAPlatformErrorAndWritesNothing) {
  // Set once and left on, so every ioctl in the loop fails whatever the answer function would
  // return.
  fake.ioctlErrno = EIO;
  for (const RequestCase& c : AllRequests()) {
    SCOPED_TRACE("request " + std::to_string(c.n));
    AnswerWith(c, cEnsStatus());
    // A new status per request; the error of the previous round would otherwise stop the next call
    // before it reached the driver.
    cEnsStatus status;
    EXPECT_EQ(c.issue(proxy, status), Sentinels(c));
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetCode(), nKELAPAL000::MapErrnoToKelapalCode(EIO));
    EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindSystemService));
    EXPECT_EQ(status.GetComponent(), 1u);
    EXPECT_EQ(status.GetFileId(), 88u);
    // The line reported in the status is the request number, so a failure of request 27 shows 27
    // and names the request by itself.
    EXPECT_EQ(status.GetLine(), c.n);
  }
}

TEST_F(InterfaceProxyEnsTest, DriverStatusIsMergedAndOutputsStillDelivered) {
  const auto cases = AllRequests();
  const RequestCase& readQueue = cases[15];
  // Guards the fixed index above against a change in the table order. This request has two
  // outputs, which makes lost values easier to see.
  ASSERT_EQ(readQueue.n, 16u);
  struct Case {
    const char* name;
    cEnsStatus before;
    cEnsStatus driver;
    cEnsStatus after;
  };
  const cEnsStatus warning = keltest::FakeDriver::DriverWarning(0x3FF60001);
  const cEnsStatus error = keltest::FakeDriver::DriverError(static_cast<int32_t>(0xBFF60002));
  const cEnsStatus earlierWarning(0x3FF60099, 1u << 14);
  // Merge rule: a warning fills only an empty status, so the first warning stays; an error
  // replaces an earlier warning; an empty driver status changes nothing.
  const Case mergeCases[] = {
      {"warning into empty", cEnsStatus(), warning, warning},
      {"warning after a warning", earlierWarning, warning, earlierWarning},
      {"error into empty", cEnsStatus(), error, error},
      {"error over a warning", earlierWarning, error, error},
      {"nothing reported", earlierWarning, cEnsStatus(), earlierWarning},
  };
  for (const Case& c : mergeCases) {
    SCOPED_TRACE(c.name);
    AnswerWith(readQueue, c.driver);
    cEnsStatus status = c.before;
    // The outputs arrive in every row, even when the driver reports an error. This differs from a
    // failed ioctl, after which they keep their sentinels.
    EXPECT_EQ(readQueue.issue(proxy, status), Values(readQueue));
    EXPECT_EQ(status, c.after);
  }
}

}  // namespace
