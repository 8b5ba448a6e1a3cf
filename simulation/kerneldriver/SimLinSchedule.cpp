// The LIN master schedules of the simulated board: what the interface object
// uploads, the schedule state it writes, and the header each slot sends.
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimFrames.h"

#include "foundation/host/ProcessStart.h"
#include "kelvornStatus.h"

#include <algorithm>
#include <cstring>

namespace kelsim {

namespace {

// Property keys (value-form byte masked off).
constexpr uint32_t kKeyLinMaster = 0x100072;
constexpr uint32_t kKeyLinFrameTable = 0x01FFFB;
constexpr uint32_t kKeyLinSchedule = 0x01FFF8;
constexpr uint32_t kKeyLinScheduleState = 0x130081;
constexpr uint32_t kKeyLinScheduleMode = 0x130083;

constexpr uint32_t kRunContinuous = 0;
constexpr uint32_t kRunNull = 2;
constexpr uint32_t kEntryUnconditional = 0;
constexpr uint32_t kEntryEventTriggered = 2;
constexpr uint32_t kEntryNodeConfiguration = 3;
constexpr uint32_t kDescriptorKnown = 0x80000000u;
constexpr uint8_t kFrameTypeLin = 0x40;
constexpr uint32_t kMasterRequestId = 0x3C;
constexpr uint32_t kMaxLinPayload = 8;
// A slot never takes less than this, so a schedule of zero delays cannot
// flood the bus.
constexpr uint64_t kMinSlotNs = 1000000;

bool Complete(const tLinSchedule& s) {
  return s.runMode == kRunNull || (s.entryCount > 0 && s.received >= s.entryCount);
}

}  // namespace

int32_t cSimBoard::LinProperty(uint32_t port, uint32_t key, const void* value, uint32_t size, tAfter& after) {
  tLinPort& lin = m_state.lin[port];
  uint32_t words[kMaxPropertyValue / 4] = {};
  const uint32_t count = std::min<uint32_t>(size, kMaxPropertyValue) / 4;
  if (count) std::memcpy(words, value, count * 4);
  switch (key) {
    case kKeyLinMaster: {
      if (size < 4) return 0;
      const uint32_t master = words[0] != 0 ? 1 : 0;
      // A controller keeps its role while it communicates.
      if (master != lin.master && m_state.ports[port].interfaceState == kStateRunning)
        return kelvornDriverErrLockedWhileRunning;
      lin.master = master;
      return 0;
    }
    case kKeyLinFrameTable:
      if (size % 4 != 0) return kelvornErrBadArgument;
      for (uint32_t i = 0; i < count; ++i) lin.descriptors[words[i] & 0x3F] = words[i] | kDescriptorKnown;
      return 0;
    case kKeyLinSchedule:
      if (size % 4 != 0) return kelvornErrBadArgument;
      return LinStoreSchedule(lin, words, count);
    case kKeyLinScheduleState:
    case kKeyLinScheduleMode:
      // Shorter values are the caller's error to report.
      return size >= 4 ? LinSelect(port, words[0], after) : 0;
    default:
      return 0;
  }
}

int32_t cSimBoard::LinStoreSchedule(tLinPort& lin, const uint32_t* words, uint32_t count) {
  if (count < 2) return kelvornErrBadArgument;
  const uint32_t index = words[0] & 0xFF;
  const uint32_t priority = (words[0] >> 8) & 0xFF;
  const uint32_t runMode = (words[0] >> 16) & 0xFF;
  const uint32_t total = words[1] & 0xFF;
  // The board keeps the first kLinMaxSchedules schedules; later ones are
  // taken but cannot be selected.
  if (index >= kLinMaxSchedules) return 0;
  tLinSchedule& s = lin.schedules[index];
  // A schedule uploaded anew stops playing until it is selected again.
  if (lin.playing && (lin.current == index || lin.resume == index)) {
    lin.playing = 0;
    lin.resume = kLinNoSchedule;
  }
  if (runMode == kRunNull) {
    if (count != 2) return kelvornErrBadArgument;
    std::memset(&s, 0, sizeof s);
    s.priority = priority;
    s.runMode = runMode;
    s.entryCount = total;
    return 0;
  }
  const uint32_t chunk = (words[1] >> 8) & 0xFF;
  const uint32_t first = (words[1] >> 16) & 0xFF;
  if (chunk == 0 || total == 0 || first + chunk > total || count != 2 + 3 * chunk) return kelvornErrBadArgument;
  // The first chunk starts the schedule afresh; later ones must follow on.
  if (first == 0) {
    std::memset(&s, 0, sizeof s);
  } else if (s.runMode != runMode || s.entryCount != total || s.received != first) {
    return kelvornErrBadArgument;
  }
  s.priority = priority;
  s.runMode = runMode;
  s.entryCount = total;
  std::memcpy(s.entries[first], words + 2, chunk * 3 * sizeof(uint32_t));
  s.received = first + chunk;
  return 0;
}

int32_t cSimBoard::LinSelect(uint32_t port, uint32_t index, tAfter& after) {
  tLinPort& lin = m_state.lin[port];
  if (index >= kLinMaxSchedules || !Complete(lin.schedules[index])) return kelvornErrBadArgument;
  const tLinSchedule& chosen = lin.schedules[index];
  if (chosen.runMode == kRunNull) {
    lin.playing = 0;
    lin.resume = kLinNoSchedule;
    return 0;
  }
  const bool runOnceRunning = lin.playing && lin.schedules[lin.current].runMode != kRunContinuous;
  if (chosen.runMode == kRunContinuous && runOnceRunning) {
    // The run-once schedule finishes first.
    lin.resume = index;
    return 0;
  }
  if (chosen.runMode != kRunContinuous)
    lin.resume = runOnceRunning ? lin.resume : (lin.playing ? lin.current : kLinNoSchedule);
  else
    lin.resume = kLinNoSchedule;
  lin.current = index;
  lin.entry = 0;
  lin.dueNs = MonotonicNs();
  lin.playing = 1;
  after.linPlayPorts |= 1u << port;
  return 0;
}

bool cSimBoard::LinTakeResponse(uint32_t port, const uint8_t* frame) {
  if (FrameType(frame) != kFrameTypeLin) return false;
  tLinPort& lin = m_state.lin[port];
  const uint32_t length = FramePayloadLength(frame);
  if (length == 0 || length > kMaxLinPayload) return false;
  tLinResponse& r = lin.responses[FrameIdentifier(frame) & 0x3F];
  r.length = length;
  std::memcpy(r.data, frame + kFrameHeaderSize, length);
  // A slave only answers the master's headers; a master sends at once
  // unless a schedule plays.
  return !lin.master || lin.playing != 0;
}

void cSimBoard::AppendLinFrame(uint32_t port, uint64_t headerNs, uint32_t identifier, const uint8_t* payload,
                               uint32_t length, std::vector<uint8_t>& frames) const {
  uint8_t record[kFrameHeaderSize + kMaxLinPayload] = {};
  std::memcpy(record + 8, &identifier, sizeof identifier);
  record[12] = kFrameTypeLin;
  record[15] = uint8_t(length);
  if (length) std::memcpy(record + kFrameHeaderSize, payload, length);
  // Stamped when the response's last bit will have passed.
  const uint64_t stamp = Stamp(headerNs + WireTimeNs(record, PortBitRates(port)));
  std::memcpy(record, &stamp, sizeof stamp);
  frames.insert(frames.end(), record, record + sizeof record);
}

bool cSimBoard::LinSlotFrame(uint32_t port, uint64_t headerNs, const uint32_t* entry,
                             std::vector<uint8_t>& frames) const {
  const tLinPort& lin = m_state.lin[port];
  const uint32_t type = entry[0] & 3;
  const uint32_t number = (entry[0] >> 2) & 0x3F;
  const tLinResponse& response = lin.responses[number];
  if (type == kEntryNodeConfiguration) {
    uint8_t payload[kMaxLinPayload];
    std::memcpy(payload, entry + 1, kMaxLinPayload);
    AppendLinFrame(port, headerNs, kMasterRequestId, payload, kMaxLinPayload, frames);
  } else if ((type == kEntryUnconditional || type == kEntryEventTriggered) && response.length) {
    AppendLinFrame(port, headerNs, number, response.data, response.length, frames);
  } else if (type == kEntryUnconditional || type == kEntryEventTriggered) {
    return false;  // a slave may answer
  }
  return true;
}

void cSimBoard::LinAnswer(uint32_t port, uint64_t headerNs, int32_t unanswered, const uint8_t* data,
                          uint32_t length, std::vector<uint8_t>& frames) {
  if (port >= kMaxPorts || unanswered < 0) return;
  cBoardLock lock(&m_state);
  const uint32_t number = uint32_t(unanswered) & 0x3F;
  const uint32_t type = uint32_t(unanswered) >> 8;
  if (data && length > 0 && length <= kMaxLinPayload) {
    AppendLinFrame(port, headerNs, number, data, length, frames);
  } else if (type == kEntryUnconditional && (m_state.lin[port].descriptors[number] & kDescriptorKnown)) {
    // Nobody answers: the frame goes out with its described length.
    const uint8_t zeros[kMaxLinPayload] = {};
    AppendLinFrame(port, headerNs, number, zeros,
                   std::min<uint32_t>((m_state.lin[port].descriptors[number] >> 8) & 0xF, kMaxLinPayload), frames);
  }
}

bool cSimBoard::LinSlaveResponse(uint32_t port, uint32_t identifier, uint8_t* data, uint32_t& length) {
  if (port >= kMaxPorts || IsFlexRay()) return false;
  cBoardLock lock(&m_state);
  if (ValidPort(int32_t(port))) NextOutput(port);  // responses written before the header
  const tLinPort& lin = m_state.lin[port];
  const tLinResponse& r = lin.responses[identifier & 0x3F];
  if (!ValidPort(int32_t(port)) || lin.master || m_state.ports[port].interfaceState != kStateRunning ||
      r.length == 0 || r.length > kMaxLinPayload)
    return false;
  std::memcpy(data, r.data, r.length);
  length = r.length;
  return true;
}

bool cSimBoard::LinClaim(uint32_t port, uint64_t player) {
  if (IsFlexRay()) return FlexRayClaim(port, player);
  if (port >= kMaxPorts) return false;
  cBoardLock lock(&m_state);
  tLinPort& lin = m_state.lin[port];
  if (!ValidPort(int32_t(port)) || !lin.playing) return false;
  lin.player = player;
  lin.playerStart = kelhost::HolderStart(uint32_t(player >> 32));
  return true;
}

bool cSimBoard::LinOrphaned(uint32_t port) {
  if (port >= kMaxPorts || IsFlexRay()) return false;
  const uint64_t now = MonotonicNs();
  cBoardLock lock(&m_state);
  const tLinPort& lin = m_state.lin[port];
  // A live player sends each header when due: one long overdue is looked up.
  return ValidPort(int32_t(port)) && lin.playing && lin.master &&
         m_state.ports[port].interfaceState == kStateRunning && lin.dueNs + kOverduePlayerNs < now &&
         kelhost::ProcessGone(uint32_t(lin.player >> 32), lin.playerStart);
}

bool cSimBoard::LinStep(uint32_t port, uint64_t player, uint64_t nowNs, std::vector<uint8_t>& frames,
                        uint64_t& dueNs, int32_t& unanswered) {
  unanswered = -1;
  if (port >= kMaxPorts || IsFlexRay()) return false;
  cBoardLock lock(&m_state);
  tLinPort& lin = m_state.lin[port];
  if (!ValidPort(int32_t(port)) || !lin.playing || lin.player != player || !lin.master ||
      m_state.ports[port].interfaceState != kStateRunning)
    return false;
  if (lin.current >= kLinMaxSchedules || !Complete(lin.schedules[lin.current])) {
    lin.playing = 0;
    return false;
  }
  if (nowNs < lin.dueNs) {
    dueNs = lin.dueNs;
    return true;
  }
  // A response written before this slot starts goes out in it: take what
  // the port's output queues hold now instead of when the transmit player
  // looks next.
  NextOutput(port);
  const tLinSchedule& s = lin.schedules[lin.current];
  const uint32_t* entry = s.entries[std::min(lin.entry, kLinMaxEntries - 1)];
  if (!LinSlotFrame(port, nowNs, entry, frames)) unanswered = int32_t(((entry[0] >> 2) & 0x3F) | (entry[0] & 3) << 8);
  ++lin.headersSent;
  const uint64_t delayNs = std::max<uint64_t>(uint64_t((entry[0] >> 8) & 0x3FFFFF) * 1000, kMinSlotNs);
  // The next header follows this one after the slot at the earliest: a
  // late player shifts the schedule instead of crowding the bus.
  lin.dueNs = std::max(lin.dueNs, nowNs) + delayNs;
  if (++lin.entry >= s.entryCount) {
    lin.entry = 0;
    if (s.runMode != kRunContinuous) {
      // A run-once schedule ends: back to the one it interrupted, if any.
      if (lin.resume != kLinNoSchedule && lin.resume < kLinMaxSchedules && Complete(lin.schedules[lin.resume])) {
        lin.current = lin.resume;
      } else {
        lin.playing = 0;
      }
      lin.resume = kLinNoSchedule;
    }
  }
  dueNs = lin.dueNs;
  return true;
}

}  // namespace kelsim
