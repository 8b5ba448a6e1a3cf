#pragma once
#include <cstddef>
// What the simulated FlexRay board reads from the records the interface
// object writes: the cycle geometry of the 212-byte interface record, the
// address word of a frame object, the 16-byte frame-table entries and the
// 12-byte PDU mapping entries; and the checks that refuse bad ones.
#include <cstdint>

namespace kelsim {

inline constexpr uint32_t kFlexRayRecordSize = 212;
inline constexpr uint32_t kFlexRayClusterRecordSize = 140;
inline constexpr uint32_t kFlexRayNodeRecordSize = 72;
inline constexpr uint32_t kFlexRayTableEntrySize = 16;
inline constexpr uint32_t kFlexRayPduEntrySize = 12;
inline constexpr uint32_t kFlexRayMaxPayload = 254;
inline constexpr uint32_t kFlexRayMaxSlot = 2047;
inline constexpr uint32_t kFlexRayCycleCount = 64;
// An update bit of this value: the PDU has none.
inline constexpr uint32_t kFlexRayNoUpdateBit = 0xFFFFFFFFu;

struct tFlexRayGeometry {
  uint32_t cycleUs;        // cycle length
  uint32_t macroPerCycle;  // macroticks per cycle
  uint32_t staticSlots;    // number of static slots
  uint32_t staticSlot;     // macroticks of one static slot
  uint32_t dynamicStart;   // macrotick where the dynamic segment starts
  uint32_t minislots;      // number of minislots
  uint32_t minislot;       // macroticks of one minislot
  uint32_t staticPayload;  // bytes
  uint32_t dynamicPayload; // maximum, bytes
  uint32_t channels;       // 1 A, 2 B, 3 both
  uint32_t coldstartAttempts;
  uint32_t baudCode;       // 0 10 Mbit/s, 1 5 Mbit/s, 2 2.5 Mbit/s
  uint32_t tssTx;          // transmission start sequence, bits
  uint32_t dynSlotIdle;    // minislots of the idle phase after a dynamic frame
  uint32_t latestTx;       // last minislot a dynamic frame may start in (0: not given)

  // Payload bytes of a frame in `slot`.
  uint32_t PayloadOf(uint32_t slot) const { return slot <= staticSlots ? staticPayload : dynamicPayload; }
  // Nanoseconds from the cycle start to the start of static `slot`.
  uint64_t SlotOffsetNs(uint32_t slot) const;
  // Nanoseconds from the cycle start to the start of minislot `index` (1
  // is the first of the dynamic segment).
  uint64_t MinislotOffsetNs(uint32_t index) const;
  uint64_t CycleNs() const { return uint64_t(cycleUs) * 1000; }
  // The last slot a frame can go in: the last static slot, or the dynamic
  // slot of the last minislot a frame may start in.
  uint32_t LastSlot() const;
  // Minislots a dynamic frame of `length` payload bytes takes: its bits on
  // the wire (start sequence, header, payload and trailer of 10 bits per
  // byte), then the idle phase.
  uint64_t MinislotsOf(uint32_t length) const;
};

// A frame of one cycle on its way to the wire.
struct tFlexRaySlotUse {
  uint32_t slot;
  uint32_t channels;  // 1 A, 2 B, 3 both
  uint32_t length;    // payload bytes
  bool fits;          // out: it goes in this cycle
  uint64_t offsetNs;  // out: from the cycle start to where it starts
  uint32_t after = 0;    // 1 + index of the frame queued before it in its stream (0: none)
  uint64_t readyNs = 0;  // from the cycle start to when it was queued (0: before)
};
// Lays out the frames of one cycle, sorted by slot: a static frame goes at
// its slot; a dynamic frame at the minislot its slot counter reaches on its
// channels, each channel counting one minislot per empty dynamic slot and
// the minislots of each frame sent before; frames of one slot start
// together. A dynamic frame whose minislot comes after the last one a frame
// may start in does not fit and takes none.
void LayOutFlexRayCycle(const tFlexRayGeometry& geometry, tFlexRaySlotUse* frames, size_t count);
// Lays out the frames of one cycle (in any order) as LayOutFlexRayCycle
// does, keeping each stream's order: a frame that does not go, or starts
// before it was queued, holds back the frames after it in its stream, and
// those take no minislots. `rounds`, when given, gets how many times the
// cycle was laid out.
void LayOutFlexRayStreams(const tFlexRayGeometry& geometry, tFlexRaySlotUse* frames, size_t count,
                          size_t* rounds = nullptr);

// The geometry of an interface record; false when the record is not one a
// controller could run (size, baud code, channels, cycle, slot layout,
// payload lengths).
bool ParseFlexRayRecord(const uint8_t* record, uint32_t size, tFlexRayGeometry& geometry);

// The fields of a frame object's address word.
struct tFlexRayAddress {
  uint32_t slot;
  uint32_t repetition;  // 1, 2, 4, ..., 64
  uint32_t baseCycle;   // below the repetition
  uint32_t channels;
  bool carriesPdus;
  // Whether the frame goes in `cycle` (0-63).
  bool DueIn(uint32_t cycle) const { return cycle % repetition == baseCycle; }
};
// False for a word without a slot or a coded cycle.
bool DecodeFlexRayAddress(uint32_t word, tFlexRayAddress& address);

// A frame-table entry: slot, payload length and channels in range.
bool IsSoundFlexRayTableEntry(const uint8_t* entry, uint32_t size);

// A PDU mapping (12-byte entries: frame address word, start bit, update
// bit) of a PDU of `pduLength` bytes: every frame named, and the PDU and its
// update bit inside that frame's payload.
bool IsSoundFlexRayPduMapping(const uint8_t* mapping, uint32_t size, uint32_t pduLength,
                              const tFlexRayGeometry& geometry);

}  // namespace kelsim
