#pragma once
// The simulated automotive-Ethernet board: answers the 21 requests on the
// shared state of one mapped node file, and moves frames between its ports,
// the virtual buses and the TAP relays.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "simulation/kerneldriver/ae/AeNode.h"

namespace kelsim {
class cBusTable;
}
namespace kelvrnhm_ae_1_0 {
struct tEnetRxDescriptor;
}

namespace kelsim::ae {

// Frames of one port's transmission as they reach the wire.
struct tWireFrame {
  const uint8_t* data;
  uint32_t length;  // padded to the Ethernet minimum
  uint64_t timestamp1, timestamp2;  // when its last bit is on the wire (CLOCK_REALTIME, CLOCK_MONOTONIC)
};

// Books a link for a frame of `length` bytes (padded, without the FCS) at
// `speedBps` and returns the CLOCK_MONOTONIC time its last bit is on the
// wire; `wireFreeNs` becomes that time. The frame follows the one before
// when the link is still busy or fell free less than 1 ms ago (a sender
// that woke late catches up, so the average rate stays the line rate);
// after a longer pause it starts now.
uint64_t BookWire(uint64_t& wireFreeNs, uint32_t length, uint64_t speedBps);
// Waits until CLOCK_MONOTONIC `endNs` when that is still ahead.
void WaitForWire(uint64_t endNs);
// The CLOCK_REALTIME reading of CLOCK_MONOTONIC time `monotonicNs` on the
// clock of the board whose state is `state`.
uint64_t RealtimeAt(const tAeState& state, uint64_t monotonicNs);

// Where a port's transmissions go besides its own monitors: the other ports
// on its virtual bus. Keeps this process's mappings of their nodes.
class cAeWire {
 public:
  void ToBus(const cAeNode& source, uint32_t port, const tWireFrame& frame);

 private:
  struct tTarget {
    std::shared_ptr<cAeNode> node;
    uint32_t port;
  };
  // The peers of one sending port, resolved again after each edit of the table.
  struct tRoute {
    std::shared_ptr<cBusTable> table;
    uint32_t generation = 0;
    bool resolved = false;
    std::vector<tTarget> targets;
  };
  std::shared_ptr<cAeNode> Node(const std::string& path);
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<cAeNode>> m_nodes;
  std::map<std::pair<std::string, uint32_t>, tRoute> m_routes;
};

// Frames arriving at `port` from outside (a bus peer or the TAP): every
// running receive object of the port whose filter accepts it gets a copy,
// stamped when its last bit arrives: at the sender's time, or later when
// the port was still receiving the frame before (frames from several
// senders queue up on the port's wire). Takes the board lock and wakes the
// waiters.
void ReceiveAtPort(const cAeNode& node, uint32_t port, const tWireFrame& frame);

class cAeBoard {
 public:
  cAeBoard(const cAeNode& node, cAeWire& wire) : m_node(node), m_state(*node.State()), m_wire(wire) {}

  // Runs the request `code` with its input record and fills the output
  // record. Returns 0, or an errno value when the request itself fails.
  int Request(uint32_t code, const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize);

 private:
  tAeObject* Find(uint32_t port, uint32_t handle);
  int32_t Create(const uint8_t* in, uint8_t* out);
  int32_t Commit(tAeObject& o, uint64_t address, uint64_t size);
  int32_t SetProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size);
  int32_t GetProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size, int32_t& written);
  int32_t ReadDescriptors(const uint8_t* in, uint8_t* out);
  // Applies the bad-read fault, once, to a read that filled descriptors.
  void BreakRead(kelvrnhm_ae_1_0::tEnetRxDescriptor* d, uint64_t& filled, uint64_t given, uint32_t firstCapacity);
  int32_t WriteDescriptors(const uint8_t* in, uint8_t* out);
  int32_t Release(tAeObject& o, uint64_t count);
  int32_t ReadState(const uint8_t* in, uint8_t* out);
  int32_t WaitForState(const uint8_t* in);
  // Consumes an injected fault for `code`; true with `code` set when one applies.
  bool Fault(uint32_t code, bool blocking, int32_t& answer);
  // `mode`: the write's loop-back bits.
  void Transmit(uint32_t port, const uint8_t* payload, uint32_t length, uint32_t mode);

  const cAeNode& m_node;
  tAeState& m_state;
  cAeWire& m_wire;
};

// Whether a filter program (8-byte BPF instructions; several expressions
// each behind a marker instruction 0xFFFF with k = its length) accepts a frame.
bool FilterAccepts(const uint64_t* program, uint32_t count, const uint8_t* frame, uint32_t length);
// Whether a filter program passes libpcap's validator, each expression on
// its own behind a well-formed marker.
bool FilterValid(const uint64_t* program, uint32_t count);

}  // namespace kelsim::ae
