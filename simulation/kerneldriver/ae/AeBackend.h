#pragma once
// The device-I/O calls on nodes of simulated automotive-Ethernet boards:
// the simulator's backend hands them here by descriptor.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "simulation/kerneldriver/ae/AeBoard.h"

namespace kelsim::ae {

class cAeBackend {
 public:
  // Descriptors of this backend carry this bit.
  static constexpr int kDescriptorBit = 0x20000000;

  static bool Owns(int fd) { return fd >= 0 && (fd & kDescriptorBit) != 0; }
  int Open(const std::string& realPath);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);

 private:
  std::shared_ptr<cAeNode> Node(int fd);

  std::mutex m_mutex;
  std::map<int, std::shared_ptr<cAeNode>> m_open;
  std::map<std::string, std::weak_ptr<cAeNode>> m_mapped;
  int m_next = 1;
  cAeWire m_wire;
};

}  // namespace kelsim::ae
