// Every request of the set, with its records laid out byte by byte: the
// driver must read each input field at its offset and answer each output
// field, and the status word, at theirs.
#include "SimTestSupport.h"

#include "kelvornStatus.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

using simtest::Issue;
using simtest::tRecord;

constexpr int32_t kPort = 1;  // not 0, so that a port read from the wrong place shows

// Carries everything a case needs from prepare to check. Records hold raw addresses of buffer and
// data, and the request is issued after prepare has returned, so the context must stay in place
// and neither vector may be resized while a case runs.
struct tContext {
  simtest::cSimFixture* sim;
  int fd;
  int32_t interfaceHandle;
  int32_t inputHandle;
  int32_t outputHandle;
  int32_t scratchHandle;  // a created, idle generic object
  uint16_t eventRef;      // an event on the output object
  uint64_t before = 0;    // scratch for checks
  // Receives what the driver writes through an address; data below holds what it reads. The sizes
  // and offsets the cases put in their records must stay within these 256 and 64 bytes.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(256, 0);
  std::vector<uint8_t> data = std::vector<uint8_t>(64, 0);

  // Reads the board's state by name through the simulation, not through the descriptor, so a check
  // does not rest on the driver's own answers. Each call takes a new snapshot; a failed read is
  // recorded and the state is returned all the same.
  std::unique_ptr<kelsim::tBoardState> State() {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(sim->System().ReadState("b", *state, error)) << error;
    return state;
  }
  // Reads the first word of an object's 16-byte row in the port's state table; handle 5, for
  // example, is read at byte 80. The offset counts pages: port 1 gives 8192 + 2048 = 10240 pages,
  // scaled by the page size because mmap offsets are in bytes.
  uint32_t StateRow(int32_t handle) {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* p = sim->Backend().Mmap(nullptr, 256 * 16, PROT_READ, MAP_SHARED, fd, (kPort * 8192L + 2048) * page);
    EXPECT_NE(p, MAP_FAILED);
    // The fallback has all low bits set, so the masked state reads 7 and matches none of the
    // values 0, 2 and 3 that the checks expect.
    if (p == MAP_FAILED) return 0xFFFFFFFF;
    uint32_t word = 0;
    std::memcpy(&word, static_cast<uint8_t*>(p) + (handle % 1024) * 16, 4);
    sim->Backend().Munmap(p, 256 * 16);
    return word;
  }
  // Reads the port's status word at byte 16 of its status page, page 8192 + 1024 = 9216 for port
  // 1. Checks look at the low three bits and at bit 12; the fallback for a failed mapping sets
  // them all, so those checks fail too.
  uint32_t StatusWord() {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* p = sim->Backend().Mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, (kPort * 8192L + 1024) * page);
    EXPECT_NE(p, MAP_FAILED);
    if (p == MAP_FAILED) return 0xFFFFFFFF;
    uint32_t word = 0;
    std::memcpy(&word, static_cast<uint8_t*>(p) + 16, 4);
    sim->Backend().Munmap(p, 64);
    return word;
  }
  // Reads a property back through the driver, which lets a check confirm what an earlier request
  // stored or queued.
  uint32_t ObjectU32(int32_t handle, uint32_t id) {
    uint32_t value = 0;
    EXPECT_EQ(0, sim->GetU32(fd, kPort, handle, id, value));
    return value;
  }
};

// One row of the table. The sizes are exact record sizes, and outSize covers the status as well,
// whose information word is the last four bytes. prepare fills the input record and may issue
// requests that the tested one depends on; check runs after the answer has arrived.
struct tCase {
  uint32_t n;
  uint32_t inSize;
  uint32_t outSize;
  std::function<void(tContext&, tRecord& in)> prepare;
  std::function<void(tContext&, const tRecord& out)> check;
};

// Input records for requests on a data object: port, handle, one byte.
void PortHandleByte(tRecord& in, int32_t handle, uint8_t byte = 3) {
  // Writes bytes 0 to 8 only; a request with further fields sets them afterwards. The meaning of
  // the byte depends on the request, so cases pass 0 or 1 where the default 3 does not fit.
  in.Set<int32_t>(0, kPort).Set<int32_t>(4, handle).Set<uint8_t>(8, byte);
}

// The lambdas capture nothing and reach the board through the context alone, so one table serves a
// new board for each row. Rows must stay in request order without gaps, since the test compares
// each number with its position.
std::vector<tCase> Cases() {
  return {
      {1, 36, 16,
       [](tContext&, tRecord& in) {
         in.Set<int32_t>(0, kPort).Set<int32_t>(4, -2).Set<uint8_t>(8, 3).Set<uint8_t>(9, 2).Set<uint8_t>(10, 1);
         // The word count at 12 and the length at 32 must agree: a 4-byte header plus two 4-byte
         // words makes 12. The words start at 16 and the length stands at 32, which leaves room
         // for four.
         in.Set<uint16_t>(12, 2).Set<uint32_t>(16, 0x123).Set<uint32_t>(20, 0).Set<uint32_t>(32, 12);
       },
       [](tContext& c, const tRecord& out) {
         const int32_t handle = out.Get<int32_t>(0);
         const uint16_t row = out.Get<uint16_t>(4);
         EXPECT_GT(handle, 0);
         EXPECT_NE(row, 0);
         EXPECT_EQ(row, handle % 1024) << "the row names the object's state-table row";
         // Request 2 closes the object, so its success shows that the returned handle names a live
         // object on this port.
         EXPECT_EQ(0, c.sim->Simple(c.fd, 2, kPort, handle)) << "the handle answers requests on its port";
       }},
      {2, 12, 8, [](tContext& c, tRecord& in) { PortHandleByte(in, c.scratchHandle); },
       [](tContext& c, const tRecord&) {
         // Closing a second time must be refused, which proves that the first close took effect.
         EXPECT_EQ(kelvornErrInvalidReference, c.sim->Simple(c.fd, 2, kPort, c.scratchHandle)) << "closed once";
       }},
      {3, 12, 8, [](tContext& c, tRecord& in) { PortHandleByte(in, c.scratchHandle); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(2u, c.StateRow(c.scratchHandle) & 7); }},
      {4, 12, 8,
       [](tContext& c, tRecord& in) {
         // Request 3 brings the low state bits to 2, so the 0 found afterwards can only come from
         // request 4.
         ASSERT_EQ(0, c.sim->Simple(c.fd, 3, kPort, c.scratchHandle));
         PortHandleByte(in, c.scratchHandle);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(0u, c.StateRow(c.scratchHandle) & 7); }},
      {5, 12, 8, [](tContext& c, tRecord& in) { PortHandleByte(in, c.scratchHandle, 1); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(3u, c.StateRow(c.scratchHandle) & 7); }},
      {6, 12, 8, [](tContext& c, tRecord& in) { PortHandleByte(in, c.inputHandle, 1); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(2u, c.StateRow(c.inputHandle) & 7); }},
      {7, 32, 8,
       [](tContext& c, tRecord& in) {
         const uint32_t value = 0xAABBCCDD;
         // The value goes into the context because the record carries its address only; the local
         // variable is gone by the time the request is issued.
         std::memcpy(c.data.data(), &value, 4);
         PortHandleByte(in, c.scratchHandle);
         in.Set<uint32_t>(12, 0x0A020005).SetAddress(16, c.data.data()).Set<uint32_t>(24, 4);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(0xAABBCCDDu, c.ObjectU32(c.scratchHandle, 0x0A020005)); }},
      {8, 32, 8,
       [](tContext& c, tRecord& in) {
         PortHandleByte(in, c.interfaceHandle);
         in.Set<uint32_t>(12, 0x00E50001).SetAddress(16, c.buffer.data()).Set<uint32_t>(24, 4);
       },
       [](tContext& c, const tRecord&) {
         uint32_t rows = 0;
         // The answer arrives through the address at offset 16, not in the output record, which
         // holds nothing but the status here.
         std::memcpy(&rows, c.buffer.data(), 4);
         EXPECT_GT(rows, 1u) << "the state table has rows for the port's objects";
       }},
      {9, 12, 8, [](tContext& c, tRecord& in) { PortHandleByte(in, c.interfaceHandle, 0); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(2u, c.StatusWord() & 7) << "the interface stopped"; }},
      {10, 32, 12,
       [](tContext& c, tRecord& in) {
         PortHandleByte(in, c.outputHandle);
         // The data length of 8 is two whole words; a length that is not a multiple of four is
         // refused.
         in.Set<uint16_t>(10, 0x8001).Set<uint8_t>(12, 1).SetAddress(16, c.data.data()).Set<uint32_t>(24, 8);
       },
       [](tContext& c, const tRecord& out) {
         const uint16_t ref = out.Get<uint16_t>(0);
         // The output record is filled with 0xCD before the call, so a reference the driver failed
         // to write would read 0xCDCD, or 52685, and break the upper bound.
         EXPECT_GE(ref, 1);
         EXPECT_LE(ref, 255);
         EXPECT_NE(ref, c.eventRef) << "a new reference";
       }},
      {11, 8, 8, [](tContext& c, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint16_t>(4, c.eventRef); },
       [](tContext& c, const tRecord&) {
         // The wait begins after the abort was requested, so the abort must be kept for the next
         // wait. With the longest time-out the field can carry, only the abort can end this wait
         // in reasonable time.
         EXPECT_EQ(kelvornErrWaitAborted, c.sim->WaitEvent(c.fd, kPort, c.eventRef, 0xFFFFFFFF));
       }},
      {12, 12, 8,
       [](tContext& c, tRecord& in) {
         PortHandleByte(in, c.outputHandle);
         in.Set<uint16_t>(10, c.eventRef);
       },
       [](tContext& c, const tRecord&) {
         // The reference must be unknown after the close. A time-out of 0 keeps the check from
         // blocking should the event still exist.
         EXPECT_EQ(kelvornErrInvalidReference, c.sim->WaitEvent(c.fd, kPort, c.eventRef, 0));
       }},
      {13, 20, 8,
       [](tContext& c, tRecord& in) { PortHandleByte(in, c.interfaceHandle); in.Set<uint32_t>(12, 16).Set<uint32_t>(16, 0); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->ports[kPort].terminalConnections); }},
      {14, 20, 8,
       [](tContext& c, tRecord& in) {
         // Connects first, which raises the count to 1 as in the case before, so that the
         // disconnect has something to take back and the 0 means a change.
         tRecord connect(20), ignored(8);
         PortHandleByte(connect, c.interfaceHandle);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 13, connect, ignored));
         PortHandleByte(in, c.interfaceHandle);
         in.Set<uint32_t>(12, 16).Set<uint32_t>(16, 0);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(0u, c.State()->ports[kPort].terminalConnections); }},
      {15, 48, 8,
       [](tContext& c, tRecord& in) {
         for (int i = 0; i < 16; ++i) c.data[i] = uint8_t(0xA0 + i);
         PortHandleByte(in, c.scratchHandle, 1);
         in.Set<uint8_t>(9, 7).SetAddress(16, c.data.data()).Set<uint32_t>(24, 16);
         in.SetAddress(32, c.buffer.data()).Set<uint32_t>(40, 20);
         // The fill tells cleared bytes from untouched ones: of the 20 response bytes, 16 repeat
         // the request and the rest must turn to 0, while byte 20 must keep 0xEE.
         std::fill(c.buffer.begin(), c.buffer.end(), 0xEE);
       },
       [](tContext& c, const tRecord&) {
         EXPECT_EQ(0, std::memcmp(c.buffer.data(), c.data.data(), 16)) << "the response carries the request";
         EXPECT_EQ(0, c.buffer[16] | c.buffer[19]) << "the rest of the response is cleared";
         EXPECT_EQ(0xEE, c.buffer[20]) << "nothing beyond the response size";
       }},
      {16, 24, 16,
       [](tContext& c, tRecord& in) {
         // The two frames differ in size on purpose: 3 payload bytes give a frame of 24 bytes and
         // 9 give one of 32. The second therefore starts at byte 24, and 56 bytes are copied in
         // all.
         std::vector<uint8_t> frames = simtest::Frame(0x10, 0, {1, 2, 3});
         const auto second = simtest::Frame(0x11, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
         frames.insert(frames.end(), second.begin(), second.end());
         kelsim::tBoardInfo info;
         std::string error;
         ASSERT_TRUE(c.sim->System().FindBoard("b", info, error)) << error;
         auto mapped = kelsim::cMappedNode::Open(info.nodePath);
         ASSERT_TRUE(mapped);
         // Puts the frames in through the board's mapped node, as if they had arrived from the
         // bus. This has to happen before the request, which then finds both waiting.
         kelsim::cSimBoard(*mapped).Receive(kPort, frames.data(), uint32_t(frames.size()));
         in.Set<int32_t>(0, kPort).Set<int32_t>(4, c.inputHandle).SetAddress(8, c.buffer.data());
         // Both limits lie above what is waiting, 200 bytes against 56 and 5 frames against 2, so
         // neither cuts the read short; 200 also stays within the 256-byte buffer.
         in.Set<uint32_t>(16, 200).Set<uint32_t>(20, 5);
       },
       [](tContext& c, const tRecord& out) {
         EXPECT_EQ(24u + 32u, out.Get<uint32_t>(0)) << "bytes copied";
         EXPECT_EQ(2u, out.Get<uint32_t>(4)) << "frames copied";
         uint32_t first = 0, second = 0;
         std::memcpy(&first, c.buffer.data() + 8, 4);
         std::memcpy(&second, c.buffer.data() + 24 + 8, 4);
         EXPECT_EQ(0x10u, first);
         EXPECT_EQ(0x11u, second);
         EXPECT_EQ(9, c.buffer[24 + 15]) << "payload length of the second frame";
       }},
      {17, 24, 8,
       [](tContext& c, tRecord& in) {
         // Static, so that the frame outlives this lambda: the record holds its address and is
         // issued later.
         static std::vector<uint8_t> frame = simtest::Frame(0x77, 0, {9, 9});
         in.Set<int32_t>(0, kPort).Set<int32_t>(4, c.outputHandle).SetAddress(8, frame.data()).Set<uint32_t>(16, 24);
       },
       [](tContext& c, const tRecord&) {
         // Setup commits the output but does not start it, so nothing drains the queue and the
         // level stays at the 24 bytes written.
         EXPECT_EQ(24u, c.ObjectU32(c.outputHandle, 0x00E40007)) << "the frame waits in the stopped output";
       }},
      {18, 12, 8,
       [](tContext& c, tRecord& in) {
         // Queues a frame first; the case before shows that a write raises this level, so the 0
         // read afterwards comes from the request.
         ASSERT_EQ(0, c.sim->Write(c.fd, kPort, c.outputHandle, simtest::Frame(0x77, 0, {})));
         PortHandleByte(in, c.outputHandle);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(0u, c.ObjectU32(c.outputHandle, 0x00E40007)); }},
      {19, 12, 8,
       [](tContext& c, tRecord& in) {
         in.Set<int32_t>(0, kPort).Set<uint16_t>(4, c.eventRef).Set<uint32_t>(8, 40);
         // Stores the start as a raw tick count of the steady clock, because the scratch field is
         // a plain integer; the check turns the difference back into a duration of the same clock.
         c.before = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
       },
       [](tContext& c, const tRecord& out) {
         const auto elapsed = std::chrono::steady_clock::duration(
             std::chrono::steady_clock::now().time_since_epoch().count() - int64_t(c.before));
         EXPECT_EQ(kelvornErrTimeout, out.StatusCode());
         // The lower bound leaves 5 ms of slack under the requested 40, and the wide upper bound
         // catches a time-out taken from the wrong field without failing on a slow machine.
         EXPECT_GE(elapsed, std::chrono::milliseconds(35)) << "the time-out is read at offset 8";
         EXPECT_LT(elapsed, std::chrono::seconds(5));
       }},
      {20, 8, 8, [](tContext&, tRecord& in) { in.Set<uint32_t>(0, 0xE20013).Set<uint32_t>(4, 0x5A5A); },
       [](tContext& c, const tRecord&) {
         tRecord get(4), out(12);
         // Reads the property back with request 21, as request 20 itself answers with a status
         // only.
         get.Set<uint32_t>(0, 0xE20013);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 21, get, out));
         EXPECT_EQ(0x5A5Au, out.Get<uint32_t>(0));
       }},
      {21, 4, 12, [](tContext&, tRecord& in) { in.Set<uint32_t>(0, 0xE20009); },
       [](tContext&, const tRecord& out) { EXPECT_EQ(0xF00D0000u, out.Get<uint32_t>(0)); }},
      {22, 8, 12, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint32_t>(4, 0xE30009); },
       [](tContext&, const tRecord& out) { EXPECT_EQ(0x40001u, out.Get<uint32_t>(0)); }},
      {23, 8, 8, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint8_t>(4, 1); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->ports[kPort].ledOn); }},
      {24, 0, 12, [](tContext&, tRecord&) {},
       [](tContext& c, const tRecord& out) {
         EXPECT_GT(out.Get<uint32_t>(0), 0u) << "chunk size";
         EXPECT_EQ(1u, c.State()->counters.deviceImage.active);
       }},
      {25, 16, 8,
       [](tContext& c, tRecord& in) {
         tRecord none, out(12);
         // A chunk is accepted only while a download is open, so request 24 has to come first.
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 24, none, out));
         c.data[0] = 1, c.data[1] = 2, c.data[2] = 250;
         in.SetAddress(0, c.data.data()).Set<uint32_t>(8, 3);
       },
       [](tContext& c, const tRecord&) {
         auto s = c.State();
         EXPECT_EQ(3u, s->counters.deviceImage.received);
         // The checksum is the sum of the bytes: 1 + 2 + 250 = 253.
         EXPECT_EQ(253u, s->counters.deviceImage.checksum);
       }},
      {26, 0, 8,
       [](tContext& c, tRecord&) {
         tRecord none, out(12);
         // Opens the download that this request is to complete.
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 24, none, out));
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->counters.deviceImage.completed); }},
      {27, 12, 12, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint32_t>(4, 5).Set<uint32_t>(8, 100); },
       [](tContext& c, const tRecord& out) {
         EXPECT_GT(out.Get<uint32_t>(0), 0u);
         auto s = c.State();
         EXPECT_EQ(5u, s->ports[kPort].firmware.configId);
         EXPECT_EQ(100u, s->ports[kPort].firmware.expectedSize);
         EXPECT_EQ(1u, s->ports[kPort].portState) << "loading";
       }},
      {28, 24, 8,
       [](tContext& c, tRecord& in) {
         tRecord begin(12), out(12);
         // Announces 10 bytes, the same number the chunk then delivers. The size stands at offset
         // 8 here, after the configuration number at 4.
         begin.Set<int32_t>(0, kPort).Set<uint32_t>(8, 10);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 27, begin, out));
         in.Set<int32_t>(0, kPort).SetAddress(8, c.data.data()).Set<uint32_t>(16, 10);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(10u, c.State()->ports[kPort].firmware.received); }},
      {29, 4, 8,
       [](tContext& c, tRecord& in) {
         tRecord begin(12), out(12);
         // Sets the port alone and sends no chunk: the case looks at the step from loading, port
         // state 1, to state 2 when the download ends.
         begin.Set<int32_t>(0, kPort);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 27, begin, out));
         in.Set<int32_t>(0, kPort);
       },
       [](tContext& c, const tRecord&) {
         auto s = c.State();
         EXPECT_EQ(1u, s->ports[kPort].firmware.completed);
         EXPECT_EQ(2u, s->ports[kPort].portState);
       }},
      {30, 8, 12, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint32_t>(4, 300); },
       [](tContext& c, const tRecord& out) {
         EXPECT_GT(out.Get<uint32_t>(0), 0u);
         EXPECT_EQ(300u, c.State()->ports[kPort].image.expectedSize);
       }},
      {31, 24, 8,
       [](tContext& c, tRecord& in) {
         tRecord begin(8), out(12);
         // The image download has no configuration number, so its size stands at offset 4, where
         // the firmware request has that number.
         begin.Set<int32_t>(0, kPort).Set<uint32_t>(4, 7);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 30, begin, out));
         in.Set<int32_t>(0, kPort).SetAddress(8, c.data.data()).Set<uint32_t>(16, 7);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(7u, c.State()->ports[kPort].image.received); }},
      {32, 4, 8,
       [](tContext& c, tRecord& in) {
         tRecord begin(8), out(12);
         begin.Set<int32_t>(0, kPort);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 30, begin, out));
         in.Set<int32_t>(0, kPort);
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->ports[kPort].image.completed); }},
      {33, 0, 8, [](tContext&, tRecord&) {},
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->values.selfTestActive); }},
      {34, 0, 12,
       [](tContext& c, tRecord&) {
         tRecord none, out(8);
         // The self-test must be running before its progress can be asked for.
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 33, none, out));
       },
       [](tContext&, const tRecord& out) { EXPECT_EQ(50u, out.Get<uint32_t>(0)) << "percent done"; }},
      {35, 0, 8,
       [](tContext& c, tRecord&) {
         tRecord none, out(8);
         // Starts the self-test, which sets the active flag to 1, so the 0 checked below shows
         // that the request ended it.
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 33, none, out));
       },
       [](tContext& c, const tRecord&) { EXPECT_EQ(0u, c.State()->values.selfTestActive); }},
      {36, 0, 8, [](tContext&, tRecord&) {},
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->values.applicationRequests); }},
      {37, 0, 8, [](tContext&, tRecord&) {}, [](tContext&, const tRecord&) {}},
      {38, 8, 8, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint32_t>(4, 9); },
       [](tContext& c, const tRecord&) {
         auto s = c.State();
         EXPECT_EQ(2u, s->ports[kPort].applicationOpen) << "one more than the fixture's";
         EXPECT_EQ(9u, s->ports[kPort].applicationConfigId);
       }},
      {39, 4, 8, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort); },
       [](tContext& c, const tRecord&) {
         // Starting the port in Setup left one application open; this request takes the count from
         // 1 to 0, and the ready bit must go with it.
         EXPECT_EQ(0u, c.State()->ports[kPort].applicationOpen);
         EXPECT_EQ(0u, c.StatusWord() & (1u << 12)) << "no application, no ready bit";
       }},
      {40, 4, 8, [](tContext&, tRecord& in) { in.Set<uint32_t>(0, 1); }, [](tContext&, const tRecord&) {}},
      {41, 4, 16,
       [](tContext& c, tRecord& in) {
         in.Set<int32_t>(0, kPort);
         // 100 ns since 1601: after 2020-01-01 (132223104000000000).
         c.before = 132223104000000000ull;
       },
       [](tContext& c, const tRecord& out) {
         EXPECT_GT(out.Get<uint64_t>(0), c.before);
         // With the record filled with 0xCD beforehand, a field that was never written could not
         // read 0.
         EXPECT_EQ(0, out.Get<int32_t>(8));
       }},
      {42, 8, 8, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort).Set<uint32_t>(4, 0x55); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(0x55u, c.State()->ports[kPort].interfaceValue); }},
      {43, 4, 8, [](tContext&, tRecord& in) { in.Set<int32_t>(0, kPort); },
       [](tContext& c, const tRecord&) { EXPECT_EQ(1u, c.State()->ports[kPort].timedLoopStops); }},
      {44, 40, 12,
       [](tContext& c, tRecord& in) {
         // A local array is enough for the write, which is issued within this lambda. The read
         // list is copied into the context because its request goes out after the lambda has
         // returned.
         uint32_t write[3] = {4, 8, 0xCAFE};
         tRecord w(40), ignored(12);
         w.Set<uint32_t>(0, 1).SetAddress(8, write).Set<uint32_t>(16, 12);
         ASSERT_EQ(0, Issue(c.sim->Backend(), c.fd, 44, w, ignored));
         // Issue reports only whether the call itself went through; the status shows whether the
         // write was accepted, without which the read below would prove nothing.
         ASSERT_EQ(0, ignored.StatusCode());
         uint32_t read[2] = {4, 8};
         std::memcpy(c.data.data(), read, 8);
         in.Set<uint32_t>(0, 2).SetAddress(8, c.data.data()).Set<uint32_t>(16, 8);
         in.SetAddress(24, c.buffer.data()).Set<uint32_t>(32, 4);
       },
       [](tContext& c, const tRecord& out) {
         EXPECT_EQ(4u, out.Get<uint32_t>(0)) << "bytes returned";
         uint32_t value = 0;
         std::memcpy(&value, c.buffer.data(), 4);
         EXPECT_EQ(0xCAFEu, value);
       }},
  };
}

// One board with a started port 1, an input queue, a committed output with
// an event, and an idle generic object.
struct tBoard {
  // The context keeps a pointer to this fixture, so a board must not be copied or moved once Setup
  // has run.
  simtest::cSimFixture sim;
  tContext c{};

  // A failed ASSERT leaves only this function, so callers must test HasFatalFailure before they
  // use the context. The order matters: the event needs the output's handle, and all the objects
  // need the descriptor and the port.
  void Setup() {
    // Two ports make 0 and 1 valid and 2 the first bad number. The name must match the one that
    // State() and the cases look up.
    sim.Create("b", "can", 2);
    kelsim::tBoardInfo info;
    std::string error;
    ASSERT_TRUE(sim.System().FindBoard("b", info, error)) << error;
    c.sim = &sim;
    c.fd = sim.Open(info);
    ASSERT_EQ(0, sim.StartPort(c.fd, kPort, c.interfaceHandle));
    ASSERT_EQ(0, sim.StartQueue(c.fd, kPort, 2, {}, 24, 16, c.inputHandle));
    ASSERT_EQ(0, sim.CreateObject(c.fd, kPort, 3, 1, {0x80000077, 8}, c.outputHandle));
    // Request 3 commits the output without starting it, which leaves its low state bits at 2 and
    // keeps written frames in the queue.
    ASSERT_EQ(0, sim.Simple(c.fd, 3, kPort, c.outputHandle));
    ASSERT_EQ(0, sim.CreateObject(c.fd, kPort, 4, 0, {}, c.scratchHandle));
    ASSERT_EQ(0, sim.CreateEvent(c.fd, kPort, c.outputHandle, 0x8001, c.eventRef));
  }
};

// Runs each row in the same steps: new board, prepare, marked output record, the request, the
// common status checks, then the row's own check.
TEST(RequestLayoutTest, EveryRequestReadsAndAnswersItsRecordsAtTheirOffsets) {
  const std::vector<tCase> cases = Cases();
  ASSERT_EQ(44u, cases.size());
  for (uint32_t i = 0; i < cases.size(); ++i) {
    const tCase& k = cases[i];
    SCOPED_TRACE("request " + std::to_string(k.n));
    ASSERT_EQ(i + 1, k.n) << "the table lists the requests in order";
    tBoard board;  // a fresh board per request: the cases do not see each other
    board.Setup();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    tContext& c = board.c;
    tRecord in(k.inSize), out(k.outSize);
    k.prepare(c, in);
    // Fatal failures inside prepare end only the lambda. Without this line the request would be
    // issued from a half-filled record.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Marks the whole output record just before the call, so that an output field or status the
    // driver leaves out shows up as 0xCD bytes instead of passing for zero.
    for (size_t b = 0; b < out.Size(); ++b) out.Set<uint8_t>(b, 0xCD);
    uint32_t returned = 0;
    int error = 0;
    // A result of 0 means that the call was carried out; whether the driver accepted the request
    // is told by the status in the record.
    ASSERT_EQ(0, Issue(board.sim.Backend(), c.fd, k.n, in, out, &returned, &error)) << "errno " << error;
    EXPECT_EQ(k.outSize, returned) << "bytes returned";
    // Request 19 is meant to time out and its own check expects that code; the others must
    // succeed.
    if (k.n != 19) {
      EXPECT_EQ(0, out.StatusCode()) << std::hex << out.StatusCode();
    }
    // The information word is that of a status word: empty for success;
    // otherwise a kind, and the error flag exactly when the code is negative.
    const int32_t code = out.StatusCode();
    const uint32_t info = out.Get<uint32_t>(k.outSize - 4);
    if (code == 0) {
      EXPECT_EQ(0u, info) << "status information word";
    } else {
      // Bits 14 and 15 hold the kind and bit 31 the error flag. A word of 0x80004000, for example,
      // has kind 1 with the flag set and so belongs to a negative code.
      EXPECT_NE(0u, (info >> 14) & 3u) << "status kind";
      EXPECT_EQ(code < 0, (info & 0x80000000u) != 0) << "status error flag";
    }
    k.check(c, out);
  }
}

// Records of the wrong size, a missing record or a number outside the set
// fail the call itself; the driver's state is untouched.
TEST(RequestLayoutTest, MalformedCallsFailWithErrno) {
  tBoard board;
  board.Setup();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  auto& backend = board.sim.Backend();
  const int fd = board.c.fd;
  // Each row bends one size of one request: a byte short, a byte or a word too long, an input
  // where none is expected, an output cut in half and an input missing altogether.
  const struct {
    uint32_t n;
    int inDelta, outDelta;
  } sizes[] = {{1, -1, 0}, {1, 0, 1}, {16, 4, 0}, {24, 4, 0}, {41, 0, -8}, {44, -40, 0}};
  for (const auto& k : sizes) {
    SCOPED_TRACE("request " + std::to_string(k.n));
    // Indexed by request number, with an unused entry 0, hence 45 entries. The sizes repeat those
    // in Cases() and have to change together with them.
    const uint32_t inSizes[45] = {0, 36, 12, 12, 12, 12, 12, 32, 32, 12, 32, 8, 12, 20, 20, 48, 24, 24, 12, 12, 8, 4, 8, 8,
                                  0, 16, 0, 12, 24, 4, 8, 24, 4, 0, 0, 0, 0, 0, 8, 4, 4, 4, 8, 4, 40};
    const uint32_t outSizes[45] = {0, 16, 8, 8, 8, 8, 8, 8, 8, 8, 12, 8, 8, 8, 8, 8, 16, 8, 8, 8, 8, 12, 12, 8,
                                   12, 8, 8, 12, 8, 8, 12, 8, 8, 8, 12, 8, 8, 8, 8, 8, 8, 16, 8, 8, 12};
    // The negative deltas wrap in unsigned arithmetic and still give the intended size: 36 - 1 is
    // 35 and 40 - 40 is 0.
    tRecord in(inSizes[k.n] + k.inDelta), out(outSizes[k.n] + k.outDelta);
    int error = 0;
    EXPECT_EQ(-1, Issue(backend, fd, k.n, in, out, nullptr, &error));
    EXPECT_EQ(EINVAL, error);
  }
  simtest::tArgument argument{};
  errno = 0;
  EXPECT_EQ(-1, backend.Ioctl(fd, simtest::RequestNumber(45), &argument));
  EXPECT_EQ(ENOTTY, errno) << "request 45 is not in the set";
  EXPECT_EQ(-1, backend.Ioctl(fd, simtest::RequestNumber(3) | (1ul << 30), &argument));
  EXPECT_EQ(ENOTTY, errno) << "direction bits are not part of the numbers";
  EXPECT_EQ(-1, backend.Ioctl(fd, simtest::RequestNumber(3), nullptr));
  EXPECT_EQ(EFAULT, errno);
  // The sizes are now right for request 3, so the record addresses, still null from the
  // initialization, are the only thing left to refuse.
  argument.inSize = 12;
  argument.outSize = 8;
  EXPECT_EQ(-1, backend.Ioctl(fd, simtest::RequestNumber(3), &argument));
  EXPECT_EQ(EFAULT, errno) << "null record addresses";
  EXPECT_EQ(-1, backend.Ioctl(fd + 1000, simtest::RequestNumber(3), &argument));
  EXPECT_EQ(EBADF, errno);
  // The output still has the state that Setup gave it.
  EXPECT_EQ(2u, board.c.StateRow(board.c.outputHandle) & 7) << "nothing changed";
}

// Bad values inside well-formed records are answered in the status word.
TEST(RequestLayoutTest, BadFieldsAreRefusedInTheStatusWord) {
  tBoard board;
  board.Setup();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  auto& sim = board.sim;
  const int fd = board.c.fd;
  int32_t handle = 0;
  // Ports are numbered from 0 and the board has two, so 2 is the first number out of range.
  EXPECT_EQ(kelvornErrBadArgument, sim.CreateObject(fd, 2, 3, 1, {}, handle)) << "port beyond the port count";
  EXPECT_EQ(kelvornErrBadArgument, sim.CreateObject(fd, -1, 3, 1, {}, handle));
  // The handle is live, but on port 1; asking for it on port 0 must not find it.
  EXPECT_EQ(kelvornErrInvalidReference, sim.Simple(fd, 3, 0, board.c.outputHandle)) << "handle of another port";
  EXPECT_EQ(kelvornErrInvalidReference, sim.Simple(fd, 3, kPort, 0x7FFF));
  {
    tRecord in(36), out(16);  // blob claiming 5 words
    // The length agrees with the count, 4 + 5 * 4 = 24, so the refusal is due to the count alone:
    // the record has room for four words.
    in.Set<int32_t>(0, kPort).Set<uint16_t>(12, 5).Set<uint32_t>(32, 24);
    // A refused field does not fail the call: Issue still returns 0 and the reason stands in the
    // status.
    ASSERT_EQ(0, Issue(sim.Backend(), fd, 1, in, out));
    EXPECT_EQ(kelvornErrBadArgument, out.StatusCode());
    tRecord bad(36), out2(16);  // length not matching the word count
    // One word needs a length of 4 + 4 = 8, and 4 covers the header only.
    bad.Set<int32_t>(0, kPort).Set<uint16_t>(12, 1).Set<uint32_t>(32, 4);
    ASSERT_EQ(0, Issue(sim.Backend(), fd, 1, bad, out2));
    EXPECT_EQ(kelvornErrBadArgument, out2.StatusCode());
  }
  {
    // The array really has all 513 bytes, so the length, one above the limit, is what gets refused
    // and not the memory behind it.
    uint8_t value[513] = {};
    tRecord in(32), out(8);
    in.Set<int32_t>(0, kPort).Set<int32_t>(4, board.c.scratchHandle).Set<uint32_t>(12, 0x0A000001);
    in.SetAddress(16, value).Set<uint32_t>(24, 513);
    ASSERT_EQ(0, Issue(sim.Backend(), fd, 7, in, out));
    EXPECT_EQ(kelvornErrBadArgument, out.StatusCode()) << "property values hold at most 512 bytes";
  }
  {
    uint8_t data[8] = {};
    tRecord in(32), out(12);
    in.Set<int32_t>(0, kPort).Set<int32_t>(4, board.c.outputHandle).Set<uint16_t>(10, 0x8001);
    // Six bytes are one and a half words; the same request with 8 is accepted in the table above.
    in.SetAddress(16, data).Set<uint32_t>(24, 6);
    ASSERT_EQ(0, Issue(sim.Backend(), fd, 10, in, out));
    EXPECT_EQ(kelvornErrBadArgument, out.StatusCode()) << "event data in whole words";
  }
  {
    // A frame cut short, and data on a stopped queue that is too large.
    auto frame = simtest::Frame(0x5, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Nine payload bytes make a frame of 32 bytes. Cutting 8 leaves 24, too few for the length
    // that the frame still states.
    frame.resize(frame.size() - 8);
    EXPECT_EQ(kelvornErrBadArgument, sim.Write(fd, kPort, board.c.outputHandle, frame));
    std::vector<uint8_t> many;
    // Each of these frames is complete, so only their total can be at fault.
    for (int i = 0; i < 65; ++i) {
      auto f = simtest::Frame(0x5, 0, {});
      many.insert(many.end(), f.begin(), f.end());
    }
    EXPECT_EQ(kelvornErrBadArgument, sim.Write(fd, kPort, board.c.outputHandle, many)) << "more than the queue holds";
  }
  {
    tRecord in(16), out(8);  // a chunk without a download
    in.Set<uint32_t>(8, 4);
    // The table's case for request 25 opens a download with request 24 first; here that step is
    // left out on purpose.
    ASSERT_EQ(0, Issue(sim.Backend(), fd, 25, in, out));
    EXPECT_EQ(kelvornErrInvalidMode, out.StatusCode());
  }
  uint32_t value = 0;
  tRecord get(4), out(12);
  get.Set<uint32_t>(0, 0xE2FFFF);
  ASSERT_EQ(0, Issue(sim.Backend(), fd, 21, get, out));
  EXPECT_EQ(kelvornErrPropertyNotServed, out.StatusCode()) << "unknown device property";
  // A known property without a value answers with a warning code of its own, distinct from the
  // error for a property that is not served.
  EXPECT_EQ(kelvornWarnPropertyNoValue, sim.GetU32(fd, kPort, board.c.interfaceHandle, 0x0AE50004, value))
      << "an interface record never written has no value";
}

}  // namespace
