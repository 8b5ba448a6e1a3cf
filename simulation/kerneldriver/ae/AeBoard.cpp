/*
 * Carries out the driver requests of a simulated Ethernet board on state that is shared under
 * cAeLock. Request checks sizes and injected faults, then dispatches; an object is created,
 * committed and started before it moves frames. A write books wire time on its port, sleeps until
 * the frame has passed, and hands it to the port's monitors, the tap and the other ports of the
 * bus, where ReceiveAtPort stamps it and fills the receive queues that ReadDescriptors empties.
 * Blocked reads and waits sleep on the state's sequence word and look again after each wake-up.
 */
#include "simulation/kerneldriver/ae/AeBoard.h"

#include "foundation/host/ProcessStart.h"

#include <pcap/bpf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "hwmanager/ae/formats/EnetFormats.h"
#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "kelvrnaeDriver.h"
#include "simulation/kerneldriver/SimBusTable.h"
#include "simulation/kerneldriver/SimNodeFile.h"
#include "simulation/kerneldriver/ae/AeCounters.h"

namespace kelsim::ae {

namespace rq = kelvrnhm_ae_1_0::requests;
using kelvrnhm_ae_1_0::tDriverStatus;
using kelvrnhm_ae_1_0::tEnetRxDescriptor;
using kelvrnhm_ae_1_0::tEnetTxDescriptor;

namespace {

// As a port this value addresses the device itself, as an object handle the port itself, and as a
// timeout it means waiting without limit.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// A blocked read or wait that finds the board pulled: the request fails with ENODEV.
constexpr int32_t kAnswerPulled = INT32_MIN;
// Opcode of the pseudo-instruction in front of each expression of a filter list; its k field holds
// the number of instructions that follow it.
constexpr uint32_t kMarkerCode = 0xFFFF;
constexpr uint64_t kCatchUpNs = 1000000;
// Interrupt moderation, as a NIC's interrupt throttle: a reader waiting on
// an empty queue is woken by the next frame, but not sooner than this long
// after its last read that took frames, so a stream is taken in batches
// while a lone frame (an ACK after an idle spell) is not held back.
constexpr uint64_t kRxModerationNs = 50000;
constexpr uint32_t kPropPortCount = 0x00120004, kPropSerial = 0x00120005, kPropMac = 0x0A10FEE8,
                   kPropLed = 0x0010FEE3, kPropPayloadMax = 0x00100009, kPropFilter = 0x0A10FED0;
// The device state word the hardware manager reads whenever it refreshes a
// board (the board is always ready: 0).
constexpr uint32_t kPropDeviceState = 0x00E20016;
// The position matters: entry i is kept in the port's settings[i], and SetProperty treats index 2
// as the link speed.
constexpr uint32_t kSettings[6] = {0xE30012, 0xE30013, 0xE30018, 0xE3001A, 0xE30020, 0xE30021};
// Port values the system-configuration expert reads: the link speed in
// Mbit/s, and until written the MAC address as text and 0 for the sleep
// capability and PHY power mode.
constexpr uint32_t kPropLinkSpeedMbps = 0xE30019, kPropMacText = 0x3E30014;
constexpr uint32_t kPropSleepCapability = 0xE30022, kPropPhyPowerMode = 0xE30023;
// Interrupts of a receive object: the reads in mode 1 that took frames.
constexpr uint32_t kPropInterruptCount = 0x0910FEF3;
// Read mode 1 copies into the caller's buffers as mode 0 does, but answers
// a stopped object at once and drops a frame that does not fit.
constexpr uint32_t kReadCopyFrames = 1;
// Write modes: bit 1 also loops each frame back to the port's own receive
// objects (flagged kEnetRxFlagLooped); bit 2 keeps it off the wire.
constexpr uint32_t kWriteLoopBack = 0x2, kWriteInternalOnly = 0x4;
constexpr uint32_t kEnetRxFlagLooped = 0x10;

// Copies instead of casting the pointer, because fields of a request record need not be aligned
// for T.
template <typename T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Put(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

void* Pointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

// Wire time of a frame of `length` bytes (preamble, FCS and gap added).
uint64_t WireNs(uint32_t length, uint64_t speedBps) {
  // The length excludes preamble, FCS and gap, which add 24 bytes. A 60-byte frame thus takes (60
  // + 24) * 8 = 672 bits, or 672 ns at 1 Gbit/s and 6720 ns at 100 Mbit/s. A speed of 0 makes
  // frames take no time instead of dividing by zero.
  const uint64_t bits = uint64_t(length + 8 + 4 + 12) * 8;
  return speedBps == 0 ? 0 : bits * 1000000000u / speedBps;
}

void SleepUntil(uint64_t monotonicNs) {
  struct timespec t {};
  t.tv_sec = time_t(monotonicNs / 1000000000u);
  t.tv_nsec = long(monotonicNs % 1000000000u);
  // The wake-up time is absolute, so starting again after a signal does not lengthen the sleep.
  // clock_nanosleep returns the error itself and leaves errno alone.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// The moderation pause of a queue: short enough that the smallest frames
// at the port's line rate fill at most a quarter of it meanwhile.
uint64_t ModerationNs(const tAeRing& queue, uint64_t speedBps) {
  // One queued record is header plus smallest frame, rounded up to 8 bytes. If 100 such records
  // fit and each frame takes 672 ns, the queue fills in 67200 ns and the pause is 16800 ns; larger
  // queues reach the 50000 ns cap.
  const uint64_t recordBytes = (sizeof(tAeQueuedFrame) + kAeMinFrame + 7) & ~uint64_t{7};
  const uint64_t fillNs = queue.capacity / recordBytes * WireNs(kAeMinFrame, speedBps);
  return std::min(kRxModerationNs, fillNs / 4);
}

// Copies a frame into every running receive object of the port that wants
// it (lock held). `own`: the port's own transmission (monitors only).
void Queue(const cAeNode& node, uint32_t port, const tWireFrame& frame, uint32_t flags) {
  tAeState& s = *node.State();
  const bool own = (flags & kelvrnhm_ae_1_0::kEnetRxFlagTransmitted) != 0;
  tAeQueuedFrame header{};
  header.length = frame.length;
  header.flags = flags;
  header.trailer = 0;
  header.timestamp1 = frame.timestamp1;
  header.timestamp2 = frame.timestamp2;
  // Each object decides for itself: a filter that refuses the frame or a full queue is counted on
  // that object and does not keep the frame from the others.
  for (tAeObject& o : s.objects[port]) {
    if (!o.inUse || o.direction != 0 || o.state != kAeObjectRunning) continue;
    if (own && o.protocolByte1 != 1) continue;
    if ((flags & kEnetRxFlagLooped) != 0 && o.protocolByte1 == 1) continue;  // monitors saw it sent
    if (!FilterAccepts(o.filter, o.filterCount, frame.data, frame.length)) {
      ++o.framesFiltered;
      continue;
    }
    if (RingPush(node.Arena(), o.queue, header, frame.data)) ++o.framesIn;
    else ++o.framesDropped;
  }
}

// Frees an object's slot, keeping where its queue lies in the arena.
// The process that created the object ended (or was killed) without
// destroying it: as a real driver on the close of its descriptors, the
// board frees it.
bool CreatorGone(const tAeObject& o) {
  // Process ids are reused, so the start time stored at creation goes along with the id.
  return kelhost::ProcessGone(o.creatorPid, o.creatorStart);
}

// The queue's place in the arena belongs to the slot and not to the object, so it is saved across
// the clearing and then emptied. Clearing stops at the filter member: anything declared from there
// on keeps its old content for the next object in the slot.
void ResetObject(tAeObject& o) {
  const tAeRing queue = o.queue;
  std::memset(static_cast<void*>(&o), 0, offsetof(tAeObject, filter));
  o.queue = queue;
  RingReset(o.queue);
}

}  // namespace

// Runs a stored filter over a frame; no filter accepts everything. The program is either one plain
// expression or a list with a marker before each expression. With 7 entries, a marker with k = 2,
// two instructions, a marker with k = 3 and three instructions, i goes 0, 3, 7. A list that does
// not add up rejects the frame.
bool FilterAccepts(const uint64_t* program, uint32_t count, const uint8_t* frame, uint32_t length) {
  if (count == 0) return true;
  const auto* insns = reinterpret_cast<const bpf_insn*>(program);
  auto run = [&](const bpf_insn* p) {
    return bpf_filter(p, frame, length, length) != 0;
  };
  if (insns[0].code != kMarkerCode) return run(insns);
  for (uint32_t i = 0; i < count;) {  // several expressions: any one accepting passes
    // The remaining room is compared as count - i - 1, which cannot wrap since i is below count;
    // adding n to i could wrap for a huge k.
    const uint32_t n = insns[i].k;
    if (insns[i].code != kMarkerCode || n == 0 || n > count - i - 1) return false;
    if (run(insns + i + 1)) return true;
    i += n + 1;
  }
  return false;
}

// Checks a filter before SetProperty stores it. FilterAccepts runs the stored instructions without
// validating them again, so the two must agree on the list layout.
bool FilterValid(const uint64_t* program, uint32_t count) {
  if (count == 0) return true;
  std::vector<bpf_insn> insns(count);
  std::memcpy(insns.data(), program, size_t(count) * sizeof(bpf_insn));
  // The validator lets a marker's code pass; inside an expression it is no instruction.
  auto valid = [](const bpf_insn* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      if (p[i].code == kMarkerCode) return false;
    return bpf_validate(p, int(n)) != 0;
  };
  if (insns[0].code != kMarkerCode) return valid(insns.data(), count);
  for (uint32_t i = 0; i < count;) {  // each expression behind its marker on its own
    const uint32_t n = insns[i].k;
    if (insns[i].code != kMarkerCode || insns[i].jt != 0 || insns[i].jf != 0 || n == 0 || n > count - i - 1)
      return false;
    // Validating each expression with its own length makes bpf_validate refuse a jump that would
    // leave it and land in the next marker or expression.
    if (!valid(insns.data() + i + 1, n)) return false;
    i += n + 1;
  }
  return true;
}

// Reserves the wire for one frame and returns when its last bit has passed; the caller holds the
// lock that guards wireFreeNs.
uint64_t BookWire(uint64_t& wireFreeNs, uint32_t length, uint64_t speedBps) {
  const uint64_t now = MonotonicNs();
  // A sender that is at most 1 ms late continues from the booked time, so oversleeping does not
  // lower the line rate. With the wire free at 10.0 ms and now at 10.4 ms, a 12 us frame ends at
  // 10.012 ms and leaves without a wait. At 12 ms the idle time is given up and the frame starts
  // now.
  const uint64_t start = wireFreeNs + kCatchUpNs >= now ? wireFreeNs : now;
  wireFreeNs = start + WireNs(length, speedBps);
  return wireFreeNs;
}

void WaitForWire(uint64_t endNs) {
  if (endNs > MonotonicNs()) SleepUntil(endNs);
}

uint64_t RealtimeAt(const tAeState& state, uint64_t monotonicNs) { return uint64_t(int64_t(monotonicNs) + state.clockOffset); }

// Delivers a frame from the bus to one port: corrects its time stamps to what the port's own link
// could take, queues it for the receive objects and wakes the readers. It takes this board's lock,
// so the caller must not hold it.
void ReceiveAtPort(const cAeNode& node, uint32_t port, const tWireFrame& frame) {
  tAeState& s = *node.State();
  {
    cAeLock lock(&s);
    if (port >= s.identity.portCount) return;
    tAePort& p = s.ports[port];
    // The port takes one frame at a time: the last bit of this one comes
    // no sooner than its whole wire time after the last bit of the one before.
    const uint64_t wireNs = WireNs(frame.length, p.speedBps);
    tWireFrame arrived = frame;
    // With the link taken until 4800 ns and a wire time of 672 ns, a frame sent at 5000 ns arrives
    // at 5472 ns. One sent at 6000 ns keeps its stamp.
    arrived.timestamp2 = std::max(frame.timestamp2, p.rxWireFreeNs + wireNs);
    arrived.timestamp1 = arrived.timestamp2 == frame.timestamp2 ? frame.timestamp1 : RealtimeAt(s, arrived.timestamp2);
    // timestamp1 comes either from the sender or from this board's clock offset, so it needs its
    // own ordering against the frame before. The first frame has no predecessor in lastRxNs.
    if (p.rxFrames != 0) arrived.timestamp1 = std::max(arrived.timestamp1, p.lastRxNs + wireNs);
    p.rxWireFreeNs = arrived.timestamp2;
    // CountReceived decides whether the receive objects see the frame; the port's totals below
    // grow either way.
    if (CountReceived(p, arrived.data, arrived.length))
      Queue(node, port, arrived, kelvrnhm_ae_1_0::kEnetRxFlagReceived);
    ++p.rxFrames;
    p.rxBytes += arrived.length;
    p.lastRxNs = arrived.timestamp1;
  }
  // Woken readers need the lock at once, so it is released first.
  WakeWaiters(s);
}

// Keeps peer nodes open between frames, and opens a path again once its node is no longer linked.
// A failed open removes the entry, so the old node is not held any longer. ToBus calls this with
// m_mutex held.
std::shared_ptr<cAeNode> cAeWire::Node(const std::string& path) {
  auto it = m_nodes.find(path);
  if (it != m_nodes.end() && it->second->Linked()) return it->second;
  auto node = cAeNode::Open(path);
  if (node) m_nodes[path] = node;
  else m_nodes.erase(path);
  return node;
}

// Delivers a frame to the other ports on the sender's bus. The list of targets is cached per
// sending node and port, and is rebuilt when the bus table's generation differs from the one it
// was built from.
void cAeWire::ToBus(const cAeNode& source, uint32_t port, const tWireFrame& frame) {
  thread_local std::vector<tTarget> targets;
  {
    std::lock_guard lock(m_mutex);
    tRoute& route = m_routes[{source.Path(), port}];
    if (!route.table) {
      const char* tablePath = source.Header()->busTablePath;
      const std::string table(tablePath, strnlen(tablePath, sizeof source.Header()->busTablePath));
      std::string error;
      if (!table.empty()) route.table = cBusTable::Open(table, false, error);
      // A node without a usable bus table reaches nobody. The route stays without a table, so the
      // next frame tries to open it again.
      if (!route.table) return;
    }
    if (!route.resolved || route.table->Generation() != route.generation) {
      // The generation is noted before the members are read. If the table changes in between, the
      // stored number is already out of date and the next frame rebuilds the route.
      route.generation = route.table->Generation();
      route.resolved = true;
      route.targets.clear();
      const std::vector<tBusMember> members = route.table->Members();
      std::string bus;
      for (const tBusMember& m : members)
        if (m.port == port && source.Path() == m.node) bus = m.bus;
      // The sender's own bus has to be known before peers can be picked, hence the second pass. A
      // port that is on no bus gets no targets. Another port of the same board is a valid target;
      // only the sending port itself is left out.
      for (const tBusMember& m : members) {
        if (bus.empty() || bus != m.bus || (m.port == port && source.Path() == m.node)) continue;
        if (auto peer = Node(m.node)) route.targets.push_back({peer, m.port});
      }
    }
    // Delivery works on a copy, so m_mutex is not held while the peers' locks are taken.
    targets = route.targets;
  }
  for (const tTarget& t : targets) ReceiveAtPort(*t.node, t.port, frame);
  // The vector lives as long as its thread; clearing it keeps the capacity but lets go of the
  // nodes.
  targets.clear();
}

// ---- requests ---------------------------------------------------------------

tAeObject* cAeBoard::Find(uint32_t port, uint32_t handle) {
  // Handles count from 1 within each port's range, the reverse of the sum in Create. Were
  // kAeHandlesPerPort 100, handle 203 on port 2 would be slot 2. The subtraction wraps for handles
  // that are too small, and the check below refuses those. The pointer leads into shared state, so
  // it holds only while the lock does and must be looked up again afterwards.
  if (port >= m_state.identity.portCount) return nullptr;
  const uint32_t slot = handle - port * kAeHandlesPerPort - 1;
  if (handle <= port * kAeHandlesPerPort || slot >= kAeObjectsPerPort) return nullptr;
  tAeObject& o = m_state.objects[port][slot];
  return o.inUse ? &o : nullptr;
}

// Uses up one injected fault, if one applies, and gives the answer that replaces the request; the
// caller holds the lock. Interruptions come first and hit blocking requests only. An errorRequest
// of 0 matches any code, so an errorCount of 2 then fails the next two requests.
bool cAeBoard::Fault(uint32_t code, bool blocking, int32_t& answer) {
  tAeFaults& f = m_state.faults;
  if (blocking && f.interruptCount > 0) {
    --f.interruptCount;
    answer = kelapalerr_interrupted;
    return true;
  }
  if (f.errorCount > 0 && (f.errorRequest == 0 || f.errorRequest == code)) {
    --f.errorCount;
    answer = f.errorCode;
    return true;
  }
  return false;
}

// Results travel two ways. The return value is an errno for a request that never got an answer:
// unknown code, wrong sizes or a pulled board. Anything the driver itself would report goes into
// the status at the end of the output, with a return of 0.
int cAeBoard::Request(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
  const rq::tRequestShape* shape = rq::FindRequestShape(code);
  if (shape == nullptr) return ENOTTY;
  if (inSize != shape->inputSize || outSize != shape->outputSize) return EINVAL;
  std::memset(out, 0, outSize);
  int32_t answer = 0;
  const bool blocking = code == rq::kReadDescriptors || code == rq::kWaitForState || code == rq::kReadState;
  bool injected = false;
  {
    cAeLock lock(&m_state);
    if (m_state.faults.pulled) return ENODEV;
    ++m_state.requests;
    injected = Fault(code, blocking, answer);
  }
  if (!injected) {
    switch (code) {
      // These four take the lock themselves, since reads, writes and state waits sleep between
      // their locked steps. The requests under default run whole under one lock.
      case rq::kReadDescriptors: answer = ReadDescriptors(in, out); break;
      case rq::kWriteDescriptors: answer = WriteDescriptors(in, out); break;
      case rq::kWaitForState: answer = WaitForState(in); break;
      case rq::kReadState: answer = ReadState(in, out); break;
      default: {
        cAeLock lock(&m_state);
        const uint32_t port = Get<uint32_t>(in), handle = Get<uint32_t>(in + 4);
        // A null result is no error yet: creating an object and the device-wide requests do not
        // use it, and properties may address the port or the device.
        tAeObject* o = Find(port, handle);
        switch (code) {
          case rq::kCreateObject: answer = Create(in, out); break;
          case rq::kDestroyObject:
            if (o == nullptr) answer = kelvornErrBadArgument;
            else ResetObject(*o);
            break;
          // An object goes from created to committed to running. Stop leads back to committed and
          // decommit back to created, which a running object refuses. Start needs the commit
          // first, because that is where the queue gets its size.
          case rq::kCommitObject:
            answer = o == nullptr ? kelvornErrBadArgument : Commit(*o, Get<uint64_t>(in + 8), Get<uint64_t>(in + 16));
            break;
          case rq::kDecommitObject:
            if (o == nullptr) answer = kelvornErrBadArgument;
            else if (o->state == kAeObjectRunning) answer = kelvornErrInvalidMode;
            else o->state = kAeObjectCreated, o->hostAddress = 0, o->hostSize = 0;
            break;
          case rq::kStartObject:
            if (o == nullptr) answer = kelvornErrBadArgument;
            else if (o->state == kAeObjectCreated) answer = kelvornErrInvalidMode;
            else o->state = kAeObjectRunning;
            break;
          case rq::kStopObject:
            if (o == nullptr) answer = kelvornErrBadArgument;
            else if (o->state == kAeObjectRunning) o->state = kAeObjectCommitted;
            break;
          case rq::kSetProperty:
            answer = SetProperty(port, handle, Get<uint32_t>(in + 8), Pointer(Get<uint64_t>(in + 16)),
                                 Get<uint32_t>(in + 24));
            break;
          case rq::kGetProperty: {
            int32_t written = 0;
            answer = GetProperty(port, handle, Get<uint32_t>(in + 8), Pointer(Get<uint64_t>(in + 16)),
                                 Get<uint32_t>(in + 24), written);
            // Stored even when the answer is an error, so a caller whose buffer was too small
            // learns the size it needs.
            Put(out, written);
            break;
          }
          case rq::kFutureTimeTrigger:
            if (o == nullptr) {
              answer = kelvornErrBadArgument;
            } else {
              // The trigger is only recorded here; ReadState compares its time with the clock when
              // asked.
              o->triggerTime = Get<uint64_t>(in + 8);
              o->triggerScale = Get<uint32_t>(in + 16);
              o->triggerArmed = 1;
            }
            break;
          case rq::kWriteState:
            if (o == nullptr) answer = kelvornErrBadArgument;
            else o->stateFlag = Get<uint32_t>(in + 8) != 0;
            break;
          case rq::kReleaseDescriptors:
            answer = o == nullptr ? kelvornErrBadArgument : Release(*o, Get<uint64_t>(in + 8));
            break;
          case rq::kConnectTerminals:
          case rq::kDisconnectTerminals:
            if (o == nullptr) answer = kelvornErrBadArgument;
            break;
          case rq::kBeginSelfTest: ++m_state.selfTests; break;
          case rq::kResetDevice: ++m_state.resets; break;
          default: answer = kelvornErrNotSupported; break;  // 0x20010B, 0x20010E
        }
      }
    }
  }
  if (answer == kAnswerPulled) return ENODEV;
  // Any answered request may have changed what a blocked reader or waiter looks for, such as a
  // state flag or freed ring space, so they are all sent to look again.
  WakeWaiters(m_state);
  // The driver status: the caller's, replaced by this request's answer.
  tDriverStatus status = Get<tDriverStatus>(in + shape->inputStatusOffset);
  // An error the caller already carries, a negative code, is kept although the request was carried
  // out. A code of 0 or a positive one gives way to this request's error, and a request that
  // succeeds passes the caller's status through unchanged.
  if (answer != 0 && status.code >= 0) {
    status = tDriverStatus{};
    status.code = answer;
    status.line = code & 0xFF;
    std::snprintf(status.file, sizeof status.file, "%s", "kelsim_ae");
  }
  Put(out + outSize - sizeof status, status);
  return 0;
}


// Takes the first usable slot of the port and answers with its handle, or with out of memory when
// none is left. Runs under the lock held by Request.
int32_t cAeBoard::Create(const uint8_t* in, uint8_t* out) {
  const uint32_t port = Get<uint32_t>(in), direction = Get<uint32_t>(in + 8);
  if (port >= m_state.identity.portCount || direction > 1) return kelvornErrBadArgument;
  for (uint32_t slot = 0; slot < kAeObjectsPerPort; ++slot) {
    tAeObject& o = m_state.objects[port][slot];
    // Slots of ended processes are reclaimed here, when a new object needs one, and not at the
    // moment the process ends.
    if (o.inUse && !CreatorGone(o)) continue;
    ResetObject(o);
    o.inUse = 1;
    o.creatorPid = static_cast<uint32_t>(::getpid());
    o.creatorStart = kelhost::ProcessStart(o.creatorPid);
    o.handle = port * kAeHandlesPerPort + slot + 1;
    o.direction = direction;
    o.protocolByte1 = Get<uint32_t>(in + 4) & 0xFF;
    o.protocolByte2 = Get<uint32_t>(in + 12) & 0xFF;
    o.state = kAeObjectCreated;
    Put(out, static_cast<int32_t>(o.handle));
    return 0;
  }
  return kelvornErrOutOfMemory;
}

// Ties the caller's memory to a created object and sizes its frame queue. Mode 6 reads place
// frames in that memory; the queue itself lies in the arena.
int32_t cAeBoard::Commit(tAeObject& o, uint64_t address, uint64_t size) {
  if (o.state != kAeObjectCreated) return kelvornErrInvalidMode;
  if (address == 0 || size == 0) return kelvornErrBadArgument;
  o.hostAddress = address;
  o.hostSize = size;
  // The queue follows the size of the caller's memory within fixed bounds, rounded down to whole 8
  // bytes: 100003 within the bounds becomes 100000. hostSize stays unrounded, since the ring in
  // the caller's memory uses every byte.
  o.queue.capacity = uint32_t(std::clamp<uint64_t>(size, kAeQueueBytes, kAeMaxQueueBytes) & ~uint64_t{7});
  RingReset(o.queue);
  // hostAddress means something only in this process, so mode 6 reads from another one are
  // refused.
  o.ownerPid = static_cast<uint32_t>(::getpid());
  o.ringHead = o.ringUsed = 0;
  o.pendingHead = o.pendingCount = 0;
  o.state = kAeObjectCommitted;
  return 0;
}

// Gives back the oldest frames that mode 6 reads placed in the caller's memory, in the order they
// were read. With a ring of 1000 bytes, head 900 and pending lengths 200 and 60, releasing one
// moves the head to 1100 % 1000 = 100 and the used bytes from 260 to 60. A count above the pending
// frames changes nothing.
int32_t cAeBoard::Release(tAeObject& o, uint64_t count) {
  if (count > o.pendingCount) return kelvornErrBadArgument;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t length = o.pending[o.pendingHead];
    o.pendingHead = (o.pendingHead + 1) % kAeMaxPending;
    --o.pendingCount;
    o.ringUsed -= length;
    o.ringHead = (o.ringHead + length) % o.hostSize;
  }
  return 0;
}

// Ids with an effect on a port or object are handled first. Others land in a table under port,
// handle and id, from which GetProperty reads them back. Runs under the lock held by Request.
int32_t cAeBoard::SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size) {
  if (value == nullptr && size != 0) return kelvornErrNullPointer;
  const bool device = port == kNone;
  if (!device && port >= m_state.identity.portCount) return kelvornErrBadArgument;
  if (device && id == kPropPortCount) return kelvornErrDbPropertyReadOnly;
  if (!device && handle != kNone) {
    tAeObject* o = Find(port, handle);
    if (o == nullptr) return kelvornErrBadArgument;
    if (id == kPropFilter) {
      if (size % 8 != 0 || size / 8 > kAeMaxFilter) return kelvornErrBadArgument;
      // Checked before anything is copied, so a refused filter leaves the old one in force. A size
      // of 0 removes the filter.
      if (!FilterValid(static_cast<const uint64_t*>(value), size / 8)) return kelvornErrBadArgument;
      if (size != 0) std::memcpy(o->filter, value, size);
      o->filterCount = size / 8;
      return 0;
    }
  } else if (!device && handle == kNone) {
    tAePort& p = m_state.ports[port];
    if (id == kPropLed) {
      if (size < 4) return kelvornErrBufferTooSmall;
      p.led = Get<uint32_t>(static_cast<const uint8_t*>(value)) != 0;
      return 0;
    }
    if (id == kPropMac) {
      if (size < 6) return kelvornErrBufferTooSmall;
      std::memcpy(p.mac, value, 6);
      return 0;
    }
    for (uint32_t i = 0; i < 6; ++i) {
      if (id != kSettings[i]) continue;
      if (size < 4) return kelvornErrBufferTooSmall;
      p.settings[i] = Get<uint32_t>(static_cast<const uint8_t*>(value));
      if (i == 2) {  // link speed in Mbit/s
        if (p.settings[i] == 0) return kelvornErrBadArgument;
        // The wire times of following frames are computed from this: a setting of 100 becomes
        // 100000000 bit/s.
        p.speedBps = uint64_t(p.settings[i]) * 1000000u;
      }
      return 0;
    }
  }
  if (size > kAeMaxPropertyValue) return kelvornErrBadArgument;
  // The search goes on past the first unused entry, because an entry for the same key may come
  // later; stopping early would store the property twice. A match replaces the remembered unused
  // entry.
  tAeProperty* free = nullptr;
  for (tAeProperty& e : m_state.properties) {
    if (e.inUse && e.port == port && e.handle == handle && e.id == id) {
      free = &e;
      break;
    }
    if (!e.inUse && free == nullptr) free = &e;
  }
  if (free == nullptr) return kelvornErrOutOfMemory;
  free->inUse = 1;
  free->port = port;
  free->handle = handle;
  free->id = id;
  free->size = size;
  if (size != 0) std::memcpy(free->value, value, size);
  return 0;
}

namespace {

// The port's MAC address as "XX:XX:XX:XX:XX:XX" with its NUL; its size.
uint32_t MacText(const tAePort& port, uint8_t* out, size_t room) {
  // snprintf returns 17 characters without the NUL, so the size is 18.
  return uint32_t(std::snprintf(reinterpret_cast<char*>(out), room, "%02X:%02X:%02X:%02X:%02X:%02X", port.mac[0],
                                port.mac[1], port.mac[2], port.mac[3], port.mac[4], port.mac[5])) + 1;
}

}  // namespace

// Collects the value in a local buffer and decides only at the end whether it fits the caller's.
// Branches that test p alone also answer for the handle of an object on that port, while those
// that ask for kNone answer for the port only.
int32_t cAeBoard::GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size,
                              int32_t& written) {
  uint8_t value[kAeMaxPropertyValue];
  uint32_t length = 0;
  // Copies the first bytes of the 64-bit value, which are its low ones on a little-endian machine.
  auto word = [&](uint64_t v, uint32_t bytes) {
    std::memcpy(value, &v, bytes);
    length = bytes;
  };
  const bool device = port == kNone;
  if (!device && port >= m_state.identity.portCount) return kelvornErrBadArgument;
  tAeObject* o = !device && handle != kNone ? Find(port, handle) : nullptr;
  if (!device && handle != kNone && o == nullptr) return kelvornErrBadArgument;
  const tAePort* p = device ? nullptr : &m_state.ports[port];
  if (device && id == kPropPortCount) word(m_state.identity.portCount, 4);
  else if (device && id == kPropSerial) word(m_state.identity.serialNumber, 4);
  else if (device && id == kPropDeviceState) word(0, 4);
  else if (p != nullptr && id == kPropMac) std::memcpy(value, p->mac, length = 6);
  else if (p != nullptr && id == kPropLed) word(p->led, 4);
  else if (p != nullptr && handle == kNone && id == kPropLinkSpeedMbps) word(p->speedBps / 1000000u, 4);
  else if (p != nullptr && handle == kNone && id == qvPropSession_IntfEnetOperationalStatus) word(p->linkDown ? 0 : 1, 4);
  else if (o != nullptr && id == kPropInterruptCount) word(o->interrupts, 8);
  else if (p != nullptr && id == kelvrnaeProp_PortMacText) {
    length = MacText(*p, value, sizeof value);
  } else if (p != nullptr && id == kelvrnaeProp_PortSpeed) word(p->speedBps, 8);
  else if (p != nullptr && id == kelvrnaeProp_PortCounters) {
    const uint64_t counters[6] = {p->rxFrames, p->rxBytes, p->txFrames, p->txBytes, p->rxDropped, p->txDropped};
    std::memcpy(value, counters, length = sizeof counters);
  } else if (p != nullptr && id == kPropPayloadMax) word(ReportedPayloadMax(*p), 4);
  else if (p != nullptr && id == qvPropSession_IntfEnetStatsCounterValues)
    std::memcpy(value, p->counters.mac, length = sizeof p->counters.mac);
  else if (p != nullptr && id == qvPropSession_IntfEnetTimePortStatsCounterValues)
    std::memcpy(value, p->counters.timeSync, length = sizeof p->counters.timeSync);
  else if (p != nullptr && id == qvPropSession_IntfEnetStatsPhyCounterValues)
    std::memcpy(value, p->counters.phy, length = sizeof p->counters.phy);
  else if (o != nullptr && id == kPropFilter) std::memcpy(value, o->filter, length = o->filterCount * 8);
  else if (o != nullptr && id == kelvrnaeProp_QueueFrames) word(RingFrames(m_node.Arena(), o->queue), 4);
  else if (o != nullptr && id == kelvrnaeProp_QueueBytes) word(RingUsed(o->queue), 4);
  else if (o != nullptr && id == kelvrnaeProp_QueueCounters) {
    const uint64_t counters[4] = {o->framesIn, o->framesDropped, o->framesFiltered, o->framesOut};
    std::memcpy(value, counters, length = sizeof counters);
  } else {
    // Order of the fallbacks: the port's settings, then values written through SetProperty, then
    // defaults. A default must come last, or it would hide a written value.
    bool found = false;
    if (p != nullptr && handle == kNone) {
      for (uint32_t i = 0; i < 6 && !found; ++i)
        if (id == kSettings[i]) word(p->settings[i], 4), found = true;
    }
    for (const tAeProperty& e : m_state.properties) {
      if (found || !e.inUse || e.port != port || e.handle != handle || e.id != id) continue;
      std::memcpy(value, e.value, length = e.size);
      found = true;
    }
    if (!found && id == qvPropSession_IntfEnetEptReceiveFilter) found = true;  // no entries yet
    if (!found && p != nullptr && handle == kNone && (id == kPropSleepCapability || id == kPropPhyPowerMode))
      word(0, 4), found = true;
    if (!found && p != nullptr && handle == kNone && id == kPropMacText) {  // unless a text was written
      length = MacText(*p, value, sizeof value);
      found = true;
    }
    if (!found) return kelvornErrNotSupported;
  }
  // Stream-filter entries (12-byte records) are read as far as the buffer holds whole ones.
  if (id == qvPropSession_IntfEnetEptReceiveFilter && buffer != nullptr && size < length) length = size - size % 12;
  // Set before the buffer is looked at, so both a size query and a buffer that is too small report
  // the length.
  written = static_cast<int32_t>(length);
  if (buffer == nullptr) return 0;  // a size query
  if (size < length) return kelvornErrBufferTooSmall;
  std::memcpy(buffer, value, length);
  return 0;
}

// Spoils the answer of one read on request of the fault settings, then disarms itself. The caller
// has filled at least one descriptor, so d[0] exists; a read without frames leaves the fault
// armed. A first buffer of 1500 bytes is reported as holding 1501, or a read of up to 8 frames as
// having filled 9.
void cAeBoard::BreakRead(tEnetRxDescriptor* d, uint64_t& filled, uint64_t given, uint32_t firstCapacity) {
  switch (std::exchange(m_state.faults.badRead, uint32_t(kAeReadSound))) {
    case kAeReadTooLong: d[0].payloadLength = firstCapacity + 1; break;
    case kAeReadNegative: d[0].payloadLength |= 0x80000000u; break;
    case kAeReadTooMany: filled = given + 1; break;
    default: break;
  }
}

// Takes queued frames into the caller's descriptors, waiting for the first one until the timeout.
// Modes 0 and 1 copy into a buffer per descriptor; mode 6 writes into the memory given at commit
// and answers with offsets, and the space stays taken until Release. Each pass looks at the queue
// under the lock, then waits without it.
int32_t cAeBoard::ReadDescriptors(const uint8_t* in, uint8_t* out) {
  const uint32_t port = Get<uint32_t>(in), handle = Get<uint32_t>(in + 4);
  auto* d = static_cast<tEnetRxDescriptor*>(Pointer(Get<uint64_t>(in + 8)));
  const uint64_t wanted = Get<uint64_t>(in + 16);
  const uint32_t timeoutMs = Get<uint32_t>(in + 24), mode = Get<uint32_t>(in + 28);
  if (d == nullptr && wanted != 0) return kelvornErrNullPointer;
  if (mode != 0 && mode != kReadCopyFrames && mode != 6) return kelvornErrNotSupported;
  // payloadLength is the buffer size on the way in and the frame length on the way out, so the
  // size is saved before the loop overwrites it.
  const uint32_t firstCapacity = wanted > 0 ? d[0].payloadLength : 0;
  const uint64_t start = MonotonicNs();
  for (;;) {
    uint32_t sequence;
    uint64_t filled = 0;
    int32_t answer = 0;
    {
      cAeLock lock(&m_state);
      if (m_state.faults.pulled) return kAnswerPulled;
      // Read under the same lock as the queue, so a later change of this word shows that the empty
      // queue seen here may be out of date.
      sequence = LoadWord(m_state.sequence);
      tAeObject* o = Find(port, handle);
      if (o == nullptr || o->direction != 0) return kelvornErrBadArgument;
      if (mode == 6 && (o->state == kAeObjectCreated || o->ownerPid != uint32_t(::getpid())))
        return kelvornErrInvalidMode;
      if (mode == kReadCopyFrames && o->state != kAeObjectRunning) return kelvornErrNotRunning;
      uint8_t* host = static_cast<uint8_t*>(Pointer(o->hostAddress));
      while (filled < wanted) {
        const tAeQueuedFrame* f = RingFront(m_node.Arena(), o->queue);
        if (f == nullptr) break;
        const auto* payload = reinterpret_cast<const uint8_t*>(f + 1);
        tEnetRxDescriptor& slot = d[filled];
        // The frame is discarded and the same descriptor is offered the next one.
        if (mode == kReadCopyFrames && f->length > slot.payloadLength) {
          RingPop(m_node.Arena(), o->queue);
          ++o->framesDropped;
          continue;
        }
        if (mode != 6) {
          // The frame stays queued. If others were taken before it, they are returned without an
          // error, and the next read meets this frame first and reports it.
          if (f->length > slot.payloadLength) {
            if (filled == 0) answer = kelvornErrFrameWriteTooShort;
            break;
          }
          std::memcpy(Pointer(slot.payloadAddress), payload, f->length);
        } else {
          if (o->pendingCount == kAeMaxPending || o->hostSize - o->ringUsed < f->length) break;  // ring full
          // With a ring of 1000 bytes, head 700 and 200 used, a frame of 150 starts at 900: 100
          // bytes go to the end and 50 to the beginning. The caller gets the offset 900 and has to
          // follow the wrap itself.
          const uint64_t at = (o->ringHead + o->ringUsed) % o->hostSize;
          const uint64_t first = std::min<uint64_t>(f->length, o->hostSize - at);
          std::memcpy(host + at, payload, first);
          std::memcpy(host, payload + first, f->length - first);
          slot.payloadAddress = at;
          o->ringUsed += f->length;
          // Release needs the length to know how far to move the head.
          o->pending[(o->pendingHead + o->pendingCount) % kAeMaxPending] = f->length;
          ++o->pendingCount;
        }
        slot.payloadLength = f->length;
        slot.flags = f->flags;
        slot.reserved = 0;
        slot.trailer = f->trailer;
        slot.timestamp1 = f->timestamp1;
        slot.timestamp2 = f->timestamp2;
        RingPop(m_node.Arena(), o->queue);
        ++o->framesOut;
        ++filled;
      }
      if (filled > 0) BreakRead(d, filled, wanted, firstCapacity);
      if (filled > 0) o->lastTakeNs = MonotonicNs();
      if (filled > 0 && mode == kReadCopyFrames) ++o->interrupts;
    }
    Put(out, filled);
    // A read of zero descriptors returns here without waiting. So does a mode 0 read whose first
    // frame does not fit.
    if (filled > 0 || answer != 0 || wanted == 0) return answer;
    const uint64_t elapsedMs = (MonotonicNs() - start) / 1000000u;
    if (timeoutMs != kNone && elapsedMs >= timeoutMs) return kelvornErrTimeout;
    {
      cAeLock lock(&m_state);
      // A change since the queue was examined means another pass and not a sleep that could miss
      // it. The reader is counted as waiting under the lock for the same reason.
      if (LoadWord(m_state.sequence) != sequence) continue;  // something changed meanwhile
      std::atomic_ref<uint32_t>(m_state.waiters).fetch_add(1, std::memory_order_acq_rel);
    }
    // Sleeps at most 100 ms at a time, so the board is looked at again even without a wake-up.
    // With a timeout of 250 ms and 180 ms gone, 70 ms remain.
    WaitForWake(m_state, sequence, timeoutMs == kNone ? 100 : long(std::min<uint64_t>(100, timeoutMs - elapsedMs)));
    // Woken by frames soon after the last take: the rest of the pause lets more collect.
    uint64_t until = 0;
    {
      cAeLock lock(&m_state);
      // The object may have been destroyed during the wait. That is no error here; the next pass
      // answers it.
      const tAeObject* o = Find(port, handle);
      if (o != nullptr && RingUsed(o->queue) != 0 && o->lastTakeNs != 0)
        until = o->lastTakeNs + ModerationNs(o->queue, m_state.ports[port].speedBps);
    }
    // The pause must not outlast the caller's timeout. An until of 0 stays 0 and means no pause.
    if (timeoutMs != kNone) until = std::min(until, start + uint64_t(timeoutMs) * 1000000u);
    if (until > MonotonicNs()) SleepUntil(until);
  }
}

// Sends one frame in the calling thread and returns after its last bit has passed. The lock must
// not be held on entry, since this takes it several times and sleeps in between.
void cAeBoard::Transmit(uint32_t port, const uint8_t* payload, uint32_t length, uint32_t mode) {
  uint8_t frame[kAeMaxFrame];
  const uint32_t wireLength = std::max(length, kAeMinFrame);  // a sending MAC pads short frames
  std::memcpy(frame, payload, length);
  std::memset(frame + length, 0, wireLength - length);
  uint64_t endNs;
  {
    // Only the booking needs the lock. Writers on the same port line up behind each other through
    // wireFreeNs, and other requests go on while this one sleeps.
    cAeLock lock(&m_state);
    tAePort& p = m_state.ports[port];
    endNs = BookWire(p.wireFreeNs, wireLength, p.speedBps);
  }
  WaitForWire(endNs);  // frames leave at line rate
  const tWireFrame wire{frame, wireLength, RealtimeAt(m_state, endNs), endNs};
  bool wakeRelay = false;
  if (mode & kWriteLoopBack) {
    // The looped copy keeps the length the caller gave, without the padding a frame gets on the
    // wire.
    const tWireFrame looped{frame, length, wire.timestamp1, wire.timestamp2};
    cAeLock lock(&m_state);
    Queue(m_node, port, looped, kelvrnhm_ae_1_0::kEnetRxFlagReceived | kEnetRxFlagLooped);
  }
  // An internal frame has used its wire time but is not counted as transmitted and reaches neither
  // monitors, tap nor bus.
  if (mode & kWriteInternalOnly) {
    WakeWaiters(m_state);
    return;
  }
  {
    cAeLock lock(&m_state);
    tAePort& p = m_state.ports[port];
    Queue(m_node, port, wire, kelvrnhm_ae_1_0::kEnetRxFlagTransmitted);
    CountTransmitted(p, frame, wireLength);
    ++p.txFrames;
    p.txBytes += wireLength;
    p.lastTxNs = wire.timestamp1;
    if (p.tap[0] != '\0') {
      tAeQueuedFrame header{};
      header.length = wireLength;
      header.timestamp1 = wire.timestamp1;
      // The relay waits only once it found the ring empty: a frame behind
      // others reaches it without a wake-up.
      const bool wasEmpty = RingUsed(p.tapRing) == 0;
      // A full tap ring costs only the tap its copy; the frame still goes to the bus.
      if (RingPush(m_node.Arena(), p.tapRing, header, frame)) {
        wakeRelay = wasEmpty;
        if (wakeRelay) std::atomic_ref<uint32_t>(p.txSequence).fetch_add(1, std::memory_order_acq_rel);
      } else {
        ++p.txDropped;
      }
    }
  }
  if (wakeRelay) WakeAll(&m_state.ports[port].txSequence);
  // Called without the lock, because a target may be another port of this same board and
  // ReceiveAtPort takes the lock again.
  m_wire.ToBus(m_node, port, wire);
}

// Checks the whole list first and then sends it frame by frame at line rate, so the call lasts
// about as long as the frames take on the wire. The number of records handled goes to the front of
// the output.
int32_t cAeBoard::WriteDescriptors(const uint8_t* in, uint8_t* out) {
  const uint32_t port = Get<uint32_t>(in), handle = Get<uint32_t>(in + 4);
  const auto* d = static_cast<const tEnetTxDescriptor*>(Pointer(Get<uint64_t>(in + 8)));
  const uint64_t count = Get<uint64_t>(in + 16);
  const uint32_t mode = Get<uint32_t>(in + 28);
  Put(out, uint64_t{0});
  {
    cAeLock lock(&m_state);
    tAeObject* o = Find(port, handle);
    if (o == nullptr || o->direction != 1) return kelvornErrBadArgument;
    if (o->state != kAeObjectRunning) return kelvornErrInvalidMode;
    if (d == nullptr && count != 0) return kelvornErrNullPointer;
    // A frame the port cannot send refuses the whole write: nothing is sent.
    for (uint64_t i = 0; i < count; ++i) {
      if (d[i].type != 0) continue;  // records without payload send nothing
      if (d[i].payloadAddress == 0) return kelvornErrBadArgument;
      const auto* frame = static_cast<const uint8_t*>(Pointer(d[i].payloadAddress));
      if (!PortCanSend(m_state.ports[port], frame, d[i].payloadLength)) return kelvornErrPayloadLength;
    }
  }
  uint64_t sent = 0;
  // Records without payload count as handled: of three records with the second one skipped, two
  // frames leave and sent is 3.
  for (; sent < count; ++sent) {
    if (d[sent].type != 0) continue;
    Transmit(port, static_cast<const uint8_t*>(Pointer(d[sent].payloadAddress)), d[sent].payloadLength, mode);
  }
  {
    cAeLock lock(&m_state);
    // The lock was released while sending, so the object may be gone by now.
    if (tAeObject* o = Find(port, handle)) o->framesOut += sent;
  }
  Put(out, sent);
  return 0;
}

// Answers two 64-bit values and a byte. The handle must name an object in use even for the kinds
// that describe the port.
int32_t cAeBoard::ReadState(const uint8_t* in, uint8_t* out) {
  const uint32_t port = Get<uint32_t>(in), handle = Get<uint32_t>(in + 4), kind = Get<uint32_t>(in + 8);
  cAeLock lock(&m_state);
  tAeObject* o = Find(port, handle);
  if (o == nullptr || kind > 3) return kelvornErrBadArgument;
  const tAePort& p = m_state.ports[port];
  uint64_t first = 0, second = 0;
  uint8_t third = 0;
  switch (kind) {
    // Both times come from one clock reading, so they name the same instant; second has to be set
    // before first is derived from it.
    case 0: second = MonotonicNs(), first = RealtimeAt(m_state, second), third = 1; break;  // the port's clock
    case 1: first = p.lastRxNs, third = p.rxFrames != 0; break;              // last frame received
    case 2: first = p.lastTxNs, third = p.txFrames != 0; break;              // last frame transmitted
    default:                                                                 // the time trigger
      first = o->triggerTime, second = o->triggerScale;
      // 0 stands for no trigger, 1 for one still ahead and 2 for one whose time has come.
      third = o->triggerArmed ? (RealtimeNs() >= o->triggerTime ? 2 : 1) : 0;
      break;
  }
  Put(out, first);
  Put(out + 8, second);
  out[16] = third;
  return 0;
}

// Waits until the object's flag has the wanted value, and returns at once if it already has. A
// timeout of 0 makes it a single look.
int32_t cAeBoard::WaitForState(const uint8_t* in) {
  const uint32_t port = Get<uint32_t>(in), handle = Get<uint32_t>(in + 4);
  const uint32_t condition = Get<uint32_t>(in + 8), timeoutMs = Get<uint32_t>(in + 12);
  if (condition > 3) return kelvornErrBadArgument;
  const uint64_t start = MonotonicNs();
  for (;;) {
    uint32_t sequence;
    {
      cAeLock lock(&m_state);
      if (m_state.faults.pulled) return kAnswerPulled;
      sequence = LoadWord(m_state.sequence);
      tAeObject* o = Find(port, handle);
      if (o == nullptr) return kelvornErrBadArgument;
      // The written state flag: 0 and 2 off, 1 and 3 on (the data object
      // waits with 0 or 1, a state write confirms with 2 or 3).
      const bool met = o->stateFlag == (condition & 1u);
      if (met) return 0;
    }
    const uint64_t elapsedMs = (MonotonicNs() - start) / 1000000u;
    if (timeoutMs != kNone && elapsedMs >= timeoutMs) return kelvornErrTimeout;
    {
      cAeLock lock(&m_state);
      // As in ReadDescriptors, a change since the flag was read leads to another look and not to a
      // sleep.
      if (LoadWord(m_state.sequence) != sequence) continue;
      std::atomic_ref<uint32_t>(m_state.waiters).fetch_add(1, std::memory_order_acq_rel);
    }
    WaitForWake(m_state, sequence, timeoutMs == kNone ? 100 : long(std::min<uint64_t>(100, timeoutMs - elapsedMs)));
  }
}

}  // namespace kelsim::ae
