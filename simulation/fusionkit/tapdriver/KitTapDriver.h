#pragma once
// Test driver of the kit: one kit network device on a TAP of the calling
// process's network namespace. Frames from the TAP go up to the kit in kit
// buffers under the global lock; the transmit callback writes each packet to
// the TAP and completes it at once; a clock thread calls t_clock every 20 ms.
// Linux, on the TAP's side, is the peer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "simulation/fusionkit/fusionkit.h"

namespace fusionkit {

class KitTapDriver {
 public:
  // Creates the TAP `tapName` (up, no IPv6 autoconfiguration on the Linux
  // side) and the kit device `kitName` with link address `mac`; the link is
  // up. Null with `error` set when either cannot be made. The kit must run.
  static std::unique_ptr<KitTapDriver> Create(const std::string& tapName, const std::string& kitName,
                                              const uint8_t (&mac)[6], std::string& error);
  ~KitTapDriver();
  KitTapDriver(const KitTapDriver&) = delete;
  KitTapDriver& operator=(const KitTapDriver&) = delete;

  fns_netdev* Device() const { return device_; }
  const std::string& KitName() const { return kitName_; }

  // Link state as the device reports it to the kit.
  void SetLink(bool up);

  // Multicast addresses the kit asked the device to receive.
  std::set<std::vector<uint8_t>> MulticastFilter() const;
  // Frames written to the TAP; the first failure of t_clock (empty: none).
  uint64_t FramesSent() const { return sent_.load(); }
  std::string ClockFailure() const;

 private:
  KitTapDriver() = default;
  static int OnOpen(fns_netdev* device);
  static int OnClose(fns_netdev* device);
  static int OnTransmit(fns_packet* packet);
  static int OnControl(fns_netdev* device, int code, void* argument);
  static KitTapDriver* Owner(const fns_netdev* device);
  void ReceiveLoop();
  void ClockLoop();

  int tapFd_ = -1;
  std::string kitName_;
  uint8_t mac_[6] = {};
  fns_netdev* device_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  mutable std::mutex mutex_;
  std::set<std::vector<uint8_t>> multicast_;
  std::string clockFailure_;
  std::thread receiver_;
  std::thread clock_;
};

}  // namespace fusionkit
