// Ports of the simulated "ae" board wired to TAP devices: the Linux stack,
// tcpdump and scapy are the peers. Runs in a network namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/ae/AeSimFixture.h"
#include "hwmanager/ae/formats/EnetFrameRecord.h"
#include "kelvornStatus.h"
#include "simulation/kerneldriver/ae/AeNode.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/HolderRecords.h"
#include "support/NetNamespace.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// Before any thread starts: the whole program lives in a fresh namespace.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";

// The Internet checksum: big-endian 16-bit words are added, the carries are folded back into the
// low half, and the sum is inverted. The bytes 45 00 00 3C give 0x4500 + 0x003C = 0x453C, so the
// result is 0xBAC3. The checksum field inside the data must still be zero when this runs.
uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (size % 2) sum += uint32_t(data[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// An ICMP echo request from `sourceIp` to `destinationIp`.
std::vector<uint8_t> EchoRequest(const uint8_t (&destinationMac)[6], const uint8_t (&sourceMac)[6],
                                 const char* sourceIp, const char* destinationIp, uint16_t sequence) {
  // Ethernet header, IP header, ICMP header and payload: 74 bytes. The zero fill also leaves both
  // checksum fields at zero, as Checksum needs.
  std::vector<uint8_t> f(14 + 20 + 8 + 32, 0);
  std::memcpy(&f[0], destinationMac, 6);
  std::memcpy(&f[6], sourceMac, 6);
  f[12] = 0x08;
  uint8_t* ip = &f[14];
  // IP version 4 with a header of five 32-bit words, the 20 bytes summed below.
  ip[0] = 0x45;
  // The total length of 60 fits into the low byte, so the high byte ip[2] stays zero.
  ip[3] = 20 + 8 + 32;
  ip[8] = 64;
  ip[9] = 1;
  inet_pton(AF_INET, sourceIp, ip + 12);
  inet_pton(AF_INET, destinationIp, ip + 16);
  // Taken after the addresses are in place, since the sum covers the whole IP header.
  const uint16_t ipSum = Checksum(ip, 20);
  ip[10] = uint8_t(ipSum >> 8);
  ip[11] = uint8_t(ipSum);
  uint8_t* icmp = ip + 20;
  icmp[0] = 8;
  icmp[4] = 0x12;
  icmp[5] = 0x34;
  icmp[6] = uint8_t(sequence >> 8);
  icmp[7] = uint8_t(sequence);
  for (int i = 0; i < 32; ++i) icmp[8 + i] = uint8_t(i);
  // Covers the 8 header bytes and the 32 payload bytes, so the sequence number and the payload
  // have to be filled in before it.
  const uint16_t icmpSum = Checksum(icmp, 40);
  icmp[2] = uint8_t(icmpSum >> 8);
  icmp[3] = uint8_t(icmpSum);
  return f;
}

// Asks the kernel through a short-lived socket, which serves only to carry the ioctl. On false the
// caller's mac is left untouched.
bool InterfaceMac(const std::string& name, uint8_t (&mac)[6]) {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq ifr {};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
  const bool ok = sock >= 0 && ::ioctl(sock, SIOCGIFHWADDR, &ifr) == 0;
  if (ok) std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  if (sock >= 0) ::close(sock);
  return ok;
}

class AeTapTest : public keltest::AeSimFixture {
 protected:
  void SetUp() override {
    KEL_REQUIRE_NETNS();
    board = &Board(keltest::AeBoardParams("ae0", 2));
    static int taps = 0;
    hostIp = "10.77." + std::to_string(taps) + ".1";  // a subnet of its own per TAP
    portIp = "10.77." + std::to_string(taps) + ".2";
    tap = "kt" + std::to_string(taps++);  // TAPs are persistent: one per test
    std::string output;
    ASSERT_EQ(keltest::RunProgram({kKelsim, "connect", "ae0", "0", "tap:" + tap}, &output), 0) << output;
    // Wired twice is still wired once.
    ASSERT_EQ(keltest::RunProgram({kKelsim, "connect", "ae0", "0", "tap:" + tap}, &output), 0) << output;
  }
  // Runs the ip tool from whichever of the two usual folders has it. A failure marks the test as
  // failed but returns only from this helper.
  void Ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/sbin/ip"};
    if (::access(argv[0].c_str(), X_OK) != 0) argv[0] = "/sbin/ip";
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    ASSERT_EQ(keltest::RunProgram(argv, &output), 0) << output;
  }
  // The port's MAC address.
  void PortMac(uint8_t (&mac)[6]) {
    cEnsStatus status;
    uint32_t size = 0;
    board->Accessor().GetPortProperty(0, 0x0A10FEE8, mac, 6, &size, status);
    ASSERT_TRUE(status.IsEmpty());
  }
  // The host end configured: hostIp/24 on the TAP, the port known as portIp.
  void HostAddress() {
    uint8_t mac[6];
    PortMac(mac);
    // Six pairs of hex digits, five colons and the terminator make 18 characters.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    Ip({"addr", "add", hostIp + "/24", "dev", tap});
    // With a fixed neighbour entry the kernel sends to portIp without an ARP request first. Such a
    // request would reach the port ahead of the echo reply and be read in its place.
    Ip({"neigh", "add", portIp, "lladdr", text, "dev", tap});
  }
  // Waits up to the given seconds for the wanted number of frames and returns just the bytes that
  // were filled, as records one after the other. Callers judge the outcome by got and by the size
  // of the result.
  std::vector<uint8_t> ReadRecords(cDobUqueRead* reader, uint32_t frames, double seconds, int32_t& got) {
    std::vector<uint8_t> buffer(16384);
    uint32_t bytes = 0;
    cEnsStatus status;
    reader->ReadFrames(uint32_t(buffer.size()), &bytes, buffer.data(), status, frames, seconds, &got);
    buffer.resize(bytes);
    return buffer;
  }
  // Hands over the bare Ethernet frame by address and length. WriteFrames, used in the tcpdump
  // test, takes a record with a 24-byte header before the frame instead.
  void Write(cDobUqueWrite* writer, const std::vector<uint8_t>& frame) {
    tEnetTxDescriptor d;
    d.payloadAddress = reinterpret_cast<uintptr_t>(frame.data());
    d.payloadLength = uint32_t(frame.size());
    cEnsStatus status;
    writer->WriteDescriptors(&d, 1, status, 0.0);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  }

  keltest::AeSimBoard* board = nullptr;
  std::string tap, hostIp, portIp;
};

TEST_F(AeTapTest, ScapyFrameReadsAsARecordOf88Bytes) {
  // The reader is set up before the script sends, so the receive queue is there when the frame
  // arrives.
  cDobUqueRead* reader = board->Reader(0);
  const std::string script =
      "import sys\n"
      "from scapy.all import Ether, Raw, sendp\n"
      "sendp(Ether(dst='ff:ff:ff:ff:ff:ff', type=0x88b5)/Raw(b'k' * 46), iface=sys.argv[1], verbose=0)\n";
  std::string output;
  ASSERT_EQ(keltest::RunProgram({"/usr/bin/python3", "-c", script, tap}, &output, 60000), 0) << output;
  int32_t frames = 0;
  const std::vector<uint8_t> records = ReadRecords(reader, 1, 5.0, frames);
  ASSERT_EQ(frames, 1);
  // The frame has 14 header and 46 payload bytes, 60 in all. The record adds 24 bytes before it
  // and 4 after it: 88.
  ASSERT_EQ(records.size(), 88u);
  // The record length is stored low byte first: 0x58 is 88.
  EXPECT_EQ(records[0], 0x58);
  EXPECT_EQ(records[1], 0x00);
  uint32_t flags = 0;
  std::memcpy(&flags, &records[20], 4);
  EXPECT_EQ(flags, kEnetRecordReceived);
  // The frame starts at byte 24 of the record and its payload 14 bytes later.
  EXPECT_EQ(records[24 + 14], 'k');
}

TEST_F(AeTapTest, WrittenRecordReachesTcpdump) {
  cDobUqueWrite* writer = board->Writer(0);
  const std::string capture = m_dir.file("tcpdump.txt");
  const pid_t tcpdump = keltest::StartProgram(
      {"/usr/bin/tcpdump", "-i", tap, "-c", "1", "-nn", "-e", "-l", "ether", "proto", "0x88b5"}, capture);
  ASSERT_GT(tcpdump, 0);
  // tcpdump must be capturing before the frame is written, or it would miss it and never exit. Its
  // own "listening on" line is the sign; the wait gives up after 500 turns of 10 ms, or once the
  // counter reads negative.
  for (int i = 0; i < 500 && keltest::InterfaceCounter(tap, "rx_packets") >= 0; ++i) {
    if (keltest::readFile(capture).find("listening on") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 24 header bytes, the 32-byte frame from byte 24 on, and 4 bytes after it that stay zero.
  std::vector<uint8_t> record(60, 0);
  record[0] = 0x00;
  record[1] = 0x3C;  // 60 bytes, type 0: a 32-byte frame, padded to 60 on the wire
  const std::vector<uint8_t> frame = keltest::AeTestFrame(32);
  std::memcpy(&record[24], frame.data(), frame.size());
  cEnsStatus status;
  writer->WriteFrames(uint32_t(record.size()), record.data(), status, 0.0);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  // With "-c 1" tcpdump exits by itself after the first frame of the filtered type, so its clean
  // exit already shows that the frame arrived.
  ASSERT_EQ(keltest::WaitProgram(tcpdump, 10000), 0) << keltest::readFile(capture);
  const std::string text = keltest::readFile(capture);
  EXPECT_NE(text.find("ethertype Unknown (0x88b5), length 60"), std::string::npos) << text;
}

// The request leaves through port 0 and the TAP to the host's network stack, and the stack's reply
// comes back the same way to the reader of that port.
TEST_F(AeTapTest, KernelAnswersThePortsEchoRequest) {
  HostAddress();
  cDobUqueRead* reader = board->Reader(0);
  cDobUqueWrite* writer = board->Writer(0);
  uint8_t portMac[6], hostMac[6];
  PortMac(portMac);
  ASSERT_TRUE(InterfaceMac(tap, hostMac));
  Write(writer, EchoRequest(hostMac, portMac, portIp.c_str(), hostIp.c_str(), 1));
  int32_t frames = 0;
  const std::vector<uint8_t> records = ReadRecords(reader, 1, 5.0, frames);
  ASSERT_EQ(frames, 1);
  // Skips the record header; the offsets below count from the start of the Ethernet frame.
  const uint8_t* reply = &records[24];
  EXPECT_EQ(std::memcmp(reply, portMac, 6), 0);
  EXPECT_EQ(reply[12], 0x08);
  EXPECT_EQ(reply[14 + 9], 1);        // ICMP
  EXPECT_EQ(reply[14 + 20], 0);       // echo reply
  EXPECT_EQ(reply[14 + 20 + 7], 1);   // sequence 1
}

TEST_F(AeTapTest, ForkedReaderAndParentWriterShareThePort) {
  HostAddress();
  uint8_t portMac[6], hostMac[6];
  PortMac(portMac);
  ASSERT_TRUE(InterfaceMac(tap, hostMac));
  // Taken as a base because the interface may have counted frames already; only the growth is
  // compared later.
  const int64_t before = keltest::InterfaceCounter(tap, "rx_packets");
  constexpr int kRequests = 5;
  // The child writes one byte once its receive queue exists. Without this wait the parent could
  // send requests whose replies come before anyone reads them.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, 0 when all five replies came. It leaves with _exit,
  // so the copied process runs neither the fixture's teardown nor static destructors, which belong
  // to the parent.
  if (child == 0) {
    // The reader: its own accessor on the same board, a receive queue on port 0.
    ::close(ready[0]);
    keltest::AeSimBoard own;
    cEnsStatus status;
    own.accessor = new cDeviceAccessor(status);
    nKELAPAL000::tStatus platform;
    own.device.accessor = kelhtl::SharedPtr<iDeviceAccessor>(own.accessor, platform);
    kelsim::tBoardInfo info;
    std::string error;
    System().FindBoard("ae0", info, error);
    own.accessor->Open(info.nodePath.c_str(), status);
    cDobUqueRead* reader = own.Reader(0);
    (void)!::write(ready[1], "r", 1);
    int replies = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends at the fifth reply or after ten seconds. Without a reader it ends at once, with no
    // replies and so with exit status 1.
    while (replies < kRequests && reader != nullptr && std::chrono::steady_clock::now() < deadline) {
      std::vector<uint8_t> buffer(4096);
      uint32_t bytes = 0;
      int32_t got = 0;
      cEnsStatus read;
      // Waits at most half a second per call, so the deadline above is looked at regularly.
      reader->ReadFrames(uint32_t(buffer.size()), &bytes, buffer.data(), read, 1, 0.5, &got);
      // Byte 58 of the record is the ICMP type: 24 bytes of record header, 14 of Ethernet and 20
      // of IP come before it. Zero is an echo reply; frames with another value there are not
      // counted.
      if (got == 1 && buffer[24 + 14 + 20] == 0) ++replies;
    }
    ::_exit(replies == kRequests ? 0 : 1);
  }
  ::close(ready[1]);
  char c;
  // The parent closed its own write end just before, so if the child dies early this read returns
  // 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  cDobUqueWrite* writer = board->Writer(0);
  for (uint16_t i = 1; i <= kRequests; ++i) Write(writer, EchoRequest(hostMac, portMac, portIp.c_str(), hostIp.c_str(), i));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked reader saw too few replies";
  // Each request reached the host once.
  for (int i = 0; i < 200 && keltest::InterfaceCounter(tap, "rx_packets") - before < kRequests; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Compared for equality, so a request delivered twice fails the test as well as a lost one.
  EXPECT_EQ(keltest::InterfaceCounter(tap, "rx_packets") - before, kRequests);
}

// The TAP a wiring made goes when its board is removed; one that was there
// before the wiring stays.
TEST_F(AeTapTest, RemovedBoardTakesTheTapItMadeAlong) {
  const std::string made = tap + "m";
  const std::string existing = tap + "e";
  // This TAP exists before any wiring, while the other one first appears when its port is
  // connected.
  Ip({"tuntap", "add", "dev", existing, "mode", "tap"});
  std::string output;
  ASSERT_EQ(keltest::RunProgram({kKelsim, "create", "ae", "--name", "gone", "--ports", "2"}, &output), 0) << output;
  ASSERT_EQ(keltest::RunProgram({kKelsim, "connect", "gone", "0", "tap:" + made, "--owner", "0"}, &output), 0)
      << output;
  ASSERT_EQ(keltest::RunProgram({kKelsim, "connect", "gone", "1", "tap:" + existing, "--owner", "0"}, &output), 0)
      << output;
  ASSERT_NE(::if_nametoindex(made.c_str()), 0u);
  ASSERT_EQ(keltest::RunProgram({kKelsim, "remove", "gone"}, &output), 0) << output;
  // The relays notice the removal on their next look at the board; a TAP
  // whose relay let go has no carrier.
  const auto attached = [](const std::string& name) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq ifr {};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
    // IFF_RUNNING reflects the carrier. A missing interface or a failed ioctl also gives false, so
    // false alone does not prove that the interface still exists.
    const bool running = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_RUNNING);
    if (sock >= 0) ::close(sock);
    return running;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for both effects, the made TAP gone and the existing one without carrier, for up to 20
  // seconds.
  while ((::if_nametoindex(made.c_str()) != 0 || attached(existing)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(::if_nametoindex(made.c_str()), 0u) << made << " is still there";
  ASSERT_FALSE(attached(existing)) << "the relay of " << existing << " did not end";
  // Checked only after the relay let go: while it still held the TAP, finding the interface there
  // would prove nothing.
  EXPECT_NE(::if_nametoindex(existing.c_str()), 0u) << existing << " was not the wiring's to remove";
}

// A relay is known by its process id and its process's start time: a port
// whose relay's id names a process that started at another time (an id
// handed on after the relay ended) is wired anew, as one whose relay ended;
// a port whose relay runs stays wired.
TEST_F(AeTapTest, APortIsWiredAgainOnceItsRelaysProcessEnded) {
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(System().FindBoard("ae0", info, error)) << error;
  const std::shared_ptr<kelsim::ae::cAeNode> node = kelsim::ae::cAeNode::Open(info.nodePath);
  ASSERT_TRUE(node);
  const std::vector<keltest::HolderRecord> records = keltest::HolderRecords();
  // With no records the loop below would check nothing and the test would pass.
  ASSERT_FALSE(records.empty());
  int n = 0;
  for (const keltest::HolderRecord& record : records) {
    SCOPED_TRACE(record.what);
    // Each record gets names of its own: with the TAP kt4 the first one uses kt4h0 as the recorded
    // TAP and kt4w0 as the one asked for.
    const std::string held = tap + "h" + std::to_string(n), wanted = tap + "w" + std::to_string(n);
    ++n;
    {
      // The lock ends with this block, so it is not held while kelsim, a process of its own, works
      // on the same port.
      kelsim::ae::cAeLock lock(node->State());
      // SetUp wired port 0 only. Port 1 is made to look wired by writing the TAP name and the
      // relay's process id and start time straight into the board's shared state.
      kelsim::ae::tAePort& p = node->State()->ports[1];
      std::snprintf(p.tap, sizeof p.tap, "%s", held.c_str());
      p.relayPid = record.pid;
      p.relayStart = record.start;
    }
    std::string output;
    const int status = keltest::RunProgram({kKelsim, "connect", "ae0", "1", "tap:" + wanted}, &output);
    // A relay that still runs keeps its port: the command fails, names the TAP in place and does
    // not create the wanted one.
    if (!record.gone) {
      EXPECT_NE(status, 0);
      EXPECT_NE(output.find("wired to " + held), std::string::npos) << output;
      EXPECT_EQ(::if_nametoindex(wanted.c_str()), 0u);
      continue;
    }
    EXPECT_EQ(status, 0) << output;
    // The state is read under the lock again, now to see what kelsim stored for the new relay.
    kelsim::ae::cAeLock lock(node->State());
    const kelsim::ae::tAePort& p = node->State()->ports[1];
    EXPECT_EQ(std::string(p.tap), wanted);
    EXPECT_NE(p.relayPid, record.pid);
    EXPECT_NE(p.relayPid, 0u);
  }
}

TEST_F(AeTapTest, FramesFromTheHostArriveAtTheLinkSpeed) {
  // At 10 Mbit/s a frame of 1514 bytes takes 1.23 ms on the wire.
  std::string error;
  // The speed is lowered before any frame is sent, so all of them are paced at it.
  ASSERT_TRUE(kelsim::ae::SetAeSpeed(System(), "ae0", 0, 10, error)) << error;
  constexpr uint64_t kSpeedBps = 10000000;
  constexpr int kFrames = 30;
  cDobUqueRead* reader = board->Reader(0);
  // The host sends the frames at once through a packet socket on the TAP.
  const int sock = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0) << std::strerror(errno);
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = int(::if_nametoindex(tap.c_str()));
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xFF, 6);
  for (int i = 0; i < kFrames; ++i) {
    // Every third frame is short, which gives 10 frames of 60 bytes and 20 of 1514, so the spacing
    // is checked for changing lengths.
    std::vector<uint8_t> frame(i % 3 == 0 ? 60 : 1514, uint8_t(i));
    std::memset(frame.data(), 0xFF, 6);
    frame[6] = 0x02;
    // This EtherType marks the test's own frames. The reading loop counts by it, since the host
    // may send frames of its own on the TAP.
    frame[12] = 0x88;
    frame[13] = 0xB5;
    ASSERT_EQ(::sendto(sock, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(frame.size()))
        << std::strerror(errno);
  }
  ::close(sock);
  // Each frame is handed over once its last bit arrived, stamped then: never
  // before its stamp, and its stamp its whole wire time after the last.
  struct tArrival {
    // The length of the frame alone, without the 28 bytes its record adds.
    uint32_t length;
    uint64_t stamp, readNs;
  };
  std::vector<tArrival> arrivals;
  int ours = 0;
  // Only the test's own frames count towards the end, but others are kept in arrivals too, because
  // they take up time on the wire as well.
  for (int turn = 0; turn < 200 && ours < kFrames; ++turn) {
    int32_t got = 0;
    const std::vector<uint8_t> records = ReadRecords(reader, 4, 1.0, got);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Taken after the read returned and shared by all the frames of that read, so it is not
    // earlier than their hand-over.
    const uint64_t readNs = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    // Walks record by record using each record's own length. The minimum of 28 checked below keeps
    // the walk moving forward.
    for (size_t at = 0; at + 28 <= records.size();) {
      const uint32_t length = uint32_t(records[at]) | uint32_t(records[at + 1]) << 8;
      ASSERT_GE(length, 28u);
      tArrival a{length - 28, 0, readNs};
      std::memcpy(&a.stamp, &records[at + 4], 8);
      arrivals.push_back(a);
      ours += records[at + 24 + 12] == 0x88 && records[at + 24 + 13] == 0xB5;
      at += length;
    }
  }
  ASSERT_EQ(ours, kFrames);
  for (size_t i = 0; i < arrivals.size(); ++i) {
    // The clocks are read apart: a millisecond of slack (unpaced, the last
    // frame would come 35 ms before its stamp).
    EXPECT_GE(arrivals[i].readNs + 1000000, arrivals[i].stamp) << i;
    if (i == 0) continue;
    // The 24 extra bytes are the checksum, the preamble and the gap between frames. A frame of
    // 1514 bytes takes 1538 * 8 = 12304 bits, or 1230400 ns, and one of 60 bytes takes 67200 ns.
    // The product needs 64 bits, hence the cast at its start.
    const uint64_t wireNs = uint64_t(arrivals[i].length + 24) * 8 * 1000000000u / kSpeedBps;
    EXPECT_GE(arrivals[i].stamp, arrivals[i - 1].stamp + wireNs) << i;
  }
}

}  // namespace
