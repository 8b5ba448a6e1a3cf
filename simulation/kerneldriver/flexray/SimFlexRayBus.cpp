// The FlexRay side of the simulated board: the records it refuses, the
// cycles it plays while an interface runs, and what its inputs receive.
#include <algorithm>
#include <cstring>

#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimFrames.h"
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
// The front "slot" of a queue that starts with a marker.
constexpr uint32_t kMaxSlotPlusOne = kFlexRayMaxSlot + 1;

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One frame of a cycle before it is laid out.
struct tSlotFrame {
  uint32_t slot;
  uint8_t flags;
  std::vector<uint8_t> payload;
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
  // A frame object sends in its own slot, whatever the records say; a PDU
  // object in the frames that carry it.
  if (object.addressWords != 0 && DecodeFlexRayAddress(object.address[0], address)) return true;
  if (FlexRayPduLength(object) != 0) return true;
  tFlexRayGeometry geometry{};
  const bool configured = FlexRayGeometry(port, geometry);
  for (uint32_t at = 0; at < size; at += FrameSize(frames + at)) {
    const uint8_t* frame = frames + at;
    if (FrameType(frame) == kFrameTypeMarker) continue;
    const uint32_t slot = FrameIdentifier(frame);
    const uint32_t length = FramePayloadLength(frame);
    const uint32_t lastSlot = configured ? std::min(kFlexRayMaxSlot, geometry.staticSlots + geometry.minislots)
                                         : kFlexRayMaxSlot;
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
  bus.startStamp = NowTimestamp();
  bus.cyclesPlayed = 0;
  // Without a coldstart node the controller listens for one and never
  // reaches a cycle: nothing is played.
  if (FlexRayCanStart(port)) after.linPlayPorts |= 1u << port;
  FlexRayWriteState(port);
}

void cSimBoard::FlexRayWriteState(uint32_t port) {
  uint8_t* block = m_node.StatusBlock(port);
  const tFlexRayPort& bus = m_state.flexray[port];
  const tPortState& ps = m_state.ports[port];
  tFlexRayGeometry geometry{};
  const bool configured = FlexRayGeometry(port, geometry);
  const uint32_t running = FlexRayCanStart(port) ? kPocNormalActive : kPocStartup;
  Put32(block + kPocStateOffset, ps.interfaceState == kStateRunning ? running : 0);
  Put32(block + kCycleCounterOffset, bus.cyclesPlayed > 0 ? uint32_t((bus.cyclesPlayed - 1) % kFlexRayCycleCount) : 0);
  Put32(block + kCyclesPlayedOffset, uint32_t(bus.cyclesPlayed));
  Put32(block + kFramesSentOffset, uint32_t(ps.framesTransmitted));
  Put32(block + kFramesReceivedOffset, uint32_t(ps.framesReceived));
  Put32(block + kChannelsOffset, configured ? geometry.channels : 0);
}

bool cSimBoard::FlexRayClaim(uint32_t port, uint64_t player) {
  if (port >= kMaxPorts) return false;
  cBoardLock lock(&m_state);
  if (!ValidPort(int32_t(port)) || m_state.ports[port].interfaceState != kStateRunning || !FlexRayCanStart(port))
    return false;
  m_state.flexray[port].player = player;
  return true;
}

bool cSimBoard::FlexRayStep(uint32_t port, uint64_t player, uint64_t nowNs, std::vector<uint8_t>& frames,
                            uint64_t& dueNs) {
  if (port >= kMaxPorts) return false;
  std::vector<tMarker> markers;
  {
    cBoardLock lock(&m_state);
    tFlexRayPort& bus = m_state.flexray[port];
    tFlexRayGeometry geometry{};
    if (!ValidPort(int32_t(port)) || bus.player != player || m_state.ports[port].interfaceState != kStateRunning ||
        !FlexRayGeometry(port, geometry))
      return false;
    const uint64_t cycleNs = geometry.CycleNs();
    const uint64_t ended = nowNs > bus.startNs ? (nowNs - bus.startNs) / cycleNs : 0;
    if (ended > bus.cyclesPlayed + kMaxCatchUpCycles) bus.cyclesPlayed = ended - kMaxCatchUpCycles;
    for (; bus.cyclesPlayed < ended; ++bus.cyclesPlayed)
      FlexRayPlayCycle(port, geometry, bus.cyclesPlayed, frames, markers);
    FlexRayWriteState(port);
    dueNs = bus.startNs + (bus.cyclesPlayed + 1) * cycleNs;
    for (const tMarker& marker : markers) FireMarker(marker);
  }
  if (!markers.empty()) WakeAll(&m_state.eventSequence);
  return true;
}

void cSimBoard::FlexRayTakeFrame(tSimObject& object, uint32_t port, std::vector<uint8_t>& record,
                                 std::vector<tMarker>& markers) {
  record.clear();
  if (object.state != kStateRunning || !QueueIsSound(object)) return;
  cObjectQueue queue(object, m_node.Arena());
  uint8_t frame[kMaxRecord];
  // Markers fire once everything before them went out.
  auto popMarkers = [&] {
    uint32_t size = 0;
    while ((size = queue.PeekOne(frame, sizeof frame)) != 0 && FrameType(frame) == kFrameTypeMarker) {
      queue.PopOne(frame, sizeof frame);
      markers.push_back({port, object.handle, FrameIdentifier(frame)});
    }
  };
  popMarkers();
  const uint32_t size = queue.PopOne(frame, sizeof frame);
  if (size == 0) {
    if (queue.Used() > 0) queue.Clear();  // damaged content: dropped
    return;
  }
  record.assign(frame, frame + size);
  // A single-point object keeps its newest frame for the next due cycle.
  if (object.streamType == 2 && queue.Used() == 0) queue.Push(frame, size);
  popMarkers();
}

uint32_t cSimBoard::FlexRayFrontSlot(tSimObject& object, uint32_t cycle) {
  if (object.state != kStateRunning || !QueueIsSound(object)) return 0;
  uint8_t frame[kMaxRecord];
  cObjectQueue queue(object, m_node.Arena());
  const uint32_t size = queue.PeekOne(frame, sizeof frame);
  if (size == 0) return 0;
  if (FrameType(frame) == kFrameTypeMarker) return kMaxSlotPlusOne;
  // A stream frame waits for the cycle its info byte names.
  return frame[14] % kFlexRayCycleCount == cycle ? FrameIdentifier(frame) & 0x7FF : 0;
}

void cSimBoard::FlexRayPlayCycle(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                                 std::vector<uint8_t>& frames, std::vector<tMarker>& markers) {
  const uint32_t cycle = uint32_t(cycleIndex % kFlexRayCycleCount);
  std::vector<tSlotFrame> slots;
  std::vector<uint8_t> record;
  auto payloadOf = [](const std::vector<uint8_t>& r) {
    return std::vector<uint8_t>(r.begin() + kFrameHeaderSize, r.begin() + kFrameHeaderSize + FramePayloadLength(r.data()));
  };
  for (tSimObject& o : m_state.objects[port]) {
    if (!o.inUse || o.role != eObjectRole::kOutput || FlexRayPduLength(o) != 0) continue;
    tFlexRayAddress address{};
    if (o.addressWords == 0 || !DecodeFlexRayAddress(o.address[0], address)) {
      // A stream: its frames go in order at their slots, one per slot and
      // cycle, each in the cycle its info byte names.
      std::vector<uint32_t> used;
      for (uint32_t slot = FlexRayFrontSlot(o, cycle); slot != 0; slot = FlexRayFrontSlot(o, cycle)) {
        if (slot != kMaxSlotPlusOne && std::find(used.begin(), used.end(), slot) != used.end()) break;
        FlexRayTakeFrame(o, port, record, markers);
        if (record.empty()) break;
        used.push_back(slot);
        slots.push_back({slot, record[13], payloadOf(record)});
      }
      continue;
    }
    if (address.slot > geometry.staticSlots + geometry.minislots || !address.DueIn(cycle)) continue;
    FlexRayTakeFrame(o, port, record, markers);
    tSlotFrame frame{address.slot, uint8_t(address.channels << kChannelShift), {}};
    if (!record.empty()) {
      frame.flags = uint8_t((record[13] & kFlexRayFlagBits) | (address.channels << kChannelShift));
      frame.payload = payloadOf(record);
    }
    // The frame object's second address word is its payload length.
    const uint32_t length = o.addressWords >= 2 && o.address[1] != 0 ? std::min(o.address[1], kFlexRayMaxPayload)
                                                                     : geometry.PayloadOf(address.slot);
    const bool withPdus = address.carriesPdus && FlexRayAddPdus(port, o.address[0], length, frame.payload, markers);
    if (!record.empty() || withPdus) slots.push_back(std::move(frame));
  }
  std::stable_sort(slots.begin(), slots.end(), [](const tSlotFrame& a, const tSlotFrame& b) { return a.slot < b.slot; });
  const uint64_t cycleStamp = m_state.flexray[port].startStamp + cycleIndex * geometry.CycleNs() / 100;
  tPortState& ps = m_state.ports[port];
  for (const tSlotFrame& frame : slots) {
    const auto length = uint32_t(std::min<size_t>(frame.payload.size(), kFlexRayMaxPayload));
    const uint32_t size = length == 0 ? 24 : kFrameHeaderSize + ((length + 7) & ~7u);
    const size_t at = frames.size();
    frames.resize(at + size, 0);
    uint8_t* out = frames.data() + at;
    Put64(out, cycleStamp + geometry.SlotOffsetNs(frame.slot) / 100);
    Put32(out + 8, frame.slot);
    out[12] = kTypeFlexRay;
    out[13] = frame.flags;
    out[14] = uint8_t(cycle);
    out[15] = uint8_t(length);
    if (length) std::memcpy(out + kFrameHeaderSize, frame.payload.data(), length);
    ++ps.framesTransmitted;
  }
}

bool cSimBoard::FlexRayAddPdus(uint32_t port, uint32_t frameWord, uint32_t frameLength, std::vector<uint8_t>& payload,
                               std::vector<tMarker>& markers) {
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
    if (!carried) continue;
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
