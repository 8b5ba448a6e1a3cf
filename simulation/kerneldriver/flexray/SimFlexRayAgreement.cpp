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

uint32_t Pack(const tFlexRaySlotUse& use) {
  return (use.slot & 0x7FF) | (use.channels & 3) << 11 | std::min(use.length, 255u) << 16;
}

}  // namespace

std::vector<tFlexRaySlotUse> cSimBoard::FlexRayOffered(const tFlexRayOffer& offer) {
  std::vector<tFlexRaySlotUse> uses;
  for (uint32_t i = 0; i < std::min(offer.count, kFlexRayMaxOffers); ++i)
    uses.push_back({offer.frames[i] & 0x7FF, offer.frames[i] >> 11 & 3, offer.frames[i] >> 16 & 0xFF, false, 0});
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
  for (const tFlexRayCandidate& c : candidates) {
    if (c.use.slot <= geometry.staticSlots || offer.count == kFlexRayMaxOffers) continue;
    // A frame object with nothing queued sends nothing, unless it carries PDUs.
    tFlexRayAddress address{};
    if (!c.stream && c.queuedNs == 0 &&
        !(DecodeFlexRayAddress(c.object->address[0], address) && address.carriesPdus))
      continue;
    offer.frames[offer.count++] = Pack(c.use);
  }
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
      agreement.others.insert(agreement.others.end(), uses.begin(), uses.end());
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
  struct tOffered {
    tFlexRaySlotUse use;
    bool own;
  };
  std::vector<tOffered> offered;
  for (const tFlexRaySlotUse& use : agreement.own) offered.push_back({use, true});
  for (const tFlexRaySlotUse& use : agreement.others) offered.push_back({use, false});
  std::stable_sort(offered.begin(), offered.end(),
                   [](const tOffered& a, const tOffered& b) { return a.use.slot < b.use.slot; });
  std::vector<tFlexRaySlotUse> cluster;
  for (const tOffered& o : offered) cluster.push_back(o.use);
  LayOutFlexRayCycle(geometry, cluster.data(), cluster.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const tFlexRaySlotUse& want = candidates[i].use;
    if (want.slot <= geometry.staticSlots) continue;
    // Each offer goes for one frame of its slot and channels, as long as it.
    uses[i].fits = false;
    for (size_t k = 0; k < cluster.size() && !agreement.withhold; ++k)
      if (offered[k].own && cluster[k].slot == want.slot && cluster[k].channels == want.channels &&
          cluster[k].length >= want.length) {
        uses[i].fits = cluster[k].fits;
        uses[i].offsetNs = cluster[k].offsetNs;
        offered[k].own = false;
        break;
      }
  }
}

}  // namespace kelsim
