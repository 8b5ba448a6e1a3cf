// A process killed anywhere inside a push or pop of an object's queue or an
// Ethernet board's frame ring (they live in a file every program maps): the queue it leaves is
// the one before the change or one after a whole frame of it, and the next
// process reads on with no frame lost or doubled. Every instruction of the
// change is a point of the kill: a child makes the change one instruction at
// a time under ptrace, and what the shared queue holds is looked at after
// each, as a kill there would leave it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "simulation/kerneldriver/SimFrames.h"
#include "simulation/kerneldriver/ae/AeNode.h"

namespace kelsim {
namespace {

constexpr uint32_t kCapacity = 256;

struct tShared {
  tSimObject object;
  uint8_t arena[kCapacity];
};

// A frame record of `length` payload bytes, its bytes counted from `seed`.
std::vector<uint8_t> Record(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> record(length == 0 ? 24 : kFrameHeaderSize + ((length + 7) & ~7u), 0);
  record[8] = seed;
  record[15] = uint8_t(length);
  for (size_t i = kFrameHeaderSize; i < record.size(); ++i) record[i] = uint8_t(seed + i);
  return record;
}

bool SameWindow(tQueueWindow a, tQueueWindow b) { return a.head == b.head && a.used == b.used; }

std::string Describe(tQueueWindow w) {
  return "head " + std::to_string(w.head) + ", " + std::to_string(w.used) + " bytes";
}

// Makes `change` in a child stepped one instruction at a time; after each
// step `sound` judges the queue a kill there leaves (empty: sound, else what
// is wrong). Answers the steps taken and the first fault found.
size_t StepThrough(const std::function<void()>& change, const std::function<std::string()>& sound,
                   std::string& fault) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
    ::raise(SIGSTOP);
    change();
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  size_t steps = 0;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    fault = "the child did not stop before the change";
  } else {
    for (;;) {
      if (::ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0 || ::waitpid(child, &status, 0) != child ||
          !WIFSTOPPED(status)) {
        fault = "the child was lost while stepped";
        break;
      }
      if (WSTOPSIG(status) == SIGSTOP) break;  // the change ended
      ++steps;
      if (fault.empty()) fault = sound();
    }
  }
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return steps;
}

enum class eChange { kPush, kPopOne, kPopFrames, kClear };

struct tKillCase {
  const char* what;
  eChange change;
  uint32_t head;  // where the queued frames begin
};

TEST(QueueKill, AKillAnywhereInAChangeLeavesWholeFramesQueued) {
  void* mapped = ::mmap(nullptr, sizeof(tShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* shared = static_cast<tShared*>(mapped);
  // Three frames of 24, 32 and 24 bytes queued; a head near the end of the
  // ring puts frames across its end.
  const std::vector<std::vector<uint8_t>> queued = {Record(8, 0x10), Record(16, 0x40), Record(3, 0x70)};
  const std::vector<uint8_t> pushed = Record(12, 0xA0);
  const tKillCase cases[] = {
      {"push", eChange::kPush, 0},
      {"push across the end", eChange::kPush, 160},
      {"pop of one frame", eChange::kPopOne, 0},
      {"pop of one frame across the end", eChange::kPopOne, 240},
      {"pop of frames", eChange::kPopFrames, 0},
      {"pop of frames across the end", eChange::kPopFrames, 200},
      {"clear", eChange::kClear, 100},
  };
  for (const tKillCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(shared, 0, sizeof *shared);
    shared->object.queueCapacity = kCapacity;
    StoreQueueWindow(shared->object, {c.head, 0});
    cObjectQueue queue(shared->object, shared->arena);
    // The frames the queue holds, oldest first, and the windows a kill may
    // leave: before the change, and after each whole frame of it.
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& frame : queued) {
      ASSERT_TRUE(queue.Push(frame.data(), uint32_t(frame.size())));
      expected.push_back(frame);
    }
    const tQueueWindow before = LoadQueueWindow(shared->object);
    std::vector<tQueueWindow> allowed = {before};
    uint32_t taken = 0;
    switch (c.change) {
      case eChange::kPush:
        allowed.push_back({before.head, before.used + uint32_t(pushed.size())});
        expected.push_back(pushed);
        break;
      case eChange::kPopOne:
        taken = 1;
        break;
      case eChange::kPopFrames:
        taken = 2;
        break;
      case eChange::kClear:
        allowed.push_back({});
        taken = uint32_t(expected.size());
        break;
    }
    if (c.change != eChange::kClear) {
      uint32_t bytes = 0;
      for (uint32_t k = 0; k < taken; ++k) {
        bytes += uint32_t(expected[k].size());
        allowed.push_back({(before.head + bytes) % kCapacity, before.used - bytes});
      }
    }
    auto change = [&] {
      uint8_t out[kCapacity];
      uint32_t bytes = 0, frames = 0;
      switch (c.change) {
        case eChange::kPush: queue.Push(pushed.data(), uint32_t(pushed.size())); break;
        case eChange::kPopOne: queue.PopOne(out, sizeof out); break;
        case eChange::kPopFrames: queue.PopFrames(out, sizeof out, taken, bytes, frames); break;
        case eChange::kClear: queue.Clear(); break;
      }
    };
    // A window after the push holds the pushed frame's bytes.
    auto sound = [&]() -> std::string {
      const tQueueWindow now = LoadQueueWindow(shared->object);
      bool known = false;
      for (const tQueueWindow& w : allowed) known = known || SameWindow(w, now);
      if (!known) return "a kill leaves " + Describe(now) + ", no frame's bounds";
      if (c.change == eChange::kPush && !SameWindow(now, before)) {
        std::vector<uint8_t> last(pushed.size());
        if (queue.PeekAt(before.used, last.data(), uint32_t(last.size())) != last.size() || last != pushed)
          return "a kill leaves the pushed frame counted before its bytes are in";
      }
      return {};
    };
    std::string fault;
    const size_t steps = StepThrough(change, sound, fault);
    EXPECT_GT(steps, 0u);
    EXPECT_EQ(fault, "") << "after " << steps << " steps";
    // The child's change ended in the shared queue: the next reader finds
    // the frames it left, whole, each once.
    const tQueueWindow after = LoadQueueWindow(shared->object);
    EXPECT_TRUE(SameWindow(after, allowed.back())) << Describe(after);
    for (size_t k = taken; k < expected.size(); ++k) {
      std::vector<uint8_t> frame(kCapacity);
      const uint32_t size = queue.PopOne(frame.data(), uint32_t(frame.size()));
      frame.resize(size);
      EXPECT_EQ(frame, expected[k]) << "frame " << k;
    }
    EXPECT_EQ(queue.Used(), 0u);
  }
  ::munmap(mapped, sizeof(tShared));
}

// The same for an Ethernet board's ring: records of their own lengths, the
// last one that does not fit before the end placed at the start.
TEST(QueueKill, AKillAnywhereInAChangeOfAnEthernetRingLeavesWholeFrames) {
  constexpr uint32_t kRingBytes = 512;
  struct tRingShared {
    ae::tAeRing ring;
    uint8_t arena[kRingBytes];
  };
  void* mapped = ::mmap(nullptr, sizeof(tRingShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* shared = static_cast<tRingShared*>(mapped);
  auto payload = [](uint32_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i);
    return bytes;
  };
  // The payloads the ring holds, oldest first.
  auto held = [&] {
    std::vector<std::vector<uint8_t>> frames;
    ae::tAeRing copy = shared->ring;
    while (const ae::tAeQueuedFrame* f = ae::RingFront(shared->arena, copy)) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(f + 1);
      frames.emplace_back(bytes, bytes + f->length);
      ae::RingPop(shared->arena, copy);
    }
    return frames;
  };
  // Records take 32 bytes and their payload, rounded up to 8.
  const struct {
    const char* what;
    std::vector<uint32_t> before;  // payload lengths pushed, 0 a pop
    bool push;
  } cases[] = {
      {"push", {60, 100, 80}, true},
      {"push placed at the start", {100, 100, 80, 60, 0, 0}, true},
      {"pop", {60, 100, 80}, false},
      {"pop past the bytes skipped at the end", {100, 100, 80, 60, 0, 0, 120, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(shared, 0, sizeof *shared);
    shared->ring.capacity = kRingBytes;
    std::vector<std::vector<uint8_t>> before;
    uint8_t seed = 0;
    for (const uint32_t length : c.before) {
      if (length == 0) {
        ae::RingPop(shared->arena, shared->ring);
        before.erase(before.begin());
        continue;
      }
      const std::vector<uint8_t> bytes = payload(length, seed += 16);
      ae::tAeQueuedFrame header{};
      header.length = length;
      ASSERT_TRUE(ae::RingPush(shared->arena, shared->ring, header, bytes.data()));
      before.push_back(bytes);
    }
    ASSERT_EQ(held(), before);
    // What the ring may hold when the change is killed: as before, or as after.
    std::vector<std::vector<uint8_t>> after = before;
    const std::vector<uint8_t> pushed = payload(120, 0xA0);
    if (c.push) {
      after.push_back(pushed);
    } else {
      after.erase(after.begin());
    }
    auto change = [&] {
      if (c.push) {
        ae::tAeQueuedFrame header{};
        header.length = uint32_t(pushed.size());
        ae::RingPush(shared->arena, shared->ring, header, pushed.data());
      } else {
        ae::RingPop(shared->arena, shared->ring);
      }
    };
    auto sound = [&]() -> std::string {
      const auto now = held();
      if (now != before && now != after) return "a kill leaves " + std::to_string(now.size()) + " other frames";
      if (ae::RingFrames(shared->arena, shared->ring) != now.size()) return "a kill leaves a miscounted ring";
      return {};
    };
    std::string fault;
    const size_t steps = StepThrough(change, sound, fault);
    EXPECT_GT(steps, 0u);
    EXPECT_EQ(fault, "") << "after " << steps << " steps";
    EXPECT_EQ(held(), after);
  }
  ::munmap(mapped, sizeof(tRingShared));
}

// Frames of every size pushed and popped at random against a plain list:
// the ring gives back exactly what it took, wrapped or not, full or empty.
TEST(QueueKill, AnEthernetRingHoldsWhatAListHolds) {
  constexpr uint32_t kRecordBytes = sizeof(ae::tAeQueuedFrame);
  for (const uint32_t capacity : {512u, 520u, kRecordBytes + ((ae::kAeMaxFrame + 7) & ~7u), 3 * 9056u + 40u}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    std::vector<uint8_t> arena(capacity + 64);
    ae::tAeRing ring{};
    ring.capacity = capacity;
    std::vector<std::vector<uint8_t>> model;
    uint32_t seed = capacity;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const uint32_t maxPayload = std::min(ae::kAeMaxFrame, capacity - kRecordBytes);
    for (int op = 0; op < 20000; ++op) {
      if (next() % 2 == 0) {
        const uint32_t r = next() % 8;
        const uint32_t length = r == 0 ? maxPayload : r == 1 ? 0 : next() % (maxPayload + 1);
        std::vector<uint8_t> bytes(length + 1, uint8_t(op));
        ae::tAeQueuedFrame header{};
        header.length = length;
        const bool wasEmpty = model.empty();
        if (ae::RingPush(arena.data(), ring, header, bytes.data())) model.emplace_back(bytes.begin(), bytes.end() - 1);
        else ASSERT_FALSE(wasEmpty) << "an empty ring refused " << length << " bytes";
      } else {
        ae::RingPop(arena.data(), ring);
        if (!model.empty()) model.erase(model.begin());
      }
      ASSERT_LE(ae::RingUsed(ring), capacity);
      ASSERT_EQ(ae::RingFrames(arena.data(), ring), model.size()) << "op " << op;
      const ae::tAeQueuedFrame* front = ae::RingFront(arena.data(), ring);
      ASSERT_EQ(front != nullptr, !model.empty()) << "op " << op;
      if (front) {
        ASSERT_EQ(front->length, model.front().size()) << "op " << op;
        ASSERT_EQ(0, std::memcmp(front + 1, model.front().data(), front->length)) << "op " << op;
        ASSERT_LE(reinterpret_cast<const uint8_t*>(front + 1) + front->length, arena.data() + capacity);
      }
    }
  }
}

}  // namespace
}  // namespace kelsim
