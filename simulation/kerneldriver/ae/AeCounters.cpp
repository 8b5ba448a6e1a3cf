/*
 * Reads the Ethernet header of a frame and adds the frame to the statistics of one port. Both
 * counting functions classify the frame first and then update the port's arrays in place, so a
 * single frame raises several counters. On the receive side the same pass also decides whether the
 * frame is kept, while sending has a separate size test that changes nothing. Lengths come in
 * without the FCS, and its 4 bytes are added wherever a size is compared.
 */
#include "simulation/kerneldriver/ae/AeCounters.h"

#include <algorithm>

namespace kelsim::ae {

namespace {

constexpr uint16_t kEtherVlan = 0x8100, kEtherQinQ = 0x88A8, kEtherControl = 0x8808, kEtherPtp = 0x88F7;
constexpr uint16_t kOpcodePause = 0x0001;
constexpr uint32_t kEthernetHeaderBytes = 14, kEthernetOverhead = kEthernetHeaderBytes + kAeFcsBytes, kVlanTagBytes = 4;

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// What the counters need to know of a frame.
struct tFrameKind {
  // Broadcast and multicast are never both set; neither set means unicast.
  bool broadcast = false, multicast = false, vlan = false, pause = false, control = false;
  uint16_t opcode = 0;
  int ptpType = -1;  // gPTP message type, or -1
};

tFrameKind Classify(const uint8_t* frame, uint32_t length) {
  tFrameKind k;
  if (length < 14) return k;
  static const uint8_t kAllOnes[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  k.broadcast = std::equal(frame, frame + 6, kAllOnes);
  k.multicast = !k.broadcast && (frame[0] & 1) != 0;
  uint32_t at = 12;
  uint16_t type = Be16(frame + at);
  k.vlan = type == kEtherVlan || type == kEtherQinQ;
  // Steps over stacked tags: with two tags the type is read at offset 12, then 16, then 20. The
  // bound keeps the next type inside the frame, so at + 2 never exceeds the length and the
  // subtraction below cannot wrap.
  while ((type == kEtherVlan || type == kEtherQinQ) && at + 6 <= length) {
    at += 4;
    type = Be16(frame + at);
  }
  const uint8_t* payload = frame + at + 2;
  const uint32_t rest = length - (at + 2);
  if (type == kEtherControl && rest >= 2) {
    k.control = true;
    k.opcode = Be16(payload);
    k.pause = k.opcode == kOpcodePause;
  }
  if (type == kEtherPtp && rest >= 1) k.ptpType = payload[0] & 0x0F;
  return k;
}

// Size class 0-5 of a frame of `withFcs` bytes.
uint32_t SizeClass(uint32_t withFcs) {
  if (withFcs <= 64) return 0;
  if (withFcs <= 127) return 1;
  if (withFcs <= 255) return 2;
  if (withFcs <= 511) return 3;
  if (withFcs <= 1023) return 4;
  return 5;
}

// Slot of a gPTP message type in either direction's counts; -1 for others.
int PtpSlot(int type) {
  switch (type) {
    case 0x0: return 0;  // Sync
    case 0x8: return 1;  // Follow_Up
    case 0x2: return 2;  // Pdelay_Req
    case 0x3: return 3;  // Pdelay_Resp
    case 0xA: return 4;  // Pdelay_Resp_Follow_Up
    case 0xB: return 5;  // Announce
    default: return -1;
  }
}

}  // namespace

uint32_t MaxPayload(const tAePort& port) { return port.settings[4] ? 9000 : 1500; }

uint32_t ReportedPayloadMax(const tAePort& port) { return MaxPayload(port) + kEthernetHeaderBytes + kVlanTagBytes; }

namespace {

// The longest frame the port carries, with its FCS.
uint32_t MaxFrameWithFcs(const tAePort& port, const tFrameKind& k) {
  // Gives 1518 untagged and 1522 tagged at the 1500 payload. A second tag earns no further
  // allowance.
  return MaxPayload(port) + kEthernetOverhead + (k.vlan ? kVlanTagBytes : 0);
}

}  // namespace

bool PortCanSend(const tAePort& port, const uint8_t* frame, uint32_t length) {
  // The header test guards only the lower end, so frames under the Ethernet minimum pass.
  // Untagged, 1514 bytes is the longest accepted at the 1500 payload.
  return length >= kEthernetHeaderBytes && length + kAeFcsBytes <= MaxFrameWithFcs(port, Classify(frame, length));
}

bool CountReceived(tAePort& port, const uint8_t* frame, uint32_t length) {
  uint64_t* c = port.counters.mac;
  const tFrameKind k = Classify(frame, length);
  const uint32_t withFcs = length + kAeFcsBytes;
  const uint32_t maxFrame = MaxFrameWithFcs(port, k);
  ++c[kMacRxAllFrames];
  bool badFcs = false;
  // Each mark spoils one arriving frame and is used up even when that frame is also too short.
  if (port.counters.crcMarks > 0) {
    --port.counters.crcMarks;
    badFcs = true;
  }
  // Length is tested before the FCS, so a short frame with a mark counts as a fragment and not as
  // an FCS error. 60 bytes is the shortest that passes.
  if (withFcs < 64) {
    ++c[badFcs ? kMacRxFragment : kMacRxUndersize];
    ++c[kMacRxBad];
    return false;
  }
  if (badFcs) {
    ++c[kMacRxFcsErrors];
    ++c[kMacRxBad];
    return false;
  }
  if (withFcs > maxFrame) {
    ++c[kMacRxOversize];
    ++c[kMacRxBad];
    return false;
  }
  ++c[kMacRxGood];
  c[kMacRxBytes] += length;
  ++c[kMacRxSize64 + SizeClass(withFcs)];
  ++c[k.broadcast ? kMacRxBroadcast : k.multicast ? kMacRxMulticast : kMacRxUnicast];
  if (k.vlan) ++c[kMacRxVlan];
  if (k.control) ++c[kMacRxControl];
  if (k.pause) ++c[kMacRxPause];
  if (k.control && !k.pause) ++c[kMacRxInvalidOpcode];
  if (k.ptpType >= 0) {
    const int slot = PtpSlot(k.ptpType);
    // Unlisted gPTP types go to the discard slot here, whereas the transmit side leaves them
    // uncounted.
    ++port.counters.timeSync[slot >= 0 ? uint32_t(slot) : kSyncRxDiscard];
  }
  return true;
}

void CountTransmitted(tAePort& port, const uint8_t* frame, uint32_t length) {
  uint64_t* c = port.counters.mac;
  const tFrameKind k = Classify(frame, length);
  ++c[kMacTxAllFrames];
  ++c[kMacTxGood];
  c[kMacTxBytes] += length;
  ++c[kMacTxSize64 + SizeClass(length + kAeFcsBytes)];
  ++c[k.broadcast ? kMacTxBroadcast : k.multicast ? kMacTxMulticast : kMacTxUnicast];
  if (k.vlan) ++c[kMacTxVlan];
  if (k.control) ++c[kMacTxControl];
  if (k.pause) ++c[kMacTxPause];
  const int slot = k.ptpType >= 0 ? PtpSlot(k.ptpType) : -1;
  if (slot >= 0) ++port.counters.timeSync[kSyncTxBase + uint32_t(slot)];
}

}  // namespace kelsim::ae
