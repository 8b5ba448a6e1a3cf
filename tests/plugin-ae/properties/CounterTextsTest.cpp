// Counter names and values texts over the simulated board's port counters.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "plugin-ae/properties/PropertiesFixture.h"
#include "simulation/kerneldriver/ae/AeNode.h"

namespace {

using namespace kelvrnhm_ae_1_0;
using keltest::CounterMix;

// Names texts are asked for with a null data object, since they are the same for every port;
// values texts need the reader or writer whose port did the counting.
class CounterTextsTest : public keltest::PropertiesFixture {
 protected:
  // Asks only for the size to allocate. For names this is the exact text length plus the
  // terminator, for values it is an upper bound.
  uint32_t Size(iDobEnsIF* dob, uint32_t id) {
    cEnsStatus status;
    uint32_t size = 0;
    properties->GetPropertySize(dob, id, size, status);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    return size;
  }
};

TEST_F(CounterTextsTest, NamesTextsListTheNamedCountersInIndexOrder) {
  struct Case {
    uint32_t id;
    size_t count;
    const char* first;
    const char* last;
  };
  for (const Case& c : {Case{qvPropSession_IntfEnetStatsCounterNames, 32, "Rx Bytes", "Tx Good Unicast"},
                        Case{qvPropSession_IntfEnetTimePortStatsCounterNames, 16, "Rx Sync Count",
                             "Tx Announce Count"},
                        Case{qvPropSession_IntfEnetStatsPhyCounterNames, 5, "Wake Up Pulse", "Sleep Failure"}}) {
    // The null data object is deliberate: listing names must not depend on an open port.
    const std::string text = Text(nullptr, c.id);
    const std::vector<std::string> names = keltest::TextItems(text);
    EXPECT_EQ(names.size(), c.count) << text;
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    // Items are separated by a bare comma; a space after it would become part of the next name for
    // a caller that splits at commas.
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_EQ(Size(nullptr, c.id), text.size() + 1);
  }
  const std::string port = Text(nullptr, qvPropSession_IntfEnetStatsCounterNames);
  // With a start position of 0, rfind can match only at index 0, so this is a test for the
  // beginning of the text.
  EXPECT_EQ(port.rfind("Rx Bytes,Tx Bytes,Rx Undersize Frames,", 0), 0u);
  EXPECT_NE(port.find(",Tx Good 1024-Max Byte Frames,Rx Good Frames,"), std::string::npos);
  EXPECT_TRUE(port.ends_with(",Tx Good Pause Frames,Rx Bad Frames,Rx Good Unicast,Tx Good Unicast")) << port;
  const std::string phy = Text(nullptr, qvPropSession_IntfEnetStatsPhyCounterNames);
  EXPECT_EQ(phy, "Wake Up Pulse,Wake Up Request,Low Power Sleep,Wake Up Failure,Sleep Failure");
  // 75 characters need 76 bytes with the terminator. FailuresReachTheCaller passes 75 as the size
  // that is one byte short, so a changed name has to be followed there.
  EXPECT_EQ(phy.size(), 75u);
}

// A values size allows 21 bytes a counter: 20 digits for the largest 64-bit number and one for its
// comma or the terminator. 16 time sync counters give 336 and 5 PHY counters give 105. A size
// taken before the counts grow therefore still fits afterwards.
TEST_F(CounterTextsTest, ValuesSizesAreTheBoundsWhateverTheValues) {
  cDobUqueRead* reader = board->Reader(1);
  // 966 is 46 times 21: the bound covers all 46 slots the board returns, though the text prints
  // only 32 of them.
  EXPECT_EQ(Size(reader, qvPropSession_IntfEnetStatsCounterValues), 966u);
  EXPECT_EQ(Size(reader, qvPropSession_IntfEnetTimePortStatsCounterValues), 336u);
  EXPECT_EQ(Size(reader, qvPropSession_IntfEnetStatsPhyCounterValues), 105u);
  Send(board->Writer(0), CounterMix(true));
  EXPECT_EQ(Size(reader, qvPropSession_IntfEnetStatsCounterValues), 966u);
}

TEST_F(CounterTextsTest, MixSentPortToPortCountsOnBothPorts) {
  cDobUqueRead* receiver = board->Reader(1);
  cDobUqueWrite* sender = board->Writer(0);
  Send(sender, CounterMix(true));
  // All 21 frames are collected before any counter is read, so the receiver's counts cover the
  // whole mix.
  EXPECT_EQ(Receive(receiver, 21, 5.0).size(), 21u);
  EXPECT_EQ(Text(receiver, qvPropSession_IntfEnetStatsCounterValues), keltest::MixPortRxValues(true));
  EXPECT_EQ(Text(sender, qvPropSession_IntfEnetStatsCounterValues), keltest::MixPortTxValues(true));
  EXPECT_EQ(Text(receiver, qvPropSession_IntfEnetTimePortStatsCounterValues), keltest::kMixTimeSyncRxValues);
  EXPECT_EQ(Text(sender, qvPropSession_IntfEnetTimePortStatsCounterValues), keltest::kMixTimeSyncTxValues);
  // The board counts in slots the texts never show (17: every frame received).
  uint64_t raw[46] = {};
  cEnsStatus status;
  uint32_t returned = 0;
  // Goes to the data object directly, past the properties object that makes the text, and gets the
  // 46 binary counters, 368 bytes.
  receiver->GetProperty(qvPropSession_IntfEnetStatsCounterValues, sizeof raw, raw, &returned, status);
  ASSERT_TRUE(status.IsEmpty());
  EXPECT_EQ(returned, sizeof raw);
  EXPECT_EQ(raw[17], 21u);
  EXPECT_EQ(keltest::TextItems(Text(receiver, qvPropSession_IntfEnetStatsCounterValues)).size(), 32u);
}

TEST_F(CounterTextsTest, MarkedAndOversizeFramesAreCountedBadAndDropped) {
  cDobUqueRead* receiver = board->Reader(1);
  cDobUqueWrite* sender = board->Writer(0);
  std::string error;
  // Marks the next two frames arriving on port 1, so the frames with seeds 1 and 2 are lost and
  // seed 3 is the first good one.
  ASSERT_TRUE(kelsim::ae::SetAePortValue(System(), "ae0", 1, "crc-errors", 2, error)) << error;
  // The sender carries jumbo frames, so the oversize frame leaves it; the
  // receiver does not. (Without a product folder the status says the
  // settings file was not written; the driver takes the value all the same.)
  const uint32_t jumbo = 1;
  cEnsStatus jumboStatus;
  board->Accessor().SetPortProperty(0, kPropJumboFrames, &jumbo, sizeof jumbo, jumboStatus);
  Send(sender, {keltest::AeTestFrame(100, 1), keltest::AeTestFrame(100, 2), keltest::AeTestFrame(100, 3),
                keltest::AeTestFrame(1515, 4)});  // 1519 bytes with the FCS: one too many
  // Asks for two frames although one is expected, so that a bad frame let through would show up
  // here.
  const auto got = Receive(receiver, 2, 1.0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], keltest::AeTestFrame(100, 3));
  const std::vector<std::string> values = keltest::TextItems(Text(receiver, qvPropSession_IntfEnetStatsCounterValues));
  // Has to stop the test on a mismatch, because the fixed indexes below would otherwise run past
  // the vector.
  ASSERT_EQ(values.size(), 32u);
  EXPECT_EQ(values[0], "100");   // Rx Bytes: good frames only
  EXPECT_EQ(values[10], "1");    // Rx Oversize Frames
  // These indexes are positions in the text, not the board's slots: position 17 is the good
  // frames, while raw slot 17 in the test above counts every frame received.
  EXPECT_EQ(values[17], "1");    // Rx Good Frames
  EXPECT_EQ(values[18], "2");    // Rx Frame Check Sequence Errors
  // Two marked frames and one oversize frame; each bad frame is counted here as well as under its
  // own cause.
  EXPECT_EQ(values[29], "3");    // Rx Bad Frames
}

TEST_F(CounterTextsTest, PhyCountersSetByKelsimPrintInFull) {
  cDobUqueRead* reader = board->Reader(0);
  std::string error;
  // The largest 64-bit value proves that counters are printed unsigned and with all 20 digits.
  ASSERT_TRUE(kelsim::ae::SetAePortValue(System(), "ae0", 0, "phy-wakeup-pulse", UINT64_MAX, error)) << error;
  ASSERT_TRUE(kelsim::ae::SetAePortValue(System(), "ae0", 0, "phy-sleep-failure", 7, error)) << error;
  // An unknown counter name is refused, so the text below still shows zeros between the two values
  // set.
  EXPECT_FALSE(kelsim::ae::SetAePortValue(System(), "ae0", 0, "phy-nothing", 7, error));
  const std::string text = Text(reader, qvPropSession_IntfEnetStatsPhyCounterValues);
  EXPECT_EQ(text, "18446744073709551615,0,0,0,7");
  // A buffer of exactly the text's length + 1 is enough; one byte less is not.
  std::vector<char> buffer(text.size() + 1, 'x');
  cEnsStatus status;
  // The text has 28 characters, so 29 bytes do. A read is checked against the actual text, not
  // against the 105 bytes GetPropertySize reports.
  properties->GetProperty(reader, qvPropSession_IntfEnetStatsPhyCounterValues, uint32_t(buffer.size()),
                          buffer.data(), status);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(std::string(buffer.data()), text);
  properties->GetProperty(reader, qvPropSession_IntfEnetStatsPhyCounterValues, uint32_t(text.size()), buffer.data(),
                          status);
  EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
}

TEST_F(CounterTextsTest, FailuresReachTheCaller) {
  cDobUqueRead* reader = board->Reader(0);
  char buffer[1024];
  struct Case {
    const char* what;
    iDobEnsIF* dob;
    uint32_t id;
    uint32_t size;
    char* buffer;
    int32_t code;
    uint32_t kind;
  };
  // A buffer that is too short is the user's error with its own code; a missing buffer or data
  // object is a caller's programming error, reported as internal with code 1.
  for (const Case& c : {Case{"names into a short buffer", reader, qvPropSession_IntfEnetStatsPhyCounterNames, 75,
                             buffer, kelvornErrBufferTooSmall, cEnsStatus::kKindUser},
                        Case{"names into no buffer", reader, qvPropSession_IntfEnetStatsCounterNames, 1024, nullptr,
                             1, cEnsStatus::kKindInternal},
                        Case{"values without a data object", nullptr, qvPropSession_IntfEnetStatsCounterValues,
                             1024, buffer, 1, cEnsStatus::kKindInternal}}) {
    cEnsStatus status;
    properties->GetProperty(c.dob, c.id, c.size, c.buffer, status);
    EXPECT_EQ(status.GetCode(), c.code) << c.what;
    EXPECT_EQ(status.GetKind(), c.kind) << c.what;
  }
  // The data object's failure is the caller's status, and no text comes back.
  std::string error;
  kelsim::ae::tAeFaultSetup fault;
  fault.errorCode = -52006;
  // Only one request fails, so the fault is used up by the read below.
  fault.errorCount = 1;
  fault.errorRequest = 0x20010A;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", fault, error)) << error;
  // The fill shows whether a failed read touches the buffer: the first byte must still be x
  // afterwards.
  std::memset(buffer, 'x', sizeof buffer);
  cEnsStatus status;
  properties->GetProperty(reader, qvPropSession_IntfEnetStatsCounterValues, sizeof buffer, buffer, status);
  EXPECT_EQ(status.GetCode(), -52006);
  EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
