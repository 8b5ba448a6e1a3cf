#pragma once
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

  // Payload bytes of a frame in `slot`.
  uint32_t PayloadOf(uint32_t slot) const { return slot <= staticSlots ? staticPayload : dynamicPayload; }
  // Nanoseconds from the cycle start to the start of `slot`.
  uint64_t SlotOffsetNs(uint32_t slot) const;
  uint64_t CycleNs() const { return uint64_t(cycleUs) * 1000; }
};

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
