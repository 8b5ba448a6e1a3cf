// How the ports of a FlexRay cluster agree on the dynamic segment of a
// cycle: each publishes the dynamic frames it offers for the cycle before
// it plays it, and each lays out the offers of all of them together, so
// that the cluster's frames share one minislot budget per cycle and
// channel in slot order.
#include <algorithm>

#include "simulation/kerneldriver/SimBoard.h"

namespace kelsim {

namespace {

// How long after a cycle ended a port waits for another's offer for it: a
// port later than that is left out of the cycle's dynamic segment. Half
// the longest a port holds the cluster's frames back, so that the one
// waiting still plays the cycle (it skips cycles begun before that). Nor
// does it wait for a port not stepped for that long: each cycle's wait
// would leave it late with its own offers.
constexpr uint64_t kOfferWaitNs = 100000000;
// A port offers nothing for a cycle that ended longer ago than this, nor
// in a step its player was held up this long before: the others may then
// go without its offer before they see it.
constexpr uint64_t kLatestOfferNs = kOfferWaitNs / 2;

// slot | channels << 11 | payload length << 16 | 1 + the offer of the
// frame before it in its stream << 24 (0: none).
uint32_t Pack(const tFlexRaySlotUse& use, uint32_t after) {
  return (use.slot & 0x7FF) | (use.channels & 3) << 11 | std::min(use.length, 255u) << 16 | after << 24;
}

}  // namespace

std::vector<tFlexRaySlotUse> cSimBoard::FlexRayOffered(const tFlexRayOffer& offer) {
  std::vector<tFlexRaySlotUse> uses;
  const uint32_t count = std::min(offer.count, kFlexRayMaxOffers);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = offer.frames[i], after = word >> 24;
    uses.push_back({word & 0x7FF, word >> 11 & 3, word >> 16 & 0xFF, false, 0, after <= count ? after : 0});
  }
  return uses;
}

bool cSimBoard::FlexRayHeldUp(uint32_t port, uint64_t nowNs) {
  return nowNs > m_state.flexray[port].steppedNs + kLatestOfferNs;
}

void cSimBoard::FlexRayOffer(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                             const std::vector<tFlexRayClock>& peers, uint64_t nowNs, bool heldUp) {
  tFlexRayOffer& offer = m_state.flexray[port].offers[cycleIndex % 2];
  if (offer.cycle == cycleIndex + 1) return;
  offer.cycle = cycleIndex + 1;
  offer.count = 0;
  if (heldUp) return;
  // A port that played the cycle laid it out without this one.
  for (const tFlexRayClock& peer : peers)
    if (peer.cyclesPlayed > cycleIndex) return;
  const uint64_t endNs = m_state.flexray[port].startNs + (cycleIndex + 1) * geometry.CycleNs();
  if (std::max(nowNs, MonotonicNs()) > endNs + kLatestOfferNs) return;
  std::vector<tFlexRayCandidate> candidates;
  FlexRayCandidates(port, geometry, cycleIndex, candidates);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const tFlexRayCandidate& a, const tFlexRayCandidate& b) { return a.use.slot < b.use.slot; });
  FlexRayChainStreams(candidates);
  // What the offer holds, in slot order while there is room.
  std::vector<bool> kept(candidates.size(), false);
  uint32_t room = kFlexRayMaxOffers;
  for (size_t i = 0; i < candidates.size() && room > 0; ++i) {
    const tFlexRayCandidate& c = candidates[i];
    if (c.use.slot <= geometry.staticSlots) continue;
    // A frame object with nothing queued sends nothing, unless it carries PDUs.
    tFlexRayAddress address{};
    if (!c.stream && c.queuedNs == 0 &&
        !(DecodeFlexRayAddress(c.object->address[0], address) && address.carriesPdus))
      continue;
    kept[i] = true;
    --room;
  }
  // The dynamic frame before each in its stream (0: none, else index + 1);
  // a frame after one left out waits with it.
  std::vector<uint32_t> before(candidates.size(), 0);
  for (size_t i = 0; i < candidates.size(); ++i)
    for (uint32_t at = candidates[i].use.after; at != 0 && kept[i]; at = candidates[at - 1].use.after) {
      if (candidates[at - 1].use.slot <= geometry.staticSlots) continue;
      if (before[i] == 0) before[i] = at;
      kept[i] = kept[at - 1];
    }
  std::vector<uint32_t> index(candidates.size(), 0);
  for (size_t i = 0; i < candidates.size(); ++i)
    if (kept[i]) index[i] = ++offer.count;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (kept[i]) offer.frames[index[i] - 1] = Pack(candidates[i].use, before[i] == 0 ? 0 : index[before[i] - 1]);
}

bool cSimBoard::FlexRayAgree(uint32_t port, const tFlexRayGeometry& geometry, uint64_t cycleIndex,
                             const std::vector<tFlexRayClock>& peers, uint64_t nowNs, bool heldUp,
                             tFlexRayAgreement& agreement) {
  agreement = {};
  if (peers.empty()) return true;
  agreement.shared = true;
  FlexRayOffer(port, geometry, cycleIndex, peers, nowNs, heldUp);
  const tFlexRayPort& bus = m_state.flexray[port];
  const uint64_t endNs = bus.startNs + (cycleIndex + 1) * geometry.CycleNs();
  for (const tFlexRayClock& peer : peers) {
    const auto offered = std::find(std::begin(peer.offerCycles), std::end(peer.offerCycles), cycleIndex + 1);
    if (offered != std::end(peer.offerCycles)) {
      const std::vector<tFlexRaySlotUse>& uses = peer.offers[offered - std::begin(peer.offerCycles)];
      const auto base = uint32_t(agreement.others.size());
      for (tFlexRaySlotUse use : uses) {
        if (use.after != 0) use.after += base;
        agreement.others.push_back(use);
      }
    } else if (peer.cyclesPlayed > cycleIndex) {
      // It went past the cycle with frames this port does not know.
      agreement.withhold = true;
    } else if (nowNs < endNs + kOfferWaitNs && nowNs < peer.steppedNs + kOfferWaitNs) {
      return false;
    }
  }
  agreement.own = FlexRayOffered(bus.offers[cycleIndex % 2]);
  return true;
}

void cSimBoard::FlexRayPlaceDynamic(const tFlexRayGeometry& geometry, const tFlexRayAgreement& agreement,
                                    const std::vector<tFlexRayCandidate>& candidates,
                                    std::vector<tFlexRaySlotUse>& uses) {
  // This port's offers, then the others' (their links shifted past these).
  std::vector<tFlexRaySlotUse> cluster = agreement.own;
  const size_t ownCount = cluster.size();
  for (tFlexRaySlotUse use : agreement.others) {
    if (use.after != 0) use.after += uint32_t(ownCount);
    cluster.push_back(use);
  }
  LayOutFlexRayStreams(geometry, cluster.data(), cluster.size());
  std::vector<bool> unmatched(ownCount, true);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const tFlexRaySlotUse& want = candidates[i].use;
    if (want.slot <= geometry.staticSlots) continue;
    // Each offer goes for one frame of its slot and channels, as long as it.
    uses[i].fits = false;
    for (size_t k = 0; k < ownCount && !agreement.withhold; ++k)
      if (unmatched[k] && cluster[k].slot == want.slot && cluster[k].channels == want.channels &&
          cluster[k].length >= want.length) {
        uses[i].fits = cluster[k].fits;
        uses[i].offsetNs = cluster[k].offsetNs;
        unmatched[k] = false;
        break;
      }
  }
}

}  // namespace kelsim
