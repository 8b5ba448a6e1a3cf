// The simulated "ae" board driven through the accessor and the data objects.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/ae/AeSimFixture.h"
#include "simulation/kerneldriver/ae/AeNodeLayout.h"
#include "hwmanager/ae/formats/EnetFrameRecord.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"
#include "hwmanager/core/registry/cDeviceScan.h"
#include "kelvornStatus.h"
#include "kelvrnaeDriver.h"

namespace {

using namespace kelvrnhm_ae_1_0;
using keltest::AeTestFrame;

// Tests build simulated boards with Board() and take readers and writers from them. `board` is set
// by TwoPortsOnABus alone, so a test that uses it must call that helper first.
class AeSimBoardTest : public keltest::AeSimFixture {
 protected:
  // Two ports of one board on one virtual bus.
  void TwoPortsOnABus() {
    keltest::AeSimBoard& b = Board(keltest::AeBoardParams("ae0", 2));
    board = &b;
    std::string error;
    // Both ports join the segment "seg", which is how a frame sent on port 0 reaches a reader on
    // port 1.
    ASSERT_TRUE(System().Connect("ae0", 0, "seg", error)) << error;
    ASSERT_TRUE(System().Connect("ae0", 1, "seg", error)) << error;
  }
  // Records read from `reader`, waiting up to `seconds` for `count` frames.
  std::vector<uint8_t> Read(cDobUqueRead* reader, uint32_t count, double seconds, int32_t& frames) {
    // The buffer bounds what one call returns: a read stops at 64 KiB of records even when more
    // frames are asked for and queued.
    std::vector<uint8_t> buffer(64 * 1024);
    uint32_t bytes = 0;
    cEnsStatus status;
    reader->ReadFrames(static_cast<uint32_t>(buffer.size()), &bytes, buffer.data(), status, count, seconds, &frames);
    // A timeout is accepted because getting fewer frames than `count` is a normal result; callers
    // judge it by `frames`.
    EXPECT_TRUE(status.IsEmpty() || status.GetCode() == kelvornErrTimeout) << std::hex << status.GetCode();
    // Cut to the bytes delivered, so the result holds records and no unused tail.
    buffer.resize(bytes);
    return buffer;
  }

  keltest::AeSimBoard* board = nullptr;
};

TEST_F(AeSimBoardTest, FramesCrossTheBusPaddedAndFlagged) {
  TwoPortsOnABus();
  // All readers are open before anything is sent. The second argument of Reader() makes the
  // monitor on port 0; the plain reader on the same port differs in that argument alone.
  cDobUqueRead* peer = board->Reader(1);
  cDobUqueRead* monitor = board->Reader(0, true);
  cDobUqueRead* plain = board->Reader(0, false);
  cDobUqueWrite* writer = board->Writer(0);
  Send(writer, {AeTestFrame(42), AeTestFrame(100, 1)});

  int32_t frames = 0;
  std::vector<uint8_t> records = Read(peer, 2, 1.0, frames);
  ASSERT_EQ(frames, 2);
  uint16_t length = 0;
  uint32_t flags = 0;
  // A record starts with its length in two bytes, has timestamps at 4 and 12 and flags at 20, and
  // carries the frame from byte 24. The fields are copied out with memcpy because the byte buffer
  // promises no alignment for them.
  std::memcpy(&length, records.data(), 2);
  std::memcpy(&flags, records.data() + 20, 4);
  EXPECT_EQ(length, 60u + kEnetRecordOverhead);  // a 42-byte frame leaves padded to 60
  EXPECT_EQ(flags, kEnetRecordReceived);
  uint64_t ts1 = 0, ts2 = 0;
  std::memcpy(&ts1, records.data() + 4, 8);
  std::memcpy(&ts2, records.data() + 12, 8);
  EXPECT_NE(ts1, 0u);
  EXPECT_NE(ts2, 0u);
  // Index 41 is the last of the 42 bytes sent and index 42 the first byte of padding, which must
  // be zero.
  EXPECT_EQ(records[24 + 41], 41);
  EXPECT_EQ(records[24 + 42], 0);

  records = Read(monitor, 2, 1.0, frames);
  ASSERT_EQ(frames, 2);
  std::memcpy(&flags, records.data() + 20, 4);
  EXPECT_EQ(flags, kEnetRecordTransmitted);  // a monitor sees its port's own transmissions
  // No wait is needed: the monitor on this port has already received both frames, so a copy meant
  // for the plain reader would be there too.
  records = Read(plain, 1, 0.0, frames);
  EXPECT_EQ(frames, 0);
}

// Follows five frames of 1000 bytes through a ring with room for four: the fifth waits until
// entries are released and then lies across the ring's end.
TEST_F(AeSimBoardTest, RingReadsHandFramesOutInPlaceUntilReleased) {
  TwoPortsOnABus();
  cDobUqueRead* reader = board->Reader(1, false, false);
  cEnsStatus status;
  const uint32_t ringSize = 4096;
  // The ring size has to be set before Commit and Start, so this reader is requested with a third
  // argument of false and started here by hand.
  reader->SetProperty(0x0010000C, 4, &ringSize, status, 0);
  reader->Commit(status);
  reader->Start(status, 0);
  ASSERT_TRUE(status.IsEmpty());
  cDobUqueWrite* writer = board->Writer(0);
  std::vector<std::vector<uint8_t>> sent;
  // Each frame gets its own seed, so the comparison below also catches frames handed out in the
  // wrong order.
  for (uint8_t i = 0; i < 5; ++i) sent.push_back(AeTestFrame(1000, i));
  Send(writer, sent);

  std::vector<tEnetRxDescriptor> d(8);
  uint32_t got = 0;
  reader->ReadDescriptors(d.data(), 8, &got, 6, status, 1.0);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  ASSERT_EQ(got, 4u);  // a 4096-byte ring holds four frames of 1000 bytes
  // A payload that crosses the ring's end is mapped as two pieces, with `first.next` set. Joining
  // them gives the frame as it was sent.
  for (uint32_t i = 0; i < got; ++i) {
    tBufferRegion region;
    ASSERT_TRUE(reader->MapBufferRegion(d[i].payloadAddress, d[i].payloadLength, region));
    std::vector<uint8_t> bytes(region.first.address, region.first.address + region.first.length);
    if (region.first.next != nullptr)
      bytes.insert(bytes.end(), region.second.address, region.second.address + region.second.length);
    EXPECT_EQ(bytes, sent[i]) << i;
  }
  reader->ReadDescriptors(d.data(), 8, &got, 6, status, 0.0);
  EXPECT_EQ(got, 0u);  // the ring is full until entries are released
  // Two released entries free 2000 bytes. One frame is still waiting, so the next read returns one
  // although there is room for two.
  reader->ReleaseDescriptors(2, status);
  reader->ReadDescriptors(d.data(), 8, &got, 6, status, 0.0);
  ASSERT_EQ(got, 1u);
  tBufferRegion region;
  ASSERT_TRUE(reader->MapBufferRegion(d[0].payloadAddress, d[0].payloadLength, region));
  EXPECT_NE(region.first.next, nullptr);  // the fifth frame wraps at the ring's end
  // Where the frame is split is left open; the two pieces just have to add up to its 1000 bytes.
  EXPECT_EQ(region.first.length + region.second.length, 1000u);
  cEnsStatus tooMany;
  // Four entries were handed out, two released and one more handed out, which leaves three.
  // Releasing nine is refused.
  reader->ReleaseDescriptors(9, tooMany);
  EXPECT_EQ(tooMany.GetCode(), kelvornErrBadArgument);
}

// Processes killed while they hold data objects do not use the board up: as
// a driver frees what a closed descriptor held, the board frees the objects
// of processes that are gone. Those of a living process stay.
TEST_F(AeSimBoardTest, ObjectsOfKilledProcessesAreFreed) {
  TwoPortsOnABus();
  // This object belongs to the living test process and must survive the cleanup triggered by the
  // children.
  cDobUqueRead* kept = board->Reader(1);
  ASSERT_NE(kept, nullptr);
  // Two sessions more than a port has objects: if those of killed processes were not freed, a
  // later child would find none left.
  for (uint32_t i = 0; i < kelsim::ae::kAeObjectsPerPort + 2; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by a signal or by _exit. A plain exit or return would run the parent's exit
    // handlers and static destructors, or further tests, in the copy.
    if (child == 0) {
      cEnsStatus status;
      kelvrnhm_ae_1_0::cDobMaker maker(&board->device, 1, status);
      iDobEnsIF* object = maker.CreateDob(nullptr, 2, 9, 0, 1, -1, status);
      if (object == nullptr || status.IsFatal()) ::_exit(1);
      ::raise(SIGKILL);
      ::_exit(2);
    }
    int status = 0;
    // Waiting here makes sure the child is gone before the next one asks for an object.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal means that the child got its object. Exit code 1 means that it did not, and
    // the message reports that code.
    ASSERT_TRUE(WIFSIGNALED(status)) << "session " << i << " found no free object (exit "
                                     << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
  }
  cDobUqueWrite* writer = board->Writer(0);
  ASSERT_NE(writer, nullptr);
  Send(writer, {AeTestFrame(64)});
  int32_t frames = 0;
  // A frame that still arrives shows that the reader's object was neither freed nor given to a
  // child.
  Read(kept, 1, 1.0, frames);
  EXPECT_EQ(frames, 1) << "the living process's object was taken";
}

TEST_F(AeSimBoardTest, InjectedInterruptsAndErrorsReachTheCaller) {
  // The port is connected to nothing, so no frame arrives and each read ends by an injected fault
  // or by its timeout.
  keltest::AeSimBoard& b = Board(keltest::AeBoardParams("ae0", 1));
  cDobUqueRead* reader = b.Reader(0);
  std::string error;
  kelsim::ae::tAeFaultSetup faults;
  faults.interruptCount = 3;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", faults, error)) << error;
  tEnetRxDescriptor d{};
  uint32_t got = 0;
  cEnsStatus status;
  // With time left, the interrupted wait is repeated; three interruptions are used up within the
  // 50 ms and the caller sees an ordinary timeout.
  reader->ReadDescriptors(&d, 1, &got, 0, status, 0.05);  // retried past three interruptions
  EXPECT_EQ(status.GetCode(), kelvornErrTimeout);
  faults.interruptCount = 1;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", faults, error));
  cEnsStatus once;
  // With a wait of zero there is no time to retry, so a single interruption comes through as an
  // internal error.
  reader->ReadDescriptors(&d, 1, &got, 0, once, 0.0);
  EXPECT_EQ(once.GetCode(), kelvornErrInternal);
  // Clears the optional count, so that the next setup injects the error alone.
  faults.interruptCount.reset();
  faults.errorCode = kelvornErrInvalidMode;
  faults.errorCount = 1;
  // Limits the fault to request 0x200105, the one that starting an object sends, and to a single
  // occurrence.
  faults.errorRequest = 0x200105;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", faults, error));
  cEnsStatus start;
  reader->Start(start, 0);
  EXPECT_EQ(start.GetCode(), kelvornErrInvalidMode);
  EXPECT_EQ(start.GetKind(), 1u);
}

// A board pulled under its open handles: a read blocked for seconds returns
// at once with a failure, every later request fails, and --clear puts the
// board back.
TEST_F(AeSimBoardTest, APulledBoardFailsItsBlockedReadAndEveryLaterRequest) {
  keltest::AeSimBoard& b = Board(keltest::AeBoardParams("ae0", 1));
  cDobUqueRead* reader = b.Reader(0);
  ASSERT_NE(reader, nullptr);
  int32_t blockedCode = 0;
  std::chrono::steady_clock::duration blockedFor{};
  // The read blocks, so it runs on a thread of its own and leaves its results in the locals above.
  // They may be read only after join().
  std::thread blocked([&] {
    tEnetRxDescriptor d{};
    uint32_t got = 0;
    cEnsStatus status;
    const auto start = std::chrono::steady_clock::now();
    reader->ReadDescriptors(&d, 1, &got, 0, status, 10.0);
    blockedFor = std::chrono::steady_clock::now() - start;
    blockedCode = status.GetCode();
  });
  // Gives the thread time to enter the read before the board is pulled.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string error;
  kelsim::ae::tAeFaultSetup pull;
  pull.pulled = true;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", pull, error)) << error;
  blocked.join();
  // The read was allowed 10 seconds, so returning within 5 shows that the pull ended it. The code
  // must also differ from a timeout for the same reason.
  EXPECT_LT(blockedFor, std::chrono::seconds(5));
  EXPECT_LT(blockedCode, 0);
  EXPECT_NE(blockedCode, kelvornErrTimeout);
  cEnsStatus later;
  // A request made after the pull fails as well, and the value returned with the failure is 0.
  EXPECT_EQ(reader->GetPropertyU32(0x00120004, later), 0u);
  EXPECT_LT(later.GetCode(), 0);

  kelsim::ae::tAeFaultSetup clear;
  clear.clear = true;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", clear, error)) << error;
  cEnsStatus back;
  // The same reader works again after the clear, without being reopened; 1 is the board's port
  // count.
  EXPECT_EQ(reader->GetPropertyU32(0x00120004, back), 1u);
  EXPECT_EQ(back.GetCode(), 0);
}

TEST_F(AeSimBoardTest, PropertiesOfDeviceAndPorts) {
  kelsim::ae::tAeBoardSetup setup = keltest::AeBoardParams("ae0", 3);
  // The serial number shows up again in the MAC: 0x123456 gives the bytes 12:34:56 after 02:4B,
  // and the last byte is the port index, here 2.
  setup.serialNumber = 0x123456;
  setup.speedMbps = 1000;
  keltest::AeSimBoard& b = Board(setup);
  cDobUqueRead* reader = b.Reader(2);
  cEnsStatus status;
  EXPECT_EQ(reader->GetPropertyU32(0x00120004, status), 3u);
  EXPECT_EQ(reader->GetPropertyU32(0x00120005, status), 0x123456u);
  uint8_t mac[6] = {};
  uint32_t size = 0;
  reader->GetProperty(0x0A10FEE8, 6, mac, &size, status);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(mac[5], 2);
  // Seventeen characters of text and the terminating zero.
  char text[18] = {};
  reader->GetProperty(kelvrnaeProp_PortMacText, sizeof text, text, &size, status);
  EXPECT_STREQ(text, "02:4B:12:34:56:02");
  uint64_t speed = 0;
  reader->GetProperty(kelvrnaeProp_PortSpeed, 8, &speed, &size, status);
  // The setup takes Mbit/s and the property reports bit/s: 1000 becomes 1000000000.
  EXPECT_EQ(speed, 1000000000u);
  b.Accessor().LedBlink(2, 1, status);
  // The blink state set for port 2 is read back as a port property.
  uint32_t led = 0;
  b.Accessor().GetPortProperty(2, 0x0010FEE3, &led, 4, &size, status);
  EXPECT_EQ(led, 1u);
  // Jumbo frames and PayldLenMax: the module test (the setting is also
  // recorded in the product folder, which that program has of its own).
  EXPECT_EQ(reader->GetPropertyU32(0x00100009, status), 1518u);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  // The bytes not listed are zero; byte 2 is the one compared after the round trip.
  const uint8_t records[24] = {4, 0, 0x5A};  // stream-filter records are kept as written
  reader->SetProperty(0x0C1000BC, sizeof records, records, status, 0);
  uint8_t back[24] = {};
  reader->GetProperty(0x0C1000BC, sizeof back, back, &size, status);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(back[2], 0x5A);
  // A separate status, as this write is expected to fail: the port count cannot be set.
  cEnsStatus readOnly;
  const uint32_t ports = 5;
  b.Accessor().SetDeviceProperty(0x00120004, &ports, 4, readOnly);
  EXPECT_EQ(readOnly.GetCode(), kelvornErrDbPropertyReadOnly);
}

// Two filters go to the reader in one property, and a frame passes if either accepts it.
TEST_F(AeSimBoardTest, FilterProgramsPassFramesAnyExpressionAccepts) {
  TwoPortsOnABus();
  cDobUqueRead* reader = board->Reader(1);
  // "ether[12:2] = 0x0800" and "ether[14] = 7", each behind a marker.
  std::vector<uint64_t> program;
  // Each expression becomes a run of 8-byte words: a marker, then one word for each compiled
  // instruction.
  for (const char* expression : {"ether[12:2] = 0x0800", "ether[14] = 7"}) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    bpf_program compiled{};
    ASSERT_EQ(pcap_compile(dead, &compiled, expression, 1, PCAP_NETMASK_UNKNOWN), 0);
    // The marker has the shape of an instruction, with code 0xFFFF and the number of instructions
    // that follow in its last field. That count is what locates the next marker.
    const bpf_insn marker{0xFFFF, 0, 0, compiled.bf_len};
    uint64_t word = 0;
    std::memcpy(&word, &marker, 8);
    program.push_back(word);
    for (uint32_t i = 0; i < compiled.bf_len; ++i) {
      std::memcpy(&word, &compiled.bf_insns[i], 8);
      program.push_back(word);
    }
    // The instructions have been copied into `program` by now, so the compiled form can be freed.
    pcap_freecode(&compiled);
    pcap_close(dead);
  }
  cEnsStatus status;
  // The size is in bytes, eight for each word.
  reader->SetProperty(0x0A10FED0, static_cast<uint32_t>(program.size() * 8), program.data(), status, 0);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  cDobUqueWrite* writer = board->Writer(0);
  std::vector<uint8_t> ipv4 = AeTestFrame(64), tagged = AeTestFrame(64), other = AeTestFrame(64);
  // Bytes 12 and 13 hold the EtherType, so this frame meets the first expression. The 7 in byte 14
  // meets the second, and the 8 in `other` meets neither.
  ipv4[12] = 0x08;
  ipv4[13] = 0x00;
  tagged[14] = 7;
  other[14] = 8;
  Send(writer, {other, ipv4, other, tagged});
  int32_t frames = 0;
  // Three frames are asked for although two should pass, so a wrongly accepted one has 0.3 s to
  // show itself. The timeout this causes is tolerated by Read.
  std::vector<uint8_t> records = Read(reader, 3, 0.3, frames);
  EXPECT_EQ(frames, 2);
}

// Checks that sending is paced to the port speed, and that a read limited by its buffer leaves the
// remaining frames for later reads.
TEST_F(AeSimBoardTest, FramesLeaveAtLineRate) {
  TwoPortsOnABus();
  cDobUqueRead* reader = board->Reader(1);
  cDobUqueWrite* writer = board->Writer(0);
  // On the wire each 1514-byte frame also takes 4 bytes of checksum, 8 of preamble and 12 of gap,
  // which makes 1538.
  std::vector<std::vector<uint8_t>> burst(100, AeTestFrame(1514));
  const auto start = std::chrono::steady_clock::now();
  Send(writer, burst);
  // 100 frames of 1538 bytes on the wire take 12.3 ms at 100 Mbit/s.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(12));
  int32_t frames = 0;
  const int32_t perRead = 64 * 1024 / (1514 + kEnetRecordOverhead);  // 42 records fit one read
  Read(reader, 100, 1.0, frames);
  EXPECT_EQ(frames, perRead);
  Read(reader, 100, 0.0, frames);
  EXPECT_EQ(frames, perRead);  // the rest stayed queued
  Read(reader, 100, 0.0, frames);
  // 100 frames come out as 42, 42 and 16.
  EXPECT_EQ(frames, 100 - 2 * perRead);
}

// Sends more frames than any queue can hold, reads none, and compares the queue's counters with
// its expected size.
TEST_F(AeSimBoardTest, AReceiveQueueHoldsAsMuchAsItsHostBufferWithinItsBounds) {
  TwoPortsOnABus();
  std::string error;
  ASSERT_TRUE(kelsim::ae::SetAeSpeed(System(), "ae0", 0, 100000, error)) << error;  // no pacing to wait for
  cDobUqueWrite* writer = board->Writer(0);
  // Queue records of 1514-byte frames take 1552 bytes; nothing reads them.
  const std::vector<std::vector<uint8_t>> frames(12000, AeTestFrame(1514));
  // `hostBytes` is the buffer size requested, and `held` the whole records that fit the resulting
  // queue: 675 for 1 MiB, 2702 for 4 MiB.
  struct Case {
    uint32_t hostBytes;
    uint64_t held;
  } cases[] = {
      {4096, (1u << 20) / 1552},      // at least 1 MiB
      {4u << 20, (4u << 20) / 1552},  // as large as the host buffer
      {64u << 20, (16u << 20) / 1552},  // at most 16 MiB
  };
  for (const Case& c : cases) {
    // A new reader for each size, so the counters begin at zero and the size is set before Commit
    // and Start.
    cDobUqueRead* reader = board->Reader(1, false, false);
    cEnsStatus status;
    reader->SetProperty(0x0010000C, 4, &c.hostBytes, status, 0);
    reader->Commit(status);
    reader->Start(status, 0);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    Send(writer, frames);
    uint64_t counters[4] = {};
    uint32_t size = 0;
    reader->GetProperty(kelvrnaeProp_QueueCounters, sizeof counters, counters, &size, status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    // Counter 0 is what the queue kept and counter 1 what it dropped; together they must account
    // for all 12000 frames.
    EXPECT_EQ(counters[0], c.held) << c.hostBytes;
    EXPECT_EQ(counters[1], frames.size() - c.held) << c.hostBytes;
    // Stopped so that this queue is out of the way when the next size is measured.
    reader->Stop(status, 0);
  }
}

TEST_F(AeSimBoardTest, PciIdsSelectTheQ512ProxyAndItsPortTable) {
  kelsim::ae::tAeBoardSetup setup = keltest::AeBoardParams("q0", 4);
  // This pair of ids is what makes the accessor choose the q512 proxy; the second board below
  // keeps the fixture's ids and must get another one.
  setup.pciDeviceId = 0xC4C4;
  setup.pciSubsystemId = 0x7A79;
  keltest::AeSimBoard& b = Board(setup);
  auto* q512 = dynamic_cast<tInterfaceProxy_q512*>(b.Accessor().RequestView());
  ASSERT_NE(q512, nullptr);
  // The table was sized from the board's own port count when the accessor opened it.
  EXPECT_EQ(q512->PortTableLength(), 4u);
  cEnsStatus status;
  // The q512 proxy refuses a reset, so this status shows that the accessor's calls go through it.
  b.Accessor().ResetDevice(status);
  EXPECT_EQ(status.GetCode(), kelapalerr_notSupported);
  keltest::AeSimBoard& plain = Board(keltest::AeBoardParams("ae1", 1));
  EXPECT_EQ(dynamic_cast<tInterfaceProxy_q512*>(plain.Accessor().RequestView()), nullptr);
}

}  // namespace

namespace {

// The scan of the core makes this build's accessor for each "ae_ae" board.
TEST_F(AeSimBoardTest, ScanHookGivesEachFoundBoardTheEthernetAccessor) {
  std::string name, error;
  // Created directly rather than through Board(), so the accessor checked below is the one the
  // scan makes.
  ASSERT_TRUE(kelsim::ae::CreateAeBoard(System(), keltest::AeBoardParams("ae5", 3), name, error)) << error;
  nKELAPAL000::tStatus platform;
  nKELAPAL000::tDeviceInterfaceIterator entries("ae_ae", platform);
  ASSERT_FALSE(platform.IsFatal());
  ASSERT_FALSE(entries.isDone());
  tDeviceFeeder feeder;
  cEnsStatus status;
  // The last argument is the factory the scan calls for the entry. The results, including the path
  // and port count, are collected in `feeder`.
  cDeviceScan::QueryDeviceAttribute(1, entries, feeder, status, &kelvrnhm_ae_1_0::MakeDeviceAccessor);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  EXPECT_EQ(feeder.portCount, 3u);
  // `feeder` keeps ownership of the accessor; the cast shows that it is of the type the factory is
  // meant to make.
  auto* accessor = dynamic_cast<kelvrnhm_ae_1_0::cDeviceAccessor*>(feeder.accessor.get());
  ASSERT_NE(accessor, nullptr);
  // Opening by the path the scan reported shows that the path leads to the board.
  accessor->OpenPath(feeder.interfacePath, status);
  EXPECT_TRUE(accessor->IsOpen()) << std::hex << status.GetCode();
}

}  // namespace
