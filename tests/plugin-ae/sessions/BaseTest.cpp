// What both stream sessions share: their own properties, states, waits,
// terminals, time triggers, start and stop, and the operations they lack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/sessions/AeSessionFixture.h"

namespace {

using keltest::AeSessionFixture;

// Opens one session per test through the facade and drives it by raw property ids, state ids, wait
// conditions and terminal names. Calls that should succeed often share one cEnsStatus, checked
// after the group, while an expected error goes into a status of its own so that it can't mask the
// others. Flags, triggers and properties written early in a test are read back later in it, so the
// order of calls matters.
class AeBaseTest : public AeSessionFixture {};

TEST_F(AeBaseTest, SessionOwnProperties) {
  cEnsStatus status;
  const uint32_t rx = Create(1, 6, status, false, "");
  ASSERT_TRUE(status.IsEmpty());
  uint32_t size = 0;
  Facade().GetPropertySize(rx, qvPropSession_DatabaseName, &size, &status);
  // Eight characters of ":memory:" plus the terminating NUL.
  EXPECT_EQ(size, 9u);
  char text[16] = {};
  Facade().GetProperty(rx, qvPropSession_DatabaseName, sizeof text, text, &status);
  EXPECT_STREQ(text, ":memory:");
  Facade().GetProperty(rx, qvPropSession_IntfName, sizeof text, text, &status);
  EXPECT_STREQ(text, "ENET1");
  Facade().GetProperty(rx, qvPropSession_ClusterName, sizeof text, text, &status);
  EXPECT_STREQ(text, "");
  struct Word {
    uint32_t id;
    uint32_t value;
  } words[] = {{qvPropSession_Mode, 6}, {qvPropSession_Protocol, 3}, {qvPropSession_NumInList, 0},
               {qvPropSession_ApplicationProtocol, 0}};
  for (const Word& w : words) {
    // 0xEEEE matches none of the expected values, so a getter that leaves the buffer untouched
    // fails, also where 0 is expected.
    uint32_t value = 0xEEEE;
    Facade().GetProperty(rx, w.id, 4, &value, &status);
    EXPECT_EQ(value, w.value) << std::hex << w.id;
  }
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  cEnsStatus small, null, sub;
  Facade().GetProperty(rx, qvPropSession_IntfName, 3, text, &small);
  EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
  Facade().GetProperty(rx, qvPropSession_Mode, 4, nullptr, &null);
  EXPECT_EQ(null.GetKind(), cEnsStatus::kKindInternal);
  // Mode is served as a plain property above, yet the sub-property lookup refuses it: it doesn't
  // fall back on the session's own value.
  Facade().GetSubPropertySize(rx, 0, qvPropSession_Mode, &size, &sub);
  EXPECT_EQ(sub.GetCode(), kelvornErrPropertyNotServed);
}

TEST_F(AeBaseTest, NumUnusedNeedsAQueueUnit) {
  const uint32_t rx = MustCreate(1, 6);
  cEnsStatus status;
  const uint32_t zero = 0, unit = 64, pending = 3;
  // The queue unit is the divisor of NumUnused. With zero the read has to be refused, so byZero
  // collects that error apart from the status that must stay empty.
  Facade().SetProperty(rx, qvPropSession_QueueUnit, 4, &zero, &status);
  Facade().SetProperty(rx, qvPropSession_NumPend, 4, &pending, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  uint32_t unused = 0;
  cEnsStatus byZero;
  Facade().GetProperty(rx, qvPropSession_NumUnused, 4, &unused, &byZero);
  EXPECT_EQ(byZero.GetCode(), kelvornErrPropertyNotServed);
  Facade().SetProperty(rx, qvPropSession_QueueUnit, 4, &unit, &status);
  uint32_t queueSize = 0;
  Facade().GetProperty(rx, qvPropSession_QueueSize, 4, &queueSize, &status);
  Facade().GetProperty(rx, qvPropSession_NumUnused, 4, &unused, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  // With a queue of 4096 bytes, say, 3 pending units of 64 leave (4096 - 192) / 64 = 61. The
  // arithmetic is unsigned, so the queue must hold at least the 192 pending bytes.
  EXPECT_EQ(unused, (queueSize - pending * unit) / unit);
  // The base never forwards it.
  cEnsStatus set;
  Facade().SetProperty(rx, qvPropSession_NumUnused, 4, &unit, &set);
  EXPECT_EQ(set.GetCode(), kelvornErrPropertyNotServed);
}

TEST_F(AeBaseTest, PropagationDelayIsKeptInNanoseconds) {
  const uint32_t rx = MustCreate(1, 6);
  cEnsStatus status;
  // Read as seconds this is 150 whole nanoseconds, so a store in integer nanoseconds loses
  // nothing; the comparison below still allows for rounding in the last digits of the double.
  const double delay = 1.5e-7;
  Facade().SetProperty(rx, qvPropSession_IntfEnetTimePortPropDelayConfigured, 8, &delay, &status);
  double back = 0;
  Facade().GetProperty(rx, qvPropSession_IntfEnetTimePortPropDelayConfigured, 8, &back, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  EXPECT_DOUBLE_EQ(back, 1.5e-7);
}

TEST_F(AeBaseTest, StartStopAndScopes) {
  const uint32_t rx = MustCreate(1, 6);
  cEnsStatus scope;
  Facade().Start(rx, 1, &scope);
  EXPECT_EQ(scope.GetCode(), kelvornErrNotSupported);
  // Each call is made twice because starting a running session or stopping a stopped one must
  // succeed, and the second round shows that a stopped session can start again.
  for (int round = 0; round < 2; ++round) {
    cEnsStatus status;
    Facade().Start(rx, 0, &status);
    Facade().Start(rx, 0, &status);
    Facade().Stop(rx, 0, &status);
    Facade().Stop(rx, 0, &status);
    EXPECT_TRUE(status.IsEmpty()) << round << " " << std::hex << status.GetCode();
  }
}

TEST_F(AeBaseTest, StatesWaitsTerminalsAndTimeTriggers) {
  const uint32_t rx = MustCreate(1, 6);
  cEnsStatus status;
  Facade().Start(rx, 0, &status);
  uint8_t state[24] = {};
  cEnsStatus small, unknown, null;
  Facade().ReadState(rx, 0x0C130006, 16, state, nullptr, &small);
  EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
  // The size is the full 24 bytes here, so the refusal comes from the state id and not from the
  // length.
  Facade().ReadState(rx, 0x0C130008, 24, state, nullptr, &unknown);
  EXPECT_EQ(unknown.GetCode(), kelvornErrNotSupported);
  Facade().ReadState(rx, 0x07130001, 8, nullptr, nullptr, &null);
  EXPECT_EQ(null.GetCode(), kelvornErrNullPointer);
  // Kind 0: the port's clock, reported synchronised.
  Facade().ReadState(rx, 0x0C130005, 24, state, nullptr, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  uint64_t clock = 0;
  // The first eight bytes hold the time and byte 16 the synchronised flag. memcpy avoids reading a
  // byte array through a uint64_t pointer.
  std::memcpy(&clock, state, 8);
  EXPECT_NE(clock, 0u);
  EXPECT_EQ(state[16], 1);

  // The waits follow the state flag as written: 0x8001 on, 0x8004 off.
  cEnsStatus notOff, notOn;
  Facade().WriteState(rx, 0x00130085, 0, nullptr, &status);
  // A wait that should succeed gets up to a second; one that should fail gets 0, so that it times
  // out without holding up the test.
  Facade().Wait(rx, 0x8001, 0, nullptr, &status, 1.0);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  Facade().Wait(rx, 0x8004, 0, nullptr, &notOff, 0);
  EXPECT_EQ(notOff.GetCode(), kelvornErrTimeout);
  Facade().WriteState(rx, 0x00130084, 0, nullptr, &status);
  Facade().Stop(rx, 0, &status);  // running or not
  Facade().Wait(rx, 0x8004, 0, nullptr, &status, 1.0);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  Facade().Wait(rx, 0x8001, 0, nullptr, &notOn, 0);
  EXPECT_EQ(notOn.GetCode(), kelvornErrTimeout);
  // Runs the session again, so that the refusals below can't be put down to its being stopped.
  Facade().Start(rx, 0, &status);
  cEnsStatus badWait, badWrite;
  Facade().Wait(rx, 0x8002, 0, nullptr, &badWait, 0);
  EXPECT_EQ(badWait.GetCode(), kelvornErrNotSupported);
  Facade().WriteState(rx, 0x00130086, 0, nullptr, &badWrite);
  EXPECT_EQ(badWrite.GetCode(), kelvornErrNotSupported);

  // Terminal names, ASCII case ignored.
  Facade().ConnectTerminals(rx, "pxi_trig3", "frontpanel0", &status);
  Facade().DisconnectTerminals(rx, "NetworkTime1MHz", "TimeTrigger", &status);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  cEnsStatus badSource, badDestination;
  // PXI trigger lines are numbered 0 to 7, so 8 is the first name out of range.
  Facade().ConnectTerminals(rx, "PXI_Trig8", "FrontPanel0", &badSource);
  EXPECT_EQ(badSource.GetCode(), kelvornErrWaitAborted);
  Facade().ConnectTerminals(rx, "PXI_Trig0", nullptr, &badDestination);
  EXPECT_EQ(badDestination.GetCode(), kelvornErrWaitAborted);

  // A time trigger armed in the future reads back armed.
  Facade().FutureTimeTrigger(rx, ~0ull >> 1, 1, &status);
  uint8_t trigger[24] = {};
  Facade().ReadStateTimeTrigger(rx, sizeof trigger, trigger, &status, 0);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  uint64_t when = 0;
  std::memcpy(&when, trigger, 8);
  EXPECT_EQ(when, ~0ull >> 1);
  EXPECT_EQ(trigger[16], 1);
  cEnsStatus shortTrigger;
  Facade().ReadStateTimeTrigger(rx, 23, trigger, &shortTrigger, 0);
  EXPECT_EQ(shortTrigger.GetCode(), kelvornErrBufferTooSmall);
}

TEST_F(AeBaseTest, OperationsStreamsLackAnswerNotSupported) {
  const uint32_t tx = MustCreate(1, 9);
  double values[4] = {};
  uint64_t stamps[4] = {};
  uint8_t frames[64] = {};
  uint32_t count = 0;
  std::vector<cEnsStatus> s(6);
  Facade().ReadSignalSinglePoint(tx, values, 4, stamps, 4, &s[0]);
  Facade().WriteSignalSinglePoint(tx, values, 4, &s[1]);
  Facade().ConvertSignalsToFramesSinglePoint(tx, values, 4, frames, sizeof frames, &count, &s[2]);
  Facade().Flush(tx, &s[3]);
  Facade().hdnCreateVzTiming_FlexRayMacrotick(tx, "x", 0, &s[4]);
  Facade().ReadFrameSpare(tx, frames, sizeof frames, 1, &count, &s[5], 0);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].GetCode(), kelvornErrNotSupported) << i;
  // The code is the same throughout, but the component differs between the signal read and the
  // flush.
  EXPECT_EQ(s[0].GetComponent(), 26u);
  EXPECT_EQ(s[3].GetComponent(), 23u);
}

}  // namespace
