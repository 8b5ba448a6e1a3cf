// The FlexRay side of the simulated board: the records it refuses, the
// cycles it plays while an interface runs, and what its inputs receive.
#include <algorithm>
#include <cstring>

#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimFrames.h"
#include "foundation/host/ProcessStart.h"
#include "simulation/kerneldriver/flexray/SimFlexRayRecord.h"

namespace kelsim {

namespace {

// Property ids and keys (value-form byte masked off) the board reads.
constexpr uint32_t kIdInterfaceRecord = 0x0AE50004;
constexpr uint32_t kKeyInterfaceRecord = 0xE50004;
constexpr uint32_t kKeyClusterRecord = 0x01FFFF;
constexpr uint32_t kKeyNodeRecord = 0x01FFFE;
constexpr uint32_t kKeyFrameTableCount = 0x01FFFD;
constexpr uint32_t kKeyFrameTableEntry = 0x01FFFC;
constexpr uint32_t kIdPduLength = 0x00080003;
constexpr uint32_t kKeyPduLength = 0x080003;
constexpr uint32_t kKeyPduMapping = 0x08FFFF;
constexpr uint32_t kIdPduMapping = 0x0808FFFF;
constexpr uint32_t kKeyWrittenState = 0x10FFF6;
// How many startup frames the configuring session counted in its cluster
// (none: the port is no coldstart node).
constexpr uint32_t kIdColdstartNodes = 0x0001FFF3;
constexpr uint32_t kKeyColdstartNodes = 0x01FFF3;

// The FlexRay state record in the port status block (48 bytes; the first 20
// are the common ones).
constexpr uint32_t kPocStateOffset = 20;  // 0 ready, 1 startup, 2 normal active
constexpr uint32_t kCycleCounterOffset = 24;
constexpr uint32_t kCyclesPlayedOffset = 28;
constexpr uint32_t kFramesSentOffset = 32;
constexpr uint32_t kFramesReceivedOffset = 36;
constexpr uint32_t kWrittenStateOffset = 40;
constexpr uint32_t kChannelsOffset = 44;
constexpr uint32_t kPocStartup = 1;
constexpr uint32_t kPocNormalActive = 2;

constexpr uint8_t kTypeFlexRay = 0x20;
// Flag bits of a frame record: startup, sync, preamble; channels above.
constexpr uint8_t kFlexRayFlagBits = 0x07;
constexpr uint32_t kChannelShift = 4;
// Cycles one step plays at most; a player later than that skips ahead.
constexpr uint64_t kMaxCatchUpCycles = 1024;
constexpr uint32_t kMaxRecord = kFrameHeaderSize + 0x800;
// How often the peers of a port look whether the programs holding it ended.
constexpr uint64_t kEndedLookNs = 20000000;
// How long frames from the bus wait at most for a port of the cluster that
// does not go on (a stopped program): then they go to the inputs anyway. A
// player held up longer sends nothing in the cycles that began before (as a
// controller sends in no cycle that passed).
constexpr uint64_t kMaxHoldNs = 200000000;
// How soon a port waiting for another's offer for a cycle looks again.
constexpr uint64_t kOfferLookNs = 1000000;

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
uint64_t Get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The stamp before which the oldest of the `used` bytes of frames held at
// `pending` take `bytes` at least.
uint64_t HorizonFreeing(const uint8_t* pending, uint32_t used, uint32_t bytes) {
  std::vector<std::pair<uint64_t, uint32_t>> held;  // stamp, size
  for (uint32_t at = 0; at + kFrameHeaderSize <= used;) {
    const uint32_t size = FrameSize(pending + at);
    if (size > used - at) break;
    held.emplace_back(Get64(pending + at), size);
    at += size;
  }
  std::sort(held.begin(), held.end());
  uint32_t freed = 0;
  for (const auto& [stamp, size] : held)
    if ((freed += size) >= bytes) return stamp + 1;
  return UINT64_MAX;
}

// One frame of a cycle before it is laid out.
struct tSlotFrame {
  uint32_t slot;
  uint8_t flags;
  std::vector<uint8_t> payload;
  uint64_t offsetNs = 0;  // from the cycle start, as laid out with the cluster
};

// Copies `length` PDU bytes into `frame` at `startBit` (any bit position).
void PackBits(std::vector<uint8_t>& frame, const uint8_t* pdu, uint32_t length, uint32_t startBit) {
  for (uint32_t bit = 0; bit < length * 8; ++bit) {
    const uint32_t to = startBit + bit;
    if (to / 8 >= frame.size()) return;
    const uint8_t mask = uint8_t(1u << (to % 8));
    if (pdu[bit / 8] & (1u << (bit % 8)))
      frame[to / 8] |= mask;
    else
      frame[to / 8] &= uint8_t(~mask);
  }
}

void UnpackBits(const uint8_t* frame, uint32_t frameLength, uint32_t startBit, uint32_t length, uint8_t* pdu) {
  std::memset(pdu, 0, length);
  for (uint32_t bit = 0; bit < length * 8; ++bit) {
    const uint32_t from = startBit + bit;
    if (from / 8 >= frameLength) return;
    if (frame[from / 8] & (1u << (from % 8))) pdu[bit / 8] |= uint8_t(1u << (bit % 8));
  }
}

}  // namespace

bool cSimBoard::IsFlexRay() const { return std::strncmp(m_state.identity.kind, "flexray", sizeof m_state.identity.kind) == 0; }

bool cSimBoard::FlexRayGeometry(uint32_t port, tFlexRayGeometry& geometry) {
  const tPropertyEntry* record = FindProperty(-1 - int32_t(port), kIdInterfaceRecord);
  return record != nullptr && ParseFlexRayRecord(record->value, record->size, geometry);
}

uint32_t cSimBoard::FlexRayPduLength(const tSimObject& object) {
  const tPropertyEntry* length = FindProperty(object.handle, kIdPduLength);
  // Longer PDUs than a frame can carry are cut to one.
  return length != nullptr && length->size >= 4 ? std::min(Get32(length->value), kFlexRayMaxPayload) : 0;
}

int32_t cSimBoard::FlexRayCheckProperty(const tSimObject& object, uint32_t port, uint32_t key, const void* value,
                                        uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(value);
  tFlexRayGeometry geometry{};
  switch (key) {
    case kKeyInterfaceRecord:
      if (object.role != eObjectRole::kInterface) return 0;
      return ParseFlexRayRecord(bytes, size, geometry) ? 0 : kelvornErrBadArgument;
    case kKeyClusterRecord:
      return size == kFlexRayClusterRecordSize ? 0 : kelvornErrBadArgument;
    case kKeyNodeRecord:
      return size == kFlexRayNodeRecordSize ? 0 : kelvornErrBadArgument;
    case kKeyFrameTableCount:
      return size == 4 && Get32(bytes) <= kFlexRayMaxSlot ? 0 : kelvornErrBadArgument;
    case kKeyFrameTableEntry:
      return IsSoundFlexRayTableEntry(bytes, size) ? 0 : kelvornErrBadArgument;
    case kKeyPduLength:
      return size == 4 && Get32(bytes) <= kFlexRayMaxPayload ? 0 : kelvornErrBadArgument;
    case kKeyColdstartNodes:
      return size == 4 && object.role == eObjectRole::kInterface ? 0 : kelvornErrBadArgument;
    case kKeyWrittenState:
      if (size < 4) return kelvornErrBadArgument;
      Put32(m_node.StatusBlock(port) + kWrittenStateOffset, Get32(bytes));
      return 0;
    case kKeyPduMapping:
      // The port's record says how long each frame is.
      if (!FlexRayGeometry(port, geometry)) return kelvornErrInvalidMode;
      return IsSoundFlexRayPduMapping(bytes, size, FlexRayPduLength(object), geometry) ? 0 : kelvornErrBadArgument;
    default:
      return 0;
  }
}

bool cSimBoard::FlexRayCanSend(const tSimObject& object, uint32_t port, const uint8_t* frames, uint32_t size) {
  tFlexRayAddress address{};
  // A frame object sends in its own slot, whatever the records say, when
  // the cycle has that slot; a PDU object in the frames that carry it.
  tFlexRayGeometry geometry{};
  const bool configured = FlexRayGeometry(port, geometry);
  if (object.addressWords != 0 && DecodeFlexRayAddress(object.address[0], address)) {
    if (!configured) return true;
    if (address.slot > std::min(kFlexRayMaxSlot, geometry.LastSlot())) return false;
    // No record longer than its slot carries (a static one the static payload).
    for (uint32_t at = 0; at < size; at += FrameSize(frames + at)) {
      const uint8_t* frame = frames + at;
      if (FrameType(frame) != kFrameTypeMarker && FramePayloadLength(frame) > geometry.PayloadOf(address.slot))
        return false;
    }
    return true;
  }
  if (FlexRayPduLength(object) != 0) return true;
  for (uint32_t at = 0; at < size; at += FrameSize(frames + at)) {
    const uint8_t* frame = frames + at;
    if (FrameType(frame) == kFrameTypeMarker) continue;
    const uint32_t slot = FrameIdentifier(frame);
    const uint32_t length = FramePayloadLength(frame);
    const uint32_t lastSlot = configured ? std::min(kFlexRayMaxSlot, geometry.LastSlot()) : kFlexRayMaxSlot;
    if (slot == 0 || slot > lastSlot || (frame[13] >> kChannelShift & 3) == 0 || frame[14] >= kFlexRayCycleCount)
      return false;
    if (length % 2 != 0 || length > (configured ? geometry.PayloadOf(slot) : kFlexRayMaxPayload)) return false;
  }
  return true;
}

bool cSimBoard::FlexRayCanStart(uint32_t port) {
  tFlexRayGeometry geometry{};
  if (!FlexRayGeometry(port, geometry) || geometry.coldstartAttempts == 0) return false;
  const tPropertyEntry* nodes = FindProperty(-1 - int32_t(port), kIdColdstartNodes);
  return nodes == nullptr || nodes->size < 4 || Get32(nodes->value) != 0;
}

void cSimBoard::FlexRayStart(uint32_t port, tAfter& after) {
  tFlexRayPort& bus = m_state.flexray[port];
  bus.startNs = MonotonicNs();
  bus.startStamp = Stamp(bus.startNs);
  bus.cyclesPlayed = 0;
  bus.cyclesRun = 0;
  bus.playedNs = bus.deliveredNs = bus.steppedNs = bus.startNs;
  bus.pendingUsed = 0;
  bus.releasedStamp = 0;
  // Offers of an earlier run name cycles of another cycle 0.
  std::memset(bus.offers, 0, sizeof bus.offers);
  // A coldstart node starts a cycle of its own; the player integrates it
  // into the cycle of a cluster already running. Any other node listens
  // for a running coldstart node.
  bus.synced = FlexRayCanStart(port) ? 1 : 0;
  after.linPlayPorts |= 1u << port;
  FlexRayWriteState(port);
}

void cSimBoard::FlexRayWriteState(uint32_t port) {
  uint8_t* block = m_node.StatusBlock(port);
  const tFlexRayPort& bus = m_state.flexray[port];
  const tPortState& ps = m_state.ports[port];
  tFlexRayGeometry geometry{};
  const bool configured = FlexRayGeometry(port, geometry);
  const uint32_t running = bus.synced ? kPocNormalActive : kPocStartup;
  Put32(block + kPocStateOffset, ps.interfaceState == kStateRunning ? running : 0);
  Put32(block + kCycleCounterOffset, bus.cyclesRun > 0 ? uint32_t((bus.cyclesPlayed - 1) % kFlexRayCycleCount) : 0);
  Put32(block + kCyclesPlayedOffset, uint32_t(bus.cyclesRun));
  Put32(block + kFramesSentOffset, uint32_t(ps.framesTransmitted));
  Put32(block + kFramesReceivedOffset, uint32_t(ps.framesReceived));
  Put32(block + kChannelsOffset, configured ? geometry.channels : 0);
}

bool cSimBoard::FlexRayClaim(uint32_t port, uint64_t player) {
  if (port >= kMaxPorts) return false;
  cBoardLock lock(&m_state);
  if (!ValidPort(int32_t(port)) || m_state.ports[port].interfaceState != kStateRunning) return false;
  m_state.flexray[port].player = player;
  m_state.flexray[port].playerStart = kelhost::HolderStart(uint32_t(player >> 32));
  return true;
}

bool cSimBoard::FlexRayUnplayed(uint32_t port) {
  const tFlexRayPort& bus = m_state.flexray[port];
  const auto pid = uint32_t(bus.player >> 32);
  return m_state.ports[port].interfaceState == kStateRunning && kelhost::ProcessGone(pid, bus.playerStart);
}

bool cSimBoard::FlexRayClockOf(uint32_t port, tFlexRayClock& clock, bool* unplayed) {
  if (port >= kMaxPorts || !IsFlexRay()) return false;
  tAfter after;
  bool running = false;
  {
    cBoardLock lock(&m_state);
    // A node whose program ended sends nothing any more: the cluster goes
    // on without it within a few cycles, not when the next program opens
    // the board.
    tFlexRayPort& bus = m_state.flexray[port];
    const uint64_t now = MonotonicNs();
    if (now - bus.endedLookNs >= kEndedLookNs) {
      bus.endedLookNs = now;
      ReleaseEndedProcesses(after);
    }
    // A port another program still runs after its player's program ended
    // is played by the one asking; until then it holds nobody back.
    const bool orphaned = ValidPort(int32_t(port)) && FlexRayUnplayed(port);
    if (unplayed) *unplayed = orphaned;
    tFlexRayGeometry geometry{};
    running = ValidPort(int32_t(port)) && m_state.ports[port].interfaceState == kStateRunning && bus.synced &&
              !orphaned && FlexRayGeometry(port, geometry);
    if (running) {
      clock = tFlexRayClock{};
      clock.startNs = bus.startNs;
      clock.startStamp = bus.startStamp;
      clock.cycleNs = geometry.CycleNs();
      clock.coldstart = FlexRayCanStart(port);
      clock.deliveredNs = std::max(bus.deliveredNs, bus.startNs);
      clock.cyclesPlayed = bus.cyclesPlayed;
      clock.steppedNs = bus.steppedNs;
      for (uint32_t i = 0; i < 2; ++i) {
        clock.offerCycles[i] = bus.offers[i].cycle;
        clock.offers[i] = FlexRayOffered(bus.offers[i]);
      }
    }
  }
  if (after.wake) WakeAll(&m_state.eventSequence);
  return running;
}

void cSimBoard::FlexRayIntegrate(uint32_t port, const tFlexRayGeometry& geometry,
                                 const std::vector<tFlexRayClock>& cluster, uint64_t nowNs, bool& changed) {
  tFlexRayPort& bus = m_state.flexray[port];
  const bool coldstart = FlexRayCanStart(port);
  // The cluster's cycle is the one its earliest running node began; a
  // node with another cycle length cannot integrate.
  const tFlexRayClock* earliest = nullptr;
  bool coldstartRunning = false;
  for (const tFlexRayClock& clock : cluster) {
    if (clock.cycleNs != geometry.CycleNs()) continue;
    coldstartRunning = coldstartRunning || clock.coldstart;
    if (!earliest || clock.startNs < earliest->startNs) earliest = &clock;
  }
  const uint32_t synced = coldstart || coldstartRunning ? 1 : 0;
  changed = synced != bus.synced;
  bus.synced = synced;
  if (!synced || !earliest || (!changed && earliest->startNs >= bus.startNs)) return;
  bus.startNs = earliest->startNs;
  bus.startStamp = earliest->startStamp;
  // The cycle under way is the first this port plays.
  bus.cyclesPlayed = nowNs > bus.startNs ? (nowNs - bus.startNs) / geometry.CycleNs() : 0;
  bus.playedNs = bus.deliveredNs = bus.startNs + bus.cyclesPlayed * geometry.CycleNs();
  std::memset(bus.offers, 0, sizeof bus.offers);  // they counted from its own cycle 0
}

bool cSimBoard::FlexRayStep(uint32_t port, uint64_t player, uint64_t nowNs, iFrameRouter& router,
                            std::vector<uint8_t>& frames, uint64_t& dueNs) {
  if (port >= kMaxPorts) return false;
  // Asked before the board lock is taken: each peer takes its own.
  const std::vector<tFlexRayClock> cluster = router.FlexRayClocks(m_node, port);
  std::vector<tMarker> markers;
  bool changed = false;
  tAfter after;
  {
    cBoardLock lock(&m_state);
    tFlexRayPort& bus = m_state.flexray[port];
    tFlexRayGeometry geometry{};
    if (!ValidPort(int32_t(port)) || bus.player != player || m_state.ports[port].interfaceState != kStateRunning ||
        !FlexRayGeometry(port, geometry))
      return false;
    const uint64_t cycleNs = geometry.CycleNs();
    const bool heldUp = FlexRayHeldUp(port, nowNs);
    bus.steppedNs = nowNs;
    FlexRayIntegrate(port, geometry, cluster, nowNs, changed);
    // What the cluster sent before every running port's last delivered
    // cycle goes to the inputs (this port's own sends too).
    uint64_t horizon = UINT64_MAX;
    auto bound = [&](uint64_t startNs, uint64_t startStamp, uint64_t deliveredNs) {
      horizon = std::min(horizon, startStamp + (std::max(deliveredNs, startNs) - startNs) / 100);
    };
    for (const tFlexRayClock& clock : cluster) bound(clock.startNs, clock.startStamp, clock.deliveredNs);
    if (bus.synced) bound(bus.startNs, bus.startStamp, bus.deliveredNs);
    // Not later than kMaxHoldNs ago, in the cluster's stamps (those of the
    // board it began on, whose clock may stand apart from this board's).
    if (nowNs > bus.startNs + kMaxHoldNs)
      horizon = std::max(horizon, bus.startStamp + (nowNs - kMaxHoldNs - bus.startNs) / 100);
    FlexRayRelease(port, horizon, after);
    if (bus.synced) {
      const uint64_t ended = nowNs > bus.startNs ? (nowNs - bus.startNs) / cycleNs : 0;
      if (ended > bus.cyclesPlayed + kMaxCatchUpCycles) bus.cyclesPlayed = ended - kMaxCatchUpCycles;
      // The first cycle that began no more than kMaxHoldNs ago.
      const uint64_t lateNs = nowNs > kMaxHoldNs ? nowNs - kMaxHoldNs : 0;
      if (lateNs > bus.startNs)
        bus.cyclesPlayed = std::max(bus.cyclesPlayed, (lateNs - bus.startNs + cycleNs - 1) / cycleNs);
      // The ports in this port's cycle agree with it on each cycle's
      // dynamic segment.
      std::vector<tFlexRayClock> peers;
      for (const tFlexRayClock& clock : cluster)
        if (clock.startNs == bus.startNs && clock.cycleNs == cycleNs) peers.push_back(clock);
      tFlexRayAgreement agreement;
      bool waiting = false;
      for (; bus.cyclesPlayed < ended; ++bus.cyclesPlayed, ++bus.cyclesRun) {
        waiting = !FlexRayAgree(port, geometry, bus.cyclesPlayed, peers, nowNs, heldUp, agreement);
        if (waiting) break;
        FlexRayPlayCycle(port, geometry, bus.cyclesPlayed, agreement, frames, markers);
      }
      // The others may lay out the next cycle as soon as they play it.
      if (!peers.empty()) FlexRayOffer(port, geometry, bus.cyclesPlayed, peers, nowNs, heldUp);
      bus.playedNs = bus.startNs + bus.cyclesPlayed * cycleNs;
      dueNs = waiting ? nowNs + kOfferLookNs : bus.startNs + (bus.cyclesPlayed + 1) * cycleNs;
    } else {
      dueNs = nowNs + cycleNs;  // listens for a coldstart node
    }
    FlexRayWriteState(port);
    for (const tMarker& marker : markers) FireMarker(marker);
  }
  if (!markers.empty() || changed || after.wake) WakeAll(&m_state.eventSequence);
  return true;
}

void cSimBoard::FlexRayDelivered(uint32_t port, uint64_t player) {
  if (port >= kMaxPorts) return;
  cBoardLock lock(&m_state);
  tFlexRayPort& bus = m_state.flexray[port];
  if (bus.player == player) bus.deliveredNs = bus.playedNs;
}

void cSimBoard::FlexRayHold(uint32_t port, const uint8_t* frames, uint32_t size, tAfter& after) {
  tFlexRayPort& bus = m_state.flexray[port];
  uint8_t* pending = m_node.FlexRayPending(port);
  if (bus.pendingUsed > kFlexRayPendingBytes) bus.pendingUsed = 0;  // damaged: dropped
  bool late = false, full = false;
  for (uint32_t at = 0; at + kFrameHeaderSize <= size;) {
    const uint32_t frameSize = FrameSize(frames + at);
    if (frameSize > size - at || frameSize > kFlexRayPendingBytes) break;
    // A full area hands on its oldest frames (a quarter of it at least), in
    // order, rather than lose them; frames of the cluster that go before
    // them are lost, those of ports a little behind the newest are not.
    if (bus.pendingUsed + frameSize > kFlexRayPendingBytes) {
      full = true;
      FlexRayRelease(port, HorizonFreeing(pending, bus.pendingUsed, std::max(frameSize, kFlexRayPendingBytes / 4)),
                     after);
    }
    // What goes before frames the inputs received is lost: handed on now it
    // would reach them out of time order.
    if (Get64(frames + at) < bus.releasedStamp) {
      late = true;
      ++m_state.ports[port].framesDropped;
      at += frameSize;
      continue;
    }
    std::memcpy(pending + bus.pendingUsed, frames + at, frameSize);
    bus.pendingUsed += frameSize;
    at += frameSize;
  }
  if (full) ReportFault(port, kelvornWarnQueueOverflow);
  if (late) ReportFault(port, kelvornWarnFlexRayFrameLate);
}

void cSimBoard::FlexRayRelease(uint32_t port, uint64_t horizonStamp, tAfter& after) {
  tFlexRayPort& bus = m_state.flexray[port];
  uint8_t* pending = m_node.FlexRayPending(port);
  if (bus.pendingUsed > kFlexRayPendingBytes) bus.pendingUsed = 0;
  struct tHeld {
    uint32_t at;
    uint64_t stamp;
    uint32_t slot;
    uint8_t cycle, channels, lost;
  };
  std::vector<tHeld> due;
  std::vector<uint8_t> kept;
  for (uint32_t at = 0; at + kFrameHeaderSize <= bus.pendingUsed;) {
    const uint8_t* frame = pending + at;
    const uint32_t frameSize = FrameSize(frame);
    if (frameSize > bus.pendingUsed - at) break;
    if (Get64(frame) < horizonStamp)
      due.push_back({at, Get64(frame), FrameIdentifier(frame), frame[14], uint8_t(frame[13] >> kChannelShift & 3), 0});
    else
      kept.insert(kept.end(), frame, frame + frameSize);
    at += frameSize;
  }
  // A frame at the stamp of one handed on comes too late as well: it shared
  // that one's slot, where the two collided.
  for (const tHeld& held : due) bus.releasedStamp = std::max(bus.releasedStamp, held.stamp + 1);
  if (horizonStamp != UINT64_MAX) bus.releasedStamp = std::max(bus.releasedStamp, horizonStamp);
  if (due.empty()) return;
  std::stable_sort(due.begin(), due.end(), [](const tHeld& a, const tHeld& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.slot < b.slot;
  });
  // Two frames in one slot of one cycle on a channel (of two ports, or two
  // outputs of one): the bus carries neither there (the receivers see a
  // garbled slot).
  tFlexRayGeometry geometry{};
  const uint64_t cycleStamps = FlexRayGeometry(port, geometry) ? geometry.CycleNs() / 100 : 0;
  for (size_t i = 0; i < due.size(); ++i)
    for (size_t j = i + 1; j < due.size() && due[j].stamp - due[i].stamp < cycleStamps; ++j)
      if (due[j].slot == due[i].slot && due[j].cycle == due[i].cycle) {
        const uint8_t both = due[i].channels & due[j].channels;
        due[i].lost |= both;
        due[j].lost |= both;
      }
  std::vector<uint8_t> out;
  bool collided = false;
  for (const tHeld& held : due) {
    collided = collided || held.lost != 0;
    const uint8_t channels = held.channels & uint8_t(~held.lost);
    if (channels == 0) continue;
    const uint8_t* frame = pending + held.at;
    const size_t to = out.size();
    out.insert(out.end(), frame, frame + FrameSize(frame));
    out[to + 13] = uint8_t((out[to + 13] & ~(3u << kChannelShift)) | channels << kChannelShift);
  }
  if (!kept.empty()) std::memcpy(pending, kept.data(), kept.size());
  bus.pendingUsed = uint32_t(kept.size());
  if (collided) ReportFault(port, kelvornWarnFlexRaySlotCollision);
  if (!out.empty()) DeliverToInputs(port, out.data(), uint32_t(out.size()), after);
}

void cSimBoard::FlexRayPopMarkers(tSimObject& object, uint32_t port, std::vector<tMarker>& markers) {
  if (object.state != kStateRunning || !QueueIsSound(object)) return;
  cObjectQueue queue(object, m_node.Arena());
  uint8_t frame[kMaxRecord];
  while (queue.PeekOne(frame, sizeof frame) != 0 && FrameType(frame) == kFrameTypeMarker) {
    queue.PopOne(frame, sizeof frame);
    markers.push_back({port, object.handle, FrameIdentifier(frame)});
  }
}

void cSimBoard::FlexRayTakeFrame(tSimObject& object, uint32_t port, std::vector<uint8_t>& record,
                                 std::vector<tMarker>& markers) {
  record.clear();
  if (object.state != kStateRunning || !QueueIsSound(object)) return;
  // Markers fire once everything before them went out.
  FlexRayPopMarkers(object, port, markers);
  cObjectQueue queue(object, m_node.Arena());
  uint8_t frame[kMaxRecord];
  const uint32_t size = queue.PopOne(frame, sizeof frame);
  if (size == 0) {
    if (queue.Used() > 0) queue.Clear();  // damaged content: dropped
    return;
  }
  record.assign(frame, frame + size);
  // A single-point object keeps its newest frame for the next due cycle.
  if (object.streamType == 2 && queue.Used() == 0) queue.Push(frame, size);
  FlexRayPopMarkers(object, port, markers);
}

void cSimBoard::FlexRayStreamFrames(tSimObject& object, uint32_t cycle, std::vector<tFlexRayCandidate>& out,
                                    std::vector<std::pair<tSimObject*, uint32_t>>* crowded) {
  if (object.state != kStateRunning || !QueueIsSound(object)) return;
  cObjectQueue queue(object, m_node.Arena());
  uint8_t frame[kMaxRecord];
  const size_t first = out.size();
  for (uint32_t at = 0, size = 0; (size = queue.PeekAt(at, frame, sizeof frame)) != 0; at += size) {
    if (FrameType(frame) == kFrameTypeMarker) continue;
    // A frame waits for the cycle its info byte names; one per slot and
    // channel in a cycle.
    if (frame[14] % kFlexRayCycleCount != cycle) break;
    const uint32_t slot = FrameIdentifier(frame) & 0x7FF;
    const uint32_t channels = (frame[13] >> kChannelShift) & 3;
    const bool taken = std::any_of(out.begin() + ptrdiff_t(first), out.end(), [&](const tFlexRayCandidate& c) {
      return c.use.slot == slot && (c.use.channels & channels) != 0;
    });
    if (taken) {
      // It and the frames named for this cycle behind it wait for the next.
      for (; crowded && (size = queue.PeekAt(at, frame, sizeof frame)) != 0; at += size)
        if (FrameType(frame) != kFrameTypeMarker) {
          if (frame[14] % kFlexRayCycleCount != cycle) break;
          crowded->emplace_back(&object, at);
        }
      break;
    }
    out.push_back({&object, {slot, channels, FramePayloadLength(frame), true, 0}, at, true, Get64(frame)});
  }
}

uint64_t cSimBoard::FlexRayFrontQueuedNs(tSimObject& object) {
  if (object.state != kStateRunning || !QueueIsSound(object)) return 0;
  cObjectQueue queue(object, m_node.Arena());
  uint8_t frame[kMaxRecord];
  for (uint32_t at = 0, size = 0; (size = queue.PeekAt(at, frame, sizeof frame)) != 0; at += size)
    if (FrameType(frame) != kFrameTypeMarker) return Get64(frame);
  return 0;
}

void cSimBoard::FlexRayCandidates(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                                  std::vector<tFlexRayCandidate>& candidates,
                                  std::vector<std::pair<tSimObject*, uint32_t>>* crowded) {
  const uint32_t cycle = uint32_t(cycleIndex % kFlexRayCycleCount);
  uint8_t front[kMaxRecord];
  for (tSimObject& o : m_state.objects[port]) {
    if (!o.inUse || o.role != eObjectRole::kOutput || FlexRayPduLength(o) != 0) continue;
    tFlexRayAddress address{};
    if (o.addressWords == 0 || !DecodeFlexRayAddress(o.address[0], address)) {
      FlexRayStreamFrames(o, cycle, candidates, crowded);
      continue;
    }
    if (address.slot > geometry.LastSlot() || !address.DueIn(cycle)) continue;
    // The frame object's second address word is its payload length.
    uint32_t length = o.addressWords >= 2 && o.address[1] != 0 ? std::min(o.address[1], kFlexRayMaxPayload)
                                                               : geometry.PayloadOf(address.slot);
    uint64_t queuedNs = 0;
    if (!address.carriesPdus && o.state == kStateRunning && QueueIsSound(o)) {
      cObjectQueue queue(o, m_node.Arena());
      for (uint32_t at = 0, size = 0; (size = queue.PeekAt(at, front, sizeof front)) != 0; at += size)
        if (FrameType(front) != kFrameTypeMarker) {
          length = FramePayloadLength(front);
          queuedNs = Get64(front);
          break;
        }
    }
    candidates.push_back({&o, {address.slot, address.channels, length, true, 0}, 0, false, queuedNs});
  }
}

void cSimBoard::FlexRayChainStreams(std::vector<tFlexRayCandidate>& candidates) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    tFlexRayCandidate& c = candidates[i];
    c.use.after = 0;
    if (!c.stream) continue;
    for (size_t j = 0; j < candidates.size(); ++j) {
      const tFlexRayCandidate& before = candidates[j];
      if (before.stream && before.object == c.object && before.queueOffset < c.queueOffset &&
          (c.use.after == 0 || before.queueOffset > candidates[c.use.after - 1].queueOffset))
        c.use.after = uint32_t(j + 1);
    }
  }
}

void cSimBoard::FlexRayPlayCycle(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                                 const tFlexRayAgreement& agreement, std::vector<uint8_t>& frames,
                                 std::vector<tMarker>& markers) {
  const uint32_t cycle = uint32_t(cycleIndex % kFlexRayCycleCount);
  std::vector<tFlexRayCandidate> candidates;
  std::vector<std::pair<tSimObject*, uint32_t>> crowded;
  FlexRayCandidates(port, geometry, cycleIndex, candidates, &crowded);
  // Which fit: a stream keeps its order, so its frames after one that does
  // not fit wait with it for the next cycle. A frame queued after its slot
  // started in this cycle waits for the slot's next occurrence.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const tFlexRayCandidate& a, const tFlexRayCandidate& b) { return a.use.slot < b.use.slot; });
  FlexRayChainStreams(candidates);
  const tFlexRayPort& bus = m_state.flexray[port];
  const uint64_t cycleStartNs = bus.startNs + cycleIndex * geometry.CycleNs();
  std::vector<tFlexRaySlotUse> uses;
  for (const tFlexRayCandidate& c : candidates) {
    uses.push_back(c.use);
    uses.back().readyNs = c.queuedNs > cycleStartNs ? c.queuedNs - cycleStartNs : 0;
  }
  LayOutFlexRayStreams(geometry, uses.data(), uses.size());
  const bool shared = agreement.shared;
  if (shared) FlexRayPlaceDynamic(geometry, agreement, candidates, uses);
  // With others, the cluster's layout knows nothing of this port's late frames.
  for (size_t i = 0; i < candidates.size(); ++i) {
    tFlexRayCandidate& c = candidates[i];
    c.slotNs = cycleStartNs + uses[i].offsetNs;
    c.use.fits = uses[i].fits && c.queuedNs <= c.slotNs;
  }
  for (const tFlexRayCandidate& late : candidates) {
    if (late.use.fits || !late.stream) continue;
    for (tFlexRayCandidate& c : candidates)
      if (c.object == late.object && c.queueOffset > late.queueOffset) c.use.fits = false;
  }
  // Deferred stream frames go in the next cycle, and so do those their
  // stream's earlier frames crowded out of this one: a frame is late by the
  // cycles it missed, never by a round of 64.
  const uint8_t next = uint8_t((cycle + 1) % kFlexRayCycleCount);
  for (const tFlexRayCandidate& c : candidates)
    if (!c.use.fits && c.stream) cObjectQueue(*c.object, m_node.Arena()).SetByte(c.queueOffset + 14, next);
  for (const auto& [object, offset] : crowded) cObjectQueue(*object, m_node.Arena()).SetByte(offset + 14, next);

  // Take what goes: each object's frames in queue order.
  std::vector<tSlotFrame> slots;
  std::vector<uint8_t> record;
  auto payloadOf = [](const std::vector<uint8_t>& r) {
    return std::vector<uint8_t>(r.begin() + kFrameHeaderSize, r.begin() + kFrameHeaderSize + FramePayloadLength(r.data()));
  };
  std::stable_sort(candidates.begin(), candidates.end(), [](const tFlexRayCandidate& a, const tFlexRayCandidate& b) {
    return a.object != b.object ? a.object < b.object : a.queueOffset < b.queueOffset;
  });
  for (const tFlexRayCandidate& c : candidates) {
    if (!c.use.fits) continue;
    tSimObject& o = *c.object;
    if (c.stream) {
      FlexRayTakeFrame(o, port, record, markers);
      if (!record.empty()) slots.push_back({c.use.slot, record[13], payloadOf(record), c.slotNs - cycleStartNs});
      continue;
    }
    const uint32_t word = o.address[0];
    tFlexRayAddress address{};
    DecodeFlexRayAddress(word, address);
    FlexRayTakeFrame(o, port, record, markers);
    tSlotFrame frame{address.slot, uint8_t(address.channels << kChannelShift), {}, c.slotNs - cycleStartNs};
    if (!record.empty()) {
      frame.flags = uint8_t((record[13] & kFlexRayFlagBits) | (address.channels << kChannelShift));
      frame.payload = payloadOf(record);
    }
    const uint32_t length = o.addressWords >= 2 && o.address[1] != 0 ? std::min(o.address[1], kFlexRayMaxPayload)
                                                                     : geometry.PayloadOf(address.slot);
    const bool withPdus =
        address.carriesPdus && FlexRayAddPdus(port, word, length, c.slotNs, frame.payload, markers);
    if (!record.empty() || withPdus) slots.push_back(std::move(frame));
  }
  // A stream with nothing for this cycle still fires the markers at its front.
  for (tSimObject& o : m_state.objects[port]) {
    tFlexRayAddress address{};
    if (o.inUse && o.role == eObjectRole::kOutput && FlexRayPduLength(o) == 0 &&
        (o.addressWords == 0 || !DecodeFlexRayAddress(o.address[0], address)))
      FlexRayPopMarkers(o, port, markers);
  }

  // Where each goes on the wire: the dynamic frames after what went before.
  // Two of the port's outputs in one slot go out together: they collide on
  // the bus as frames of two ports do.
  std::stable_sort(slots.begin(), slots.end(), [](const tSlotFrame& a, const tSlotFrame& b) { return a.slot < b.slot; });
  // A static frame always carries the cluster's static payload length.
  for (tSlotFrame& frame : slots)
    if (frame.slot <= geometry.staticSlots && frame.payload.size() < geometry.staticPayload)
      frame.payload.resize(geometry.staticPayload, 0);
  uses.clear();
  for (const tSlotFrame& frame : slots)
    uses.push_back({frame.slot, uint32_t(frame.flags >> kChannelShift) & 3,
                    uint32_t(std::min<size_t>(frame.payload.size(), kFlexRayMaxPayload)), true, frame.offsetNs});
  // Alone, the port lays out what it sends; with others, where the
  // cluster's offers put it.
  if (!shared) LayOutFlexRayCycle(geometry, uses.data(), uses.size());
  const uint64_t cycleStamp = m_state.flexray[port].startStamp + cycleIndex * geometry.CycleNs() / 100;
  tPortState& ps = m_state.ports[port];
  for (size_t i = 0; i < slots.size(); ++i) {
    const tSlotFrame& frame = slots[i];
    const auto length = uint32_t(std::min<size_t>(frame.payload.size(), kFlexRayMaxPayload));
    const uint32_t size = length == 0 ? 24 : kFrameHeaderSize + ((length + 7) & ~7u);
    const size_t at = frames.size();
    frames.resize(at + size, 0);
    uint8_t* out = frames.data() + at;
    Put64(out, cycleStamp + uses[i].offsetNs / 100);
    Put32(out + 8, frame.slot);
    out[12] = kTypeFlexRay;
    out[13] = frame.flags;
    out[14] = uint8_t(cycle);
    out[15] = uint8_t(length);
    if (length) std::memcpy(out + kFrameHeaderSize, frame.payload.data(), length);
    ++ps.framesTransmitted;
  }
}

bool cSimBoard::FlexRayAddPdus(uint32_t port, uint32_t frameWord, uint32_t frameLength, uint64_t slotNs,
                               std::vector<uint8_t>& payload, std::vector<tMarker>& markers) {
  bool any = false;
  std::vector<uint8_t> record;
  for (tSimObject& pdu : m_state.objects[port]) {
    const uint32_t length = pdu.inUse && pdu.role == eObjectRole::kOutput ? FlexRayPduLength(pdu) : 0;
    if (length == 0) continue;
    // The mapping names the frames that carry the PDU; without one, the
    // address (frame word, start bit) does.
    const tPropertyEntry* mapping = FindProperty(pdu.handle, kIdPduMapping);
    uint32_t startBit = 0, updateBit = kFlexRayNoUpdateBit;
    bool carried = false;
    if (mapping != nullptr) {
      for (uint32_t at = 0; at + kFlexRayPduEntrySize <= mapping->size; at += kFlexRayPduEntrySize)
        if (Get32(mapping->value + at) == frameWord) {
          startBit = Get32(mapping->value + at + 4);
          updateBit = Get32(mapping->value + at + 8);
          carried = true;
          break;
        }
    } else if (pdu.addressWords >= 2 && pdu.address[0] == frameWord) {
      startBit = pdu.address[1];
      carried = true;
    }
    if (!carried || FlexRayFrontQueuedNs(pdu) > slotNs) continue;
    FlexRayTakeFrame(pdu, port, record, markers);
    if (record.empty()) continue;
    if (payload.size() < frameLength) payload.resize(frameLength, 0);
    const uint32_t have = std::min(FramePayloadLength(record.data()), length);
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), record.data() + kFrameHeaderSize, have);
    PackBits(payload, bytes.data(), length, startBit);
    if (updateBit != kFlexRayNoUpdateBit && updateBit / 8 < payload.size())
      payload[updateBit / 8] |= uint8_t(1u << (updateBit % 8));
    any = true;
  }
  return any;
}

bool cSimBoard::FlexRayMatches(const tSimObject& object, const uint8_t* frame) {
  if (object.addressWords == 0 || object.address[0] == 0) return true;
  tFlexRayAddress address{};
  if (!DecodeFlexRayAddress(object.address[0], address)) return false;
  const uint32_t channels = (frame[13] >> kChannelShift) & 3;
  return (FrameIdentifier(frame) & 0x7FF) == address.slot && address.DueIn(frame[14] % kFlexRayCycleCount) &&
         (channels & address.channels) != 0;
}

uint32_t cSimBoard::FlexRayInputRecord(const tSimObject& object, const uint8_t* frame, uint8_t* out) {
  const uint32_t size = FrameSize(frame);
  const uint32_t pduLength = FlexRayPduLength(object);
  if (pduLength == 0 || object.addressWords < 2) {
    std::memcpy(out, frame, size);
    return size;
  }
  // A PDU input gets the PDU's bytes of the frame.
  const uint32_t recordSize = kFrameHeaderSize + ((pduLength + 7) & ~7u);
  std::memset(out, 0, recordSize);
  std::memcpy(out, frame, kFrameHeaderSize);
  out[15] = uint8_t(pduLength);
  UnpackBits(frame + kFrameHeaderSize, FramePayloadLength(frame), object.address[1], pduLength, out + kFrameHeaderSize);
  return recordSize;
}

}  // namespace kelsim
