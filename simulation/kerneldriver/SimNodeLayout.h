#pragma once
// Layout of a simulated device node file.
//
// The node file is the board: page 0 starts with tNodeHeader (the magic the
// device-I/O seam recognises), the memory windows lie where a board's windows
// lie (page index times the page size), and the board's shared state follows
// after the last port's windows. The file is sparse; every process that opens
// the node maps it MAP_SHARED, so all of them see one board.
//
//   page p*8192 + h      response table of the table-read object with handle h
//   page p*8192 + 1024   port status block of port p
//   page p*8192 + 2048   object state table of port p
//   kPortPages*6 pages   tBoardState, then the queue arena, then the frames
//                        each port holds (kFlexRayPendingBytes each): FlexRay
//                        frames held back, or output frames handed to the bus
#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace kelsim {

inline constexpr char kNodeMagic[8] = {'K', 'E', 'L', 'S', 'I', 'M', 'N', 'D'};
inline constexpr uint32_t kLayoutVersion = 17;

inline constexpr uint32_t kMaxPorts = 6;
inline constexpr uint32_t kFlexRayPendingBytes = 65536;
inline constexpr uint32_t kPagesPerPort = 8192;
inline constexpr uint32_t kStatusBlockPage = 1024;
inline constexpr uint32_t kStateTablePage = 2048;

// Objects of one port live in slots 1..kMaxObjectsPerPort; the handle is
// port * kHandlesPerPort + slot, so its low 10 bits (the response-table page)
// are the slot and never 0 (page 0 holds the header).
inline constexpr uint32_t kHandlesPerPort = 1024;
inline constexpr uint32_t kMaxObjectsPerPort = 255;
inline constexpr uint32_t kStateRowCount = kMaxObjectsPerPort + 1;
inline constexpr uint32_t kStateRowSize = 16;
inline constexpr uint32_t kStatusBlockSize = 64;
// Wait references fit one byte: 1..kMaxEventsPerPort.
inline constexpr uint32_t kMaxEventsPerPort = 255;
inline constexpr uint32_t kMaxProperties = 1024;
inline constexpr uint32_t kMaxPropertyValue = 512;
inline constexpr uint32_t kMaxDeviceValues = 64;
inline constexpr uint32_t kMaxRegisters = 64;
inline constexpr uint32_t kMaxEventData = 64;
inline constexpr uint32_t kMaxRecordedCalls = 128;
inline constexpr uint32_t kMaxPortApplications = 32;
inline constexpr uint64_t kArenaSize = 64ull << 20;

inline constexpr size_t kNameSize = 64;
inline constexpr size_t kPathSize = 256;
inline constexpr size_t kBusNameSize = 32;

// FPGA state word of a loaded FPGA.
inline constexpr uint32_t kFpgaReady = 0xF00D0000;

// Interface-state values (low 3 bits of the status word and of a state row).
enum : uint32_t { kStateCreated = 0, kStateCommitted = 2, kStateRunning = 3 };

// Status word bits of the port status block (word at offset 16).
inline constexpr uint32_t kStatusStateMask = 0x7;
inline constexpr uint32_t kStatusReady = 1u << 12;
inline constexpr uint32_t kStatusWordGone = 0xFFFFFFFFu;  // what a board taken out reads
inline constexpr uint32_t kStatusNotReadyA = 1u << 14;
inline constexpr uint32_t kStatusNotReadyB = 1u << 15;

// Offsets inside the port status block.
inline constexpr uint32_t kStatusCommStartOffset = 0;   // u64, 100 ns
inline constexpr uint32_t kStatusLastChangeOffset = 8;  // u64, 100 ns
inline constexpr uint32_t kStatusWordOffset = 16;       // u32
inline constexpr uint32_t kStatusCommStateOffset = 20;  // u32

// What an object does, derived from its object and data-stream types.
enum class eObjectRole : uint32_t {
  kGeneric = 0,     // command and configuration objects
  kInterface = 1,   // object type 1: the port's interface-configuration object
  kInputQueue = 2,  // object type 2 or 5, queue stream types
  kInputTable = 3,  // object type 2 or 5, data-stream type 2
  kOutput = 4,      // object type 3
};

struct tNodeHeader {
  char magic[8];
  uint32_t layoutVersion;
  uint32_t pageSize;
  uint64_t stateOffset;
  uint64_t arenaOffset;
  uint64_t arenaSize;
  uint64_t fileSize;
  char busTablePath[kPathSize];  // absolute path of the bus table file
};

struct tBoardIdentity {
  char kind[16];                  // "can", "lin", "flexray"
  char deviceName[kNameSize];     // driver folder name
  char interfaceType[kNameSize];  // device-interface type name
  uint32_t hardwareId;
  uint32_t serialNumber;
  uint32_t portCount;
  uint32_t busTag;
  uint32_t hardwareRevision;
  int32_t slotNumber;
  uint32_t pciBus, pciDevice, pciFunction;
};

// Values the board reports; settable from the command-line tool.
struct tBoardValues {
  uint32_t fpgaState;
  uint32_t fpgaVersion;
  uint32_t deviceState;
  uint32_t selfTestPercent;
  uint32_t selfTestActive;
  uint32_t applicationRequests;  // request 36 count
};

// Fault injection: consumed by the requests they match.
struct tFaults {
  uint32_t busyCount;    // answer driver code 21 this many times
  uint32_t busyRequest;  // 0: any request, else only request n
  int32_t errorCode;     // answer this status code ...
  uint32_t errorCount;   // ... this many times
  uint32_t errorRequest;
  int32_t ioctlErrno;    // fail the ioctl call itself with this errno ...
  uint32_t ioctlErrnoCount;
  uint32_t ioctlErrnoRequest;
  uint32_t errorAction;  // not 0: the error answers only device actions of this code
  uint32_t errorProperty;  // not 0: the error answers only writes of this object property id
  // Not 0: the ports' output frames stay in their queues, as if the player
  // that sends them were held up; a LIN schedule still plays.
  uint32_t transmitPaused;
  // Not 0: the board was taken out under its open handles (pulled or
  // removed): every request fails with ENODEV and nothing moves on its bus.
  uint32_t pulled;
};

struct tDownload {
  uint32_t active;
  uint32_t chunkSize;
  uint32_t expectedSize;
  uint32_t configId;
  uint64_t received;
  uint32_t checksum;  // byte sum of the data received
  uint32_t completed; // downloads ended
};

// The last batch of frames a port took from another port of its bus.
inline constexpr uint32_t kSeenSources = 16;
struct tSeenBatch {
  uint64_t source;    // the sending port's transmitSource
  uint64_t sequence;  // its batch number
  uint64_t used;      // when this entry was last used (the port's seenUse)
};

struct tPortState {
  uint32_t portState;  // 2: ready with firmware loaded
  uint32_t firmwareVersion;
  uint32_t transceiverWord;
  uint32_t transceiverAttr[4];  // 0xE3000C..0xE3000F
  uint32_t applicationOpen;     // open port applications
  uint32_t applicationConfigId;
  uint32_t ready;               // 1: status word carries the ready bit
  uint32_t ledOn;
  uint32_t interfaceValue;      // request 42
  uint32_t interfaceState;      // highest state of the port's interface objects
  uint32_t terminalConnections;
  uint32_t timedLoopStops;
  tDownload firmware;           // requests 27-29
  tDownload image;              // requests 30-32
  uint64_t commStartTime;
  uint64_t framesTransmitted;
  uint64_t framesReceived;
  uint64_t framesDropped;
  uint32_t inputObjects;        // objects that receive frames
  // Processes that opened the port (request 38), for releasing what a
  // process that ended without closing held; the first
  // kMaxPortApplications are kept.
  uint32_t applicationPids[kMaxPortApplications];
  uint64_t applicationStarts[kMaxPortApplications];
  // Bus time: CLOCK_MONOTONIC time at which the frame on the wire ends, and
  // the player that sends the port's output frames when their time comes
  // (0: the port's outputs hold nothing to send), with its program (id and
  // start time) and when it last looked at the queues: the next program
  // to ask plays on when that program ended.
  uint64_t busFreeNs;
  uint64_t transmitPlayer;
  uint64_t transmitStart;
  uint64_t transmitSteppedNs;
  uint32_t transmitPid;
  // Bits 16-31 of the status word: the port's last fault (counter in bits
  // 16-20, status code in 21-30, bit 31 for an error).
  uint32_t faultBits;
  // Output frames taken from the queues are handed to the bus as numbered
  // batches: the batch in hand (0: none) waits in the port's held-frames
  // area until its player knows it is on the bus. A player whose program
  // ends before leaves it to the next, and a port that received a batch
  // takes it once.
  uint64_t transmitSource;    // random, set on the first batch
  uint64_t transmitSequence;  // number of the last batch
  uint64_t handoffSequence;
  uint64_t handoffPlayer;
  uint64_t handoffStart;
  uint32_t handoffPid;
  uint32_t handoffSize;
  uint64_t seenUse;
  tSeenBatch seen[kSeenSources];
};

struct tSimObject {
  uint32_t inUse;
  int32_t handle;
  int32_t parent;
  uint32_t ownerPid;
  uint8_t mode, objectType, streamType, protocolType;
  uint64_t ownerStart;  // start time of the owner process (see foundation/host/ProcessStart.h)
  eObjectRole role;
  uint32_t state;
  uint32_t addressWords;
  uint32_t address[4];
  uint32_t entrySize;
  uint32_t entryCount;
  uint64_t queueOffset;  // from the arena start
  uint32_t queueCapacity;
  uint32_t overflow;     // frames were dropped since the last read
  // Offset of the oldest byte (low 32 bits) and bytes queued (high 32 bits)
  // in one word: a push or pop stores both at once, so a process killed in
  // one leaves the queue as it was or as it became (see cObjectQueue).
  uint64_t queueWindow;
  uint32_t responseTableSize;
  uint32_t pad;
  uint64_t framesIn, framesOut;
};

struct tSimEvent {
  uint32_t inUse;
  int32_t handle;
  uint16_t type;
  uint8_t mode, flags;
  uint32_t fired;
  uint32_t aborted;
  uint32_t dataSize;
  uint8_t data[kMaxEventData];
};

struct tPropertyEntry {
  uint32_t inUse;
  int32_t handle;
  uint32_t id;
  uint32_t size;
  uint8_t value[kMaxPropertyValue];
};

struct tKeyValue {
  uint32_t inUse;
  uint32_t key;
  uint32_t key2;
  uint32_t value;
};

// A device action or device-property write the board received.
enum : uint32_t { kRecordedAction = 1, kRecordedPropertyWrite = 2 };
struct tRecordedCall {
  uint32_t kind;
  uint32_t code;   // action code or property id
  uint32_t value;  // first request word or the value written
  int32_t status;  // the answer
};

struct tBoardCounters {
  uint64_t requests;
  uint64_t busyAnswers;
  uint64_t injectedErrors;
  tDownload deviceImage;  // requests 24-26
  uint32_t commands;
  uint32_t actions;
};

// LIN master schedules of one port, as uploaded by the interface object.
inline constexpr uint32_t kLinMaxSchedules = 32;
inline constexpr uint32_t kLinMaxEntries = 255;
inline constexpr uint32_t kLinIdentifiers = 64;
inline constexpr uint32_t kLinNoSchedule = 0xFFFFFFFFu;

struct tLinSchedule {
  uint32_t priority;
  uint32_t runMode;     // 0 continuous, 2 null, else run once
  uint32_t entryCount;  // total announced by the upload
  uint32_t received;    // entries uploaded so far
  uint32_t entries[kLinMaxEntries][3];
};

struct tLinResponse {
  uint32_t length;  // 0: none stored
  uint8_t data[8];
};

struct tLinPort {
  uint32_t master;                          // the port is LIN master
  uint32_t descriptors[kLinIdentifiers];    // by identifier; bit 31: known
  tLinResponse responses[kLinIdentifiers];  // master responses by identifier
  tLinSchedule schedules[kLinMaxSchedules];
  uint32_t playing;   // a schedule is selected and not finished
  uint32_t current;   // the schedule playing
  uint32_t resume;    // the schedule after a run-once one, or kLinNoSchedule
  uint32_t entry;     // next entry of the current schedule
  uint64_t dueNs;     // CLOCK_MONOTONIC time of the next header
  uint64_t player;    // the player that sends the headers
  uint64_t playerStart;  // start time of the player's process
  uint64_t headersSent;
};

// Dynamic frames a FlexRay port offers for one cycle at most.
inline constexpr uint32_t kFlexRayMaxOffers = 128;
// The dynamic frames a port offers for one cycle of its cluster: the ports
// lay out the offers of the whole cluster together, one minislot budget per
// cycle and channel.
struct tFlexRayOffer {
  uint64_t cycle;  // the cluster cycle + 1 (0: none)
  uint32_t count;
  uint32_t reserved;
  uint32_t frames[kFlexRayMaxOffers];  // slot | channels << 11 | payload length << 16 | stream link << 24
};

// The FlexRay cycles one port plays while its interface runs.
// A port runs in the cycle of its cluster: cycle 0 began when the first
// coldstart node of the running cluster started.
struct tFlexRayPort {
  uint64_t player;        // the player that plays the cycles
  uint64_t startNs;       // CLOCK_MONOTONIC time of the cluster's cycle 0
  uint64_t startStamp;    // time stamp of the cluster's cycle 0
  uint64_t cyclesPlayed;  // cluster cycles before this one are done
  uint64_t cyclesRun;     // cycles the port took part in
  uint32_t synced;        // 1: the port runs in the cluster's cycle
  uint32_t pendingUsed;   // bytes of `pending` in use
  uint64_t endedLookNs;   // when a peer last looked for ended programs holding the port
  uint64_t playedNs;      // the cycles the player took are done up to here
  uint64_t deliveredNs;   // the frames of the port's cycles before this are on the bus
  uint64_t releasedStamp; // the inputs received what the bus carried before this
  uint64_t steppedNs;     // when its player last stepped it
  uint64_t playerStart;   // start time of the player's process (see foundation/host/ProcessStart.h)
  tFlexRayOffer offers[2];  // for the cycle played next and the one before, by cycle % 2
  // Frames from the bus (the port's own too) wait, after the queue arena,
  // until every running port of the cluster has sent what goes before them,
  // so that the inputs receive them in time order and frames sharing a slot
  // collide: the frame records one after the other.
};

// The self test as scripted by kelsim: each progress call answers the next
// step's percent (the last step repeats; no steps: 50 more each call, up to
// 100); one progress call may answer an error, and the stop answers
// `stopStatus` (0: passed).
inline constexpr uint32_t kMaxSelfTestSteps = 16;
struct tSelfTestScript {
  uint32_t stepCount;
  uint32_t steps[kMaxSelfTestSteps];
  int32_t stopStatus;
  int32_t progressStatus;  // answers progress call number progressFailAt
  uint32_t progressFailAt; // counted from the start, 1 is the first; 0: none
  uint32_t starts, progressCalls, stops;  // progressCalls: since the last start
};

// What the board does when an FPGA image download ends: it is away (its
// device state reads fail with the "device not open" status) for `awayMs`,
// and reports `signature` as its FPGA state and `value` as its FPGA version
// where set.
struct tReloadScript {
  uint32_t awayMs;
  uint32_t hasSignature, signature;
  uint32_t hasValue, value;
  uint32_t loads;         // image downloads ended
  uint64_t awayUntilNs;   // CLOCK_MONOTONIC; 0: present
};

struct tBoardState {
  pthread_mutex_t mutex;  // process-shared, robust
  uint32_t eventSequence; // futex word: bumped whenever a waiter may proceed
  uint32_t initialised;
  // Time stamp minus CLOCK_MONOTONIC in 100 ns, sampled once when the board
  // is made: every stamp of the board comes from this one clock.
  int64_t clockOffset;
  tBoardIdentity identity;
  tBoardValues values;
  tFaults faults;
  tBoardCounters counters;
  tKeyValue deviceValues[kMaxDeviceValues];  // set device property
  tKeyValue registers[kMaxRegisters];        // action codes 1 and 2
  uint32_t recordedCount;                    // calls recorded so far; the last
  tRecordedCall recorded[kMaxRecordedCalls]; // kMaxRecordedCalls kept (ring)
  tPortState ports[kMaxPorts];
  tSimObject objects[kMaxPorts][kMaxObjectsPerPort + 1];
  tSimEvent events[kMaxPorts][kMaxEventsPerPort + 1];
  tPropertyEntry properties[kMaxProperties];
  tLinPort lin[kMaxPorts];
  tFlexRayPort flexray[kMaxPorts];
  tSelfTestScript selfTest;
  tReloadScript reload;
};

// Offsets of the windows in the node file.
inline uint64_t WindowOffset(uint32_t pageSize, uint32_t pageIndex) {
  return uint64_t(pageIndex) * pageSize;
}
inline uint64_t StateAreaOffset(uint32_t pageSize) {
  return uint64_t(kMaxPorts) * kPagesPerPort * pageSize;
}

}  // namespace kelsim
