/*
 * Puts a two-port simulated board on one segment and reads it back through cSessionProperties, as
 * texts and as frame payloads. The free functions below build a fixed list of Ethernet frames
 * together with the counter texts that list must produce. Those texts are literals, so adding,
 * removing or resizing a frame in the mix means reworking the byte total and both port texts by
 * hand.
 */
#include "plugin-ae/properties/PropertiesFixture.h"

#include <cstring>
#include <sstream>

#include "kelvornStatus.h"

namespace keltest {

using namespace kelvrnhm_ae_1_0;

void PropertiesFixture::SetUp() {
  // The board has to exist before its two ports, 0 and 1, can join the same segment "seg".
  board = &Board(AeBoardParams("ae0", 2));
  std::string error;
  ASSERT_TRUE(System().Connect("ae0", 0, "seg", error)) << error;
  ASSERT_TRUE(System().Connect("ae0", 1, "seg", error)) << error;
  cEnsStatus status;
  properties = std::make_unique<nVORNPLUGIN_AE100::cSessionProperties>(status);
  ASSERT_TRUE(status.IsEmpty());
}

std::string PropertiesFixture::Text(iDobEnsIF* dob, uint32_t id) {
  cEnsStatus status;
  uint32_t size = 0;
  properties->GetPropertySize(dob, id, size, status);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  // The buffer is one byte larger than the reported size and filled with 'x', so the zero that
  // ends the text comes from GetProperty and not from the fill.
  std::vector<char> text(size + 1, 'x');
  properties->GetProperty(dob, id, size, text.data(), status);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  return status.IsEmpty() ? std::string(text.data()) : std::string();
}

std::vector<std::vector<uint8_t>> PropertiesFixture::Receive(cDobUqueRead* reader, uint32_t count, double seconds) {
  std::vector<uint8_t> buffer(64 * 1024);
  uint32_t bytes = 0;
  int32_t frames = 0;
  cEnsStatus status;
  reader->ReadFrames(uint32_t(buffer.size()), &bytes, buffer.data(), status, count, seconds, &frames);
  // A time-out is accepted because fewer than `count` frames may come; callers compare the number
  // of payloads themselves.
  EXPECT_TRUE(status.IsEmpty() || status.GetCode() == kelvornErrTimeout) << std::hex << status.GetCode();
  std::vector<std::vector<uint8_t>> payloads;
  // Records lie back to back, each starting with its own 16-bit total length. The payload sits
  // between 24 leading and 4 trailing bytes, hence the 28: a record of length 88 yields its bytes
  // 24 to 83, a 60-byte frame.
  for (uint32_t at = 0; at + 28 <= bytes;) {
    uint16_t length = 0;
    std::memcpy(&length, &buffer[at], 2);
    payloads.emplace_back(buffer.begin() + at + 24, buffer.begin() + at + length - 4);
    at += length;
  }
  return payloads;
}

namespace {

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kMulticast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
const uint8_t kUnicast[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
const uint8_t kPauseAddress[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x01};
const uint8_t kPtpAddress[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E};

// Builds a frame of `length` bytes without the FCS. With `vlan` the type moves from offset 12 to
// 16, while the total length stays the same. `first` replaces the first payload byte; -1 keeps the
// pattern.
std::vector<uint8_t> Frame(const uint8_t (&destination)[6], uint16_t type, uint32_t length, int first = -1,
                           bool vlan = false) {
  std::vector<uint8_t> f(length, 0);
  std::memcpy(&f[0], destination, 6);
  const uint8_t source[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::memcpy(&f[6], source, 6);
  size_t at = 12;
  if (vlan) {
    // An 802.1Q tag: type 0x8100, priority 0, VLAN 7.
    f[12] = 0x81, f[13] = 0x00, f[14] = 0x00, f[15] = 0x07;
    at = 16;
  }
  f[at] = uint8_t(type >> 8);
  f[at + 1] = uint8_t(type);
  // Each payload byte holds the low 8 bits of its own offset, so the content is the same on every
  // run.
  for (size_t i = at + 2; i < length; ++i) f[i] = uint8_t(i);
  // The second byte completes the header: 00 01 is the pause opcode under type 0x8808, and 0x02 is
  // the PTP version after a message-type byte such as 0x10.
  if (first >= 0) f[at + 2] = uint8_t(first), f[at + 3] = first == 0 && type == 0x8808 ? 0x01 : 0x02;
  return f;
}

}  // namespace

// Lengths leave out the 4 FCS bytes that the size classes include, so 123 lands on the upper edge
// of 65-127 and 124 on the lower edge of 128-255.
std::vector<std::vector<uint8_t>> CounterMix(bool withShort) {
  std::vector<std::vector<uint8_t>> mix = {
      Frame(kBroadcast, 0x88B5, 60),                                            // 64 with the FCS
      Frame(kMulticast, 0x88B5, 61), Frame(kMulticast, 0x88B5, 123),           // 65, 127
      Frame(kUnicast, 0x88B5, 124), Frame(kUnicast, 0x88B5, 251),              // 128, 255
      Frame(kUnicast, 0x88B5, 252), Frame(kUnicast, 0x88B5, 507),              // 256, 511
      Frame(kUnicast, 0x88B5, 508), Frame(kUnicast, 0x88B5, 1019),             // 512, 1023
      Frame(kUnicast, 0x88B5, 1020), Frame(kUnicast, 0x88B5, 1514),            // 1024, 1518
      Frame(kUnicast, 0x88B5, 64, -1, true),                                   // VLAN-tagged, 68
      Frame(kPauseAddress, 0x8808, 60, 0),                                     // pause (opcode 1)
      Frame(kPtpAddress, 0x88F7, 60, 0x10), Frame(kPtpAddress, 0x88F7, 90, 0x18),  // Sync, Follow_Up
      Frame(kPtpAddress, 0x88F7, 68, 0x12), Frame(kPtpAddress, 0x88F7, 68, 0x13),  // Pdelay_Req, _Resp
      Frame(kPtpAddress, 0x88F7, 68, 0x1A), Frame(kPtpAddress, 0x88F7, 90, 0x1B),  // _Resp_Follow_Up, Announce
      Frame(kPtpAddress, 0x88F7, 60, 0x1C),                                    // Signaling
  };
  if (withShort) mix.push_back(Frame(kBroadcast, 0x88B5, 20));
  return mix;
}

// The sum of the mix's 20 frame lengths is 6067; the short frame adds 60, its padded size, and not
// 20.
uint64_t MixWireBytes(bool withShort) { return withShort ? 6127 : 6067; }

// 64-byte class: the broadcast, pause, Sync and Signaling frames (and the
// short one); 65-127: two multicast, the VLAN frame and four gPTP frames.
std::string MixPortRxValues(bool withShort) {
  // The 8 counts lengths 61 and 123, the tagged 64, three of 68 and two of 90. Further on, 20 is
  // the frame total, 1 the broadcast, 10 the multicast destinations (two plain, pause, seven gPTP)
  // and 9 the unicast frames.
  return withShort ? "6127,0,0,0,5,8,2,2,2,2,0,0,0,0,0,0,0,21,0,2,10,1,1,0,0,0,0,0,0,0,9,0"
                   : "6067,0,0,0,4,8,2,2,2,2,0,0,0,0,0,0,0,20,0,1,10,1,1,0,0,0,0,0,0,0,9,0";
}
std::string MixPortTxValues(bool withShort) {
  return withShort ? "0,6127,0,0,0,0,0,0,0,0,0,5,8,2,2,2,2,0,0,0,0,0,0,0,21,2,10,1,1,0,0,9"
                   : "0,6067,0,0,0,0,0,0,0,0,0,4,8,2,2,2,2,0,0,0,0,0,0,0,20,1,10,1,1,0,0,9";
}
const char* const kMixTimeSyncRxValues = "1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0";
const char* const kMixTimeSyncTxValues = "0,0,0,0,0,0,0,0,0,0,1,1,1,1,1,1";

// Empty items between commas are kept, so positions stay aligned with the counters. An empty text
// gives no items, and a trailing comma adds none.
std::vector<std::string> TextItems(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

std::vector<std::string> HexFrames(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<std::string> texts;
  for (const auto& f : frames) {
    std::string hex;
    char byte[3];
    // Two digits per byte, with a leading zero (0x0A becomes "0a"), keep the text decodable; the
    // third char holds the terminator.
    for (uint8_t b : f) std::snprintf(byte, sizeof byte, "%02x", b), hex += byte;
    texts.push_back(hex);
  }
  return texts;
}

}  // namespace keltest
