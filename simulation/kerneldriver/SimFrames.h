#pragma once
// Frame records and the byte queues of data objects.
//
// A frame record is a 16-byte header (u64 time stamp, u32 identifier, type,
// flags, info, payload length) followed by the payload padded to 8 bytes:
// 24 bytes for an empty payload, else 16 + ((L + 7) & 0x7F8). Only type 0xC0
// takes bits 8-10 of L from bits 0-2 of the info byte.
#include "simulation/kerneldriver/SimNodeLayout.h"

#include <cstdint>

namespace kelsim {

inline constexpr uint32_t kFrameHeaderSize = 16;
inline constexpr uint8_t kFrameTypeJ1939 = 0xC0;
// A record of this type in an output queue is not sent: it fires the event
// whose wait reference is its identifier once everything before it was sent.
inline constexpr uint8_t kFrameTypeMarker = 0xFF;

uint32_t FramePayloadLength(const uint8_t* header);
uint32_t FrameSize(const uint8_t* header);
inline uint32_t FrameIdentifier(const uint8_t* header) {
  return uint32_t(header[8]) | uint32_t(header[9]) << 8 | uint32_t(header[10]) << 16 | uint32_t(header[11]) << 24;
}
inline uint8_t FrameType(const uint8_t* header) { return header[12]; }

// True when `data` holds whole frame records back to back.
bool AreWholeFrames(const uint8_t* data, uint32_t size);

// The subframe filter of a CAN input object's address: word 1 with flag
// 0x80000000 in bits 29-31 gives the multiplexer field (bit 28 byte order,
// then start bit and number of bits: J1939 layout bits 16-23 bits and 0-15
// start, else bits 8-15 bits and 0-7 start), word 2 the low 16 bits of the
// subframe's multiplexer value. True when the frame belongs to the object:
// no filter, or the field holds that value. Big-endian fields are not
// decoded here and pass.
bool InSubframe(const uint32_t* address, uint32_t words, const uint8_t* frame);

// Time stamps: 100 ns units since 1601-01-01 UTC.
uint64_t NowTimestamp();
// CLOCK_MONOTONIC in nanoseconds: one clock for every process on the machine.
uint64_t MonotonicNs();
// Time stamp minus CLOCK_MONOTONIC in 100 ns, the two clocks read close
// together. A board samples it once: stamps taken with one offset never
// come closer than the times they stand for.
int64_t SampleClockOffset();
// The time stamp of the CLOCK_MONOTONIC time `ns`.
uint64_t TimestampOfMonotonic(uint64_t ns, int64_t clockOffset);

// Where the bytes of an object's queue lie: the offset of the oldest byte
// and how many are queued (tSimObject::queueWindow).
struct tQueueWindow {
  uint32_t head = 0;
  uint32_t used = 0;
};
// A window word: the head in the low, the bytes used in the high 32 bits,
// loaded and stored (both halves) at once.
tQueueWindow LoadWindow(const uint64_t& word);
void StoreWindow(uint64_t& word, tQueueWindow window);
inline tQueueWindow LoadQueueWindow(const tSimObject& object) { return LoadWindow(object.queueWindow); }
inline void StoreQueueWindow(tSimObject& object, tQueueWindow window) { StoreWindow(object.queueWindow, window); }

// The byte queue of `object`, stored in `arena` (ring of queueCapacity
// bytes). Bytes are copied in before and out after a change of the window,
// which each push and pop publishes at once.
class cObjectQueue {
 public:
  cObjectQueue(tSimObject& object, uint8_t* arena) : m_object(object), m_base(arena + object.queueOffset) {}

  uint32_t Used() const { return LoadQueueWindow(m_object).used; }
  uint32_t Free() const { return m_object.queueCapacity - Used(); }
  // Appends `size` bytes; false (nothing written) when they do not fit.
  bool Push(const uint8_t* data, uint32_t size);
  // Copies whole frames from the front into `out` until `capacity` bytes or
  // `frameLimit` frames; returns false when the first frame does not fit.
  bool PopFrames(uint8_t* out, uint32_t capacity, uint32_t frameLimit, uint32_t& bytes, uint32_t& frames);
  // Removes the first frame into `out` (of at least its size); its size, or 0.
  uint32_t PopOne(uint8_t* out, uint32_t capacity);
  // Copies the first frame into `out` and leaves it queued; its size, or 0.
  uint32_t PeekOne(uint8_t* out, uint32_t capacity) const { return PeekAt(0, out, capacity); }
  // The same for the frame that starts `offset` bytes after the front.
  uint32_t PeekAt(uint32_t offset, uint8_t* out, uint32_t capacity) const;
  // Sets the byte `offset` bytes after the front (within the queued bytes).
  void SetByte(uint32_t offset, uint8_t value);
  void Clear() { StoreQueueWindow(m_object, {}); }

 private:
  void CopyOut(uint32_t offset, uint8_t* out, uint32_t size) const;
  uint32_t FrameSizeAt(uint32_t offset) const;
  // Takes `size` bytes off the front.
  void Drop(uint32_t size);

  tSimObject& m_object;
  uint8_t* m_base;
};

}  // namespace kelsim
