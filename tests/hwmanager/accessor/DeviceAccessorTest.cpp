/*
 * Drives cDeviceAccessor against a fake driver and checks which requests leave it and which error
 * comes back. A table of operations, each stored as a callable with plausible arguments and the
 * request number it should send, is run in three states: accessor closed, accessor open, and
 * driver busy. The remaining tests take single methods for retry timing, property sizes, argument
 * limits, opening and closing, and memory mapping. The fixture gives each test its own directory,
 * node file, fake and closed accessor, so a test that needs an open one must open it first.
 */
#include "hwmanager/core/accessor/cDeviceAccessor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/support/FakeDriver.h"
#include "kelvornStatus.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every operation that checks the open flag first, with plausible arguments.
struct Operation {
  const char* name;
  // Offset from 0x207B00, the number the driver sees: 41 for GetTimeStamp goes out as 0x207B29.
  uint32_t request;  // the request it issues
  // True where a busy answer makes the accessor send the request again; false where the first busy
  // answer goes straight back to the caller.
  bool retries;
  std::function<void(cDeviceAccessor&, cEnsStatus&)> run;
};

// Serves as input and as output, for SendCommand and Action even both in one call, so no test may
// rely on what it holds.
unsigned char gBuffer[64];

std::vector<Operation> CheckedOperations() {
  using A = cDeviceAccessor;
  using S = cEnsStatus;
  // Static, so the lambda can name it without a capture and its address stays valid after this
  // function has returned.
  static const kelvrnpi::tMessageAddress blob;
  return {
      {"CreateObject", 1, true,
       [](A& a, S& s) {
         int32_t h;
         uint16_t r;
         a.CreateObject(0, -2, 3, 1, 0, 0, &blob, &h, &r, s);
       }},
      {"CloseObject", 2, true, [](A& a, S& s) { a.CloseObject(0, 1, 3, s); }},
      {"CommitObject", 3, true, [](A& a, S& s) { a.CommitObject(0, 1, 3, s); }},
      {"DecommitObject", 4, true, [](A& a, S& s) { a.DecommitObject(0, 1, 3, s); }},
      {"StartObject", 5, true, [](A& a, S& s) { a.StartObject(0, 1, 0, s); }},
      {"StopObject", 6, true, [](A& a, S& s) { a.StopObject(0, 1, 0, s); }},
      {"SetObjectProperty", 7, true, [](A& a, S& s) { a.SetObjectProperty(0, 1, 0, 0xE40002, gBuffer, 4, s); }},
      {"GetObjectProperty", 8, true,
       [](A& a, S& s) { a.GetObjectProperty(0, 1, 3, 0xE40005, gBuffer, 4, nullptr, s); }},
      {"ControlInterface", 9, true, [](A& a, S& s) { a.ControlInterface(0, 1, 1, s); }},
      {"ReadQueue", 16, true,
       [](A& a, S& s) {
         uint32_t f, b;
         a.ReadQueue(0, 1, 1, gBuffer, sizeof gBuffer, &f, &b, s);
       }},
      {"WriteObject", 17, true, [](A& a, S& s) { a.WriteObject(0, 1, gBuffer, 8, s); }},
      {"FlushObject", 18, true, [](A& a, S& s) { a.FlushObject(0, 1, 3, s); }},
      {"SendCommand", 15, true, [](A& a, S& s) { a.SendCommand(0, 1, 1, 2, gBuffer, 4, gBuffer, 8, s); }},
      {"CreateEvent", 10, true,
       [](A& a, S& s) {
         uint16_t w;
         a.CreateEvent(0, 1, 2, 1, 0, nullptr, 0, &w, s);
       }},
      {"WaitEvent", 19, true, [](A& a, S& s) { a.WaitEvent(0, 0, 0, 1, 100, s); }},
      {"AbortWait", 11, true, [](A& a, S& s) { a.AbortWait(0, 1, s); }},
      {"DeleteEvent", 12, true, [](A& a, S& s) { a.DeleteEvent(0, 1, 3, 1, s); }},
      {"ConnectTerminals", 13, true, [](A& a, S& s) { a.ConnectTerminals(0, 1, 3, 1, 2, s); }},
      {"DisconnectTerminals", 14, true, [](A& a, S& s) { a.DisconnectTerminals(0, 1, 3, 1, 2, s); }},
      {"GetPortProperty", 22, true,
       [](A& a, S& s) {
         uint32_t v, n;
         a.GetPortProperty(0, 0xE30004, &v, 4, &n, s);
       }},
      {"GetTimeStamp", 41, true,
       [](A& a, S& s) {
         uint64_t t;
         a.GetTimeStamp(0, &t, s);
       }},
      {"GetDeviceProperty", 21, true,
       [](A& a, S& s) {
         uint32_t v, n;
         a.GetDeviceProperty(0xE20016, &v, 4, &n, s);
       }},
      {"SetDeviceProperty", 20, true,
       [](A& a, S& s) {
         const uint32_t v = 5;
         a.SetDeviceProperty(0xE20013, &v, 4, s);
       }},
      {"LoadDeviceApplication", 36, false, [](A& a, S& s) { a.LoadDeviceApplication(s); }},
      {"UnloadDeviceApplication", 36, false, [](A& a, S& s) { a.UnloadDeviceApplication(s); }},
      {"LedBlink", 23, false, [](A& a, S& s) { a.LedBlink(0, 1, s); }},
      {"BeginTest", 33, false, [](A& a, S& s) { a.BeginTest(s); }},
      {"TestDevice", 34, false,
       [](A& a, S& s) {
         uint32_t p;
         a.TestDevice(&p, s);
       }},
      {"EndTest", 35, false, [](A& a, S& s) { a.EndTest(s); }},
      {"BeginDeviceImage", 24, false,
       [](A& a, S& s) {
         uint32_t c;
         a.BeginDeviceImage(&c, s);
       }},
      {"WriteDeviceImageChunk", 25, false, [](A& a, S& s) { a.WriteDeviceImageChunk(gBuffer, 8, s); }},
      {"EndDeviceImage", 26, false, [](A& a, S& s) { a.EndDeviceImage(s); }},
      {"BeginPortFirmware", 27, false,
       [](A& a, S& s) {
         uint32_t c;
         a.BeginPortFirmware(0, 1, 100, &c, s);
       }},
      {"WritePortFirmwareChunk", 28, false, [](A& a, S& s) { a.WritePortFirmwareChunk(0, gBuffer, 8, s); }},
      {"EndPortFirmware", 29, false, [](A& a, S& s) { a.EndPortFirmware(0, s); }},
      {"OpenPortApplication", 38, false, [](A& a, S& s) { a.OpenPortApplication(0, 1, s); }},
      {"ClosePortApplication", 39, false, [](A& a, S& s) { a.ClosePortApplication(0, s); }},
      {"SetInterfaceValue", 42, true, [](A& a, S& s) { a.SetInterfaceValue(0, 1, s); }},
      {"BeginPortImage", 30, false,
       [](A& a, S& s) {
         uint32_t c;
         a.BeginPortImage(0, 100, &c, s);
       }},
      {"WritePortImageChunk", 31, false, [](A& a, S& s) { a.WritePortImageChunk(0, gBuffer, 8, s); }},
      {"EndPortImage", 32, false, [](A& a, S& s) { a.EndPortImage(0, s); }},
      {"StopTimedLoop", 43, false, [](A& a, S& s) { a.StopTimedLoop(0, s); }},
      {"Action", 44, true,
       [](A& a, S& s) {
         uint32_t n;
         a.Action(2, gBuffer, 8, gBuffer, 4, &n, s);
       }},
  };
}

// Members are destroyed in reverse order, so the accessor goes first, while the fake and the
// directory with the node still exist. Keep it declared last.
class DeviceAccessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = dir.file("kelcan0");
    keltest::FakeDriver::WriteNode(node);
  }
  // A failed ASSERT here leaves only this helper; the calling test runs on, with the failure
  // recorded.
  void OpenAccessor() {
    cEnsStatus status;
    accessor.Open(node.c_str(), status);
    ASSERT_FALSE(status.IsFatal());
    ASSERT_TRUE(accessor.IsOpen());
  }
  keltest::TempDir dir;
  keltest::FakeDriver fake;
  std::string node;
  cDeviceAccessor accessor;
};

TEST_F(DeviceAccessorTest, ClosedAccessorRefusesEveryRequest) {
  for (const Operation& op : CheckedOperations()) {
    SCOPED_TRACE(op.name);
    cEnsStatus status;
    op.run(accessor, status);
    EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
    EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindUser));
    EXPECT_EQ(status.GetComponent(), 2u);
  }
  EXPECT_TRUE(fake.requests.empty());
  // Mapping is refused as well.
  cEnsStatus status;
  nKELAPAL000::tMappingRecord mapping;
  // MapMemory leaves its trace in mapOffsets, not in requests, so it needs a check of its own.
  EXPECT_EQ(accessor.MapMemory(1024, 64, 0, mapping, status), nullptr);
  EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
  EXPECT_TRUE(fake.mapOffsets.empty());
}

TEST_F(DeviceAccessorTest, OpenAccessorIssuesTheRightRequest) {
  OpenAccessor();
  for (const Operation& op : CheckedOperations()) {
    SCOPED_TRACE(op.name);
    fake.requests.clear();
    cEnsStatus status;
    op.run(accessor, status);
    EXPECT_FALSE(status.IsFatal());
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].number, 0x207B00u + op.request);
  }
}

TEST_F(DeviceAccessorTest, BusyIsRetriedOnlyWhereMarked) {
  OpenAccessor();
  for (const Operation& op : CheckedOperations()) {
    SCOPED_TRACE(op.name);
    fake.requests.clear();
    // Three busy answers, then success: a retrying operation needs 3 + 1 = 4 requests, any other
    // stops after its first with the busy code 21.
    fake.busyAnswers = 3;
    cEnsStatus status;
    op.run(accessor, status);
    if (op.retries) {
      EXPECT_FALSE(status.IsFatal());
      EXPECT_EQ(fake.requests.size(), 4u);
    } else {
      EXPECT_EQ(status.GetCode(), 21);
      EXPECT_EQ(fake.requests.size(), 1u);
    }
    fake.busyAnswers = 0;
  }
}

TEST_F(DeviceAccessorTest, BusyRetryTiming) {
  OpenAccessor();
  struct Case {
    int busy;
    size_t requests;
    int32_t code;
    int sleeps;  // 1 ms sleeps the retry must make
  };
  // The expected numbers follow from 129 busy answers retried without a pause and a 1 ms sleep for
  // each later one: 200 - 129 = 71 sleeps. Attempts end at 256, so 1000 busy answers give 256 -
  // 129 = 127 sleeps and the busy code 21 is returned.
  for (const Case c : {Case{200, 201, 0, 71}, Case{1000, 256, 21, 127}, Case{129, 130, 0, 0}}) {
    SCOPED_TRACE(c.busy);
    fake.requests.clear();
    fake.busyAnswers = c.busy;
    cEnsStatus status;
    const auto start = Clock::now();
    accessor.CommitObject(0, 1, 3, status);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(fake.requests.size(), c.requests);
    EXPECT_EQ(status.GetCode(), c.code);
    // Only a lower bound, because a sleep may last longer than asked but not shorter.
    EXPECT_GE(elapsed, c.sleeps);
    if (c.sleeps == 0) {
      // 129 sleeps of 1 ms would pass this limit, so it shows that these retries do not pause.
      EXPECT_LT(elapsed, 50);
    }
  }
}

TEST_F(DeviceAccessorTest, PropertyReadsReportSizeFour) {
  OpenAccessor();
  // Answers every request with the same value, so a changed buffer shows that a request was made.
  fake.answer = [](uint32_t, const std::vector<uint8_t>&, uint8_t* out, uint32_t) {
    const uint32_t v = 0xABCD;
    std::memcpy(out, &v, 4);
    return cEnsStatus();
  };
  struct Case {
    const char* name;
    uint32_t id;
    bool buffer;
    uint32_t bufferSize;
    bool request;
    bool internalError;
  };
  // A missing or too small buffer makes the call a size query: no request, no error, just the
  // size. The last two ids are refused as internal errors, although their buffer would do.
  const Case cases[] = {
      {"read", 0xE20016, true, 4, true, false},
      {"2-byte buffer", 0xE20016, true, 2, false, false},
      {"no buffer", 0xE20016, false, 4, false, false},
      {"text id", 0x3E20006, true, 4, false, true},
      {"list id", 0x6E20002, true, 4, false, true},
  };
  for (bool port : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (port ? " port" : " device"));
      fake.requests.clear();
      uint32_t value = 0;
      uint32_t size = 0;
      cEnsStatus status;
      if (port)
        accessor.GetPortProperty(1, c.id, c.buffer ? &value : nullptr, c.bufferSize, &size, status);
      else
        accessor.GetDeviceProperty(c.id, c.buffer ? &value : nullptr, c.bufferSize, &size, status);
      // The size is expected even when the id is refused or no request is sent.
      EXPECT_EQ(size, 4u);
      EXPECT_EQ(fake.requests.size(), c.request ? 1u : 0u);
      EXPECT_EQ(status.IsFatal(), c.internalError);
      if (c.internalError) {
        EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindInternal));
      }
      // Zero here means the buffer was left alone; with 2 bytes offered, not even half of the
      // value may be written.
      EXPECT_EQ(value, c.request ? 0xABCDu : 0u);
    }
  }
}

TEST_F(DeviceAccessorTest, ArgumentChecksBeforeAnyRequest) {
  OpenAccessor();
  const uint32_t word = 7;
  unsigned char big[513] = {};
  // 513 bytes is one more than the size the copy test below sends successfully. The last two
  // entries pass ordinary arguments and must be refused all the same.
  const std::vector<std::pair<const char*, std::function<void(cEnsStatus&)>>> cases = {
      {"device property without value", [&](cEnsStatus& s) { accessor.SetDeviceProperty(0xE20013, nullptr, 4, s); }},
      {"device property value of 3 bytes", [&](cEnsStatus& s) { accessor.SetDeviceProperty(0xE20013, &word, 3, s); }},
      {"device property text id", [&](cEnsStatus& s) { accessor.SetDeviceProperty(0x3E20013, &word, 4, s); }},
      {"object property of 513 bytes",
       [&](cEnsStatus& s) { accessor.SetObjectProperty(0, 1, 0, 0xE40002, big, 513, s); }},
      {"service code 256", [&](cEnsStatus& s) { accessor.SendCommand(0, 1, 0, 256, big, 4, big, 4, s); }},
      {"port property set", [&](cEnsStatus& s) { accessor.SetPortProperty(0, 0xE30004, &word, 4, s); }},
      {"reset", [&](cEnsStatus& s) { accessor.ResetDevice(s); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    cEnsStatus status;
    run(status);
    EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindInternal));
    EXPECT_EQ(status.GetComponent(), 2u);
  }
  // The accessor is open, so an empty list means the argument checks stopped the calls, not the
  // open flag.
  EXPECT_TRUE(fake.requests.empty());
}

TEST_F(DeviceAccessorTest, ObjectPropertyTravelsAsACopy) {
  OpenAccessor();
  unsigned char value[512];
  for (int i = 0; i < 512; ++i) value[i] = static_cast<unsigned char>(i);
  cEnsStatus status;
  accessor.SetObjectProperty(2, 9, 1, 0xE40002, value, sizeof value, status);
  ASSERT_EQ(fake.requests.size(), 1u);
  const auto& r = fake.requests[0];
  // The input record carries the address of the value at offset 16 and its size at offset 24. The
  // address must differ from the caller's buffer, which shows that the request points at a copy;
  // the bytes behind it are not compared.
  const uint64_t address = keltest::FakeDriver::Field<uint64_t>(r, 16);
  EXPECT_NE(address, reinterpret_cast<uintptr_t>(value));
  EXPECT_EQ(keltest::FakeDriver::Field<uint32_t>(r, 24), 512u);
}

TEST_F(DeviceAccessorTest, OpenWaitsForALateNode) {
  const std::string late = dir.file("late0");
  std::thread creator([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    keltest::FakeDriver::WriteNode(late);
  });
  cEnsStatus status;
  const auto start = Clock::now();
  accessor.Open(late.c_str(), status);
  creator.join();
  EXPECT_FALSE(status.IsFatal());
  EXPECT_TRUE(accessor.IsOpen());
  // The clock starts after the thread does, so part of its 500 ms sleep may already be over; the
  // 50 ms of slack covers that.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
}

TEST_F(DeviceAccessorTest, OpenOfANodeThatNeverAppearsFailsAfterASecond) {
  cEnsStatus status;
  const auto start = Clock::now();
  accessor.Open(dir.file("never").c_str(), status);
  const auto elapsed = Clock::now() - start;
  // A node that is gone for good means the device is gone.
  EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
  EXPECT_FALSE(accessor.IsOpen());
  // The lower bound shows the full second of waiting; the upper one leaves room for a slow machine
  // yet catches a wait that goes on.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(DeviceAccessorTest, OpenFailureAndReopenAndClose) {
  // The node file exists, so the failure comes from the open call itself and must be reported as a
  // system service error.
  fake.openErrno = EACCES;
  cEnsStatus status;
  accessor.Open(node.c_str(), status);
  EXPECT_TRUE(status.IsFatal());
  EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindSystemService));
  EXPECT_FALSE(accessor.IsOpen());

  fake.openErrno = 0;
  OpenAccessor();
  cEnsStatus again;
  accessor.Open(node.c_str(), again);  // only waits; no second node open
  EXPECT_EQ(fake.openCount, 1);
  accessor.Close();
  EXPECT_FALSE(accessor.IsOpen());
  // One close for one successful open; the refused open leaves no descriptor behind.
  EXPECT_EQ(fake.closedFds.size(), 1u);
  cEnsStatus after;
  accessor.LedBlink(0, 1, after);
  EXPECT_EQ(after.GetCode(), kelvornErrHwDeviceNotOpen);
}

TEST_F(DeviceAccessorTest, MapMemoryPassesItsArguments) {
  OpenAccessor();
  cEnsStatus status;
  nKELAPAL000::tMappingRecord mapping;
  void* p = accessor.MapMemory(2048, 256, 1, mapping, status);
  ASSERT_NE(p, nullptr);
  // The first argument counts pages: with 4096-byte pages, 2048 becomes offset 8388608. The at
  // call throws when no mapping was made at that offset, which fails the test.
  EXPECT_EQ(fake.mapOffsets.at(2048L * ::sysconf(_SC_PAGESIZE)), p);
  accessor.UnmapMemory(mapping, status);
  EXPECT_EQ(mapping.address, nullptr);
  EXPECT_FALSE(status.IsFatal());

  fake.mmapErrno = ENOMEM;
  cEnsStatus failed;
  // A failed mapping comes back as null, not as the all-ones pointer mmap itself returns.
  EXPECT_EQ(accessor.MapMemory(3, 256, 0, mapping, failed), nullptr);
  EXPECT_EQ(failed.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindSystemService));
}

}  // namespace
