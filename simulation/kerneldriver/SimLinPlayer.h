#pragma once
// Plays the LIN master schedules (and the FlexRay cycles) of simulated
// boards: one thread per port whose schedule this process plays. The
// schedule, its position and the time of the next header live in the node
// file; the thread only sends the headers when they fall due, so another
// process can take over at any time.
#include "simulation/kerneldriver/SimBoard.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelsim {

class cLinPlayers {
 public:
  // What the players play: the LIN schedules and FlexRay cycles, whose slot
  // frames go to the other ports of the bus and to the playing port itself;
  // or the output frames of CAN and LIN ports at bus time, which go to the
  // other ports of the bus.
  enum class eKind { kSchedule, kTransmit };
  explicit cLinPlayers(iFrameRouter& router, eKind kind = eKind::kSchedule);
  ~cLinPlayers();
  cLinPlayers(const cLinPlayers&) = delete;
  cLinPlayers& operator=(const cLinPlayers&) = delete;

  // Takes over the schedule of `port` and makes sure a thread plays it.
  void Play(const std::shared_ptr<cMappedNode>& node, uint32_t port);
  // Players still running: none means no header goes out until the next Play.
  size_t Running();
  // Stops every player thread of this process and joins it; later Play
  // calls do nothing. A forked child starts without players (the threads
  // stayed with the parent) and plays and stops its own.
  void Stop();

 private:
  struct tPlayer {
    std::thread thread;
    bool done = false;     // guarded by the set's mutex
    bool claimed = false;  // by Play since the player's last look; guarded by the set's mutex
  };
  // The players of one process and what guards them.
  struct tSet {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::pair<std::string, uint32_t>, std::unique_ptr<tPlayer>> players;
  };
  // In a forked child: every set starts anew (see SimLinPlayer.cpp).
  static void LockRegistry();
  static void UnlockRegistry();
  static void RenewInChild();

  void Run(std::shared_ptr<cMappedNode> node, uint32_t port, tPlayer* self);
  bool Claim(cMappedNode& node, uint32_t port);
  // One step of the port: the frames due by now go out; false when this
  // player no longer plays the port.
  bool Step(cMappedNode& node, uint32_t port, std::vector<uint8_t>& frames, uint64_t& dueNs, tBatch& batch);
  // This player set among every process's: a forked child's are its own.
  uint64_t Id() const { return uint64_t(m_pid) << 32 | m_serial; }

  iFrameRouter& m_router;
  const eKind m_kind;
  const uint32_t m_serial;
  uint32_t m_pid;  // the process whose threads m_set holds
  std::unique_ptr<tSet> m_set;
};

}  // namespace kelsim
