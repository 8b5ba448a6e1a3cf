#pragma once
// Layout of the node file of a simulated automotive-Ethernet board.
//
// The node starts with the node magic the device-I/O seam recognises and a
// header of its own layout version; the board's shared state follows on the
// next page, then the frame arena: one receive queue per data object and
// one transmit ring per port (the frames a TAP relay sends to the host).
// Every process that opens the node maps it MAP_SHARED, so all of them see
// one board; the robust mutex in the state guards everything but the
// payload bytes of frames handed to a reader's host ring.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace kelsim::ae {

inline constexpr uint32_t kAeLayoutVersion = 0xAE00000C;
inline constexpr uint32_t kAeMaxPorts = 6;
inline constexpr uint32_t kAeObjectsPerPort = 8;
// Driver-side queue of one receive object: as large as its committed host
// buffer, within these bounds (the arena keeps room for the largest).
inline constexpr uint32_t kAeQueueBytes = 1u << 20;
inline constexpr uint32_t kAeMaxQueueBytes = 16u << 20;
inline constexpr uint32_t kAeTapRingBytes = 1u << 20;   // frames waiting for the TAP relay, per port
inline constexpr uint32_t kAeMaxPending = 4096;         // frames handed to a host ring, not released
inline constexpr uint32_t kAeMaxFilter = 512;           // filter program instructions of one object
inline constexpr uint32_t kAeMaxProperties = 128;
inline constexpr uint32_t kAeMaxPropertyValue = 1024;
inline constexpr uint32_t kAeMaxFrame = 9018;           // jumbo payload and header, without the FCS
inline constexpr uint32_t kAeMinFrame = 60;             // shorter frames are padded on the wire
inline constexpr size_t kAeNameSize = 64;
inline constexpr size_t kAePathSize = 256;
inline constexpr size_t kAeTapNameSize = 16;

// Object handle: port * kAeHandlesPerPort + slot + 1.
inline constexpr uint32_t kAeHandlesPerPort = 256;

enum : uint32_t { kAeObjectCreated = 0, kAeObjectCommitted = 2, kAeObjectRunning = 3 };

struct tAeHeader {
  char magic[8];
  uint32_t layoutVersion;
  uint32_t pageSize;
  uint64_t stateOffset;
  uint64_t arenaOffset;
  uint64_t arenaSize;
  uint64_t fileSize;
  char busTablePath[kAePathSize];
};

// A byte ring of queued frames (tAeQueuedFrame records, 8-byte aligned; a
// record that would not fit before the end is placed at the start, the
// bytes skipped counted as held). `window`: the offset of the oldest record
// (low 32 bits) and the bytes held (high 32 bits), one word that a push or
// pop stores at once; the next record goes where they end.
struct tAeRing {
  uint64_t arenaOffset;
  uint32_t capacity;
  uint32_t pad;
  uint64_t window;
};

struct tAeQueuedFrame {
  uint32_t length;  // payload bytes
  uint32_t flags;   // receive-descriptor flags
  uint32_t trailer;
  uint32_t skip;    // bytes of this record including alignment (0 for a wrap marker)
  uint64_t timestamp1;
  uint64_t timestamp2;
};

struct tAeObject {
  uint32_t inUse;
  uint32_t handle;
  uint32_t direction;      // 0 receive, 1 transmit
  uint32_t protocolByte1;  // 1: a monitor, which also sees the port's own transmissions
  uint32_t protocolByte2;
  uint32_t state;
  uint32_t ownerPid;       // the process that committed the host buffer
  uint32_t stateFlag;      // WriteState
  uint64_t hostAddress;    // in the owner's address space
  uint64_t hostSize;
  uint64_t ringHead;       // host ring (read mode 6): oldest byte handed out
  uint64_t ringUsed;       // bytes handed out, not released
  uint32_t pendingHead, pendingCount;  // lengths of the frames handed out
  uint32_t pending[kAeMaxPending];
  tAeRing queue;
  uint64_t framesIn, framesDropped, framesFiltered, framesOut;
  uint64_t interrupts;     // reads (mode 1) that took frames
  uint64_t triggerTime;
  uint32_t triggerScale;
  uint32_t triggerArmed;
  uint32_t filterCount;    // instructions
  uint32_t creatorPid;     // the process that created the object, and when it started:
  uint64_t creatorStart;   // an object whose process is gone is free again
  uint64_t lastTakeNs;     // CLOCK_MONOTONIC time of the last read that took frames
  uint64_t filter[kAeMaxFilter];  // 8-byte BPF instructions
};

// The port and handle of a property of the device itself.
inline constexpr uint32_t kAeDevice = 0xFFFFFFFFu;

struct tAeProperty {
  uint32_t inUse;
  uint32_t port;    // 0xFFFFFFFF: the device
  uint32_t handle;  // 0xFFFFFFFF: the port
  uint32_t id;
  uint32_t size;
  uint8_t value[kAeMaxPropertyValue];
};

// Counter arrays of one port, in the hardware's order: MAC statistics,
// time-synchronisation (gPTP) statistics and PHY power-state events.
inline constexpr uint32_t kAeMacCounters = 46;
inline constexpr uint32_t kAeTimeSyncCounters = 16;
inline constexpr uint32_t kAePhyCounters = 5;

struct tAePortCounters {
  uint64_t mac[kAeMacCounters];
  uint64_t timeSync[kAeTimeSyncCounters];
  uint64_t phy[kAePhyCounters];
  uint32_t crcMarks;  // arriving frames still to be received with a bad FCS
  uint32_t pad;
};

struct tAePort {
  uint64_t speedBps;
  uint8_t mac[8];
  uint32_t led;
  uint32_t linkDown;      // kelsim's link state: 0 up (the default), 1 down
  uint32_t settings[6];  // port mode, PHY state, link speed code, moderation, jumbo, sleep
  char tap[kAeTapNameSize];  // TAP wiring; empty when none
  uint32_t relayPid;
  uint32_t txSequence;   // futex word: bumped when the TAP ring gets frames
  uint64_t relayStart;   // start time of the relay process (see foundation/host/ProcessStart.h)
  uint64_t wireFreeNs;   // CLOCK_MONOTONIC time the port's transmitter is free again
  uint64_t rxWireFreeNs; // CLOCK_MONOTONIC time the last bit of the last frame received arrived
  uint64_t lastRxNs, lastTxNs;
  uint64_t rxFrames, rxBytes, txFrames, txBytes, rxDropped, txDropped;
  tAeRing tapRing;
  tAePortCounters counters;
};

struct tAeFaults {
  int32_t errorCode;      // answer this driver code ...
  uint32_t errorCount;    // ... this many times ...
  uint32_t errorRequest;  // ... to request code (0: any)
  uint32_t interruptCount;  // blocking requests answered -52025
  uint32_t pulled;          // 1: taken out under its open handles, every request fails with ENODEV
  uint32_t badRead;         // the next read that delivers frames reports a bad length or count (tAeBadRead)
};

// What the next read that delivers frames gets wrong.
enum tAeBadRead : uint32_t {
  kAeReadSound = 0,
  kAeReadTooLong = 1,     // its first frame one byte longer than that descriptor's buffer
  kAeReadNegative = 2,    // its first frame's length with the top bit set
  kAeReadTooMany = 3,     // one descriptor more than it was given
};

struct tAeIdentity {
  char deviceName[kAeNameSize];
  uint32_t pid;  // product id
  uint32_t pciDeviceId, pciSubsystemId;
  uint32_t serialNumber;
  uint32_t portCount;
};

struct tAeState {
  pthread_mutex_t mutex;  // process-shared, robust
  uint32_t sequence;      // futex word: bumped whenever a waiter may proceed
  uint32_t waiters;       // threads waiting on `sequence` (changed under the lock)
  uint32_t initialised;
  uint32_t pad;
  // CLOCK_REALTIME minus CLOCK_MONOTONIC in ns, sampled once when the board
  // is made: every stamp of the board comes from this one clock.
  int64_t clockOffset;
  tAeIdentity identity;
  tAeFaults faults;
  uint64_t requests;
  uint32_t selfTests, resets;
  tAePort ports[kAeMaxPorts];
  tAeObject objects[kAeMaxPorts][kAeObjectsPerPort];
  tAeProperty properties[kAeMaxProperties];
};

inline uint64_t AeArenaSize() {
  return uint64_t(kAeMaxPorts) * (kAeObjectsPerPort * uint64_t(kAeMaxQueueBytes) + kAeTapRingBytes);
}

}  // namespace kelsim::ae
