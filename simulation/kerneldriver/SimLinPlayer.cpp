#include "simulation/kerneldriver/SimLinPlayer.h"

#include "simulation/kerneldriver/SimFrames.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <vector>

namespace kelsim {

namespace {

// How long a player sleeps at most before it looks at the board again (a
// schedule changed by another process is noticed this late at worst).
constexpr uint64_t kMaxSleepNs = 20000000;
// How long a transmit player with nothing to send stays for more.
constexpr std::chrono::seconds kTransmitIdle{1};

uint32_t NewPlayerSerial() {
  static std::atomic<uint32_t> counter{0};
  return counter.fetch_add(1) + 1;
}

// Every player set of this process (never destroyed: used at fork and exit).
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<cLinPlayers*>& Registry() {
  static auto* sets = new std::set<cLinPlayers*>;
  return *sets;
}

}  // namespace

void cLinPlayers::LockRegistry() { RegistryMutex().lock(); }

void cLinPlayers::UnlockRegistry() { RegistryMutex().unlock(); }

void cLinPlayers::RenewInChild() {
  // The parent's player threads are not in the child, and its lock may be
  // held by one of them: the child's players start anew, the parent's are
  // left as they are (kept reachable, never destroyed).
  static auto* inherited = new std::vector<std::unique_ptr<tSet>>;
  const auto pid = uint32_t(::getpid());
  for (cLinPlayers* players : Registry()) {
    const bool stopping = players->m_set->stopping;
    inherited->push_back(std::move(players->m_set));
    players->m_set = std::make_unique<tSet>();
    players->m_set->stopping = stopping;
    players->m_pid = pid;
  }
  UnlockRegistry();
}

cLinPlayers::cLinPlayers(iFrameRouter& router, eKind kind)
    : m_router(router),
      m_kind(kind),
      m_serial(NewPlayerSerial()),
      m_pid(uint32_t(::getpid())),
      m_set(std::make_unique<tSet>()) {
  static std::once_flag atFork;
  std::call_once(atFork, [] { ::pthread_atfork(&LockRegistry, &UnlockRegistry, &RenewInChild); });
  std::lock_guard lock(RegistryMutex());
  Registry().insert(this);
}

bool cLinPlayers::Claim(cMappedNode& node, uint32_t port) {
  cSimBoard board(node);
  return m_kind == eKind::kTransmit ? board.TransmitClaim(port, Id()) : board.LinClaim(port, Id());
}

bool cLinPlayers::Step(cMappedNode& node, uint32_t port, std::vector<uint8_t>& frames, uint64_t& dueNs,
                       tBatch& batch) {
  cSimBoard board(node);
  if (m_kind == eKind::kTransmit) return board.TransmitStep(port, Id(), MonotonicNs(), frames, dueNs, batch);
  if (board.IsFlexRay()) return board.FlexRayStep(port, Id(), MonotonicNs(), m_router, frames, dueNs);
  int32_t unanswered = -1;
  const uint64_t now = MonotonicNs();
  const bool playing = board.LinStep(port, Id(), now, frames, dueNs, unanswered);
  if (unanswered >= 0) {
    // Asked outside the board lock: a slave may sit on this very board.
    uint8_t data[8] = {};
    uint32_t length = 0;
    const bool answered = m_router.LinSlaveResponse(node, port, uint32_t(unanswered) & 0x3F, data, length);
    board.LinAnswer(port, now, unanswered, answered ? data : nullptr, length, frames);
  }
  return playing;
}

cLinPlayers::~cLinPlayers() {
  Stop();
  std::lock_guard lock(RegistryMutex());
  Registry().erase(this);
}

void cLinPlayers::Stop() {
  tSet& set = *m_set;
  {
    std::lock_guard lock(set.mutex);
    set.stopping = true;
  }
  set.wake.notify_all();
  for (auto& [key, player] : set.players)
    if (player->thread.joinable()) player->thread.join();
}

size_t cLinPlayers::Running() {
  tSet& set = *m_set;
  std::lock_guard lock(set.mutex);
  size_t running = 0;
  for (const auto& [key, player] : set.players) running += player->done ? 0 : 1;
  return running;
}

void cLinPlayers::Play(const std::shared_ptr<cMappedNode>& node, uint32_t port) {
  if (!node || !Claim(*node, port)) return;
  tSet& set = *m_set;
  std::unique_ptr<tPlayer> finished;
  {
    std::lock_guard lock(set.mutex);
    if (set.stopping) return;
    std::unique_ptr<tPlayer>& slot = set.players[{node->Path(), port}];
    if (slot && !slot->done) {
      slot->claimed = true;
      set.wake.notify_all();  // the new schedule may be due earlier
      return;
    }
    finished = std::move(slot);
    slot = std::make_unique<tPlayer>();
    slot->thread = std::thread(&cLinPlayers::Run, this, node, port, slot.get());
  }
  if (finished && finished->thread.joinable()) finished->thread.join();
}

void cLinPlayers::Run(std::shared_ptr<cMappedNode> node, uint32_t port, tPlayer* self) {
  tSet& set = *m_set;
  std::vector<uint8_t> frames;
  tBatch batch;
  const bool flexRay = m_kind == eKind::kSchedule && cSimBoard(*node).IsFlexRay();
  auto send = [&] {
    if (!frames.empty()) {
      const auto size = uint32_t(frames.size());
      if (m_kind == eKind::kTransmit) {
        m_router.TransmitBatch(*node, port, frames.data(), size, batch);
        cSimBoard(*node).TransmitDelivered(port, batch);
      } else {
        m_router.Transmit(*node, port, frames.data(), size);
        cSimBoard(*node).Receive(port, frames.data(), size);
      }
    }
    batch = {};
    // The cluster's other ports may now hand on what they hold back.
    if (flexRay) cSimBoard(*node).FlexRayDelivered(port, Id());
  };
  std::unique_lock lock(set.mutex, std::defer_lock);
  // A claim by Play counts from the next look on.
  auto release = [&] {
    self->claimed = false;
    lock.unlock();
  };
  bool idleOver = false;
  for (;;) {
    frames.clear();
    uint64_t dueNs = 0;
    // Looked at without the lock: the router may start players through Play
    // (a peer whose player's program ended).
    const bool playing = Step(*node, port, frames, dueNs, batch);
    send();
    lock.lock();
    if (set.stopping) break;
    if (!playing) {
      // Play claimed the port again during the look: look once more.
      if (self->claimed) {
        release();
        continue;
      }
      // A transmit player waits a while for the next frames of the port
      // (Play wakes it): a thread started per write would delay them.
      // A wait that timed out may have raced with Play's wake-up, which
      // found this player running: it ends only after one more look.
      if (m_kind != eKind::kTransmit || idleOver) break;
      idleOver = set.wake.wait_for(lock, kTransmitIdle) == std::cv_status::timeout;
      if (set.stopping) break;
      release();
      continue;
    }
    idleOver = false;
    const uint64_t now = MonotonicNs();
    if (frames.empty() && dueNs > now)
      set.wake.wait_for(lock, std::chrono::nanoseconds(std::min(dueNs - now, kMaxSleepNs)));
    if (set.stopping) break;
    release();
  }
  self->done = true;
}

}  // namespace kelsim
