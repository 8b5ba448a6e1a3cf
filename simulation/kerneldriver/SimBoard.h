#pragma once
// The simulated board: answers the 44 requests on the shared state of one
// mapped node file.
#include "simulation/kerneldriver/SimBusTime.h"
#include "simulation/kerneldriver/SimFrames.h"
#include "simulation/kerneldriver/SimNodeFile.h"
#include "simulation/kerneldriver/SimRequests.h"
#include "simulation/kerneldriver/flexray/SimFlexRayRecord.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kelsim {

// What a running FlexRay port tells the other ports of its cluster: when
// its cycle 0 began (CLOCK_MONOTONIC and time stamp), how long a cycle is,
// and whether it is a coldstart node.
struct tFlexRayClock {
  uint64_t startNs = 0;
  uint64_t startStamp = 0;
  uint64_t cycleNs = 0;
  bool coldstart = false;
  uint64_t deliveredNs = 0;  // the port's frames before this are on the bus
  uint64_t cyclesPlayed = 0;  // cluster cycles before this one are done
  uint64_t steppedNs = 0;     // when its player last stepped it
  // The dynamic frames it offered for cycles (cycle + 1, 0: none).
  uint64_t offerCycles[2] = {};
  std::vector<tFlexRaySlotUse> offers[2];
};

// A numbered batch of output frames of one port (sequence 0: not numbered).
struct tBatch {
  uint64_t source = 0;
  uint64_t sequence = 0;
};

// Where frames sent by a port go (the virtual buses).
class iFrameRouter {
 public:
  virtual ~iFrameRouter() = default;
  // `frames` are whole, time-stamped records sent by `port` of `source`.
  virtual void Transmit(const cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size) = 0;
  // The same for a numbered batch, which a port that already took it
  // ignores (it may come again when its player's program ended).
  virtual void TransmitBatch(const cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size,
                             const tBatch& /*batch*/) {
    Transmit(source, port, frames, size);
  }
  // A LIN schedule of `port` was selected or its interface started: this
  // process should send the schedule's headers.
  virtual void PlaySchedule(const cMappedNode& /*source*/, uint32_t /*port*/) {}
  // Output frames of `port` wait for the bus: this process should send
  // them when their time on the wire has passed.
  virtual void PlayTransmit(const cMappedNode& /*source*/, uint32_t /*port*/) {}
  // The response a LIN slave on the bus of `port` holds for `identifier`;
  // false when none answers.
  virtual bool LinSlaveResponse(const cMappedNode& /*source*/, uint32_t /*port*/, uint32_t /*identifier*/,
                                uint8_t* /*data*/, uint32_t& /*length*/) {
    return false;
  }
  // The clocks of the other FlexRay ports on the bus of `port` that run in
  // a cycle.
  virtual std::vector<tFlexRayClock> FlexRayClocks(const cMappedNode& /*source*/, uint32_t /*port*/) { return {}; }
  // Plays the ports of `source` and of its buses whose output frames or
  // LIN schedule wait for a player whose program ended (looked for by a
  // request, and now and then while one waits).
  virtual void PlayOrphanedPorts(const cMappedNode& /*source*/) {}
};

// Event types the simulated board fires by itself.
inline constexpr uint16_t kEventTransmitted = 0x8001;  // marker record of an output queue sent
inline constexpr uint16_t kEventRunning = 0x8002;      // the port's interface runs (level)
inline constexpr uint16_t kEventReceived = 0x8003;     // the port received a frame
inline constexpr uint16_t kEventStateChange = 0x80FF;  // the port's interface state changed

inline constexpr uint32_t kChunkSize = 4096;
// How long a transmit or schedule player may be overdue before its program
// is looked up (a live one looks at least every 20 ms).
inline constexpr uint64_t kOverduePlayerNs = 50000000;

class cSimBoard {
 public:
  explicit cSimBoard(const cMappedNode& node) : m_node(node), m_state(*node.State()) {}

  // Runs request n (1..44) with its input record; fills the output record,
  // status word included. Returns 0, or an errno value when the request
  // itself fails (fault injection): the output is then not written.
  int Request(uint32_t n, const tRecordIn& in, tRecordOut& out, iFrameRouter* router);

  // Frames arriving from the bus at `port`: time-stamped records; a
  // numbered batch the port took before is ignored.
  void Receive(uint32_t port, const uint8_t* frames, uint32_t size, const tBatch& batch = {});

  // Rewrites the status word of `port` from the port state (lock held).
  void WriteStatusWord(uint32_t port);
  // Puts `status` into the status word as the port's next fault (lock held).
  void ReportFault(uint32_t port, int32_t status);

  // LIN schedule playing (each takes the board lock). LinClaim makes
  // `player` the one that sends the headers of `port`; false when nothing
  // plays there. LinStep sends the header that is due, if any: it appends the
  // slot's frame record (if a response is known) to `frames` and sets
  // `dueNs` to the CLOCK_MONOTONIC time of the next header. False when
  // `player` no longer plays the port (stopped, finished, interface not
  // running, or another player took over).
  // A header no master response answers sets `unanswered` to its
  // identifier | entry type << 8 (else -1): LinAnswer then sends what a
  // slave on the bus answered (`data`, or null when none did).
  bool LinClaim(uint32_t port, uint64_t player);
  // True when `port` plays a schedule whose player's program ended.
  bool LinOrphaned(uint32_t port);
  bool LinStep(uint32_t port, uint64_t player, uint64_t nowNs, std::vector<uint8_t>& frames, uint64_t& dueNs,
               int32_t& unanswered);
  void LinAnswer(uint32_t port, uint64_t headerNs, int32_t unanswered, const uint8_t* data, uint32_t length,
                 std::vector<uint8_t>& frames);
  // The response this board's slave `port` holds for `identifier`.
  bool LinSlaveResponse(uint32_t port, uint32_t identifier, uint8_t* data, uint32_t& length);
  // Bus time of the output frames (SimTransmit.cpp), each taking the board
  // lock. TransmitClaim makes `player` the one that sends the frames of
  // `port`; false when nothing waits. TransmitStep sends, in arbitration
  // order, every frame whose last bit has passed by `nowNs`, appending it to
  // `frames` time-stamped with that moment, and sets `dueNs` to the end of
  // the next one. False when nothing waits any more or another player took
  // over. While the board's transmit is paused (fault injection) it sends
  // nothing and looks again a little later. The frames form `batch`, kept
  // on the board until TransmitDelivered says they are on the bus; a batch
  // whose player's program ended is the next step's again, and so are the
  // queues of a port whose player's program ended.
  bool TransmitClaim(uint32_t port, uint64_t player);
  bool TransmitStep(uint32_t port, uint64_t player, uint64_t nowNs, std::vector<uint8_t>& frames, uint64_t& dueNs,
                    tBatch& batch);
  void TransmitDelivered(uint32_t port, const tBatch& batch);
  // True when output frames of `port` wait for a player whose program
  // ended: a batch in hand, or frames in its queues.
  bool TransmitOrphaned(uint32_t port);
  // The same for the FlexRay cycles of `port` (played while its interface
  // runs): FlexRayStep first integrates the port into the cycle of the
  // cluster's other running ports (asked through `router`), then appends
  // the frames of every cycle that ended.
  bool IsFlexRay() const;
  bool FlexRayClaim(uint32_t port, uint64_t player);
  bool FlexRayStep(uint32_t port, uint64_t player, uint64_t nowNs, iFrameRouter& router,
                   std::vector<uint8_t>& frames, uint64_t& dueNs);
  // The clock of `port` when it runs in a cycle; `unplayed` (when given)
  // tells whether the port runs while its player's program ended.
  bool FlexRayClockOf(uint32_t port, tFlexRayClock& clock, bool* unplayed = nullptr);
  // The frames the last FlexRayStep of `player` appended are on the bus.
  void FlexRayDelivered(uint32_t port, uint64_t player);

  // As a real driver on the close of a process's descriptors: closes the
  // objects and port openings of processes that ended without closing them
  // (takes the board lock).
  void ReleaseEndedProcesses();

 private:
  struct tMarker {
    uint32_t port;
    int32_t handle;
    uint32_t reference;
  };
  // What a request leaves for after the board lock is released.
  struct tAfter {
    std::vector<tMarker> markers;
    bool wake = false;
    bool wait = false;
    uint32_t waitPort = 0, waitReference = 0, waitTimeout = 0;
    uint32_t linPlayPorts = 0;  // bit p: a schedule of port p should play
    uint32_t transmitPorts = 0; // bit p: output frames of port p wait for the bus
  };

  int32_t Dispatch(uint32_t n, const tRecordIn& in, tRecordOut& out, tAfter& after);
  bool InjectFault(uint32_t n, const tRecordIn& in, int& errnoValue, int32_t& status);
  void Record(uint32_t kind, uint32_t code, uint32_t value, int32_t status);

  // Objects.
  tSimObject* FindObject(int32_t port, int32_t handle);
  int32_t CreateObject(const tRecordIn& in, tRecordOut& out, tAfter& after);
  void ReleaseEndedProcesses(tAfter& after);
  // Transmit batches (lock held): true when the batch in hand of `ps` was
  // left by a player whose program ended; the same, or the port's player
  // stopped looking at `nowNs` and its program ended; true when `port`
  // takes `batch` (it did not take it before).
  static bool HandoffOrphaned(const tPortState& ps);
  static bool TransmitOrphaned(const tPortState& ps, uint64_t nowNs);
  bool TakeBatchOnce(uint32_t port, const tBatch& batch);
  // Keeps (or forgets) `pid` among the processes that opened the port.
  static void NoteApplication(tPortState& ps, uint32_t pid, bool opened);
  int32_t CloseObject(tSimObject& object, uint32_t port, tAfter& after);
  int32_t CommitObject(tSimObject& object, uint32_t port);
  void DecommitObject(tSimObject& object, uint32_t port);
  int32_t StartObject(tSimObject& object, uint32_t port, tAfter& after);
  void StopObject(tSimObject& object, uint32_t port, tAfter& after);
  void SetObjectState(tSimObject& object, uint32_t port, uint32_t state);
  void UpdateInterfaceState(uint32_t port, tAfter& after);
  bool AllocateQueue(tSimObject& object, uint32_t capacity);
  bool QueueIsSound(const tSimObject& object) const;
  uint32_t ResponseTableSize(const tSimObject& object) const;
  void ResetResponseTable(const tSimObject& object, uint32_t port);
  void WriteResponseRow(const tSimObject& object, uint32_t port, const uint8_t* frame, uint32_t size);

  // LIN schedules (lock held).
  int32_t LinProperty(uint32_t port, uint32_t key, const void* value, uint32_t size, tAfter& after);
  int32_t LinStoreSchedule(tLinPort& lin, const uint32_t* words, uint32_t count);
  int32_t LinSelect(uint32_t port, uint32_t index, tAfter& after);
  // Keeps a LIN frame sent by a master port as its response; true when a
  // playing schedule sends it in its slot instead of now.
  bool LinTakeResponse(uint32_t port, const uint8_t* frame);
  // Appends the frame of a slot the master answers (or a node
  // configuration); false when the master holds no response for it.
  // Frames of a header sent at CLOCK_MONOTONIC `headerNs`.
  bool LinSlotFrame(uint32_t port, uint64_t headerNs, const uint32_t* entry, std::vector<uint8_t>& frames) const;
  void AppendLinFrame(uint32_t port, uint64_t headerNs, uint32_t identifier, const uint8_t* payload, uint32_t length,
                      std::vector<uint8_t>& frames) const;
  // The bit rates the port's interface was given (lock held).
  tBitRates PortBitRates(uint32_t port) const;
  // A rate property of the port's interface (`key`: id without its
  // value-form byte): what the port runs at. False for other keys and for a
  // rate the port has none of (lock held).
  bool PortRateProperty(uint32_t port, uint32_t key, uint32_t& value) const;
  // The running output of `port` whose next record goes first: a marker,
  // else the frame that wins the bus; LIN responses at the fronts are taken
  // on the way. Null when none.
  tSimObject* NextOutput(uint32_t port);

  // 0 when the port's controller takes an interface setting (value-form byte
  // masked off from `key`), else the status refusing it: a setting of
  // another bus or none at all, or a bit rate it cannot produce.
  int32_t CheckInterfaceSetting(uint32_t key, const void* value, uint32_t size) const;
  // Whether `key` is a setting of the port's own interface (its bus's
  // settings of the session class); the driver's own words are not.
  bool IsInterfaceSetting(uint32_t key) const;
  // A write that would change a setting the running interface runs on.
  bool ChangesRunningSetting(tSimObject& object, uint32_t port, uint32_t id, const void* value, uint32_t size);

  // FlexRay boards (flexray/SimFlexRayBus.cpp), lock held.
  bool FlexRayGeometry(uint32_t port, tFlexRayGeometry& geometry);
  uint32_t FlexRayPduLength(const tSimObject& object);
  // 0, or the driver error that refuses the value.
  int32_t FlexRayCheckProperty(const tSimObject& object, uint32_t port, uint32_t key, const void* value,
                               uint32_t size);
  // Whether every frame a stream output is given can go out in a cycle of
  // the port's cluster (slot, channels, cycle, payload length).
  bool FlexRayCanSend(const tSimObject& object, uint32_t port, const uint8_t* frames, uint32_t size);
  // Whether the port is a coldstart node: its cluster has cold-start
  // attempts and the configuring session counted a startup frame in it (no
  // count given: one is assumed).
  bool FlexRayCanStart(uint32_t port);
  // The port runs, but the program of its player ended.
  bool FlexRayUnplayed(uint32_t port);
  void FlexRayStart(uint32_t port, tAfter& after);
  // The FlexRay part of the port's status block (see the README).
  void FlexRayWriteState(uint32_t port);
  // Takes the port into the cycle of its cluster's running ports
  // (`cluster`): a node runs when it is a coldstart node or a coldstart node
  // of the cluster runs, in the cycle of the earliest running node.
  // `changed`: whether it started or stopped running in a cycle.
  void FlexRayIntegrate(uint32_t port, const tFlexRayGeometry& geometry, const std::vector<tFlexRayClock>& cluster,
                        uint64_t nowNs, bool& changed);
  // A frame that may go in a cycle: its object and, for a stream, where it
  // sits in the queue; when it was queued (0: not known) and when its slot
  // starts in the cycle.
  struct tFlexRayCandidate {
    tSimObject* object;
    tFlexRaySlotUse use;
    uint32_t queueOffset;
    bool stream;
    uint64_t queuedNs = 0;
    uint64_t slotNs = 0;
  };
  // When the first frame in the queue of `object` was queued (0: none).
  uint64_t FlexRayFrontQueuedNs(tSimObject& object);
  // The frames at the front of a stream output that go in `cycle`, in
  // order, one per slot and channel; nothing is taken. The frames named for
  // `cycle` right behind one whose slot and channel an earlier frame of the
  // stream takes go to `crowded` (queue offsets), when given.
  void FlexRayStreamFrames(tSimObject& object, uint32_t cycle, std::vector<tFlexRayCandidate>& out,
                           std::vector<std::pair<tSimObject*, uint32_t>>* crowded = nullptr);
  // The frames that could go in cycle `cycleIndex`, nothing taken: the
  // fronts of the streams and the frame objects due in it.
  void FlexRayCandidates(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                         std::vector<tFlexRayCandidate>& candidates,
                         std::vector<std::pair<tSimObject*, uint32_t>>* crowded = nullptr);
  // Links each stream frame of `candidates` to the one queued before it in
  // its stream (the `after` of its use).
  static void FlexRayChainStreams(std::vector<tFlexRayCandidate>& candidates);
  // The dynamic segment of a cycle as the ports of a cluster agree on it
  // (flexray/SimFlexRayAgreement.cpp): every port's offer for the cycle,
  // laid out together. `shared`: other ports run in the cycle (alone, a
  // port lays out what it has when it plays); `withhold`: this port's
  // dynamic frames wait (a port went past the cycle without its offer).
  struct tFlexRayAgreement {
    bool shared = false;
    bool withhold = false;
    std::vector<tFlexRaySlotUse> own, others;
  };
  static std::vector<tFlexRaySlotUse> FlexRayOffered(const tFlexRayOffer& offer);
  // Whether the player of `port`, stepping it at `nowNs`, was held up so
  // long that the others may have gone on without its offers: it then
  // offers nothing in this step.
  bool FlexRayHeldUp(uint32_t port, uint64_t nowNs);
  // Publishes the port's offer for `cycleIndex` when it has none: its
  // dynamic frames then (none when a port of `peers` went past the cycle,
  // the cycle ended too long before `nowNs`, or the player was `heldUp`).
  void FlexRayOffer(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                    const std::vector<tFlexRayClock>& peers, uint64_t nowNs, bool heldUp);
  // Whether cycle `cycleIndex` can be played at `nowNs`: every port of
  // `peers` offered for it, went past it, is later than the wait for it or
  // was not stepped for that long (a stopped program).
  bool FlexRayAgree(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                    const std::vector<tFlexRayClock>& peers, uint64_t nowNs, bool heldUp,
                    tFlexRayAgreement& agreement);
  // Where the cluster's offers, laid out together, put the dynamic ones of
  // this port's `candidates` (sorted by slot; `uses` their layout alone):
  // a frame goes in the place of an offer of its slot and channels at least
  // as long; without one it waits.
  static void FlexRayPlaceDynamic(const tFlexRayGeometry& geometry, const tFlexRayAgreement& agreement,
                                  const std::vector<tFlexRayCandidate>& candidates,
                                  std::vector<tFlexRaySlotUse>& uses);
  // Sends the frames of one cycle: those that fit, in their slots; dynamic
  // frames that do not fit wait for the next cycle.
  void FlexRayPlayCycle(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                        const tFlexRayAgreement& agreement, std::vector<uint8_t>& frames,
                        std::vector<tMarker>& markers);
  // Fires the markers at the front of an output's queue.
  void FlexRayPopMarkers(tSimObject& object, uint32_t port, std::vector<tMarker>& markers);
  // The next frame of an output object (empty when none); a single-point
  // object keeps it.
  void FlexRayTakeFrame(tSimObject& object, uint32_t port, std::vector<uint8_t>& record,
                        std::vector<tMarker>& markers);
  // Packs the port's PDU outputs carried by the frame of `frameWord` into
  // `payload`; false when none had a value. A PDU value queued after
  // `slotNs` waits for the frame's next slot.
  bool FlexRayAddPdus(uint32_t port, uint32_t frameWord, uint32_t frameLength, uint64_t slotNs,
                      std::vector<uint8_t>& payload, std::vector<tMarker>& markers);
  bool FlexRayMatches(const tSimObject& object, const uint8_t* frame);
  // Frames from the bus wait in the port's pending area (FlexRayHold) until
  // every running port of the cluster sent what goes before them; then
  // FlexRayRelease hands them to the inputs in time order, frames in one
  // slot, cycle and channel colliding (neither arrives on that channel).
  // `horizonStamp`: the time stamp before which nothing more comes.
  void FlexRayHold(uint32_t port, const uint8_t* frames, uint32_t size, tAfter& after);
  void FlexRayRelease(uint32_t port, uint64_t horizonStamp, tAfter& after);
  // Hands frames to the port's running inputs.
  void DeliverToInputs(uint32_t port, const uint8_t* frames, uint32_t size, tAfter& after);
  // The record `object` receives of `frame` into `out` (a PDU input only its
  // bytes); its size.
  uint32_t FlexRayInputRecord(const tSimObject& object, const uint8_t* frame, uint8_t* out);

  // Properties.
  int32_t SetObjectProperty(tSimObject& object, uint32_t port, const tRecordIn& in, tAfter& after);
  int32_t GetObjectProperty(tSimObject& object, const tRecordIn& in);
  tPropertyEntry* FindProperty(int32_t handle, uint32_t id);
  void ForgetProperties(int32_t handle);
  int32_t GetDeviceProperty(uint32_t id, uint32_t& value);
  int32_t GetPortProperty(uint32_t port, uint32_t id, uint32_t& value);

  // Queues and frames.
  int32_t ReadQueue(tSimObject& object, const tRecordIn& in, tRecordOut& out);
  int32_t WriteObject(tSimObject& object, uint32_t port, const tRecordIn& in, tAfter& after);
  void Pump(tSimObject& object, uint32_t port, tAfter& after);
  void PumpPort(uint32_t port, tAfter& after);
  bool Matches(const tSimObject& object, const uint8_t* frame) const;

  // Events.
  int32_t CreateEvent(tSimObject& object, uint32_t port, const tRecordIn& in, tRecordOut& out);
  void FireEvents(uint32_t port, uint16_t type, tAfter& after);
  void FireMarker(const tMarker& marker);
  int32_t Wait(uint32_t port, uint32_t reference, uint32_t timeoutMs, iFrameRouter* router);

  // Downloads and the rest.
  int32_t BeginDownload(tDownload& d, uint32_t size, uint32_t configId, tRecordOut& out, uint32_t chunkOffset);
  int32_t DownloadChunk(tDownload& d, void* data, uint32_t size);
  int32_t EndDownload(tDownload& d);
  int32_t Action(const tRecordIn& in, tRecordOut& out);
  int32_t SendCommand(const tRecordIn& in);

  // The scripted self test and FPGA reload (SimBoardScripts.cpp), lock held.
  int32_t SelfTestStart();
  int32_t SelfTestProgress(tRecordOut& out);
  int32_t SelfTestStop();
  void ImageLoaded();
  bool IsAway();

  // The time stamp of the CLOCK_MONOTONIC time `ns` on the board's clock.
  uint64_t Stamp(uint64_t ns) const { return TimestampOfMonotonic(ns, m_state.clockOffset); }

  bool ValidPort(int32_t port) const {
    return port >= 0 && uint32_t(port) < kMaxPorts && uint32_t(port) < m_state.identity.portCount &&
           !m_state.faults.pulled;
  }

  const cMappedNode& m_node;
  tBoardState& m_state;
};

// The role of an object of the given types.
eObjectRole RoleOf(uint8_t objectType, uint8_t streamType);

}  // namespace kelsim
