// Bus time of the simulated CAN and LIN ports: output frames leave their
// queues one after the other, each when its last bit has passed at the
// port's bit rates, and the frame with the lower identifier wins the bus.
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimFrames.h"
#include "foundation/host/ProcessStart.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <vector>

namespace kelsim {

namespace {

constexpr uint32_t kInterfaceRecordId = 0x0AE50004;
constexpr uint32_t kCanRecordSize = 48;
constexpr uint32_t kCanBaudOffset = 0, kCanFdBaudOffset = 16, kCanSetBaudOffset = 32, kCanSetFdBaudOffset = 40;
constexpr uint32_t kArbitrationMask = 0x1FFFFFFFu;
// Rate properties of an interface (value-form byte masked off): the baud
// rate and the CAN FD data rate, whole and as high and low words.
constexpr uint32_t kKeyBaudRate = 0x100016, kKeyBaudRateHigh = 0x10FEFC, kKeyBaudRateLow = 0x10FEFB;
constexpr uint32_t kKeyFdBaudRate = 0x100027, kKeyFdBaudRateHigh = 0x10FEFA, kKeyFdBaudRateLow = 0x10FEF9;
// Frames written this close together compete for the bus as if queued at
// once (the host's writes reach a controller with about this latency); a
// transport paced at 2 ms still sees its frames leave in order.
constexpr uint64_t kArbitrationWindowNs = 1000000;
// How often a paused transmit player looks whether its pause ended.
constexpr uint64_t kPausedLookNs = 5000000;
// How often a player looks whether another one's batch reached the bus.
constexpr uint64_t kHandoffLookNs = 1000000;

struct tProgram {
  uint32_t pid;
  uint64_t start;
};

// This program (its start read once per thread, without a lock a forked
// child could find held: a child reads its own).
tProgram ThisProgram() {
  thread_local tProgram known{0, 0};
  const auto pid = uint32_t(::getpid());
  if (known.pid != pid || known.start == 0) known = {pid, kelhost::HolderStart(pid)};
  return known;
}

// This process as the holder of a batch in hand.
void NoteHandoffHolder(tPortState& ps) {
  const tProgram program = ThisProgram();
  ps.handoffPid = program.pid;
  ps.handoffStart = program.start;
}

// A number no other port of any board draws.
uint64_t NewTransmitSource() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value) value = MonotonicNs() ^ uint64_t(::getpid()) << 40;
  return value | 1;  // never 0
}

uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The rate last set through a session, else the one configured first.
uint64_t RateOf(const uint8_t* record, uint32_t setOffset, uint32_t firstOffset) {
  const uint64_t set = Get64(record + setOffset);
  return set != 0 ? set : Get64(record + firstOffset);
}

}  // namespace

tBitRates cSimBoard::PortBitRates(uint32_t port) const {
  const bool lin = std::strncmp(m_state.identity.kind, "lin", sizeof m_state.identity.kind) == 0;
  tBitRates rates{lin ? kDefaultLinBitRate : kDefaultCanBitRate, lin ? 0 : kDefaultCanFdDataBitRate};
  // Interface properties are kept under the port (see PropertyOwner).
  const int32_t owner = -1 - int32_t(port);
  uint32_t linSetRate = 0;
  for (const tPropertyEntry& e : m_state.properties) {
    // A LIN rate set after the port was configured is the one it runs at.
    if (lin && e.inUse && e.handle == owner && (e.id & 0xFFFFFF) == kKeyBaudRate && e.size >= 4)
      std::memcpy(&linSetRate, e.value, sizeof linSetRate);
    if (!e.inUse || e.handle != owner || e.id != kInterfaceRecordId) continue;
    if (e.size >= kCanRecordSize) {
      if (const uint64_t nominal = RateOf(e.value, kCanSetBaudOffset, kCanBaudOffset)) rates.nominal = nominal;
      if (const uint64_t data = RateOf(e.value, kCanSetFdBaudOffset, kCanFdBaudOffset)) rates.data = data;
    } else if (e.size >= 4) {
      uint32_t rate = 0;
      std::memcpy(&rate, e.value, sizeof rate);
      if (rate != 0) rates.nominal = rate;
    }
  }
  if (linSetRate != 0) rates.nominal = linSetRate;
  return rates;
}

bool cSimBoard::PortRateProperty(uint32_t port, uint32_t key, uint32_t& value) const {
  uint64_t nominal = 0, data = 0;
  if (IsFlexRay()) {
    // The baud code of the interface record the port was configured with.
    static constexpr uint64_t kFlexRayRates[] = {10000000, 5000000, 2500000};
    const int32_t owner = -1 - int32_t(port);
    for (const tPropertyEntry& e : m_state.properties) {
      if (!e.inUse || e.handle != owner || e.id != kInterfaceRecordId || e.size < 8) continue;
      uint32_t code = 0;
      std::memcpy(&code, e.value + 4, sizeof code);
      if (code < std::size(kFlexRayRates)) nominal = kFlexRayRates[code];
    }
  } else {
    const tBitRates rates = PortBitRates(port);
    nominal = rates.nominal;
    data = rates.data;
  }
  switch (key) {
    case kKeyBaudRate: case kKeyBaudRateLow: value = uint32_t(nominal); return nominal != 0;
    case kKeyBaudRateHigh: value = uint32_t(nominal >> 32); return nominal != 0;
    case kKeyFdBaudRate: case kKeyFdBaudRateLow: value = uint32_t(data); return data != 0;
    case kKeyFdBaudRateHigh: value = uint32_t(data >> 32); return data != 0;
    default: return false;
  }
}

tSimObject* cSimBoard::NextOutput(uint32_t port) {
  struct tHead {
    tSimObject* object;
    uint32_t id;
    uint64_t queuedNs;
  };
  std::vector<tHead> heads;
  uint8_t frame[kFrameHeaderSize + 0x800];
  for (tSimObject& o : m_state.objects[port]) {
    if (!o.inUse || o.role != eObjectRole::kOutput || o.state != kStateRunning || !QueueIsSound(o)) continue;
    cObjectQueue queue(o, m_node.Arena());
    while (queue.Used() > 0) {
      if (queue.PeekOne(frame, sizeof frame) == 0) {  // damaged queue content: drop it
        queue.Clear();
        break;
      }
      if (FrameType(frame) == kFrameTypeMarker) return &o;
      if (!LinTakeResponse(port, frame)) {
        uint64_t queuedNs = 0;  // see WriteObject
        std::memcpy(&queuedNs, frame, sizeof queuedNs);
        heads.push_back({&o, FrameIdentifier(frame) & kArbitrationMask, queuedNs});
        break;
      }
      queue.PopOne(frame, sizeof frame);
      ++o.framesOut;
    }
  }
  if (heads.empty()) return nullptr;
  // Arbitration starts when the bus is free and a frame waits; frames queued
  // after that (a player running late sees them together) wait their turn.
  uint64_t firstQueuedNs = heads.front().queuedNs;
  for (const tHead& h : heads) firstQueuedNs = std::min(firstQueuedNs, h.queuedNs);
  const uint64_t arbitrationNs = std::max(m_state.ports[port].busFreeNs, firstQueuedNs) + kArbitrationWindowNs;
  const tHead* best = nullptr;
  for (const tHead& h : heads)
    if (h.queuedNs <= arbitrationNs && (!best || h.id < best->id)) best = &h;
  return best->object;
}

bool cSimBoard::TransmitClaim(uint32_t port, uint64_t player) {
  if (port >= kMaxPorts) return false;
  const tProgram program = ThisProgram();
  cBoardLock lock(&m_state);
  if (!ValidPort(int32_t(port)) || IsFlexRay()) return false;
  tPortState& ps = m_state.ports[port];
  ps.transmitPlayer = player;
  ps.transmitPid = program.pid;
  ps.transmitStart = program.start;
  ps.transmitSteppedNs = MonotonicNs();
  return true;
}

bool cSimBoard::HandoffOrphaned(const tPortState& ps) {
  return ps.handoffSequence != 0 && kelhost::ProcessGone(ps.handoffPid, ps.handoffStart);
}

bool cSimBoard::TransmitOrphaned(const tPortState& ps, uint64_t nowNs) {
  if (HandoffOrphaned(ps)) return true;
  return ps.transmitPlayer != 0 && ps.transmitSteppedNs + kOverduePlayerNs < nowNs &&
         kelhost::ProcessGone(ps.transmitPid, ps.transmitStart);
}

bool cSimBoard::TakeBatchOnce(uint32_t port, const tBatch& batch) {
  if (batch.sequence == 0) return true;
  tPortState& ps = m_state.ports[port];
  tSeenBatch* entry = nullptr;
  for (tSeenBatch& seen : ps.seen)
    if (seen.source == batch.source) entry = &seen;
  if (entry && batch.sequence <= entry->sequence) return false;
  if (!entry) {
    // The source not seen for longest gives way.
    entry = &ps.seen[0];
    for (tSeenBatch& seen : ps.seen)
      if (seen.used < entry->used) entry = &seen;
    entry->source = batch.source;
  }
  entry->sequence = batch.sequence;
  entry->used = ++ps.seenUse;
  return true;
}

bool cSimBoard::TransmitStep(uint32_t port, uint64_t player, uint64_t nowNs, std::vector<uint8_t>& frames,
                             uint64_t& dueNs, tBatch& batch) {
  if (port >= kMaxPorts) return false;
  std::vector<tMarker> markers;
  bool more = true;
  {
    cBoardLock lock(&m_state);
    tPortState& ps = m_state.ports[port];
    if (!ValidPort(int32_t(port)) || ps.transmitPlayer != player) return false;
    ps.transmitSteppedNs = nowNs;
    uint8_t* handoff = m_node.TransmitHandoff(port);
    if (ps.handoffSequence != 0) {
      if (ps.handoffSize > kFlexRayPendingBytes) {  // damaged: dropped
        ps.handoffSequence = 0;
      } else if (ps.handoffPlayer == player || HandoffOrphaned(ps)) {
        // Handed on again: the ports that took it before ignore it.
        frames.assign(handoff, handoff + ps.handoffSize);
        ps.handoffPlayer = player;
        NoteHandoffHolder(ps);
        batch = {ps.transmitSource, ps.handoffSequence};
        dueNs = nowNs;
        return true;
      } else {
        // Another program's player hands its batch on: the frames after it wait.
        dueNs = nowNs + kHandoffLookNs;
        return true;
      }
    }
    if (m_state.faults.transmitPaused) {
      // Held up: nothing leaves the queues until the pause ends.
      dueNs = nowNs + kPausedLookNs;
      return true;
    }
    const tBitRates rates = PortBitRates(port);
    uint8_t frame[kFrameHeaderSize + 0x800];
    for (;;) {
      tSimObject* output = ps.interfaceState == kStateRunning ? NextOutput(port) : nullptr;
      if (!output) {
        // Nothing waits: the next frame finds the bus free when it comes.
        ps.transmitPlayer = 0;
        more = false;
        break;
      }
      cObjectQueue queue(*output, m_node.Arena());
      queue.PeekOne(frame, sizeof frame);
      if (FrameType(frame) == kFrameTypeMarker) {
        // Its event fires once the frames before it were delivered.
        if (!frames.empty()) {
          dueNs = nowNs;
          break;
        }
        queue.PopOne(frame, sizeof frame);
        markers.push_back({port, output->handle, FrameIdentifier(frame)});
        continue;
      }
      if (frames.size() + FrameSize(frame) > kFlexRayPendingBytes) {
        dueNs = nowNs;  // the batch is full: the rest follows in the next
        break;
      }
      uint64_t queuedNs = 0;  // see WriteObject
      std::memcpy(&queuedNs, frame, sizeof queuedNs);
      const uint64_t endNs = std::max(ps.busFreeNs, queuedNs) + WireTimeNs(frame, rates);
      if (endNs > nowNs) {
        dueNs = endNs;
        break;
      }
      const uint32_t size = queue.PopOne(frame, sizeof frame);
      const uint64_t stamp = Stamp(endNs);
      std::memcpy(frame, &stamp, sizeof stamp);
      frames.insert(frames.end(), frame, frame + size);
      ps.busFreeNs = endNs;
      ++output->framesOut;
      ++ps.framesTransmitted;
    }
    if (!frames.empty()) {
      // In hand until the player says they are on the bus.
      if (ps.transmitSource == 0) ps.transmitSource = NewTransmitSource();
      std::memcpy(handoff, frames.data(), frames.size());
      ps.handoffSize = uint32_t(frames.size());
      ps.handoffSequence = ++ps.transmitSequence;
      ps.handoffPlayer = player;
      NoteHandoffHolder(ps);
      batch = {ps.transmitSource, ps.handoffSequence};
    }
    for (const tMarker& marker : markers) FireMarker(marker);
  }
  if (!markers.empty()) WakeAll(&m_state.eventSequence);
  return more;
}

void cSimBoard::TransmitDelivered(uint32_t port, const tBatch& batch) {
  if (port >= kMaxPorts || batch.sequence == 0) return;
  cBoardLock lock(&m_state);
  tPortState& ps = m_state.ports[port];
  if (ps.handoffSequence == batch.sequence && ps.transmitSource == batch.source) ps.handoffSequence = 0;
}

bool cSimBoard::TransmitOrphaned(uint32_t port) {
  if (port >= kMaxPorts) return false;
  const uint64_t now = MonotonicNs();
  cBoardLock lock(&m_state);
  return ValidPort(int32_t(port)) && !IsFlexRay() && TransmitOrphaned(m_state.ports[port], now);
}

}  // namespace kelsim
