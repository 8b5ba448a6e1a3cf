#pragma once
// The statistics a port of the simulated board keeps of the frames it
// receives and transmits (lock held). Lengths are without the FCS, as the
// frames travel here; the size classes count the frame with its 4-byte FCS,
// the byte counters without it (as the host's interface counters do).
#include <cstdint>

#include "simulation/kerneldriver/ae/AeNodeLayout.h"

namespace kelsim::ae {

// Indices of the MAC counter array.
enum : uint32_t {
  kMacRxBytes = 0,
  kMacTxBytes = 1,
  kMacRxUndersize = 2,
  kMacRxFragment = 3,
  kMacRxSize64 = 4,  // 4-9: 64, 65-127, 128-255, 256-511, 512-1023, 1024-max
  kMacRxOversize = 10,
  kMacTxSize64 = 11,  // 11-16 as 4-9
  kMacRxAllFrames = 17,
  kMacRxGood = 18,
  kMacRxFcsErrors = 19,
  kMacRxBroadcast = 20,
  kMacRxMulticast = 21,
  kMacRxControl = 22,
  kMacRxVlan = 24,
  kMacRxPause = 25,
  kMacRxInvalidOpcode = 26,
  kMacTxGood = 27,
  kMacTxBroadcast = 28,
  kMacTxMulticast = 29,
  kMacTxAllFrames = 30,
  kMacTxControl = 31,
  kMacTxVlan = 32,
  kMacTxPause = 33,
  kMacRxBad = 43,
  kMacRxUnicast = 44,
  kMacTxUnicast = 45,
};

// Indices of the time-synchronisation array: receive counts from 0,
// transmit counts from 10.
enum : uint32_t { kSyncRxDiscard = 6, kSyncTxBase = 10 };

inline constexpr uint32_t kAeFcsBytes = 4;

// Counts a frame arriving at the port; false when the port drops it (a bad
// FCS marked by kelsim, or longer than the port's maximum frame).
bool CountReceived(tAePort& port, const uint8_t* frame, uint32_t length);
// Counts a frame the port transmits.
void CountTransmitted(tAePort& port, const uint8_t* frame, uint32_t length);

// The port's largest payload (1500, or 9000 with jumbo frames on).
uint32_t MaxPayload(const tAePort& port);
// The port's maximum payload as the board reports it (PayldLenMax): the
// largest payload with the Ethernet header and a VLAN tag, 1518 (9018 with
// jumbo frames on).
uint32_t ReportedPayloadMax(const tAePort& port);
// Whether the port can send `frame` of `length` bytes (without the FCS): a
// whole Ethernet header and at most the port's largest payload, 4 bytes more
// for a VLAN-tagged frame.
bool PortCanSend(const tAePort& port, const uint8_t* frame, uint32_t length);

}  // namespace kelsim::ae
