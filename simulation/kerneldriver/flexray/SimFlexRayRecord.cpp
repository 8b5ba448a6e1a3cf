#include "simulation/kerneldriver/flexray/SimFlexRayRecord.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace kelsim {

namespace {

// Byte offsets in the interface record.
constexpr uint32_t kOffBaudCode = 4;
constexpr uint32_t kOffChannels = 12;
constexpr uint32_t kOffColdstartAttempts = 20;
constexpr uint32_t kOffCycle = 24;
constexpr uint32_t kOffDynamicStart = 28;
constexpr uint32_t kOffMacroPerCycle = 40;
constexpr uint32_t kOffMinislot = 56;
constexpr uint32_t kOffMinislots = 72;
constexpr uint32_t kOffStaticSlots = 76;
constexpr uint32_t kOffDynamicPayload = 84;
constexpr uint32_t kOffStaticPayload = 92;
constexpr uint32_t kOffStaticSlot = 96;
constexpr uint32_t kOffDynSlotIdle = 32;
constexpr uint32_t kOffTssTx = 112;
constexpr uint32_t kOffLatestTx = 140 + 32;  // in the node record
// Bits of a frame besides its payload and start sequence: frame start
// sequence, 5 header and 3 trailer bytes of 10 bits, frame end sequence.
constexpr uint64_t kFrameOverheadBits = 1 + 80 + 2;

uint32_t Word(const uint8_t* bytes, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

}  // namespace

uint64_t tFlexRayGeometry::MinislotOffsetNs(uint32_t index) const {
  return (dynamicStart + uint64_t(index - 1) * minislot) * CycleNs() / macroPerCycle;
}

uint32_t tFlexRayGeometry::LastSlot() const {
  if (minislots == 0) return staticSlots;
  return staticSlots + (latestTx != 0 && latestTx < minislots ? latestTx : minislots);
}

uint64_t tFlexRayGeometry::MinislotsOf(uint32_t length) const {
  const uint64_t bitNs = 100ull << baudCode;
  const uint64_t frameNs = (tssTx + kFrameOverheadBits + 10ull * length) * bitNs;
  const uint64_t minislotNs = std::max<uint64_t>(1, uint64_t(minislot) * CycleNs() / macroPerCycle);
  return (frameNs + minislotNs - 1) / minislotNs + dynSlotIdle;
}

void LayOutFlexRayCycle(const tFlexRayGeometry& g, tFlexRaySlotUse* frames, size_t count) {
  // Minislots taken on each channel beyond one per dynamic slot so far, and
  // as they were before the frames of the current slot: frames sharing a
  // slot start together (and collide where they share a channel).
  uint64_t extra[2] = {0, 0}, before[2] = {0, 0};
  const uint32_t lastMinislot = g.LastSlot() - g.staticSlots;
  for (size_t i = 0; i < count; ++i) {
    tFlexRaySlotUse& f = frames[i];
    if (f.slot <= g.staticSlots) {
      f.fits = true;
      f.offsetNs = g.SlotOffsetNs(f.slot);
      continue;
    }
    if (i == 0 || frames[i - 1].slot != f.slot) std::copy(extra, extra + 2, before);
    uint64_t start = 0;
    for (uint32_t c = 0; c < 2; ++c)
      if (f.channels & (1u << c)) start = std::max(start, uint64_t(f.slot - g.staticSlots) + before[c]);
    const uint64_t taken = std::max<uint64_t>(1, g.MinislotsOf(f.length));
    f.fits = start != 0 && start <= lastMinislot && start + taken - 1 <= g.minislots;
    f.offsetNs = f.fits ? g.MinislotOffsetNs(uint32_t(start)) : 0;
    if (!f.fits) continue;
    for (uint32_t c = 0; c < 2; ++c)
      if (f.channels & (1u << c)) extra[c] = std::max(extra[c], before[c] + taken - 1);
  }
}

void LayOutFlexRayStreams(const tFlexRayGeometry& g, tFlexRaySlotUse* frames, size_t count, size_t* rounds) {
  if (rounds != nullptr) *rounds = 0;
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return frames[a].slot < frames[b].slot; });
  // Held back so far; each round takes out those of the lowest slot that
  // still took minislots (frames of lower slots keep their places), and
  // those held by a frame that cannot go in this cycle.
  std::vector<bool> out(count, false);
  std::vector<tFlexRaySlotUse> laid;
  std::vector<uint8_t> waits(count);  // 0 goes, 1 waits, 2 being looked at, 3 not yet
  std::vector<size_t> blocker(count);  // of a frame that waits: the first in its stream that does not go
  std::vector<size_t> chain;
  for (;;) {
    laid.clear();
    for (const size_t i : order)
      if (!out[i]) laid.push_back(frames[i]);
    LayOutFlexRayCycle(g, laid.data(), laid.size());
    if (rounds != nullptr) ++*rounds;
    std::vector<bool> tookPlace(count, false);
    for (size_t k = 0, n = 0; k < count; ++k) {
      tFlexRaySlotUse& f = frames[order[k]];
      if (out[order[k]]) {
        f.fits = false;
        f.offsetNs = 0;
        continue;
      }
      tookPlace[order[k]] = laid[n].fits;
      f.fits = laid[n].fits && laid[n].offsetNs >= f.readyNs;
      f.offsetNs = laid[n++].offsetNs;
    }
    // A frame waits when it or one before it in its stream does not go.
    std::fill(waits.begin(), waits.end(), uint8_t(3));
    for (size_t i = 0; i < count; ++i) {
      chain.clear();
      uint8_t wait = 0;
      size_t by = 0;
      for (size_t at = i;;) {
        if (waits[at] != 3) {
          wait = waits[at] == 1;  // 2: a loop of bad links
          by = blocker[at];
          break;
        }
        if (!frames[at].fits) {
          wait = waits[at] = 1;
          by = blocker[at] = at;
          break;
        }
        waits[at] = 2;
        chain.push_back(at);
        if (frames[at].after == 0 || frames[at].after > count) break;
        at = frames[at].after - 1;
      }
      for (const size_t at : chain) {
        waits[at] = wait;
        blocker[at] = by;
      }
    }
    uint32_t lowest = UINT32_MAX;
    for (size_t i = 0; i < count; ++i)
      if (waits[i] == 1 && tookPlace[i]) lowest = std::min(lowest, frames[i].slot);
    // Those held by a frame that stays out whatever goes after the lowest
    // slot go out with them: no need for a round each.
    auto staysOut = [&](size_t b) {
      if (out[b] || frames[b].slot <= lowest) return true;
      tFlexRaySlotUse alone = frames[b];
      LayOutFlexRayCycle(g, &alone, 1);
      return !alone.fits;
    };
    for (size_t i = 0; i < count; ++i) {
      if (waits[i] == 1) frames[i].fits = false;
      if (waits[i] == 1 && tookPlace[i] && (frames[i].slot == lowest || staysOut(blocker[i]))) out[i] = true;
    }
    if (lowest == UINT32_MAX) return;
  }
}

uint64_t tFlexRayGeometry::SlotOffsetNs(uint32_t slot) const {
  if (slot > staticSlots) return MinislotOffsetNs(slot - staticSlots);
  return uint64_t(slot - 1) * staticSlot * CycleNs() / macroPerCycle;
}

bool ParseFlexRayRecord(const uint8_t* record, uint32_t size, tFlexRayGeometry& g) {
  if (record == nullptr || size != kFlexRayRecordSize) return false;
  g.cycleUs = Word(record, kOffCycle);
  g.macroPerCycle = Word(record, kOffMacroPerCycle);
  g.staticSlots = Word(record, kOffStaticSlots);
  g.staticSlot = Word(record, kOffStaticSlot);
  g.dynamicStart = Word(record, kOffDynamicStart);
  g.minislots = Word(record, kOffMinislots);
  g.minislot = Word(record, kOffMinislot);
  g.staticPayload = Word(record, kOffStaticPayload);
  g.dynamicPayload = Word(record, kOffDynamicPayload);
  g.channels = Word(record, kOffChannels);
  g.coldstartAttempts = Word(record, kOffColdstartAttempts);
  g.baudCode = Word(record, kOffBaudCode);
  g.tssTx = Word(record, kOffTssTx);
  g.dynSlotIdle = Word(record, kOffDynSlotIdle);
  g.latestTx = Word(record, kOffLatestTx);
  if (Word(record, kOffBaudCode) > 2 || !InRange(g.channels, 1, 3)) return false;
  if (!InRange(g.cycleUs, 10, 16000) || !InRange(g.macroPerCycle, 10, 16000)) return false;
  if (!InRange(g.staticSlots, 2, 1023) || !InRange(g.staticSlot, 4, 661)) return false;
  if (g.staticPayload > kFlexRayMaxPayload || g.dynamicPayload > kFlexRayMaxPayload) return false;
  const uint64_t staticEnd = uint64_t(g.staticSlots) * g.staticSlot;
  if (staticEnd > g.macroPerCycle) return false;
  if (g.minislots > 0) {
    if (g.minislot < 2 || g.dynamicStart < staticEnd) return false;
    if (g.dynamicStart + uint64_t(g.minislots) * g.minislot > g.macroPerCycle) return false;
    if (g.staticSlots + g.minislots > kFlexRayMaxSlot) return false;
  }
  return true;
}

bool DecodeFlexRayAddress(uint32_t word, tFlexRayAddress& a) {
  a.slot = (word >> 16) & 0x7FF;
  const uint32_t coded = word & 0x7F;
  a.channels = (word >> 8) & 3;
  a.carriesPdus = (word & 0x80000000u) != 0;
  if (a.slot == 0 || coded == 0) return false;
  a.repetition = 1;
  while (a.repetition * 2 <= coded) a.repetition *= 2;
  a.baseCycle = coded & (a.repetition - 1);
  return true;
}

bool IsSoundFlexRayTableEntry(const uint8_t* entry, uint32_t size) {
  if (entry == nullptr || size != kFlexRayTableEntrySize) return false;
  return InRange(Word(entry, 0), 1, kFlexRayMaxSlot) && Word(entry, 4) <= kFlexRayMaxPayload &&
         InRange(Word(entry, 8), 1, 3);
}

bool IsSoundFlexRayPduMapping(const uint8_t* mapping, uint32_t size, uint32_t pduLength,
                              const tFlexRayGeometry& geometry) {
  if (mapping == nullptr || size == 0 || size % kFlexRayPduEntrySize != 0) return false;
  for (uint32_t at = 0; at < size; at += kFlexRayPduEntrySize) {
    tFlexRayAddress frame;
    if (!DecodeFlexRayAddress(Word(mapping, at), frame)) return false;
    const uint64_t frameBits = uint64_t(geometry.PayloadOf(frame.slot)) * 8;
    const uint32_t startBit = Word(mapping, at + 4);
    const uint32_t updateBit = Word(mapping, at + 8);
    if (uint64_t(startBit) + uint64_t(pduLength) * 8 > frameBits) return false;
    if (updateBit != kFlexRayNoUpdateBit && updateBit >= frameBits) return false;
  }
  return true;
}

}  // namespace kelsim
