// The frame filter against tcpdump's programs and listings, on the
// simulated board's receive objects.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/properties/FilterOracle.h"
#include "plugin-ae/properties/PropertiesFixture.h"
#include "simulation/kerneldriver/ae/AeNode.h"

namespace {

using namespace kelvrnhm_ae_1_0;
using nVORNPLUGIN_AE100::tFilterInstruction;

constexpr uint32_t kSnapshotLength = 1518;  // PayldLenMax without jumbo frames

// A final newline adds no extra line, so texts with and without one compare equal.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An instruction is 8 bytes: 16-bit code, two 8-bit jumps and a 32-bit operand. With no padding
// between them, memcmp compares exactly the fields; the empty check keeps null data pointers away
// from it.
bool SameProgram(const std::vector<tFilterInstruction>& a, const std::vector<tFilterInstruction>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 8) == 0);
}

// A UDP or TCP frame from 10.0.0.1 to 10.0.0.2 with the given destination port.
std::vector<uint8_t> IpFrame(uint8_t protocol, uint16_t port) {
  // 62 bytes for either protocol: 14 Ethernet, 20 IP, 20 for a TCP header and 8 more, so all test
  // frames have one size.
  std::vector<uint8_t> f(14 + 20 + 20 + 8, 0);
  const uint8_t head[14] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x08, 0x00};
  std::memcpy(&f[0], head, 14);
  uint8_t* ip = &f[14];
  // Version 4 with a header of five 32-bit words, which puts the ports at offset 20, where the
  // filter looks for them.
  ip[0] = 0x45;
  // The total length is 48, which fits the low byte; the high byte stays 0.
  ip[3] = uint8_t(f.size() - 14);
  ip[8] = 64;
  ip[9] = protocol;
  ip[12] = 10, ip[15] = 1, ip[16] = 10, ip[19] = 2;
  // The destination port is at offset 2 of both the UDP and the TCP header, high byte first.
  ip[20 + 2] = uint8_t(port >> 8);
  ip[20 + 3] = uint8_t(port);
  if (protocol == 6) ip[20 + 12] = 0x50;
  return f;
}

// Set goes through the properties object under test, while Program reads back from the data object
// what the board really holds. Expected builds the same result from tcpdump, and PlantProgram
// bypasses both to store what a set would refuse.
class FrameFilterTest : public keltest::PropertiesFixture {
 protected:
  void Set(iDobEnsIF* dob, const std::string& text, cEnsStatus& status) {
    properties->SetProperty(dob, qvPropSession_EnetFrameFilter, uint32_t(text.size() + 1), text.c_str(), status);
  }
  std::vector<tFilterInstruction> Program(iDobEnsIF* dob) {
    cEnsStatus status;
    uint32_t size = 0;
    // The first call passes no buffer and only learns the size in bytes; the second fetches the
    // instructions.
    dob->GetProperty(qvPropSession_EnetFrameFilterProgram, 0, nullptr, &size, status);
    std::vector<tFilterInstruction> program(size / 8);
    dob->GetProperty(qvPropSession_EnetFrameFilterProgram, size, program.data(), &size, status);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    return program;
  }
  // The expected program and listing of `pieces` after tcpdump.
  void Expected(const std::vector<std::string>& pieces, std::vector<tFilterInstruction>& program,
                std::vector<std::string>& listing) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::vector<tFilterInstruction> p = keltest::TcpdumpProgram(pieces[i], kSnapshotLength);
      ASSERT_FALSE(p.empty()) << pieces[i];
      if (pieces.size() > 1) {
        // Several expressions are stored one after another, each behind a marker with code 0xFFFF
        // whose operand is the number of instructions that follow it, the marker itself not
        // counted. A single expression has no marker and no index line.
        program.push_back({0xFFFF, 0, 0, uint32_t(p.size())});
        listing.push_back("Filter Index: " + std::to_string(i));
      }
      program.insert(program.end(), p.begin(), p.end());
      const std::vector<std::string> l = keltest::TcpdumpListing(pieces[i], kSnapshotLength);
      listing.insert(listing.end(), l.begin(), l.end());
    }
  }
  // Points the board's copy of the reader's program at `program`, unchecked.
  void PlantProgram(cDobUqueRead* reader, const std::vector<tFilterInstruction>& program) {
    kelsim::tBoardInfo info;
    std::string error;
    ASSERT_TRUE(System().FindBoard("ae0", info, error)) << error;
    auto node = kelsim::ae::cAeNode::Open(info.nodePath);
    ASSERT_TRUE(node);
    // The node's state is shared with the simulated board, so the program and its count are
    // changed under the lock.
    kelsim::ae::cAeLock lock(node->State());
    const uint32_t handle = uint32_t(reader->GetObjectHandle());
    // Handles start at 1 and wrap into 256 slots: handle 1 and handle 257 both use slot 0.
    kelsim::ae::tAeObject& o = node->State()->objects[reader->GetPortIndex()][(handle - 1) % 256];
    std::memcpy(o.filter, program.data(), program.size() * 8);
    o.filterCount = uint32_t(program.size());
  }
};

TEST_F(FrameFilterTest, ProgramsAndListingsEqualTcpdumps) {
  cDobUqueRead* reader = board->Reader(0);
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
    const char* stored;
  };
  // Empty parts between commas are dropped, so ",,udp," is one expression and gets no marker, and
  // ",udp,tcp port 80,arp,," numbers its three from 0 to 2. The stored text keeps the commas as
  // written, except that a text of commas alone is stored as empty.
  const Case cases[] = {
      {"udp", {"udp"}, "udp"},
      {",,udp,", {"udp"}, ",,udp,"},
      {"udp,tcp port 80", {"udp", "tcp port 80"}, "udp,tcp port 80"},
      {",udp,tcp port 80,arp,,", {"udp", "tcp port 80", "arp"}, ",udp,tcp port 80,arp,,"},
      {"ether proto 0x88f7", {"ether proto 0x88f7"}, "ether proto 0x88f7"},
      {"", {}, ""},
      {",,,", {}, ""},
  };
  for (const Case& c : cases) {
    cEnsStatus status;
    // The same reader is used throughout, so each set must replace the previous program, and the
    // last two must clear it.
    Set(reader, c.text, status);
    ASSERT_TRUE(status.IsEmpty()) << c.text << ": " << std::hex << status.GetCode();
    std::vector<tFilterInstruction> program;
    std::vector<std::string> listing;
    Expected(c.pieces, program, listing);
    EXPECT_TRUE(SameProgram(Program(reader), program)) << c.text;
    EXPECT_EQ(Lines(Text(reader, qvPropSession_EnetFrameFilterListing)), listing) << c.text;
    EXPECT_EQ(Text(reader, qvPropSession_EnetFrameFilter), c.stored) << c.text;
  }
}

TEST_F(FrameFilterTest, FailedCompilationKeepsProgramAndText) {
  cDobUqueRead* reader = board->Reader(0);
  cEnsStatus status;
  Set(reader, "udp,tcp port 80", status);
  ASSERT_TRUE(status.IsEmpty());
  const std::vector<tFilterInstruction> before = Program(reader);
  // The second text begins with a valid expression: one bad part must reject the whole text, with
  // nothing of "udp" taken over.
  for (const char* bad : {"not an ((expression", "udp,port 99999999", ",tcp,ether host 1:2"}) {
    cEnsStatus failed;
    Set(reader, bad, failed);
    EXPECT_EQ(failed.GetCode(), kelvornErrEnetFilterCompile) << bad;
    EXPECT_TRUE(SameProgram(Program(reader), before)) << bad;
    EXPECT_EQ(Text(reader, qvPropSession_EnetFrameFilter), "udp,tcp port 80") << bad;
  }
}

// A program written directly has no expression behind it, so the old text must go or it would
// describe a filter no longer in use. The listing still works because it is made from the program.
TEST_F(FrameFilterTest, WrittenProgramEmptiesTheText) {
  cDobUqueRead* reader = board->Reader(0);
  cEnsStatus status;
  Set(reader, "udp", status);
  const std::vector<tFilterInstruction> tcp = keltest::TcpdumpProgram("tcp", kSnapshotLength);
  properties->SetProperty(reader, qvPropSession_EnetFrameFilterProgram, uint32_t(tcp.size() * 8), tcp.data(), status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  EXPECT_EQ(Text(reader, qvPropSession_EnetFrameFilter), "");
  EXPECT_TRUE(SameProgram(Program(reader), tcp));
  EXPECT_EQ(Lines(Text(reader, qvPropSession_EnetFrameFilterListing)), keltest::TcpdumpListing("tcp", kSnapshotLength));
  // The board refuses a program its validator rejects; program and text stay.
  Set(reader, "udp", status);
  // In the first, the jump from instruction 0 lands on 0 + 1 + 5 = 6 of a program of two. In the
  // second, the marker announces three instructions and one follows. The third starts without a
  // marker, so it may not have one later.
  for (const std::vector<tFilterInstruction>& bad :
       {std::vector<tFilterInstruction>{{0x15, 5, 0, 0x800}, {0x6, 0, 0, 0}},        // jump past the end
        std::vector<tFilterInstruction>{{0xFFFF, 0, 0, 3}, {0x6, 0, 0, 0}},          // marker count too long
        std::vector<tFilterInstruction>{{0x6, 0, 0, 0}, {0xFFFF, 0, 0, 1}, {0x6, 0, 0, 0}}}) {
    cEnsStatus refused;
    properties->SetProperty(reader, qvPropSession_EnetFrameFilterProgram, uint32_t(bad.size() * 8), bad.data(),
                            refused);
    EXPECT_EQ(refused.GetCode(), kelvornErrBadArgument);
    EXPECT_EQ(Text(reader, qvPropSession_EnetFrameFilter), "udp");
  }
}

TEST_F(FrameFilterTest, OnlyFramesAnExpressionAcceptsArrive) {
  cDobUqueRead* reader = board->Reader(1);
  cDobUqueWrite* writer = board->Writer(0);
  const std::vector<uint8_t> udp = IpFrame(17, 53), tcp80 = IpFrame(6, 80), tcp22 = IpFrame(6, 22);
  struct Case {
    const char* filter;
    std::vector<std::vector<uint8_t>> arriving;
  };
  // With several expressions a frame arrives when any one of them accepts it, and an empty text
  // lets everything through. The TCP frame to port 22 matches neither expression and is sent
  // first, so a filter that fails to drop it shows at once.
  for (const Case& c : {Case{"udp", {udp}}, Case{"udp,tcp port 80", {udp, tcp80}}, Case{"", {tcp22, udp, tcp80}}}) {
    cEnsStatus status;
    Set(reader, c.filter, status);
    ASSERT_TRUE(status.IsEmpty());
    Send(writer, {tcp22, udp, tcp80});
    // Asks for all three frames even when fewer should arrive, so that an unwanted one is caught.
    std::vector<std::vector<uint8_t>> got = Receive(reader, 3, 0.5);
    for (auto& f : got) f.resize(udp.size());  // padded to 60 on the wire
    EXPECT_EQ(got, c.arriving) << c.filter;
  }
}

TEST_F(FrameFilterTest, FailuresReachTheCaller) {
  cDobUqueRead* reader = board->Reader(0);
  char buffer[256];
  cEnsStatus status;
  properties->SetProperty(reader, qvPropSession_EnetFrameFilter, 4, nullptr, status);
  EXPECT_EQ(status.GetCode(), kelvornErrNullPointer);
  status.Clear();
  Set(reader, "udp", status);
  // "udp" needs four bytes with its terminator, so three are one too few.
  properties->GetProperty(reader, qvPropSession_EnetFrameFilter, 3, buffer, status);
  EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
  status.Clear();
  // The listing is derived from the program and can only be read.
  properties->SetProperty(reader, qvPropSession_EnetFrameFilterListing, 4, "udp", status);
  EXPECT_EQ(status.GetCode(), kelvornErrDbPropertyReadOnly);
  // A program that cannot be asked for: 0xBFF6308D for the text, the listing and its set.
  struct Case {
    const char* what;
    bool set;
    uint32_t id;
  };
  // The fault is armed anew on each pass because it covers a single request. The listing set would
  // normally end as read-only, as above; that the fault's result wins shows the program is asked
  // for before the set is refused.
  for (const Case& c : {Case{"text", false, qvPropSession_EnetFrameFilter},
                        Case{"listing", false, qvPropSession_EnetFrameFilterListing},
                        Case{"listing set", true, qvPropSession_EnetFrameFilterListing}}) {
    kelsim::ae::tAeFaultSetup fault;
    fault.errorCode = -52006;
    fault.errorCount = 1;
    fault.errorRequest = 0x20010A;
    std::string error;
    ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), "ae0", fault, error)) << error;
    cEnsStatus failed;
    if (c.set) properties->SetProperty(reader, c.id, 4, "udp", failed);
    else properties->GetProperty(reader, c.id, sizeof buffer, buffer, failed);
    // The injected -52006 does not come through; all three report that the property is not served,
    // unlike a counter values read, which passes the code on.
    EXPECT_EQ(failed.GetCode(), kelvornErrPropertyNotServed) << c.what;
  }
}

TEST_F(FrameFilterTest, ListingDoesNotFollowAMarkerPastTheEnd) {
  cDobUqueRead* reader = board->Reader(0);
  // The first marker covers instruction 1 and leads to the second at index 2, which claims two
  // instructions when only index 3 is left. The program has to be planted, as the board's
  // validator refuses such a count; the listing must then end in an internal error instead of
  // reading on.
  PlantProgram(reader, {{0xFFFF, 0, 0, 1}, {0x6, 0, 0, 0}, {0xFFFF, 0, 0, 2}, {0x6, 0, 0, 0}});
  char buffer[1024];
  cEnsStatus status;
  properties->GetProperty(reader, qvPropSession_EnetFrameFilterListing, sizeof buffer, buffer, status);
  EXPECT_EQ(status.GetCode(), 1);
  EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

}  // namespace
