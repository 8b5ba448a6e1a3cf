/*
 * Measures and matches frame records, converts between the monotonic clock and 100 ns time stamps,
 * and runs a ring buffer of whole frames. The queue's state is a window of head offset and used
 * bytes; the pop methods size the front frame, copy it out and then drop it. Changing the window
 * is a load followed by a separate store, so callers must keep two changes to one queue from
 * overlapping.
 */
#include "simulation/kerneldriver/SimFrames.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace kelsim {

namespace {
// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDifference100ns = 116444736000000000ull;
}  // namespace

uint32_t FramePayloadLength(const uint8_t* header) {
  uint32_t length = header[15];
  // J1939 lengths carry three more bits in byte 14: low bits 1 there and 44 in byte 15 make 300.
  if (header[12] == kFrameTypeJ1939) length += 256u * (header[14] & 7u);
  return length;
}

uint32_t FrameSize(const uint8_t* header) {
  const uint32_t length = FramePayloadLength(header);
  // Payloads are padded to a multiple of 8, so 5 bytes occupy 8 after the header; an empty one
  // takes a fixed 24 in total.
  return length == 0 ? 24 : kFrameHeaderSize + ((length + 7) & 0x7F8);
}

bool InSubframe(const uint32_t* address, uint32_t words, const uint8_t* frame) {
  // An address that selects no bit field accepts every frame.
  if (words < 3 || (address[1] & 0xE0000000u) != 0x80000000u) return true;
  const uint32_t position = address[1];
  if ((position >> 28) & 1u) return true;
  // A nonzero bit count in bits 16 to 23 selects the layout with a 16-bit start. 0x80100008 means
  // 16 bits from bit 8, while 0x80000810 means 8 bits from bit 16.
  const bool j1939Layout = ((position >> 16) & 0xFFu) != 0;
  const uint32_t numBits = j1939Layout ? (position >> 16) & 0xFFu : (position >> 8) & 0xFFu;
  const uint32_t startBit = j1939Layout ? position & 0xFFFFu : position & 0xFFu;
  const uint32_t payloadBits = 8 * FramePayloadLength(frame);
  // A field reaching past the payload is no match, which also keeps the loop inside the frame; the
  // limit of 64 keeps the shift within raw.
  if (numBits == 0 || numBits > 64 || startBit + numBits > payloadBits) return false;
  const uint8_t* payload = frame + kFrameHeaderSize;
  uint64_t raw = 0;
  for (uint32_t i = 0; i < numBits; ++i) {
    const uint32_t bit = startBit + i;
    // Bits count from the lowest of byte 0 upward: 8 bits from bit 4 of the bytes 0x34 0x12 give
    // 0x23.
    raw |= uint64_t((payload[bit / 8] >> (bit % 8)) & 1u) << i;
  }
  return (raw & 0xFFFFu) == (address[2] & 0xFFFFu);
}

bool AreWholeFrames(const uint8_t* data, uint32_t size) {
  uint32_t offset = 0;
  while (offset < size) {
    // The header must be complete before FrameSize reads it. Comparing with the remainder avoids
    // overflow in offset, and empty data passes.
    if (size - offset < kFrameHeaderSize) return false;
    const uint32_t frame = FrameSize(data + offset);
    if (frame > size - offset) return false;
    offset += frame;
  }
  return true;
}

uint64_t MonotonicNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t NowTimestamp() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return kEpochDifference100ns + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

int64_t SampleClockOffset() {
  // The monotonic reading between two time stamps taken closest together
  // (a thread may be preempted between two reads).
  int64_t best = 0;
  uint64_t bestSpan = UINT64_MAX;
  for (int i = 0; i < 64 && bestSpan > 1; ++i) {
    const uint64_t first = NowTimestamp();
    const uint64_t mono = MonotonicNs();
    const uint64_t second = NowTimestamp();
    // A pair in which the real-time clock stepped back is ignored.
    if (second >= first && second - first < bestSpan) {
      bestSpan = second - first;
      // The midpoint stands for the moment of the monotonic read: stamps 1000 and 1004 around
      // 20000 ns give 1002 - 200 = 802, and TimestampOfMonotonic turns 20000 ns back into 1002.
      best = int64_t(first + (second - first) / 2) - int64_t(mono / 100);
    }
  }
  return best;
}

uint64_t TimestampOfMonotonic(uint64_t ns, int64_t clockOffset) { return uint64_t(int64_t(ns / 100) + clockOffset); }

tQueueWindow LoadWindow(const uint64_t& word) {
  // The acquire load pairs with the release in StoreWindow, so whoever sees a new window also sees
  // the bytes written before it. One 64-bit word keeps head and used consistent.
  const uint64_t value = std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_acquire);
  return {uint32_t(value), uint32_t(value >> 32)};
}

void StoreWindow(uint64_t& word, tQueueWindow window) {
  std::atomic_ref<uint64_t>(word).store(uint64_t(window.head) | uint64_t(window.used) << 32,
                                        std::memory_order_release);
}

bool cObjectQueue::Push(const uint8_t* data, uint32_t size) {
  if (size > Free()) return false;
  const tQueueWindow window = LoadQueueWindow(m_object);
  const uint32_t capacity = m_object.queueCapacity;
  const uint32_t tail = (window.head + window.used) % capacity;
  // The copy splits at the end of the buffer: with capacity 100, head 70 and used 20, a push of 24
  // puts 10 bytes at 90 and 14 at 0. The window is stored last, once the data is in place.
  const uint32_t first = size < capacity - tail ? size : capacity - tail;
  std::memcpy(m_base + tail, data, first);
  std::memcpy(m_base, data + first, size - first);
  StoreQueueWindow(m_object, {window.head, window.used + size});
  return true;
}

void cObjectQueue::Drop(uint32_t size) {
  const tQueueWindow window = LoadQueueWindow(m_object);
  // The size must not exceed the used bytes, or the subtraction wraps; the pop methods pass a size
  // FrameSizeAt has checked.
  StoreQueueWindow(m_object, {(window.head + size) % m_object.queueCapacity, window.used - size});
}

void cObjectQueue::CopyOut(uint32_t offset, uint8_t* out, uint32_t size) const {
  const uint32_t capacity = m_object.queueCapacity;
  const uint32_t start = (LoadQueueWindow(m_object).head + offset) % capacity;
  const uint32_t first = size < capacity - start ? size : capacity - start;
  std::memcpy(out, m_base + start, first);
  std::memcpy(out + first, m_base, size - first);
}

uint32_t cObjectQueue::FrameSizeAt(uint32_t offset) const {
  const uint32_t used = Used();
  // Testing the offset first keeps the subtraction from wrapping. A result of 0 means that no
  // complete frame starts here.
  if (offset > used || used - offset < kFrameHeaderSize) return 0;
  uint8_t header[kFrameHeaderSize];
  CopyOut(offset, header, sizeof header);
  const uint32_t size = FrameSize(header);
  return size <= used - offset ? size : 0;
}

bool cObjectQueue::PopFrames(uint8_t* out, uint32_t capacity, uint32_t frameLimit, uint32_t& bytes,
                             uint32_t& frames) {
  bytes = 0;
  frames = 0;
  while (frames < frameLimit) {
    const uint32_t size = FrameSizeAt(0);
    if (size == 0) break;
    // False is returned only when the very first frame does not fit. Two 24-byte frames and a
    // capacity of 40 give one frame and true; an empty queue gives true with none.
    if (size > capacity - bytes) return frames > 0;
    CopyOut(0, out + bytes, size);
    Drop(size);
    bytes += size;
    ++frames;
  }
  return true;
}

uint32_t cObjectQueue::PopOne(uint8_t* out, uint32_t capacity) {
  const uint32_t size = FrameSizeAt(0);
  // A frame too large for the buffer stays queued, and the caller gets the same 0 as for an empty
  // queue.
  if (size == 0 || size > capacity) return 0;
  CopyOut(0, out, size);
  Drop(size);
  return size;
}

uint32_t cObjectQueue::PeekAt(uint32_t offset, uint8_t* out, uint32_t capacity) const {
  // The offset must lie on a frame boundary, as a header is read there; adding the returned size
  // leads to the next frame.
  const uint32_t size = FrameSizeAt(offset);
  if (size == 0 || size > capacity) return 0;
  CopyOut(offset, out, size);
  return size;
}

void cObjectQueue::SetByte(uint32_t offset, uint8_t value) {
  const tQueueWindow window = LoadQueueWindow(m_object);
  if (offset < window.used) m_base[(window.head + offset) % m_object.queueCapacity] = value;
}

}  // namespace kelsim
