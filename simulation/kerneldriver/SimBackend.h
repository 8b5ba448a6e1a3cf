#pragma once
// The simulated driver as the device-I/O seam sees it: open, close, ioctl,
// read, write and mmap on simulated node files, and the delivery of sent
// frames over the virtual buses.
#include "foundation/kelapal/deviceio/kelDeviceIo.h"
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimBusTable.h"
#include "simulation/kerneldriver/SimLinPlayer.h"
#include "simulation/kerneldriver/ae/AeBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelsim {

// This process's mappings of node files, by real path.
class cNodeCache {
 public:
  // The mapping of `path`; with `recheck`, a file replaced since it was
  // mapped is mapped anew. Null with errno set when it cannot be opened.
  std::shared_ptr<cMappedNode> Get(const std::string& path, bool recheck);
  void Forget(const std::string& path);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<cMappedNode>> m_nodes;
};

// Delivers frames sent by a port to the other ports of its bus. The targets
// of each sending port are resolved once per edit of the bus table.
class cBusRouter final : public iFrameRouter {
 public:
  explicit cBusRouter(cNodeCache& nodes)
      : m_nodes(nodes), m_players(*this), m_transmitters(*this, cLinPlayers::eKind::kTransmit) {}
  void Transmit(const cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size) override;
  void TransmitBatch(const cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size,
                     const tBatch& batch) override;
  void PlaySchedule(const cMappedNode& source, uint32_t port) override;
  void PlayTransmit(const cMappedNode& source, uint32_t port) override;
  // A program asking only another board of the bus gets the frames too.
  void PlayOrphanedPorts(const cMappedNode& node) override;
  bool LinSlaveResponse(const cMappedNode& source, uint32_t port, uint32_t identifier, uint8_t* data,
                        uint32_t& length) override;
  std::vector<tFlexRayClock> FlexRayClocks(const cMappedNode& source, uint32_t port) override;
  size_t LinPlayersRunning() { return m_players.Running(); }
  // Stops and joins the schedule and transmit players (see cLinPlayers::Stop).
  void StopPlayers() {
    m_players.Stop();
    m_transmitters.Stop();
  }

 private:
  struct tTarget {
    std::shared_ptr<cMappedNode> node;
    uint32_t port;
  };
  struct tRoute {
    std::shared_ptr<cBusTable> table;  // null when the table cannot be opened
    bool resolved = false;
    uint32_t generation = 0;
    std::vector<tTarget> targets;
  };
  void Resolve(tRoute& route, const std::string& node, uint32_t port, bool recheck);
  // The other ports on the bus of `port` of `source`.
  std::vector<tTarget> Targets(const cMappedNode& source, uint32_t port);

  cNodeCache& m_nodes;
  std::mutex m_mutex;
  std::map<std::pair<std::string, uint32_t>, tRoute> m_routes;
  cLinPlayers m_players;  // last: their threads stop before the routes go
  cLinPlayers m_transmitters;
};

class cSimBackend final : public nKELAPAL000::iDeviceIoBackend {
 public:
  cSimBackend() : m_router(m_nodes) {}
  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  long Read(int fd, void* buf, unsigned long n) override;
  long Write(int fd, const void* buf, unsigned long n) override;
  void* Mmap(void* addr, unsigned long length, int prot, int flags, int fd, long offset) override;
  int Munmap(void* addr, unsigned long length) override;

  // The process-wide backend handed to the seam. It is never destroyed; its
  // schedule players are stopped and joined at exit.
  static cSimBackend& Instance();

  // LIN schedule players of this backend still running (for tests).
  size_t LinPlayersRunning() { return m_router.LinPlayersRunning(); }

 private:
  std::shared_ptr<cMappedNode> Node(int fd);

  cNodeCache m_nodes;
  cBusRouter m_router;
  std::mutex m_mutex;
  std::map<int, std::shared_ptr<cMappedNode>> m_open;
  int m_nextFd = 1;
  ae::cAeBackend m_ae;  // nodes of automotive-Ethernet boards
};

}  // namespace kelsim
