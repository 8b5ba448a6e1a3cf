/*
 * Runs the command stream of a data object through its request and response cycle against the fake
 * driver and checks the state number along the way. The path is CreateCommand (state 1),
 * SendCommandStream (3 when a response is expected, 4 when not), WaitResponse, GetResponse (4) and
 * FinishCommand (back to 0). A failed send leaves state 2, which FinishCommand also clears, while
 * a stream that could not be set up reports 5 and stays there. Refused calls get a fresh status,
 * so an expected error does not spill into the following steps.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hwmanager/core/stream/cCommandStream.h"
#include "hwmanager/dob/DobFixture.h"

namespace {

using keltest::DobFixture;

bool IsInternal(const cEnsStatus& s) { return s.IsFatal() && s.GetKind() == cEnsStatus::kKindInternal; }

class CommandStreamTest : public DobFixture {
 protected:
  uint32_t State(iCommandStreamEnsIF* s) {
    // 99 is no state these tests expect, so a GetState that writes nothing fails the comparison.
    uint32_t state = 99;
    s->GetState(&state);
    return state;
  }
};

TEST_F(CommandStreamTest, DataObjectOwnsOneSynchronousStream) {
  MakeIco();
  auto dob = Make(3, 0);
  iCommandStreamEnsIF* stream = nullptr;
  cEnsStatus async;
  dob->CreateCommandStream(&stream, 16, 16, async, false);
  EXPECT_TRUE(IsInternal(async));
  EXPECT_EQ(stream, nullptr);
  cEnsStatus status;
  dob->CreateCommandStream(&stream, 16, 16, status, true);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(State(stream), 0u);
  iCommandStreamEnsIF* second = nullptr;
  cEnsStatus twice;
  dob->CreateCommandStream(&second, 16, 16, twice, true);
  EXPECT_TRUE(IsInternal(twice));
  int other;
  cEnsStatus wrong;
  // The address of a plain int stands for a stream this object did not create. There is no stream
  // behind it, so the refusal has to come from comparing pointers.
  dob->DeleteCommandStream(reinterpret_cast<iCommandStreamEnsIF*>(&other), wrong);
  EXPECT_TRUE(IsInternal(wrong));
  cEnsStatus del;
  dob->DeleteCommandStream(stream, del);
  EXPECT_FALSE(del.IsFatal());
}

TEST_F(CommandStreamTest, CommandCycleWithResponse) {
  MakeIco();
  auto dob = Make(3, 0);
  // The driver answers the command with the request bytes reversed.
  fake.answer = [](uint32_t index, const std::vector<uint8_t>& in, uint8_t*, uint32_t) {
    // This answer replaces the fixture's, so both objects must already exist: a create request
    // would now succeed without getting a handle. Request 15 carries the command; the others just
    // succeed.
    if (index != 15) return cEnsStatus();
    uint64_t req = 0, resp = 0;
    uint32_t reqSize = 0;
    // The request holds addresses, not the bytes: the command data at offset 16, its size at 24,
    // the response buffer at 32. The fake runs in the same process and can follow them.
    std::memcpy(&req, in.data() + 16, 8);
    std::memcpy(&reqSize, in.data() + 24, 4);
    std::memcpy(&resp, in.data() + 32, 8);
    auto* r = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(req));
    auto* o = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(resp));
    // With 3 bytes, o[0] takes r[2], so "abc" comes back as "cba".
    for (uint32_t i = 0; i < reqSize; ++i) o[i] = r[reqSize - 1 - i];
    return cEnsStatus();
  };
  iCommandStreamEnsIF* stream = nullptr;
  cEnsStatus status;
  dob->CreateCommandStream(&stream, 8, 8, status, true);
  ASSERT_NE(stream, nullptr);
  // Flags start at 3: a response is expected, so there must be room for it.
  void* request = nullptr;
  ASSERT_TRUE(stream->CreateCommand(0x402, 0x21, 3, &request, status, 1, false));
  std::memcpy(request, "abc", 3);
  EXPECT_EQ(State(stream), 1u);
  cEnsStatus again;
  // A command is already pending in state 1, so a second one is refused until the cycle ends.
  EXPECT_FALSE(stream->CreateCommand(0x402, 0x21, 3, &request, again, 1, false));
  EXPECT_TRUE(IsInternal(again));
  uint32_t sent = 0;
  ASSERT_TRUE(stream->SendCommandStream(&sent, status));
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(State(stream), 3u);
  EXPECT_TRUE(stream->WaitResponse(status));
  void* response = nullptr;
  ASSERT_TRUE(stream->GetResponse(&response, 3, status));
  EXPECT_EQ(std::memcmp(response, "cba", 3), 0);
  EXPECT_EQ(State(stream), 4u);
  stream->FinishCommand();
  EXPECT_EQ(State(stream), 0u);
  const auto& r = fake.requests.back();
  // The second argument of CreateCommand travels in a single byte, which is why 256 cannot be sent
  // in the next test.
  EXPECT_EQ(keltest::FakeDriver::Field<uint8_t>(r, 9), 0x21);
  EXPECT_EQ(keltest::FakeDriver::Field<int32_t>(r, 4), 0x402);
}

TEST_F(CommandStreamTest, RefusedCycles) {
  MakeIco();
  auto dob = Make(3, 0);
  iCommandStreamEnsIF* stream = nullptr;
  cEnsStatus status;
  dob->CreateCommandStream(&stream, 8, 0, status, true);
  ASSERT_NE(stream, nullptr);
  // No response room while the recorded flags (3 at first) expect one.
  void* request = nullptr;
  cEnsStatus noRoom;
  EXPECT_FALSE(stream->CreateCommand(1, 1, 4, &request, noRoom, 0, false));
  EXPECT_TRUE(IsInternal(noRoom));
  // The object holds one stream at a time, so the one without response room must go before another
  // can be made.
  cEnsStatus del;
  dob->DeleteCommandStream(stream, del);

  dob->CreateCommandStream(&stream, 8, 8, status, true);
  cEnsStatus tooBig;
  // Nine bytes is one more than the request room of 8.
  EXPECT_FALSE(stream->CreateCommand(1, 1, 9, &request, tooBig, 0, false));
  EXPECT_TRUE(IsInternal(tooBig));
  cEnsStatus reserved;
  EXPECT_FALSE(stream->CreateCommand(1, 1, 4, &request, reserved, 0, true));
  EXPECT_TRUE(IsInternal(reserved));

  // Service code 256 fails the send and leaves the stream in state 2.
  cEnsStatus create;
  // CreateCommand accepts 256; the value is refused at the send.
  ASSERT_TRUE(stream->CreateCommand(1, 256, 4, &request, create, 0, false));
  cEnsStatus send;
  EXPECT_FALSE(stream->SendCommandStream(nullptr, send));
  EXPECT_TRUE(IsInternal(send));
  EXPECT_EQ(State(stream), 2u);
  stream->FinishCommand();
  EXPECT_EQ(State(stream), 0u);

  // A send without response flag: GetResponse fails but hands out the buffer.
  cEnsStatus cycle;
  ASSERT_TRUE(stream->CreateCommand(1, 2, 4, &request, cycle, 0, false));
  ASSERT_TRUE(stream->SendCommandStream(nullptr, cycle));
  EXPECT_EQ(State(stream), 4u);
  void* response = nullptr;
  cEnsStatus get;
  // The flag argument was 0 here, so the send went straight to state 4.
  EXPECT_FALSE(stream->GetResponse(&response, 4, get));
  EXPECT_TRUE(IsInternal(get));
  EXPECT_NE(response, nullptr);
}

TEST_F(CommandStreamTest, StreamThatNeverBecameReady) {
  cEnsStatus status;
  cCommandStream stream(0, kelhtl::SharedPtr<iDeviceAccessor>(), status, 0, 8);
  EXPECT_TRUE(IsInternal(status));
  uint32_t state = 0;
  stream.GetState(&state);
  EXPECT_EQ(state, 5u);
  // FinishCommand resets other states to 0 but must not revive a stream in state 5.
  stream.FinishCommand();
  stream.GetState(&state);
  EXPECT_EQ(state, 5u);
  void* request = nullptr;
  cEnsStatus create;
  EXPECT_FALSE(stream.CreateCommand(1, 1, 0, &request, create, 0, false));
}

}  // namespace
