// The kit's test driver on a TAP device.
#include "simulation/fusionkit/tapdriver/KitTapDriver.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>

#include "simulation/fusionkit/KitInternal.h"

namespace fusionkit {
namespace {

// A payload of 1500 bytes with its 14-byte header and 4-byte tag makes 1518, so 82 bytes are to
// spare. A read from a TAP yields one frame and cuts off what does not fit.
constexpr int kFrameRoom = 1600;  // an Ethernet frame with a VLAN tag
// Bounds how long the receiver takes to notice `stop_`, and so how long the destructor waits for
// it on a quiet link.
constexpr int kPollMs = 50;
constexpr auto kTick = std::chrono::milliseconds(20);

// Drivers by device, changed and read under the global lock (the device
// callbacks run under it). Kept to the end: lwIP's thread may still ask.
std::map<const fns_netdev*, KitTapDriver*>& Drivers() {
  static auto* drivers = new std::map<const fns_netdev*, KitTapDriver*>;
  return *drivers;
}

// Best effort: a setting whose file is absent, as on a kernel without IPv6, is passed over and
// OpenTap goes on.
void WriteProcValue(const std::string& path, const char* value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!::write(fd, value, std::strlen(value));
  ::close(fd);
}

int OpenTap(const std::string& name, std::string& error) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
    return -1;
  }
  struct ifreq ifr {};
  // IFF_NO_PI leaves out the packet information header, so reads and writes on the descriptor
  // carry bare Ethernet frames.
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
  if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
    error = "cannot create the TAP " + name + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Linux sends only what it is told to: no IPv6 autoconfiguration.
  const std::string conf = "/proc/sys/net/ipv6/conf/" + name + "/";
  WriteProcValue(conf + "autoconf", "0");
  WriteProcValue(conf + "accept_ra", "0");
  // Mode 1 generates no link-local address. Linux would make one as the interface comes up, so
  // this has to be written before IFF_UP is set below.
  WriteProcValue(conf + "addr_gen_mode", "1");
  // The interface flags are reached through a socket, not the TAP descriptor; this one carries no
  // traffic.
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq up {};
  std::snprintf(up.ifr_name, IFNAMSIZ, "%s", name.c_str());
  // The current flags are read first so that IFF_UP is added to them instead of replacing them.
  bool ok = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &up) == 0;
  up.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(sock, SIOCSIFFLAGS, &up) == 0;
  if (sock >= 0) ::close(sock);
  if (!ok) {
    error = "cannot bring " + name + " up: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<KitTapDriver> KitTapDriver::Create(const std::string& tapName, const std::string& kitName,
                                                   const uint8_t (&mac)[6], std::string& error) {
  std::unique_ptr<KitTapDriver> driver(new KitTapDriver);
  driver->tapFd_ = OpenTap(tapName, error);
  if (driver->tapFd_ < 0) return nullptr;
  driver->kitName_ = kitName;
  std::memcpy(driver->mac_, mac, sizeof(driver->mac_));
  fns_netdev_desc descriptor{};
  std::snprintf(descriptor.nd_name, sizeof(descriptor.nd_name), "%s", kitName.c_str());
  descriptor.nd_link = FNS_NETDEV_LINK_ETHERNET;
  descriptor.nd_user[0] = driver.get();
  descriptor.nd_type = FNS_NETDEV_TYPE_ETHERNET;
  descriptor.nd_open = OnOpen;
  descriptor.nd_close = OnClose;
  descriptor.nd_link_routine = en_scomm;
  descriptor.nd_transmit = OnTransmit;
  descriptor.nd_control = OnControl;
  {
    // Creation and registration share one hold of the lock, so a callback on another thread cannot
    // come between them and miss the driver.
    KitLockGuard lock;
    int err = 0;
    driver->device_ = fnsNetDevCreate(&descriptor, &err);
    if (driver->device_ == nullptr) {
      error = "cannot create the kit device " + kitName + ": " + fclStrerror(err);
      ::close(driver->tapFd_);
      return nullptr;
    }
    Drivers()[driver->device_] = driver.get();
    fnsNetDevIsUp(driver->device_);
  }
  // The threads start last because ReceiveLoop uses `tapFd_` and `device_` without checking them.
  driver->receiver_ = std::thread(&KitTapDriver::ReceiveLoop, driver.get());
  driver->clock_ = std::thread(&KitTapDriver::ClockLoop, driver.get());
  return driver;
}

// The threads are joined before the global lock is taken: ReceiveLoop needs that lock to finish
// its round, so joining under it could deadlock. The TAP is closed last, since OnTransmit may
// write to it until the map entry is gone.
KitTapDriver::~KitTapDriver() {
  stop_ = true;
  if (receiver_.joinable()) receiver_.join();
  if (clock_.joinable()) clock_.join();
  if (device_ != nullptr) {
    // The kit keeps the device: it goes down and its callbacks find no driver.
    KitLockGuard lock;
    fnsIfBringDown(kitName_.c_str(), 0);
    fnsNetDevIsDown(device_);
    Drivers().erase(device_);
  }
  if (tapFd_ >= 0) ::close(tapFd_);
}

void KitTapDriver::SetLink(bool up) {
  if (up) {
    fnsNetDevIsUp(device_);
  } else {
    fnsNetDevIsDown(device_);
  }
}

// Returns a copy, so the caller can walk it while OnControl changes the set.
std::set<std::vector<uint8_t>> KitTapDriver::MulticastFilter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return multicast_;
}

std::string KitTapDriver::ClockFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clockFailure_;
}

// Call with the global lock held. Null means that the driver is gone while the kit still has its
// device; the callbacks that need a driver then return 5.
KitTapDriver* KitTapDriver::Owner(const fns_netdev* device) {
  auto it = Drivers().find(device);
  return it != Drivers().end() ? it->second : nullptr;
}

int KitTapDriver::OnOpen(fns_netdev* device) {
  KitTapDriver* driver = Owner(device);
  if (driver == nullptr) return 5;
  return fnsNetDevSetLinkAddress(device, driver->mac_, sizeof(driver->mac_));
}

int KitTapDriver::OnClose(fns_netdev*) { return 0; }

// A TAP takes each write call as one frame, so the linear part and the fragments go out in a
// single writev. A linear part of 54 bytes with fragments of 1000 and 460 leaves as one frame of
// 1514. A failed write returns before the frame is counted or completed.
int KitTapDriver::OnTransmit(fns_packet* packet) {
  KitTapDriver* driver = Owner(packet->pkt_device);
  if (driver == nullptr) return 5;
  std::vector<iovec> parts;
  parts.push_back({packet->pkt_data_start, static_cast<size_t>(packet->pkt_data_end - packet->pkt_data_start)});
  for (uint16_t i = 0; i < packet->pkt_frag_count; ++i) {
    parts.push_back({packet->pkt_frags[i].frag_data, packet->pkt_frags[i].frag_length});
  }
  if (::writev(driver->tapFd_, parts.data(), static_cast<int>(parts.size())) < 0) return 5;
  ++driver->sent_;
  return fnsNetDevTxComplete(packet->pkt_device);
}

// `argument` must point to a six-byte link address. Adding an address twice keeps one entry, and
// one delete removes it. `mutex_` is taken here inside the global lock; taking the two the other
// way round elsewhere could deadlock.
int KitTapDriver::OnControl(fns_netdev* device, int code, void* argument) {
  KitTapDriver* driver = Owner(device);
  if (driver == nullptr || argument == nullptr) return 5;
  const uint8_t* mac = static_cast<const uint8_t*>(argument);
  std::lock_guard<std::mutex> lock(driver->mutex_);
  switch (code) {
    case FNS_NETDEV_ADD_MULTICAST: driver->multicast_.insert({mac, mac + 6}); return 0;
    case FNS_NETDEV_DELETE_MULTICAST: driver->multicast_.erase({mac, mac + 6}); return 0;
    default: return 5;
  }
}

// The global lock is held to get a buffer and again to hand it up, but not during the wait or the
// read, so a quiet link does not hold up the kit.
void KitTapDriver::ReceiveLoop() {
  while (!stop_) {
    pollfd ready{tapFd_, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0) continue;
    void* buffer;
    {
      KitLockGuard lock;
      int err = 0;
      buffer = fnsNetDevAllocBuffer(device_, kFrameRoom, &err);
    }
    if (buffer == nullptr) {
      // The frame is read and dropped even without a buffer; left in the TAP, it would make poll
      // return at once and the loop spin.
      char drop[kFrameRoom];
      (void)!::read(tapFd_, drop, sizeof(drop));
      continue;
    }
    // The device fills the kit's buffer; the kit takes it over.
    const ssize_t n = ::read(tapFd_, buffer, kFrameRoom);
    KitLockGuard lock;
    // The buffer belongs to the kit only after an upcall that returns 0. After a failed or empty
    // read, or a refused upcall, it is still ours to free.
    if (n <= 0 || fnsNetDevUpcall(device_, buffer, static_cast<int>(n)) != 0) {
      fnsNetDevFreeBuffer(device_, buffer);
    }
  }
}

// Deadlines advance by a fixed step from the start, so the time t_clock takes does not stretch the
// period. Late ticks are made up without a pause: if the call at 0 ms takes 50 ms, the deadlines
// at 20 and 40 have passed, two calls follow at once, and the next waits for 60.
void KitTapDriver::ClockLoop() {
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    try {
      t_clock();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the first failure is kept, and ticking goes on. An exception that left the thread
      // function would end the process.
      if (clockFailure_.empty()) clockFailure_ = e.what();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (clockFailure_.empty()) clockFailure_ = "unknown exception";
    }
    next += kTick;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace fusionkit
