/*
 * Runs the interface iterator, the request proxy, the accessor and data objects against a
 * simulated two-port board, then compares their results with the board state the simulation
 * reports. The fixture creates the board before each test; State() then gives a snapshot, so a
 * check of the effect of one call needs a new snapshot after it. Tests with data objects must call
 * OpenPorts() before Started(), which indexes the factories OpenPorts() makes. Frames written on
 * port 0 reach objects on port 1 because both ports sit on the same bus.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>

#include "support/Wait.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwmanager/core/proxy/tInterfaceProxy_ens.h"
#include "hwmanager/simulated/SimulatedBoardFixture.h"

namespace {

using keltest::SimulatedBoardFixture;
using Clock = std::chrono::steady_clock;

class SimulatedBoardTest : public SimulatedBoardFixture {};

// All three conditions must hold, so a fatal status of another kind or from another file id gives
// false. The request loop below tolerates those and only insists that the request was counted.
bool IsPlatformFailure(const cEnsStatus& s) {
  return s.IsFatal() && s.GetKind() == cEnsStatus::kKindSystemService && s.GetFileId() == 88;
}

TEST_F(SimulatedBoardTest, EnumerationFindsTheBoardAndItsProperties) {
  nKELAPAL000::tStatus status;
  nKELAPAL000::tDeviceInterfaceIterator it(kelsim::kCanLinInterfaceType, status);
  ASSERT_FALSE(it.isDone());
  nKELAPAL000::tBasicString name;
  it.getDriverName(name, status);
  EXPECT_STREQ(name.c_str(), "can0");
  uint32_t busType = 0, ports = 0;
  it.getBusProperty("busType", &busType, sizeof busType, nullptr, status);
  it.getDeviceProperty("NumPorts", &ports, sizeof ports, nullptr, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(busType, kelsim::kBusTagPci);
  EXPECT_EQ(ports, 2u);
  // The iterator's path is resolved against the simulated root before the comparison, since
  // nodePath is the resolved form.
  EXPECT_EQ(kelsysroot::Resolve(interfacePath.text), board.nodePath);
  // One step ends the iteration although the board has two ports: the iterator walks boards, not
  // ports.
  it.next();
  EXPECT_TRUE(it.isDone());
}

// Every request travels with the record sizes the driver expects, and its
// fields land where the driver reads them.
TEST_F(SimulatedBoardTest, AllRequestsReachTheDriverWithTheirFields) {
  tInterfaceProxy_ens proxy;
  nKELAPAL000::tStatus open;
  proxy.open(interfacePath.text, open);
  ASSERT_EQ(open.code, 0);

  uint8_t chunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t request[16] = {};
  uint8_t response[8] = {};
  kelvrnpi::tMessageAddress blob;
  blob.wordCount = 2;
  const uint32_t words[2] = {0x11, 0x22};
  std::memcpy(blob.data, words, 8);
  blob.totalLength = 12;
  int32_t handle = 0;
  uint16_t row = 0, waitRef = 0;
  uint32_t value = 0, bytes = 0, frames = 0;
  uint64_t stamp = 0;
  // The entries run in this order, which follows the life of one object: create, commit, start,
  // use, stop, withdraw, close. The lambdas capture by reference, so the later ones see the handle
  // that request 1 fills in and the waitRef that request 10 fills in; moving an entry ahead of its
  // source would send 0 instead.
  const std::vector<std::pair<uint32_t, std::function<void(cEnsStatus&)>>> requests = {
      {1, [&](cEnsStatus& s) { proxy.CreateObject(1, -2, 3, 1, 0, 0x44, &blob, &handle, &row, s); }},
      {7, [&](cEnsStatus& s) { proxy.SetObjectProperty(1, handle, 0, 0xE50099, chunk, 4, s); }},
      {8, [&](cEnsStatus& s) { proxy.GetObjectProperty(1, handle, 3, 0xE50005, &value, 4, s); }},
      {3, [&](cEnsStatus& s) { proxy.CommitObject(1, handle, 3, s); }},
      {5, [&](cEnsStatus& s) { proxy.StartObject(1, handle, 0, s); }},
      {9, [&](cEnsStatus& s) { proxy.ControlInterface(1, handle, 0, s); }},
      {10, [&](cEnsStatus& s) { proxy.CreateEvent(1, handle, 2, 0x8003, 0, nullptr, 0, &waitRef, s); }},
      {19, [&](cEnsStatus& s) { proxy.WaitEvent(1, waitRef, 0, s); }},
      {11, [&](cEnsStatus& s) { proxy.AbortWait(1, waitRef, s); }},
      {12, [&](cEnsStatus& s) { proxy.DeleteEvent(1, handle, 3, waitRef, s); }},
      {13, [&](cEnsStatus& s) { proxy.ConnectTerminals(1, handle, 3, 1, 2, s); }},
      {14, [&](cEnsStatus& s) { proxy.DisconnectTerminals(1, handle, 3, 1, 2, s); }},
      {15, [&](cEnsStatus& s) { proxy.SendCommand(1, handle, 1, 0x21, request, 8, response, 8, s); }},
      {16, [&](cEnsStatus& s) { proxy.ReadQueue(1, handle, response, 8, 1, &bytes, &frames, s); }},
      {17, [&](cEnsStatus& s) { proxy.WriteObject(1, handle, chunk, 0, s); }},
      {18, [&](cEnsStatus& s) { proxy.FlushObject(1, handle, 3, s); }},
      {6, [&](cEnsStatus& s) { proxy.StopObject(1, handle, 0, s); }},
      {4, [&](cEnsStatus& s) { proxy.WithdrawObject(1, handle, 3, s); }},
      {2, [&](cEnsStatus& s) { proxy.CloseObject(1, handle, 3, s); }},
      {20, [&](cEnsStatus& s) { proxy.SetDeviceProperty(0xE20013, 0xCAFE, s); }},
      {21, [&](cEnsStatus& s) { proxy.GetDeviceProperty(0xE20016, &value, s); }},
      {22, [&](cEnsStatus& s) { proxy.GetPortProperty(1, 0xE30004, &value, s); }},
      {23, [&](cEnsStatus& s) { proxy.LedBlink(1, 1, s); }},
      {24, [&](cEnsStatus& s) { proxy.BeginDeviceImage(&value, s); }},
      {25, [&](cEnsStatus& s) { proxy.WriteDeviceImageChunk(chunk, 8, s); }},
      {26, [&](cEnsStatus& s) { proxy.EndDeviceImage(s); }},
      {27, [&](cEnsStatus& s) { proxy.BeginPortFirmware(1, 0x21, 8, &value, s); }},
      {28, [&](cEnsStatus& s) { proxy.WritePortFirmwareChunk(1, chunk, 8, s); }},
      {29, [&](cEnsStatus& s) { proxy.EndPortFirmware(1, s); }},
      {30, [&](cEnsStatus& s) { proxy.BeginPortImage(1, 4, &value, s); }},
      {31, [&](cEnsStatus& s) { proxy.WritePortImageChunk(1, chunk, 4, s); }},
      {32, [&](cEnsStatus& s) { proxy.EndPortImage(1, s); }},
      {33, [&](cEnsStatus& s) { proxy.BeginTest(s); }},
      {34, [&](cEnsStatus& s) { proxy.TestProgress(&value, s); }},
      {35, [&](cEnsStatus& s) { proxy.EndTest(s); }},
      {36, [&](cEnsStatus& s) { proxy.DeviceApplication(s); }},
      {37, [&](cEnsStatus& s) { proxy.Request37(s); }},
      {38, [&](cEnsStatus& s) { proxy.OpenPortApplication(1, 0x33, s); }},
      {39, [&](cEnsStatus& s) { proxy.ClosePortApplication(0, s); }},
      {40, [&](cEnsStatus& s) { proxy.Request40(5, s); }},
      {41, [&](cEnsStatus& s) { proxy.GetTimeStamp(1, &stamp, s); }},
      {42, [&](cEnsStatus& s) { proxy.SetInterfaceValue(1, 0x99, s); }},
      {43, [&](cEnsStatus& s) { proxy.StopTimedLoop(1, s); }},
      {44, [&](cEnsStatus& s) { proxy.Action(1, request, 12, nullptr, 0, &bytes, s); }},
  };
  // Catches an entry lost while editing the list; a request number listed twice would not show
  // here.
  ASSERT_EQ(requests.size(), 44u);
  for (const auto& [n, issue] : requests) {
    SCOPED_TRACE("request " + std::to_string(n));
    // Reading the counter on both sides of the call demands exactly one request. A call that fails
    // before the driver leaves it unchanged, and a repeated one raises it further, since busy
    // answers are counted too.
    const uint64_t before = State().counters.requests;
    cEnsStatus status;
    issue(status);
    EXPECT_FALSE(IsPlatformFailure(status)) << std::hex << status.GetCode();
    EXPECT_EQ(State().counters.requests, before + 1);
    // The object has to be looked at right after its creation, because request 2 closes it later
    // in the same loop.
    if (n == 1) {
      // The create record as the driver decoded it.
      const kelsim::tSimObject& o = State().objects[1][row];
      EXPECT_EQ(o.handle, handle);
      EXPECT_EQ(o.parent, -2);
      EXPECT_EQ(o.mode, 3);
      EXPECT_EQ(o.objectType, 1);
      EXPECT_EQ(o.protocolType, 0x44);
      EXPECT_EQ(o.addressWords, 2u);
      // The second of the two address words copied into the blob, which shows that the words
      // arrive in order and not just their count.
      EXPECT_EQ(o.address[1], 0x22u);
    }
  }
  const kelsim::tBoardState state = State();
  const kelsim::tPortState& port = state.ports[1];
  EXPECT_EQ(port.ledOn, 1u);
  EXPECT_EQ(port.interfaceValue, 0x99u);
  EXPECT_EQ(port.timedLoopStops, 1u);
  // Request 38 set this on port 1. Request 39 closes the application of port 0, so the value is
  // still there at the end.
  EXPECT_EQ(port.applicationConfigId, 0x33u);
  EXPECT_EQ(port.firmware.configId, 0x21u);
  EXPECT_EQ(port.firmware.received, 8u);
  // The sum of the chunk's bytes: 1 + 2 + ... + 8 = 36.
  EXPECT_EQ(port.firmware.checksum, 36u);
  // Request 31 sends only the first 4 bytes of the chunk, matching the length announced by request
  // 30.
  EXPECT_EQ(port.image.received, 4u);
  EXPECT_EQ(state.counters.deviceImage.received, 8u);
  EXPECT_EQ(state.counters.commands, 1u);
  EXPECT_EQ(state.counters.actions, 1u);
  EXPECT_EQ(state.values.applicationRequests, 1u);
  // Several requests write to `value`, so this sees only what the last of them left and asks no
  // more than that it is not zero.
  EXPECT_EQ(value == 0 ? 0 : 1, 1);
  EXPECT_NE(stamp, 0u);
  bool found = false;
  // The slot a property lands in is not assumed, so the whole table is searched for a used entry
  // with this key and value.
  for (const kelsim::tKeyValue& kv : state.deviceValues) found |= kv.inUse && kv.key == 0xE20013 && kv.value == 0xCAFE;
  EXPECT_TRUE(found);
  // Closing the object with request 2 must have freed the row that request 1 was given.
  EXPECT_FALSE(state.objects[1][row].inUse);
}

TEST_F(SimulatedBoardTest, QueueObjectReadsFramesWrittenOnAnotherPortOfTheBus) {
  OpenPorts();
  ASSERT_FALSE(HasFatalFailure());
  // The reading object is started before anything is written, so it is already in place when the
  // frames cross the bus.
  iDobEnsIF* input = Started(1, 5, 1);
  iDobEnsIF* output = Started(0, 3, 1);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  std::vector<uint8_t> frames;
  for (uint32_t id = 0x100; id < 0x103; ++id) {
    // An 8-byte payload gives a record of 16 + 8 = 24 bytes, so the three records lie back to back
    // in 72 bytes. The first payload byte is the low byte of the identifier (0, 1, 2), which tells
    // the frames apart.
    const auto f = Frame(id, {uint8_t(id), 2, 3, 4, 5, 6, 7, 8});
    frames.insert(frames.end(), f.begin(), f.end());
  }
  cEnsStatus status;
  output->Write(static_cast<uint32_t>(frames.size()), frames.data(), status);
  ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();

  // The frames take their time on the bus.
  std::vector<uint8_t> buffer(256);
  uint32_t size = 0, count = 0;
  // One read may return only some of the frames, so each poll appends behind the bytes already
  // held and adds to the totals. A fatal status ends the wait at once instead of running into the
  // timeout, and the assertion after it reports the code.
  ASSERT_TRUE(keltest::waitFor([&] {
    uint32_t more = 0, moreFrames = 0;
    input->Read(static_cast<uint32_t>(buffer.size() - size), &more, buffer.data() + size, status, 10, &moreFrames);
    size += more;
    count += moreFrames;
    return status.IsFatal() || count >= 3;
  }));
  ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(size, frames.size());
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t id = 0;
    // The identifier sits at offset 8 of each 24-byte record, so for the third frame it is read at
    // 24 * 2 + 8 = 56.
    std::memcpy(&id, buffer.data() + 24 * i + 8, 4);
    EXPECT_EQ(id, 0x100 + i);
    // Compares bytes 12 to 23 of each record: type, flags, info, payload length and payload. The
    // time stamp in the first 8 bytes is left out, as Frame() writes zero there.
    EXPECT_EQ(std::memcmp(buffer.data() + 24 * i + 12, frames.data() + 24 * i + 12, 12), 0);
  }
  // Nothing more to read.
  input->Read(static_cast<uint32_t>(buffer.size()), &size, buffer.data(), status, 10, &count);
  EXPECT_EQ(count, 0u);
}

TEST_F(SimulatedBoardTest, ResponseTableFlipsPageAndHalfBits) {
  OpenPorts();
  ASSERT_FALSE(HasFatalFailure());
  iDobEnsIF* table = Started(1, 2, 2);
  iDobEnsIF* output = Started(0, 3, 1);
  ASSERT_NE(table, nullptr);
  cEnsStatus status;
  EXPECT_FALSE(table->HasNewData(status));
  // Rounds start at 1 so that the expected payload byte differs from the zeros the read buffer is
  // filled with. Each round checks both changes: a write makes new data appear, a read makes it
  // disappear.
  for (uint8_t round = 1; round <= 5; ++round) {
    SCOPED_TRACE(int(round));
    const auto frame = Frame(0x200, {round, round, round, round});
    output->Write(static_cast<uint32_t>(frame.size()), frame.data(), status);
    EXPECT_TRUE(keltest::waitFor([&] { return table->HasNewData(status); }));
    std::vector<uint8_t> newest(256);
    uint32_t size = 0, frames = 0;
    table->Read(static_cast<uint32_t>(newest.size()), &size, newest.data(), status, 1, &frames);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(frames, 1u);
    // 16 header bytes plus the 4 payload bytes; the padding up to 24 is not required.
    ASSERT_GE(size, 20u);
    EXPECT_EQ(newest[16], round);
    EXPECT_FALSE(table->HasNewData(status));
  }
}

TEST_F(SimulatedBoardTest, BusyDriverIsRetriedWhereTheOperationRetries) {
  cEnsStatus status;
  device.Open(interfacePath.text, status);
  std::string error;
  // LED blink (request 23) is not retried: the first busy answer is the result.
  kelsim::tFaultParams faults;
  // With a single busy answer a retry would succeed, so ending with code 21 proves that the call
  // gave up after the first attempt.
  faults.busyCount = 1;
  faults.busyRequest = 23;
  ASSERT_TRUE(system->SetFaults("can0", faults, error)) << error;
  device.accessor->LedBlink(0, 1, status);
  EXPECT_EQ(State().counters.busyAnswers, 1u);
  EXPECT_EQ(status.GetCode(), 21);

  // An interface setting (request 42) is retried: 200 busy answers cost
  // about 71 sleeps of 1 ms, then the request goes through.
  faults.busyCount = 200;
  faults.busyRequest = 42;
  ASSERT_TRUE(system->SetFaults("can0", faults, error)) << error;
  const uint64_t before = State().counters.requests;
  // A separate status, because `status` still holds the busy error of the LED call.
  cEnsStatus retried;
  const auto start = Clock::now();
  device.accessor->SetInterfaceValue(0, 8, retried);
  const auto elapsed = Clock::now() - start;
  EXPECT_FALSE(retried.IsFatal()) << std::hex << retried.GetCode();
  // Only a lower bound is checked: a sleep may last longer than asked on a loaded machine, so an
  // upper bound would make the test unreliable.
  EXPECT_GE(elapsed, std::chrono::milliseconds(71));
  EXPECT_EQ(State().ports[0].interfaceValue, 8u);
  // 200 busy answers and the one request that went through make 201.
  EXPECT_EQ(State().counters.requests, before + 201);
}

TEST_F(SimulatedBoardTest, NodeThatAppearsLateIsWaitedFor) {
  kelsim::tBoardParams params;
  params.name = "late0";
  params.nodeDelayMs = 400;
  kelsim::tBoardInfo info;
  std::string error;
  // The node's delay runs from its creation, so the clock starts before it.
  const auto start = Clock::now();
  ASSERT_TRUE(system->CreateBoard(params, info, error)) << error;
  cDeviceAccessor accessor;
  cEnsStatus status;
  // Open must block until the node exists. Returning early with an error fails the status check,
  // and returning early with success fails the time check.
  accessor.Open(info.nodePath.c_str(), status);
  EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
  EXPECT_TRUE(accessor.IsOpen());
  // 10 ms below the 400 ms delay, which leaves room for small timing differences.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(390));
}

}  // namespace
