/*
 * Plays the driver's side of one board: a numbered request record is worked on under the board's
 * lock and answered with a status. Work that must wait for the unlock, such as waking waiters,
 * starting players or blocking on an event, is collected in a tAfter on the way and carried out at
 * the end. Objects go from created through committed, where they get a queue or a response table,
 * to running, and a port follows the highest state of its interface objects. Frames written to an
 * output stay queued for a player, while frames arriving from the bus are copied into the matching
 * running inputs and fire events. Several processes can hold objects on one board, so what an
 * ended process left is released before its slots are needed.
 */
#include "simulation/kerneldriver/SimBoard.h"

#include "simulation/kerneldriver/SimFrames.h"
#include "foundation/host/ProcessStart.h"

#include "kelvornStatus.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <atomic>
#include <chrono>
#include <cstring>

namespace kelsim {

namespace {

// How often a waiting request looks for frames a program that ended had in
// hand on the bus.
constexpr std::chrono::milliseconds kOrphanLook{50};

// The info word a driver writes beside its code: the error flag for a
// negative code, kind 1 for a product status code and kind 3 for any other
// driver code, so that the caller's merge takes warnings (busy) and errors.
uint32_t StatusInfoFor(int32_t code) {
  // Success needs no info word, so a caller merging the two sees nothing to report.
  if (code == 0) return 0;
  const uint32_t productFamily = 0x3FF63000u;
  // The mask drops the sign bit and the low ten bits, so errors and warnings of the family both
  // match. For example 0xBFF63001 masks to 0x3FF63000 and gets kind 1, which with the error flag
  // makes 0x80004000; a positive code outside the family gets 0x0000C000.
  const bool product = (static_cast<uint32_t>(code) & 0x7FFFFC00u) == productFamily;
  uint32_t info = (product ? 1u : 3u) << 14;
  if (code < 0) info |= 0x80000000u;
  return info;
}


// Property ids the board interprets (value-form byte masked off).
constexpr uint32_t kPropRowCount = 0xE50001;
constexpr uint32_t kPropStatusBlockSize = 0xE50005;
constexpr uint32_t kPropRowSize = 0xE50006;
constexpr uint32_t kPropInterfaceRecord = 0xE50004;
constexpr uint32_t kPropEntrySize = 0xE40002;
constexpr uint32_t kPropEntryCount = 0xE40003;
constexpr uint32_t kPropResponseTableSize = 0xE40005;
constexpr uint32_t kPropInputBytes = 0xE40006;
constexpr uint32_t kPropOutputPending = 0xE40007;
constexpr uint32_t kPropOutputFree = 0xE40008;
constexpr uint32_t kPropSessionCanIoMode = 0x100026;
constexpr uint32_t kPropClusterCanIoMode = 0x00010010;

// These device ids are answered from fixed fields of the board; other device ids are looked up
// among the values stored by request 20.
constexpr uint32_t kDevFpgaState = 0xE20009;
constexpr uint32_t kDevFpgaVersion = 0xE2000A;
constexpr uint32_t kDevPciBus = 0xE2000C;
constexpr uint32_t kDevPciDevice = 0xE2000D;
constexpr uint32_t kDevPciFunction = 0xE2000E;
constexpr uint32_t kDevState = 0xE20016;
constexpr uint32_t kPortState = 0xE30004;
constexpr uint32_t kPortFirmwareVersion = 0xE30005;
constexpr uint32_t kPortTransceiverWord = 0xE30009;
// The attribute ids must stay consecutive, because GetPortProperty uses the distance from the
// first one as its array index: 0xE3000E reads element 2.
constexpr uint32_t kPortTransceiverAttrFirst = 0xE3000C;
constexpr uint32_t kPortTransceiverAttrLast = 0xE3000F;

// What Wait answers when the board is pulled while it waits: the request
// then fails with ENODEV.
constexpr int32_t kWaitPulled = INT32_MIN;

// A transmit player this late has ended with its process.
constexpr uint64_t kStalledPlayerNs = 100000000;

// Used wherever an object's entry size or count is still 0. An output left at both defaults gets a
// queue of 24 * 64 = 1536 bytes.
constexpr uint32_t kDefaultEntrySize = 24;
constexpr uint32_t kDefaultEntryCount = 64;
// Largest request or response a command or action may name.
constexpr uint32_t kMaxTransfer = 1u << 20;
// The length word of a packet lies at offset 512, so 516 bytes is the least size at which it can
// be read.
constexpr uint32_t kPacketRequestSize = 516;
constexpr uint32_t kMaxPacketData = 124;

// Undoes the handle formula of CreateObject, where a handle is port * kHandlesPerPort + slot. The
// result can be 0, which is no valid slot, so handles from a caller go through FindObject first.
uint32_t Slot(int32_t handle) { return uint32_t(handle) % kHandlesPerPort; }

// Interface objects of one port (one per process) share the port's single
// configuration: their properties are kept under the port, not the object.
int32_t PropertyOwner(const tSimObject& object) {
  // Object handles are positive and port keys are negative, so the two cannot meet in the property
  // table: port 0 becomes -1 and port 2 becomes -3.
  if (object.role != eObjectRole::kInterface) return object.handle;
  return -1 - int32_t(uint32_t(object.handle) / kHandlesPerPort);
}

// Copying with memcpy lets the target lie at any alignment inside a mapped block.
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

// Decides how an object takes part in frame traffic. The top bit of the object type is ignored,
// and so are bits 3 and 4 of the stream type when a queue is looked for: 0x01, 0x09, 0x11 and 0x19
// all give an input queue, while only exactly 2 gives an input table.
eObjectRole RoleOf(uint8_t objectType, uint8_t streamType) {
  const uint8_t type = objectType & 0x7F;
  if (type == 1) return eObjectRole::kInterface;
  if (type == 3) return eObjectRole::kOutput;
  if (type == 2 || type == 5) {
    if (streamType == 2) return eObjectRole::kInputTable;
    if ((streamType & ~0x18) == 1) return eObjectRole::kInputQueue;
  }
  // A generic object can be committed and started, but it gets neither queue nor table and so
  // carries no frames.
  return eObjectRole::kGeneric;
}

// ---- request entry -------------------------------------------------------

int cSimBoard::Request(uint32_t n, const tRecordIn& in, tRecordOut& out, iFrameRouter* router) {
  // Filled while the lock is held and acted on after it is released. Failures reach the caller in
  // two ways: an errno as the return value, with no status written, or a status in the answer
  // record with a return value of 0.
  tAfter after;
  int32_t status = 0;
  {
    // The lock covers the fault check, the handler and the recording together, so another process
    // sees a request either not begun or finished, apart from its follow-up work.
    cBoardLock lock(&m_state);
    ++m_state.counters.requests;
    // A pulled board still counts the request but neither handles nor records it.
    if (m_state.faults.pulled) return ENODEV;
    int errnoValue = 0;
    // An injected fault takes the place of the handler. One with an errno leaves at once and is
    // not recorded; one with a status goes on and is recorded like a real answer.
    if (InjectFault(n, in, errnoValue, status)) {
      if (errnoValue) return errnoValue;
    } else {
      status = Dispatch(n, in, out, after);
    }
    // The first word of the action's request is recorded as its value, or 0 when there is no
    // buffer or fewer than 4 bytes.
    if (n == kActionRequest) {
      uint32_t word = 0;
      const auto* request = static_cast<const uint8_t*>(in.Address(8));
      if (request && in.At<uint32_t>(16) >= 4) std::memcpy(&word, request, 4);
      Record(kRecordedAction, in.At<uint32_t>(0), word, status);
    } else if (n == kSetDevicePropertyRequest) {
      Record(kRecordedPropertyWrite, in.At<uint32_t>(0), in.At<uint32_t>(4), status);
    }
    // Output frames left to a program that ended go out with this one's player.
    const uint64_t now = MonotonicNs();
    // The loop ends at the first port the board does not have, and a FlexRay board skips it
    // altogether. Each port with such frames sets its own bit, so port 2 sets 0x4.
    for (uint32_t p = 0; p < kMaxPorts && ValidPort(int32_t(p)) && !IsFlexRay(); ++p)
      if (TransmitOrphaned(m_state.ports[p], now)) after.transmitPorts |= 1u << p;
  }
  // FireMarker only counts the firing, so the wake flag is set here for whoever waits on the
  // events.
  if (!after.markers.empty()) {
    cBoardLock lock(&m_state);
    for (const tMarker& marker : after.markers) FireMarker(marker);
    after.wake = true;
  }
  // Woken waiters take the board lock first thing, so they are woken after it has been released.
  if (after.wake) WakeAll(&m_state.eventSequence);
  // Players are started without the board lock, since playing a port leads back into boards that
  // lock themselves, as Receive does. Without a router the marked ports are passed over.
  for (uint32_t p = 0; p < kMaxPorts && router; ++p) {
    if (after.linPlayPorts & (1u << p)) router->PlaySchedule(m_node, p);
    if (after.transmitPorts & (1u << p)) router->PlayTransmit(m_node, p);
  }
  // Blocking comes last and without the lock, so that other requests can fire or abort the event
  // meanwhile. The result replaces the 0 that Dispatch gave for the wait request.
  if (after.wait) status = Wait(after.waitPort, after.waitReference, after.waitTimeout, router);
  if (status == kWaitPulled) return ENODEV;
  // The status and its info word fill the last kStatusWordSize bytes of the answer, whatever the
  // request's own results before them are.
  out.Put<int32_t>(out.size - kStatusWordSize, status);
  out.Put<uint32_t>(out.size - kStatusWordSize + 4, StatusInfoFor(status));
  return 0;
}

// Keeps the last kMaxRecordedCalls entries as a ring. The count goes on growing and its remainder
// picks the slot, so a reader can tell how many entries were overwritten. The lock must be held.
void cSimBoard::Record(uint32_t kind, uint32_t code, uint32_t value, int32_t status) {
  m_state.recorded[m_state.recordedCount % kMaxRecordedCalls] = {kind, code, value, status};
  ++m_state.recordedCount;
}

// Tries the errno fault, then busy, then the error, and uses up one count of the first that
// matches. With two busy answers and one error set for request 0, the first two requests are busy,
// the third gets the error and the fourth is handled normally.
bool cSimBoard::InjectFault(uint32_t n, const tRecordIn& in, int& errnoValue, int32_t& status) {
  tFaults& f = m_state.faults;
  // Request number 0 in a fault stands for any request.
  auto matches = [n](uint32_t request) { return request == 0 || request == n; };
  auto errorMatches = [&] {
    // The narrowest selector wins: a set action code is compared alone, then a set property id,
    // and the plain request number counts only when both are 0.
    if (f.errorAction != 0) return n == kActionRequest && in.At<uint32_t>(0) == f.errorAction;
    if (f.errorProperty != 0) return n == kSetObjectPropertyRequest && in.At<uint32_t>(12) == f.errorProperty;
    return matches(f.errorRequest);
  };
  if (f.ioctlErrnoCount > 0 && matches(f.ioctlErrnoRequest)) {
    --f.ioctlErrnoCount;
    errnoValue = f.ioctlErrno;
    return true;
  }
  if (f.busyCount > 0 && matches(f.busyRequest)) {
    --f.busyCount;
    ++m_state.counters.busyAnswers;
    status = kelvornDriverBusy;
    return true;
  }
  if (f.errorCount > 0 && errorMatches()) {
    --f.errorCount;
    ++m_state.counters.injectedErrors;
    status = f.errorCode;
    return true;
  }
  return false;
}

// Runs with the board lock held and must not block. The return value becomes the status of the
// answer; results are put into the record, and whatever needs the lock released is noted in the
// tAfter.
int32_t cSimBoard::Dispatch(uint32_t n, const tRecordIn& in, tRecordOut& out, tAfter& after) {
  // Requests on a data object: port at 0, handle at 4.
  auto object = [&]() { return FindObject(in.At<int32_t>(0), in.At<int32_t>(4)); };
  auto port = [&]() { return in.At<int32_t>(0); };
  switch (n) {
    case 1:
      return CreateObject(in, out, after);
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 18: {
      // A found object proves that the port is valid too, so the port can be used as an array
      // index from here on.
      tSimObject* o = object();
      if (!o) return kelvornErrInvalidReference;
      const uint32_t p = uint32_t(port());
      switch (n) {
        case 2:
          return CloseObject(*o, p, after);
        case 3: {
          // The port state is worked out again even when the commit failed, and the commit's own
          // status is what the caller gets.
          const int32_t s = CommitObject(*o, p);
          UpdateInterfaceState(p, after);
          return s;
        }
        case 4:
          DecommitObject(*o, p);
          UpdateInterfaceState(p, after);
          return 0;
        case 5:
          return StartObject(*o, p, after);
        case 6:
          StopObject(*o, p, after);
          return 0;
        case 9:
          // Interface control: stops the interface, leaving it committed.
          if (o->role != eObjectRole::kInterface) return kelvornErrNotSupported;
          StopObject(*o, p, after);
          return 0;
        default:  // 18: flush
          // An object without a committed queue has nothing to flush, which counts as success.
          if (o->queueCapacity && QueueIsSound(*o)) cObjectQueue(*o, m_node.Arena()).Clear();
          return 0;
      }
    }
    case 7:
    case 8: {
      tSimObject* o = object();
      if (!o) return kelvornErrInvalidReference;
      return n == 7 ? SetObjectProperty(*o, uint32_t(port()), in, after) : GetObjectProperty(*o, in);
    }
    case 10: {
      tSimObject* o = object();
      if (!o) return kelvornErrInvalidReference;
      return CreateEvent(*o, uint32_t(port()), in, out);
    }
    case 11:
    case 12: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      // Aborting carries the event reference right after the port; deleting carries the object
      // handle there and the reference at 10. Only deleting checks that the event belongs to that
      // object.
      const uint32_t ref = n == 11 ? in.At<uint16_t>(4) : in.At<uint16_t>(10);
      if (ref == 0 || ref > kMaxEventsPerPort) return kelvornErrInvalidReference;
      tSimEvent& ev = m_state.events[port()][ref];
      if (!ev.inUse || (n == 12 && ev.handle != in.At<int32_t>(4))) return kelvornErrInvalidReference;
      // An abort leaves the event in place and ends one wait, which clears the flag; a delete ends
      // waits because they find the event no longer in use.
      if (n == 11)
        ev.aborted = 1;
      else
        ev.inUse = 0;
      after.wake = true;
      return 0;
    }
    case 13:
    case 14: {
      tSimObject* o = object();
      if (!o) return kelvornErrInvalidReference;
      tPortState& ps = m_state.ports[port()];
      // Disconnecting more often than connecting is accepted and leaves the count at 0.
      if (n == 13)
        ++ps.terminalConnections;
      else if (ps.terminalConnections > 0)
        --ps.terminalConnections;
      return 0;
    }
    case 15: {
      // The object only has to exist; the command itself is answered without it.
      if (!object()) return kelvornErrInvalidReference;
      return SendCommand(in);
    }
    case 16: {
      tSimObject* o = object();
      if (!o) return kelvornErrInvalidReference;
      return ReadQueue(*o, in, out);
    }
    case 17: {
      tSimObject* o = object();
      if (!o) return kelvornErrInvalidReference;
      return WriteObject(*o, uint32_t(port()), in, after);
    }
    case 19: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      const uint32_t ref = in.At<uint16_t>(4);
      if (ref == 0 || ref > kMaxEventsPerPort || !m_state.events[port()][ref].inUse) return kelvornErrInvalidReference;
      // The reference has been checked here, under the lock, so the wait itself can index the
      // event table with it. Sleeping here would keep every other request off the board.
      after.wait = true;
      after.waitPort = uint32_t(port());
      after.waitReference = ref;
      after.waitTimeout = in.At<uint32_t>(8);
      return 0;
    }
    case 20: {
      const uint32_t id = in.At<uint32_t>(0), value = in.At<uint32_t>(4);
      // One pass looks for the id and remembers the first free slot on the way. An id already
      // stored is overwritten in place, so no id takes two slots, and a full table still accepts
      // new values for known ids.
      tKeyValue* free = nullptr;
      for (tKeyValue& kv : m_state.deviceValues) {
        if (kv.inUse && kv.key == id) {
          kv.value = value;
          return 0;
        }
        if (!kv.inUse && !free) free = &kv;
      }
      if (!free) return kelvornErrOutOfMemory;
      *free = {1, id, 0, value};
      return 0;
    }
    case 21: {
      uint32_t value = 0;
      const int32_t s = GetDeviceProperty(in.At<uint32_t>(0), value);
      // The value is put out even when the property is not served; it is then 0.
      out.Put<uint32_t>(0, value);
      return s;
    }
    case 22: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      uint32_t value = 0;
      const int32_t s = GetPortProperty(uint32_t(port()), in.At<uint32_t>(4), value);
      out.Put<uint32_t>(0, value);
      return s;
    }
    case 23:
      if (!ValidPort(port())) return kelvornErrBadArgument;
      m_state.ports[port()].ledOn = in.At<uint8_t>(4);
      return 0;
    case 24:
      return BeginDownload(m_state.counters.deviceImage, 0, 0, out, 0);
    case 25:
      return DownloadChunk(m_state.counters.deviceImage, in.Address(0), in.At<uint32_t>(8));
    case 26: {
      const int32_t s = EndDownload(m_state.counters.deviceImage);
      if (s == 0) ImageLoaded();
      return s;
    }
    case 27:
    case 30: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      tPortState& ps = m_state.ports[port()];
      const bool firmware = n == 27;
      // The firmware record holds the configuration id at 4 and the size at 8, while the image
      // record holds its size at 4 and has no configuration id, so 0 is passed.
      const int32_t s = BeginDownload(firmware ? ps.firmware : ps.image, in.At<uint32_t>(firmware ? 8 : 4),
                                      firmware ? in.At<uint32_t>(4) : 0, out, 0);
      if (s == 0) ps.portState = 1;  // loading
      return s;
    }
    case 28:
    case 31: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      tPortState& ps = m_state.ports[port()];
      return DownloadChunk(n == 28 ? ps.firmware : ps.image, in.Address(8), in.At<uint32_t>(16));
    }
    case 29:
    case 32: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      tPortState& ps = m_state.ports[port()];
      const int32_t s = EndDownload(n == 29 ? ps.firmware : ps.image);
      // The port leaves the loading state only through a successful end; an end without a begin
      // changes nothing.
      if (s == 0) ps.portState = 2;
      return s;
    }
    case 33:
      return SelfTestStart();
    case 34:
      return SelfTestProgress(out);
    case 35:
      return SelfTestStop();
    case 36:
      ++m_state.values.applicationRequests;
      return 0;
    case 37:
    case 40:
      return 0;
    case 38:
    case 39: {
      if (!ValidPort(port())) return kelvornErrBadArgument;
      tPortState& ps = m_state.ports[port()];
      if (n == 38) {
        // Comes before the new open is counted, so that opens left by ended programs neither keep
        // the port ready nor hold the slots this one may need.
        ReleaseEndedProcesses(after);
        ++ps.applicationOpen;
        ps.applicationConfigId = in.At<uint32_t>(4);
        NoteApplication(ps, uint32_t(::getpid()), true);
      } else if (ps.applicationOpen > 0) {
        --ps.applicationOpen;
        NoteApplication(ps, uint32_t(::getpid()), false);
      }
      // The ready bit depends on the number of opens, so the mapped word is refreshed after either
      // request.
      WriteStatusWord(uint32_t(port()));
      return 0;
    }
    case 41:
      if (!ValidPort(port())) return kelvornErrBadArgument;
      out.Put<uint64_t>(0, Stamp(MonotonicNs()));
      return 0;
    case 42:
      if (!ValidPort(port())) return kelvornErrBadArgument;
      m_state.ports[port()].interfaceValue = in.At<uint32_t>(4);
      return 0;
    case 43:
      if (!ValidPort(port())) return kelvornErrBadArgument;
      ++m_state.ports[port()].timedLoopStops;
      return 0;
    case 44:
      return Action(in, out);
    default:
      return kelvornErrNotSupported;
  }
}

// ---- objects -------------------------------------------------------------

tSimObject* cSimBoard::FindObject(int32_t port, int32_t handle) {
  // The handle must lie in the range of the named port: with the right slot but another port's
  // range it is refused. The index is checked before the table is read, and the stored handle and
  // in-use mark are compared last.
  if (!ValidPort(port) || handle <= 0 || uint32_t(handle) / kHandlesPerPort != uint32_t(port)) return nullptr;
  const uint32_t slot = Slot(handle);
  if (slot == 0 || slot > kMaxObjectsPerPort) return nullptr;
  tSimObject& o = m_state.objects[port][slot];
  return o.inUse && o.handle == handle ? &o : nullptr;
}

// Takes the lowest free slot of the port and leaves the object in the created state, with no queue
// or table yet. Slots held by ended programs are freed first, so the port counts as full only when
// living ones fill it.
int32_t cSimBoard::CreateObject(const tRecordIn& in, tRecordOut& out, tAfter& after) {
  const int32_t port = in.At<int32_t>(0);
  if (!ValidPort(port)) return kelvornErrBadArgument;
  ReleaseEndedProcesses(after);
  // Object-id blob: u16 word count at 12, words from 16, total length at 32.
  const uint16_t words = in.At<uint16_t>(12);
  // The length covers the 4 bytes of the word count and 4 per address word, so two words need a
  // length of 12. Four words fill offsets 16 to 31, right up to the length field.
  const uint32_t length = in.At<uint32_t>(32);
  if (words > 4 || length != 4u + 4u * words) return kelvornErrBadArgument;
  // Slot 0 is skipped because FindObject refuses it.
  uint32_t slot = 1;
  while (slot <= kMaxObjectsPerPort && m_state.objects[port][slot].inUse) ++slot;
  if (slot > kMaxObjectsPerPort) return kelvornErrOutOfMemory;

  tSimObject& o = m_state.objects[port][slot];
  // Clears what an earlier object left in the slot, so sizes, window and counters start from 0.
  std::memset(&o, 0, sizeof o);
  o.handle = int32_t(uint32_t(port) * kHandlesPerPort + slot);
  o.parent = in.At<int32_t>(4);
  o.ownerPid = uint32_t(::getpid());
  // A process id can be given to a new process later; the start time beside it tells the two apart
  // when ended owners are looked for.
  o.ownerStart = kelhost::ProcessStart(o.ownerPid);
  o.mode = in.At<uint8_t>(8);
  o.objectType = in.At<uint8_t>(9);
  o.streamType = in.At<uint8_t>(10);
  o.protocolType = in.At<uint8_t>(11);
  o.role = RoleOf(o.objectType, o.streamType);
  o.addressWords = words;
  for (uint32_t i = 0; i < words; ++i) o.address[i] = in.At<uint32_t>(16 + 4 * i);
  o.inUse = 1;
  // This count lets DeliverToInputs skip the search for receivers on a port that has none;
  // CloseObject takes it down again.
  if (o.role == eObjectRole::kInputQueue || o.role == eObjectRole::kInputTable) ++m_state.ports[port].inputObjects;
  SetObjectState(o, uint32_t(port), kStateCreated);

  out.Put<int32_t>(0, o.handle);
  out.Put<uint16_t>(4, uint16_t(slot));
  return 0;
}

// Each open takes a slot of its own, so a process that opened twice appears twice and each close
// clears one. Slots with process id 0 are free.
void cSimBoard::NoteApplication(tPortState& ps, uint32_t pid, bool opened) {
  for (uint32_t i = 0; i < kMaxPortApplications; ++i) {
    if (opened && ps.applicationPids[i] == 0) {
      ps.applicationPids[i] = pid;
      ps.applicationStarts[i] = kelhost::ProcessStart(pid);
      return;
    }
    if (!opened && ps.applicationPids[i] == pid) {
      ps.applicationPids[i] = 0;
      return;
    }
  }
}

// For callers that do not hold the board lock. The overload with a tAfter expects it to be held
// already and leaves the waking to its caller.
void cSimBoard::ReleaseEndedProcesses() {
  tAfter after;
  {
    cBoardLock lock(&m_state);
    ReleaseEndedProcesses(after);
  }
  if (after.wake) WakeAll(&m_state.eventSequence);
}

void cSimBoard::ReleaseEndedProcesses(tAfter& after) {
  // Most objects share a few processes: each is looked up once.
  std::vector<std::pair<uint32_t, uint64_t>> starts;
  // Process id 0 marks an empty slot and is never taken for an ended process.
  auto gone = [&starts](uint32_t pid, uint64_t start) {
    if (pid == 0) return false;
    auto it = std::find_if(starts.begin(), starts.end(), [pid](const auto& s) { return s.first == pid; });
    // The iterator is taken from insert because growing the vector makes earlier iterators
    // invalid.
    if (it == starts.end()) it = starts.insert(starts.end(), {pid, kelhost::ProcessStart(pid)});
    return kelhost::HolderEnded(pid, start, it->second);
  };
  for (uint32_t port = 0; port < kMaxPorts && ValidPort(int32_t(port)); ++port) {
    // Data objects before the interface objects they belong to.
    for (const bool interfaces : {false, true})
      for (tSimObject& o : m_state.objects[port])
        if (o.inUse && (o.role == eObjectRole::kInterface) == interfaces && gone(o.ownerPid, o.ownerStart))
          CloseObject(o, port, after);
    tPortState& ps = m_state.ports[port];
    bool changed = false;
    for (uint32_t i = 0; i < kMaxPortApplications; ++i)
      if (gone(ps.applicationPids[i], ps.applicationStarts[i])) {
        ps.applicationPids[i] = 0;
        // Each slot stands for one open, so the count goes down slot by slot and the ready bit
        // falls once the last open is gone.
        if (ps.applicationOpen > 0) --ps.applicationOpen;
        changed = true;
      }
    if (changed) WriteStatusWord(port);
    // A FlexRay port still running after its player's program ended is
    // played on by this program.
    if (IsFlexRay() && FlexRayUnplayed(port)) after.linPlayPorts |= 1u << port;
  }
}

// Removes an object with its queue, events and properties. The record is cleared last, since each
// step before it still needs the handle or the role.
int32_t cSimBoard::CloseObject(tSimObject& object, uint32_t port, tAfter& after) {
  DecommitObject(object, port);
  // Waits on the object's events end.
  for (tSimEvent& ev : m_state.events[port])
    if (ev.inUse && ev.handle == object.handle) {
      ev.inUse = 0;
      after.wake = true;
    }
  // Properties and the LIN schedule of the interface belong to the port, so they go only when no
  // other interface object is left there. With two processes on a port, the first close keeps them
  // and the second clears them.
  bool lastInterface = object.role == eObjectRole::kInterface;
  for (const tSimObject& o : m_state.objects[port])
    if (&o != &object && o.inUse && o.role == eObjectRole::kInterface) lastInterface = false;
  if (object.role != eObjectRole::kInterface || lastInterface) ForgetProperties(PropertyOwner(object));
  if (lastInterface) std::memset(&m_state.lin[port], 0, sizeof m_state.lin[port]);
  if (object.role == eObjectRole::kInputQueue || object.role == eObjectRole::kInputTable)
    if (m_state.ports[port].inputObjects > 0) --m_state.ports[port].inputObjects;
  // Remembered because clearing the object wipes its role. The port state has to be worked out
  // after the clearing, so that the closed object no longer counts.
  const bool wasInterface = object.role == eObjectRole::kInterface;
  std::memset(m_node.StateRow(port, Slot(object.handle)), 0, kStateRowSize);
  std::memset(&object, 0, sizeof object);
  if (wasInterface) UpdateInterfaceState(port, after);
  return 0;
}

// Must hold before the bytes of a queue are touched. The capacity is compared with what remains
// behind the offset, which cannot wrap: in an arena of 4096 an offset of 4000 leaves 96, so a
// capacity of 200 is refused. A full queue has used equal to capacity, while the head stays below
// it.
bool cSimBoard::QueueIsSound(const tSimObject& o) const {
  const uint64_t arena = m_node.Header()->arenaSize;
  const tQueueWindow window = LoadQueueWindow(o);
  return o.queueCapacity > 0 && o.queueOffset <= arena && o.queueCapacity <= arena - o.queueOffset &&
         window.head < o.queueCapacity && window.used <= o.queueCapacity;
}

// Places a queue at the lowest gap that holds it. With 0 to 1536 and 3072 to 4608 taken, a request
// for 1536 lands at 1536, and one for 2000 at 4608 if the arena reaches that far. On failure the
// object is left as it was.
bool cSimBoard::AllocateQueue(tSimObject& object, uint32_t capacity) {
  // First fit between the queues of the board's committed objects.
  std::vector<std::pair<uint64_t, uint64_t>> used;
  for (auto& port : m_state.objects)
    for (const tSimObject& o : port)
      if (o.inUse && o.queueCapacity && &o != &object && QueueIsSound(o)) used.emplace_back(o.queueOffset, o.queueCapacity);
  // The gap search walks upwards once, so the ranges have to be in order of offset.
  std::sort(used.begin(), used.end());
  uint64_t candidate = 0;
  for (const auto& [offset, size] : used) {
    if (offset >= candidate + capacity) break;
    candidate = std::max(candidate, offset + size);
  }
  if (candidate + capacity > m_node.Header()->arenaSize) return false;
  object.queueOffset = candidate;
  object.queueCapacity = capacity;
  // A new queue starts with an empty window, and the overflow mark of an earlier one must not show
  // up in its first read.
  StoreQueueWindow(object, {});
  object.overflow = 0;
  return true;
}

// The table is an 8-byte header, four rows of whole words (two pages of two halves) and 4 bytes at
// the end. An entry of 24 bytes makes 8 + 16 * 6 + 4 = 108, and one of 25 rounds up to 7 words and
// makes 124.
uint32_t cSimBoard::ResponseTableSize(const tSimObject& object) const {
  const uint32_t entry = object.entrySize ? object.entrySize : kDefaultEntrySize;
  const uint32_t words = (entry + 3) / 4;
  return 8 + 16 * words + 4;
}

// Turns the table size back into words per row for the header: (108 - 12) / 16 = 6. The object's
// table size must be set before the call.
void cSimBoard::ResetResponseTable(const tSimObject& object, uint32_t port) {
  uint8_t* table = m_node.ResponseTable(port, Slot(object.handle));
  std::memset(table, 0, object.responseTableSize);
  const uint16_t words = uint16_t((object.responseTableSize - 12) / 16);
  std::memcpy(table + 4, &words, sizeof words);
}

int32_t cSimBoard::CommitObject(tSimObject& object, uint32_t port) {
  // Objects already committed or running are left alone, which lets StartObject commit without
  // asking first.
  if (object.state != kStateCreated) return 0;
  if (object.role == eObjectRole::kInputQueue || object.role == eObjectRole::kOutput) {
    const uint64_t entry = object.entrySize ? object.entrySize : kDefaultEntrySize;
    const uint64_t count = object.entryCount ? object.entryCount : kDefaultEntryCount;
    // The product is formed in 64 bits and compared with the arena before it is narrowed, so two
    // large 32-bit settings cannot wrap to a small capacity.
    const uint64_t capacity = entry * count;
    if (capacity > m_node.Header()->arenaSize || !AllocateQueue(object, uint32_t(capacity))) return kelvornErrOutOfMemory;
  } else if (object.role == eObjectRole::kInputTable) {
    object.responseTableSize = ResponseTableSize(object);
    // Each response table has to fit into one page of the mapping.
    if (object.responseTableSize > m_node.PageSize()) return kelvornErrBadArgument;
    ResetResponseTable(object, port);
  }
  SetObjectState(object, port, kStateCommitted);
  return 0;
}

// Gives up queue and table but keeps the entry size and count, so the object can be committed
// again with the same settings. Back in the created state, it also accepts new ones.
void cSimBoard::DecommitObject(tSimObject& object, uint32_t port) {
  if (object.queueCapacity) {
    // The arena range is given back while the offset and capacity are still known, and only if
    // they describe a range inside the arena.
    if (QueueIsSound(object)) m_node.Discard(object.queueOffset, object.queueCapacity);
    object.queueCapacity = 0;
    object.queueOffset = 0;
    StoreQueueWindow(object, {});
  }
  object.responseTableSize = 0;
  SetObjectState(object, port, kStateCreated);
}

// Commits the object if that has not happened yet. Starting an output hands on the frames that
// were queued while it was only committed.
int32_t cSimBoard::StartObject(tSimObject& object, uint32_t port, tAfter& after) {
  const int32_t s = CommitObject(object, port);
  if (s != 0) return s;
  SetObjectState(object, port, kStateRunning);
  if (object.role == eObjectRole::kInterface)
    UpdateInterfaceState(port, after);
  else if (object.role == eObjectRole::kOutput)
    Pump(object, port, after);
  return 0;
}

void cSimBoard::StopObject(tSimObject& object, uint32_t port, tAfter& after) {
  // An object that is not running keeps its state, and a stopped one keeps its queue with the
  // frames in it.
  if (object.state == kStateRunning) SetObjectState(object, port, kStateCommitted);
  if (object.role == eObjectRole::kInterface) UpdateInterfaceState(port, after);
}

// Keeps the object and its mapped state row in step. The handle goes in before the state is stored
// with release order, so a reader that loads the new state with acquire also sees the handle. The
// row must be aligned for a 32-bit atomic.
void cSimBoard::SetObjectState(tSimObject& object, uint32_t port, uint32_t state) {
  object.state = state;
  uint8_t* row = m_node.StateRow(port, Slot(object.handle));
  Put32(row + 4, uint32_t(object.handle));
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(row)).store(state, std::memory_order_release);
}

// Taking the highest state relies on the state constants rising from created to running. If one of
// two running interface objects stops, the port stays running and nothing below happens; with no
// interface object left, the port falls back to created.
void cSimBoard::UpdateInterfaceState(uint32_t port, tAfter& after) {
  uint32_t state = kStateCreated;
  for (const tSimObject& o : m_state.objects[port])
    if (o.inUse && o.role == eObjectRole::kInterface) state = std::max(state, o.state);
  tPortState& ps = m_state.ports[port];
  if (state == ps.interfaceState) return;
  const bool starts = state == kStateRunning;
  ps.interfaceState = state;
  // A controller that starts again has no fault; the counter goes on, so
  // the next fault is news to every reader.
  if (starts) ps.faultBits &= 0x001F0000u;
  // Both times go into the block before WriteStatusWord stores the word with release order, so a
  // reader that sees the new state there can read times that belong to it.
  const uint64_t now = Stamp(MonotonicNs());
  uint8_t* block = m_node.StatusBlock(port);
  if (starts) Put64(block + kStatusCommStartOffset, now);
  Put64(block + kStatusLastChangeOffset, now);
  WriteStatusWord(port);
  FireEvents(port, kEventStateChange, after);
  // Outputs started before the interface could not send, as Pump refuses them until the port runs.
  // The port state has been set above, so they are taken up now.
  if (starts) PumpPort(port, after);
  if (IsFlexRay() && starts)
    FlexRayStart(port, after);
  else if (IsFlexRay())
    FlexRayWriteState(port);
  if (starts && m_state.lin[port].playing) {
    // A schedule that was set to play goes on from now and does not try to catch up on the time
    // the interface stood still.
    m_state.lin[port].dueNs = MonotonicNs();
    after.linPlayPorts |= 1u << port;
  }
}

// Makes a fault visible in the status word without touching the interface state.
void cSimBoard::ReportFault(uint32_t port, int32_t status) {
  tPortState& ps = m_state.ports[port];
  // A new counter value tells readers a fault they have not seen.
  const uint32_t counter = ((ps.faultBits >> 16) + 1) & 0x1F;
  // Bit 31 is the sign, bits 21 to 30 the low ten bits of the status and bits 16 to 20 the
  // counter, which wraps from 31 to 0. Status 0x80000005 on a port with no earlier fault gives
  // 0x80A10000.
  ps.faultBits = (uint32_t(status) & 0x80000000u) | (uint32_t(status) & 0x3FF) << 21 | counter << 16;
  WriteStatusWord(port);
}

// Builds the word anew from the port's fields, so it has to be called after any change to the
// interface state, the opens or the fault bits.
void cSimBoard::WriteStatusWord(uint32_t port) {
  const tPortState& ps = m_state.ports[port];
  uint32_t word = ps.interfaceState & kStatusStateMask;
  // Ready needs both the port's own flag and at least one open application.
  if (ps.ready && ps.applicationOpen > 0) word |= kStatusReady;
  word |= ps.faultBits & 0xFFFF0000u;
  // A board taken out reads all ones through its mapped windows.
  if (m_state.faults.pulled) word = kStatusWordGone;
  auto* p = reinterpret_cast<uint32_t*>(m_node.StatusBlock(port) + kStatusWordOffset);
  std::atomic_ref<uint32_t>(*p).store(word, std::memory_order_release);
}

// ---- properties ----------------------------------------------------------

tPropertyEntry* cSimBoard::FindProperty(int32_t handle, uint32_t id) {
  // The whole id is compared, including the form byte that other checks mask off, so the same
  // property written in two forms takes two entries.
  for (tPropertyEntry& e : m_state.properties)
    if (e.inUse && e.handle == handle && e.id == id) return &e;
  return nullptr;
}

void cSimBoard::ForgetProperties(int32_t handle) {
  for (tPropertyEntry& e : m_state.properties)
    if (e.inUse && e.handle == handle) e.inUse = 0;
}

// Tells whether a write would alter a setting the running interface depends on. Writing the stored
// value again is no change and stays allowed.
bool cSimBoard::ChangesRunningSetting(tSimObject& object, uint32_t port, uint32_t id, const void* value,
                                      uint32_t size) {
  if (m_state.ports[port].interfaceState != kStateRunning || !IsInterfaceSetting(id & 0xFFFFFF)) return false;
  // A setting never written holds zeros.
  uint8_t current[kMaxPropertyValue] = {};
  // With no entry stored, the size counts as equal and only the bytes decide: four zero bytes are
  // no change, while a value of 1 is one.
  uint32_t currentSize = size;
  if (const tPropertyEntry* entry = FindProperty(PropertyOwner(object), id)) {
    currentSize = entry->size;
    std::memcpy(current, entry->value, std::min(entry->size, kMaxPropertyValue));
  }
  return currentSize != size || (size > 0 && std::memcmp(current, value, size) != 0);
}

// Checks first and enters the value into the property table last, so a refused write leaves the
// stored entry as it was. Entry size and count are kept twice: in the object, where the commit
// reads them, and in the table.
int32_t cSimBoard::SetObjectProperty(tSimObject& object, uint32_t port, const tRecordIn& in, tAfter& after) {
  const uint32_t id = in.At<uint32_t>(12);
  const void* value = in.Address(16);
  const uint32_t size = in.At<uint32_t>(24);
  // This bound is what lets the value be copied into the fixed-size entry below.
  if (size > kMaxPropertyValue || (size > 0 && !value)) return kelvornErrBadArgument;
  const uint32_t key = id & 0xFFFFFF;
  if (key == kPropEntrySize || key == kPropEntryCount) {
    if (size < 4) return kelvornErrBadArgument;
    // Queue and table are laid out from these two numbers at commit, so they may change only
    // before it.
    if (object.state != kStateCreated) return kelvornDriverErrLockedWhileRunning;
    uint32_t v = 0;
    std::memcpy(&v, value, 4);
    (key == kPropEntrySize ? object.entrySize : object.entryCount) = v;
  }
  if (object.role == eObjectRole::kInterface) {
    if (const int32_t refused = CheckInterfaceSetting(key, value, size)) return refused;
    // A program that ended runs the interface no more.
    if (m_state.ports[port].interfaceState == kStateRunning) ReleaseEndedProcesses(after);
    // A controller keeps what it runs on while it communicates.
    if (ChangesRunningSetting(object, port, id, value, size)) return kelvornDriverErrLockedWhileRunning;
  }
  if (key == kPropInterfaceRecord && object.role == eObjectRole::kInterface &&
      m_state.ports[port].interfaceState == kStateRunning)
    return kelvornDriverErrLockedWhileRunning;
  // The bus type decides who checks the value. On a FlexRay board this covers data objects too;
  // elsewhere only interface objects have anything to check.
  if (IsFlexRay()) {
    const int32_t s = FlexRayCheckProperty(object, port, key, value, size);
    if (s != 0) return s;
  } else if (object.role == eObjectRole::kInterface) {
    const int32_t s = LinProperty(port, key, value, size, after);
    if (s != 0) return s;
  }
  // An existing entry is overwritten together with its size; otherwise the first free one is
  // taken, and a full table refuses the write.
  tPropertyEntry* entry = FindProperty(PropertyOwner(object), id);
  if (!entry)
    for (tPropertyEntry& e : m_state.properties)
      if (!e.inUse) {
        entry = &e;
        break;
      }
  if (!entry) return kelvornErrOutOfMemory;
  entry->handle = PropertyOwner(object);
  entry->id = id;
  entry->size = size;
  if (size) std::memcpy(entry->value, value, size);
  entry->inUse = 1;
  return 0;
}

// Answers from the object or port where the value can be worked out, and otherwise from what was
// stored by SetObjectProperty.
int32_t cSimBoard::GetObjectProperty(tSimObject& object, const tRecordIn& in) {
  const uint32_t id = in.At<uint32_t>(12);
  auto* buffer = static_cast<uint8_t*>(in.Address(16));
  const uint32_t size = in.At<uint32_t>(24);
  if (size > 0 && !buffer) return kelvornErrBadArgument;

  bool computed = true;
  uint32_t value = 0;
  switch (id & 0xFFFFFF) {
    case kPropRowCount: value = kStateRowCount; break;
    case kPropStatusBlockSize: value = kStatusBlockSize; break;
    case kPropRowSize: value = kStateRowSize; break;
    case kPropEntrySize: value = object.entrySize; break;
    case kPropEntryCount: value = object.entryCount; break;
    case kPropResponseTableSize: value = ResponseTableSize(object); break;
    case kPropInputBytes: value = object.role == eObjectRole::kInputQueue ? LoadQueueWindow(object).used : 0; break;
    case kPropOutputPending: value = object.role == eObjectRole::kOutput ? LoadQueueWindow(object).used : 0; break;
    // Before the commit there is no queue yet, so the size it would get is reported, 1536 bytes
    // with both defaults. Afterwards it is the capacity less the bytes in use.
    case kPropOutputFree:
      if (object.role != eObjectRole::kOutput)
        value = 0;
      else if (object.queueCapacity)
        value = object.queueCapacity - LoadQueueWindow(object).used;
      else
        value = (object.entrySize ? object.entrySize : kDefaultEntrySize) *
                (object.entryCount ? object.entryCount : kDefaultEntryCount);
      break;
    default:
      // Dividing the handle gives the port, as this method is not passed one.
      computed = object.role == eObjectRole::kInterface &&
                 PortRateProperty(uint32_t(object.handle) / kHandlesPerPort, id & 0xFFFFFF, value);
  }
  if (computed) {
    // Worked-out values are 32 bits wide. This also turns away a null buffer, which passes the
    // check above only with size 0.
    if (size < 4) return kelvornErrBufferTooSmall;
    std::memcpy(buffer, &value, 4);
    return 0;
  }
  if (object.role == eObjectRole::kInterface) {
    if (const int32_t refused = CheckInterfaceSetting(id & 0xFFFFFF, nullptr, 0)) return refused;
  }
  // Clearing first leaves zeros behind a stored value shorter than the buffer, and a fully zeroed
  // buffer when only the no-value warning is returned.
  if (size) std::memset(buffer, 0, size);
  // The interface reports the CAN I/O mode it was configured with.
  const uint32_t stored =
      object.role == eObjectRole::kInterface && (id & 0xFFFFFF) == kPropSessionCanIoMode ? kPropClusterCanIoMode : id;
  const tPropertyEntry* entry = FindProperty(PropertyOwner(object), stored);
  if (!entry) return kelvornWarnPropertyNoValue;
  std::memcpy(buffer, entry->value, std::min(size, std::min(entry->size, kMaxPropertyValue)));
  return 0;
}

// Fixed ids are tried before the stored values, so a value stored under one of them does not hide
// the board's own.
int32_t cSimBoard::GetDeviceProperty(uint32_t id, uint32_t& value) {
  const tBoardIdentity& ident = m_state.identity;
  switch (id) {
    case kDevFpgaState: value = m_state.values.fpgaState; return 0;
    case kDevFpgaVersion: value = m_state.values.fpgaVersion; return 0;
    case kDevState:
      if (IsAway()) return kelvornErrHwDeviceNotOpen;
      value = m_state.values.deviceState;
      return 0;
    case kDevPciBus: value = ident.pciBus; return 0;
    case kDevPciDevice: value = ident.pciDevice; return 0;
    case kDevPciFunction: value = ident.pciFunction; return 0;
    default: break;
  }
  for (const tKeyValue& kv : m_state.deviceValues)
    if (kv.inUse && kv.key == id) {
      value = kv.value;
      return 0;
    }
  return kelvornErrPropertyNotServed;
}

// The port must have been checked by the caller. An id outside the known ones leaves the value
// untouched.
int32_t cSimBoard::GetPortProperty(uint32_t port, uint32_t id, uint32_t& value) {
  const tPortState& ps = m_state.ports[port];
  if (id == kPortState)
    value = ps.portState;
  else if (id == kPortFirmwareVersion)
    value = ps.firmwareVersion;
  else if (id == kPortTransceiverWord)
    value = ps.transceiverWord;
  else if (id >= kPortTransceiverAttrFirst && id <= kPortTransceiverAttrLast)
    value = ps.transceiverAttr[id - kPortTransceiverAttrFirst];
  else
    return kelvornErrPropertyNotServed;
  return 0;
}

// ---- queues and frames ---------------------------------------------------

int32_t cSimBoard::ReadQueue(tSimObject& object, const tRecordIn& in, tRecordOut& out) {
  if (object.role != eObjectRole::kInputQueue) return kelvornErrNotSupported;
  auto* buffer = static_cast<uint8_t*>(in.Address(8));
  const uint32_t size = in.At<uint32_t>(16);
  const uint32_t limit = in.At<uint32_t>(20);
  if (size > 0 && !buffer) return kelvornErrBadArgument;
  // An input that was never committed has capacity 0, fails the soundness check and reads as empty
  // without an error.
  if (!QueueIsSound(object) || size == 0 || limit == 0) return 0;
  uint32_t bytes = 0, frames = 0;
  const bool fits = cObjectQueue(object, m_node.Arena()).PopFrames(buffer, size, limit, bytes, frames);
  // The counts are put out before the fit is judged, so the caller gets them along with the error
  // too.
  out.Put<uint32_t>(0, bytes);
  out.Put<uint32_t>(4, frames);
  if (!fits) return kelvornErrFrameDoesNotFit;
  // A loss noted by DeliverToInputs is reported once, with the next read that succeeds; a read
  // whose frame does not fit leaves the mark standing.
  if (object.overflow) {
    object.overflow = 0;
    return kelvornWarnQueueOverflow;
  }
  return 0;
}

// Queues whole frames on an output and asks for them to be sent. Sending may have to wait, as
// frames can be written to an output that is committed but not yet running.
int32_t cSimBoard::WriteObject(tSimObject& object, uint32_t port, const tRecordIn& in, tAfter& after) {
  if (object.role != eObjectRole::kOutput) return kelvornErrNotSupported;
  const auto* data = static_cast<const uint8_t*>(in.Address(8));
  const uint32_t size = in.At<uint32_t>(16);
  if (size == 0) return 0;
  // The stamping loop below steps from frame to frame by the sizes found in the data, so the data
  // must divide exactly into frames.
  if (!data || !AreWholeFrames(data, size)) return kelvornErrBadArgument;
  if (IsFlexRay() && !FlexRayCanSend(object, port, data, size)) return kelvornErrBadArgument;
  if (object.state == kStateCreated || !QueueIsSound(object)) return kelvornErrInvalidMode;
  // Data larger than the whole queue could never go in, so it is a bad argument; data that only
  // lacks room at the moment gets busy, which the caller can try again.
  if (size > object.queueCapacity) return kelvornErrBadArgument;
  cObjectQueue queue(object, m_node.Arena());
  // A single-point output holds only the newest value.
  if (object.streamType == 2) queue.Clear();
  // Until it goes out, a queued frame's time stamp holds when it was queued:
  // it cannot start on the bus before that.
  std::vector<uint8_t> queued(data, data + size);
  // One time serves all frames of the write, stored in the first 8 bytes of each. The copy keeps
  // the caller's buffer unchanged.
  const uint64_t queuedNs = MonotonicNs();
  for (uint32_t at = 0; at < size; at += FrameSize(queued.data() + at))
    std::memcpy(queued.data() + at, &queuedNs, sizeof queuedNs);
  if (!queue.Push(queued.data(), size)) return kelvornDriverBusy;
  Pump(object, port, after);
  return 0;
}

// Moves no bytes itself: it only marks the port for the transmit player. Output and interface must
// both be running, so StartObject calls it for the one and UpdateInterfaceState, by way of
// PumpPort, for the other.
void cSimBoard::Pump(tSimObject& object, uint32_t port, tAfter& after) {
  // FlexRay frames wait for their slots (the cycle player sends them).
  if (IsFlexRay()) return;
  tPortState& ps = m_state.ports[port];
  if (object.state != kStateRunning || ps.interfaceState != kStateRunning || !QueueIsSound(object) ||
      LoadQueueWindow(object).used == 0)
    return;
  // A bus that carried nothing since its last frame (or whose player ended
  // long ago) is free from now on; a busy one sends the frame after the
  // others.
  const uint64_t now = MonotonicNs();
  // A free time that lies in the future is kept. With a player at work, a free time 30 ms in the
  // past stays as it is, and one 150 ms in the past is moved to now.
  if (ps.transmitPlayer == 0 || ps.busFreeNs + kStalledPlayerNs < now) ps.busFreeNs = std::max(ps.busFreeNs, now);
  after.transmitPorts |= 1u << port;
}

void cSimBoard::PumpPort(uint32_t port, tAfter& after) {
  for (tSimObject& o : m_state.objects[port])
    if (o.inUse && o.role == eObjectRole::kOutput) Pump(o, port, after);
}

// An input without an address takes every frame. Otherwise the first address word is compared with
// the identifier, leaving out the top two bits of both, and the whole address then goes to the
// subframe check.
bool cSimBoard::Matches(const tSimObject& object, const uint8_t* frame) const {
  if (object.addressWords == 0) return true;
  return (FrameIdentifier(frame) & 0x3FFFFFFF) == (object.address[0] & 0x3FFFFFFF) &&
         InSubframe(object.address, object.addressWords, frame);
}

// Puts the newest frame into a response table that the host may be reading at the same time. With
// 6 words per row, page 1 and half 0 start at 8 + 2 * 24 = 56.
void cSimBoard::WriteResponseRow(const tSimObject& object, uint32_t port, const uint8_t* frame, uint32_t size) {
  uint8_t* table = m_node.ResponseTable(port, Slot(object.handle));
  uint16_t words = 0;
  std::memcpy(&words, table + 4, sizeof words);
  const uint32_t rowBytes = 4u * words;
  // The row length comes from the table itself, so it is held against the committed size before
  // any row offset is formed from it.
  if (object.responseTableSize > m_node.PageSize() || 16u * words + 12 > object.responseTableSize) return;
  // Write the page the host did not read last, into the half that is not
  // its newest, then publish the half bit and the page.
  const uint32_t page = (table[6] & 1) ^ 1;
  uint8_t halves = std::atomic_ref<uint8_t>(table[1]).load(std::memory_order_acquire);
  const uint32_t half = ((halves >> page) & 1) ^ 1;
  uint8_t* row = table + 8 + (2 * page + half) * rowBytes;
  const uint32_t n = std::min(size, rowBytes);
  std::memcpy(row, frame, n);
  // Zeros behind a short frame keep the rest of an older, longer one from showing through.
  std::memset(row + n, 0, rowBytes - n);
  // Only the bit of the written page changes: with halves 01, page 1 and half 1 the result is 11.
  halves = uint8_t((halves & ~(1u << page)) | (half << page));
  // The row must be complete before its half bit is stored, and the half bit before the page. A
  // host that reads page, half and row in that order then finds a finished row.
  std::atomic_ref<uint8_t>(table[1]).store(halves, std::memory_order_release);
  std::atomic_ref<uint8_t>(table[0]).store(uint8_t(page), std::memory_order_release);
}

// Entry for frames from the bus. They are dropped without a count when the port does not exist or
// its interface is not running, and a batch that was already taken is not delivered again.
void cSimBoard::Receive(uint32_t port, const uint8_t* frames, uint32_t size, const tBatch& batch) {
  if (port >= kMaxPorts) return;
  tAfter after;
  {
    cBoardLock lock(&m_state);
    if (!ValidPort(int32_t(port)) || m_state.ports[port].interfaceState != kStateRunning) return;
    if (!TakeBatchOnce(port, batch)) return;
    // FlexRay frames wait until the cluster sent what goes before them.
    if (IsFlexRay())
      FlexRayHold(port, frames, size, after);
    else
      DeliverToInputs(port, frames, size, after);
  }
  if (after.wake) WakeAll(&m_state.eventSequence);
}

// Expects the board lock to be held, which also keeps the list of receivers valid for the whole
// batch.
void cSimBoard::DeliverToInputs(uint32_t port, const uint8_t* frames, uint32_t size, tAfter& after) {
  {
    tPortState& ps = m_state.ports[port];
    // The port's running receivers, found once for the whole batch.
    tSimObject* receivers[kMaxObjectsPerPort + 1];
    uint32_t count = 0;
    if (ps.inputObjects > 0)
      for (tSimObject& o : m_state.objects[port])
        if (o.inUse && o.state == kStateRunning &&
            ((o.role == eObjectRole::kInputQueue && QueueIsSound(o)) ||
             (o.role == eObjectRole::kInputTable && o.responseTableSize > 12)))
          receivers[count++] = &o;
    const bool flexRay = IsFlexRay();
    uint8_t part[kFrameHeaderSize + 0x800];
    uint32_t offset = 0;
    // A frame's size is read from its header, so a whole header must be left. A frame that claims
    // more than what remains ends the loop, and those before it stay delivered.
    while (offset + kFrameHeaderSize <= size) {
      const uint8_t* frame = frames + offset;
      const uint32_t frameSize = FrameSize(frame);
      if (frameSize > size - offset) break;
      offset += frameSize;
      // Received frames count once each, but framesIn and framesDropped count per input: a frame
      // that two full queues refuse adds 2 to the dropped ones.
      ++ps.framesReceived;
      for (uint32_t i = 0; i < count; ++i) {
        tSimObject& o = *receivers[i];
        if (flexRay ? !FlexRayMatches(o, frame) : !Matches(o, frame)) continue;
        if (flexRay && o.role == eObjectRole::kInputQueue) {
          const uint32_t partSize = FlexRayInputRecord(o, frame, part);
          if (cObjectQueue(o, m_node.Arena()).Push(part, partSize)) {
            ++o.framesIn;
          } else {
            // The mark makes the next successful ReadQueue return the overflow warning.
            o.overflow = 1;
            ++ps.framesDropped;
          }
        } else if (o.role == eObjectRole::kInputQueue) {
          if (cObjectQueue(o, m_node.Arena()).Push(frame, frameSize)) {
            ++o.framesIn;
          } else {
            o.overflow = 1;
            ++ps.framesDropped;
          }
        } else if (flexRay) {
          const uint32_t partSize = FlexRayInputRecord(o, frame, part);
          // This is the length of one row: a table of 108 bytes takes records of up to 24 bytes.
          // Longer ones are dropped whole, not cut.
          if (partSize <= (o.responseTableSize - 12) / 4) {
            WriteResponseRow(o, port, part, partSize);
            ++o.framesIn;
          } else {
            ++ps.framesDropped;
          }
        } else if (frameSize <= (o.responseTableSize - 12) / 4) {
          WriteResponseRow(o, port, frame, frameSize);
          ++o.framesIn;
        } else {
          ++ps.framesDropped;
        }
      }
    }
    // Fires once per batch, however many frames it held and whether or not an input matched.
    FireEvents(port, kEventReceived, after);
  }
}

// ---- events --------------------------------------------------------------

int32_t cSimBoard::CreateEvent(tSimObject& object, uint32_t port, const tRecordIn& in, tRecordOut& out) {
  // The data length has to be in whole 32-bit words and fit the event's fixed buffer.
  const void* data = in.Address(16);
  const uint32_t size = in.At<uint32_t>(24);
  if (size > kMaxEventData || size % 4 != 0 || (size > 0 && !data)) return kelvornErrBadArgument;
  // References start at 1, because 0 is refused wherever a reference is looked up.
  uint32_t ref = 1;
  while (ref <= kMaxEventsPerPort && m_state.events[port][ref].inUse) ++ref;
  if (ref > kMaxEventsPerPort) return kelvornErrOutOfMemory;
  tSimEvent& ev = m_state.events[port][ref];
  // A slot used before may still hold firings or an abort, which would end the first wait on the
  // new event at once.
  std::memset(&ev, 0, sizeof ev);
  ev.handle = object.handle;
  ev.mode = in.At<uint8_t>(8);
  ev.type = in.At<uint16_t>(10);
  ev.flags = in.At<uint8_t>(12);
  ev.dataSize = size;
  if (size) std::memcpy(ev.data, data, size);
  ev.inUse = 1;
  out.Put<uint16_t>(0, uint16_t(ref));
  return 0;
}

// Firings are counted, so an event that fires before anyone waits is not lost: three firings let
// three waits return.
void cSimBoard::FireEvents(uint32_t port, uint16_t type, tAfter& after) {
  for (tSimEvent& ev : m_state.events[port])
    if (ev.inUse && ev.type == type) {
      ++ev.fired;
      after.wake = true;
    }
}

// The event may have been deleted and its reference given out again since the marker was made, so
// handle and type must still agree before the firing counts.
void cSimBoard::FireMarker(const tMarker& marker) {
  if (marker.reference == 0 || marker.reference > kMaxEventsPerPort) return;
  tSimEvent& ev = m_state.events[marker.port][marker.reference];
  if (ev.inUse && ev.handle == marker.handle && ev.type == kEventTransmitted) ++ev.fired;
}

// Called without the board lock, which is taken only for a short look on each round and never held
// while sleeping. The event is looked up anew each time, as another process can delete it in
// between.
int32_t cSimBoard::Wait(uint32_t port, uint32_t reference, uint32_t timeoutMs, iFrameRouter* router) {
  using clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == 0xFFFFFFFFu;
  // For an endless wait the deadline means nothing and is not looked at again.
  const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  auto nextLook = clock::now() + kOrphanLook;
  for (;;) {
    // What a program that ended had in hand on the bus comes without
    // another program's request.
    if (router && clock::now() >= nextLook) {
      // Done before the lock is taken, since playing ports locks boards on its own.
      router->PlayOrphanedPorts(m_node);
      nextLook = clock::now() + kOrphanLook;
    }
    uint32_t sequence = 0;
    {
      cBoardLock lock(&m_state);
      if (m_state.faults.pulled) return kWaitPulled;
      tSimEvent& ev = m_state.events[port][reference];
      if (!ev.inUse) return kelvornErrWaitAborted;  // deleted while waiting
      if (ev.aborted) {
        ev.aborted = 0;
        return kelvornErrWaitAborted;
      }
      // Waiting for running looks at the present state and uses up no firing, so it returns at
      // once on a port that already runs. A FlexRay port must have synchronised as well.
      if (ev.type == kEventRunning && m_state.ports[port].interfaceState == kStateRunning &&
          (!IsFlexRay() || m_state.flexray[port].synced))
        return 0;
      if (ev.type != kEventRunning && ev.fired > 0) {
        // Each return takes one firing and leaves the rest for later waits.
        --ev.fired;
        return 0;
      }
      // Read under the same lock as the event. Something that fires between the unlock and the
      // sleep has then already changed the word, and the sleep ends at once.
      sequence = LoadWord(m_state.eventSequence);
    }
    long remaining = -1;
    if (!forever) {
      remaining = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count());
      // The event was looked at before this test, so a timeout of 0 works as a poll. Less than one
      // millisecond left is rounded down to 0 and counts as expired.
      if (remaining <= 0) return kelvornErrTimeout;
    }
    if (router) {
      const long look = long(std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - clock::now()).count());
      // The sleep is cut short for the next look at orphaned ports: with 300 ms left and a look
      // due in 20 ms, it lasts 20 ms. The lower limit of 1 ms keeps an overdue look from giving a
      // zero or negative time, where negative stands for no limit.
      remaining = remaining < 0 ? std::max(look, 1L) : std::min(remaining, std::max(look, 1L));
    }
    WaitWhileEqual(&m_state.eventSequence, sequence, remaining);
  }
}

// ---- downloads, commands, actions ----------------------------------------

int32_t cSimBoard::BeginDownload(tDownload& d, uint32_t size, uint32_t configId, tRecordOut& out, uint32_t chunkOffset) {
  // A new begin throws away the progress and checksum of a download still under way; only the
  // number of completed ones is carried over.
  const uint32_t completed = d.completed;
  d = {};
  d.completed = completed;
  d.active = 1;
  d.chunkSize = kChunkSize;
  d.expectedSize = size;
  d.configId = configId;
  out.Put<uint32_t>(chunkOffset, kChunkSize);
  return 0;
}

int32_t cSimBoard::DownloadChunk(tDownload& d, void* data, uint32_t size) {
  if (!d.active) return kelvornErrInvalidMode;
  // A chunk may not exceed the size announced by BeginDownload.
  if (size > d.chunkSize || (size > 0 && !data)) return kelvornErrBadArgument;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are only summed up and counted; their content is not kept.
  for (uint32_t i = 0; i < size; ++i) d.checksum += bytes[i];
  d.received += size;
  return 0;
}

// Ends the active phase, so further chunks, or a second end, get the invalid-mode error until the
// next begin.
int32_t cSimBoard::EndDownload(tDownload& d) {
  if (!d.active) return kelvornErrInvalidMode;
  d.active = 0;
  ++d.completed;
  return 0;
}

int32_t cSimBoard::SendCommand(const tRecordIn& in) {
  const auto* request = static_cast<const uint8_t*>(in.Address(16));
  const uint32_t requestSize = in.At<uint32_t>(24);
  auto* response = static_cast<uint8_t*>(in.Address(32));
  const uint32_t responseSize = in.At<uint32_t>(40);
  if (requestSize > kMaxTransfer || responseSize > kMaxTransfer || (requestSize && !request) ||
      (responseSize && !response))
    return kelvornErrBadArgument;
  // The simulated firmware answers every command with its request.
  const uint32_t n = std::min(requestSize, responseSize);
  // A caller may use one buffer for request and response, which memmove allows. With 8 bytes of
  // request and room for 12, the 8 are echoed and the last 4 are zeroed.
  if (n) std::memmove(response, request, n);
  if (responseSize > n) std::memset(response + n, 0, responseSize - n);
  ++m_state.counters.commands;
  return 0;
}

int32_t cSimBoard::Action(const tRecordIn& in, tRecordOut& out) {
  const uint32_t code = in.At<uint32_t>(0);
  const auto* request = static_cast<const uint8_t*>(in.Address(8));
  const uint32_t requestSize = in.At<uint32_t>(16);
  auto* response = static_cast<uint8_t*>(in.Address(24));
  const uint32_t responseSize = in.At<uint32_t>(32);
  if (requestSize > kMaxTransfer || responseSize > kMaxTransfer || (requestSize && !request) ||
      (responseSize && !response))
    return kelvornErrBadArgument;
  // Reads the request without checking its length, so each case has to test the request size
  // before using it.
  auto word = [&](uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, request + offset, 4);
    return v;
  };
  // Counts every action whose buffers are acceptable, including codes that are then refused.
  ++m_state.counters.actions;
  switch (code) {
    case 0: {  // packet
      // The size is tested first, so the length word is read only when the request reaches that
      // far.
      if (requestSize < kPacketRequestSize || word(512) > kMaxPacketData) return kelvornErrBadArgument;
      out.Put<uint32_t>(0, 0);
      return 0;
    }
    case 1: {  // write register (a, b) = c
      if (requestSize < 12) return kelvornErrBadArgument;
      // A register is known by both of its key words together. As with the device values, one pass
      // either overwrites it or finds the first free slot.
      tKeyValue* free = nullptr;
      for (tKeyValue& r : m_state.registers) {
        if (r.inUse && r.key == word(0) && r.key2 == word(4)) {
          r.value = word(8);
          return 0;
        }
        if (!r.inUse && !free) free = &r;
      }
      if (!free) return kelvornErrOutOfMemory;
      *free = {1, word(0), word(4), word(8)};
      return 0;
    }
    case 2: {  // read register (a, b)
      if (requestSize < 8 || responseSize < 4) return kelvornErrBadArgument;
      // A register never written reads as 0 and is no error.
      uint32_t value = 0;
      for (const tKeyValue& r : m_state.registers)
        if (r.inUse && r.key == word(0) && r.key2 == word(4)) value = r.value;
      std::memcpy(response, &value, 4);
      // Tells the caller how many response bytes were filled in.
      out.Put<uint32_t>(0, 4);
      return 0;
    }
    case 3:  // scan-rate change of a controller module: begin, complete (rate)
    case 4:
    case 5:  // cancel
      // These actions are only checked for their leading word; accepting them changes no board
      // state beyond the action count.
      return requestSize < 4 ? kelvornErrBadArgument : 0;
    default:
      return kelvornErrNotSupported;
  }
}

}  // namespace kelsim
