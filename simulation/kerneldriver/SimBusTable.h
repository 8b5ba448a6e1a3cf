#pragma once
// The bus table: which ports of which simulated boards share a virtual bus.
// One file per simulated system, mapped MAP_SHARED by every process that
// creates, wires or drives boards; its generation word changes with every
// edit so that readers can cache a snapshot.
#include "simulation/kerneldriver/SimNodeLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace kelsim {

inline constexpr char kBusTableMagic[8] = {'K', 'E', 'L', 'S', 'I', 'M', 'B', 'T'};
inline constexpr uint32_t kMaxBusMembers = 128;

struct tBusMember {
  uint32_t used;
  uint32_t port;
  char bus[kBusNameSize];
  char node[kPathSize];  // real path of the node file
};

struct tBusTableFile {
  char magic[8];
  uint32_t layoutVersion;
  uint32_t generation;
  uint32_t initialised;
  uint32_t pad;
  pthread_mutex_t mutex;
  tBusMember members[kMaxBusMembers];
};

class cBusTable {
 public:
  // Maps the table at `path`; with `create`, makes it (and its folder's
  // absence is an error) when missing. Null with `error` set on failure.
  static std::shared_ptr<cBusTable> Open(const std::string& path, bool create, std::string& error);
  ~cBusTable();
  cBusTable(const cBusTable&) = delete;
  cBusTable& operator=(const cBusTable&) = delete;

  uint32_t Generation() const;
  std::vector<tBusMember> Members() const;
  // Puts (node, port) on `bus`, replacing its earlier bus.
  bool Connect(const std::string& node, uint32_t port, const std::string& bus, std::string& error);
  // Takes (node, port) off its bus; false when it was on none.
  bool Disconnect(const std::string& node, uint32_t port);
  // Takes every port of `node` off its bus.
  void RemoveNode(const std::string& node);

 private:
  cBusTable() = default;
  void Touch();
  tBusTableFile* m_file = nullptr;
};

// Names of buses: letters, digits, '-', '_' and '.', at most 31 characters.
bool IsValidBusName(const std::string& name);

}  // namespace kelsim
