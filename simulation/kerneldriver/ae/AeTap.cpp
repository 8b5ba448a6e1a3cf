// Wiring a port of a simulated automotive-Ethernet board to a TAP device:
// one relay process per wired port holds the TAP and moves frames between
// it and the board's node file, so receive objects in every process see the
// host's frames and frames from every process reach the host once.
#include <fcntl.h>
// <net/if.h> first: <linux/if.h> then leaves out what it already defines.
#include <net/if.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "simulation/kerneldriver/SimNodeFile.h"
#include "foundation/host/ProcessStart.h"
#include "simulation/kerneldriver/ae/AeBoard.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

namespace kelsim::ae {

namespace {

constexpr int kPollMs = 100;

bool WriteProcValue(const std::string& path, const char* value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, value, std::strlen(value)) == ssize_t(std::strlen(value));
  ::close(fd);
  return ok;
}

// Opens (creating when missing) the persistent TAP and brings it up.
int OpenTap(const std::string& name, std::string& error) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
    return -1;
  }
  struct ifreq ifr {};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
  if (::ioctl(fd, TUNSETIFF, &ifr) != 0 || ::ioctl(fd, TUNSETPERSIST, 1) != 0) {
    error = "cannot create the TAP " + name + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // No IPv6 autoconfiguration: the host sends only what it is told to.
  const std::string conf = "/proc/sys/net/ipv6/conf/" + name + "/";
  WriteProcValue(conf + "autoconf", "0");
  WriteProcValue(conf + "accept_ra", "0");
  WriteProcValue(conf + "addr_gen_mode", "1");
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq up {};
  std::snprintf(up.ifr_name, IFNAMSIZ, "%s", name.c_str());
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

struct tRelay {
  std::shared_ptr<cAeNode> node;
  uint32_t port;
  std::string tap;
  int tapFd;
  int ownerFd;  // pidfd of the owner, or -1
  bool removeTap;  // the TAP was made for this wiring: it goes when the relay ends
  std::atomic<bool> stop{false};

  bool StillWired() {
    if (!node->Linked()) return false;
    cAeLock lock(node->State());
    const tAePort& p = node->State()->ports[port];
    return tap == p.tap && p.relayPid == uint32_t(::getpid());
  }

  // Host -> port, at the port's link speed: each frame is handed over when
  // its last bit would have arrived, and stamped then.
  void FromHost() {
    std::vector<uint8_t> frame(kAeMaxFrame + 64);
    uint64_t wireFreeNs = 0;
    while (!stop) {
      struct pollfd fds[2] = {{tapFd, POLLIN, 0}, {ownerFd, POLLIN, 0}};
      const int n = ::poll(fds, ownerFd >= 0 ? 2 : 1, kPollMs);
      if (n < 0 && errno != EINTR) break;
      if (ownerFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) break;  // the owner ended
      if (n == 0 || !(fds[0].revents & POLLIN)) {
        if (!StillWired()) break;
        continue;
      }
      // Every frame the TAP holds, then the next poll (the descriptor does not block).
      ssize_t got;
      while (!stop && (got = ::read(tapFd, frame.data(), kAeMaxFrame)) > 0) {
        uint32_t length = uint32_t(got);
        if (length < kAeMinFrame) {  // padded as a sending MAC would
          std::memset(frame.data() + length, 0, kAeMinFrame - length);
          length = kAeMinFrame;
        }
        uint64_t speedBps;
        {
          cAeLock lock(node->State());
          speedBps = node->State()->ports[port].speedBps;
        }
        const uint64_t endNs = BookWire(wireFreeNs, length, speedBps);
        WaitForWire(endNs);
        ReceiveAtPort(*node, port, tWireFrame{frame.data(), length, RealtimeAt(*node->State(), endNs), endNs});
      }
    }
    stop = true;
    WakeAll(&node->State()->ports[port].txSequence);
  }

  // Port -> host.
  void ToHost() {
    std::vector<uint8_t> frame(kAeMaxFrame + 64);
    tAePort& p = node->State()->ports[port];
    while (!stop) {
      uint32_t length = 0, sequence = 0;
      {
        cAeLock lock(node->State());
        sequence = LoadWord(p.txSequence);
        if (const tAeQueuedFrame* f = RingFront(node->Arena(), p.tapRing)) {
          length = f->length;
          std::memcpy(frame.data(), f + 1, length);
          RingPop(node->Arena(), p.tapRing);
        }
      }
      if (length == 0) {
        WaitWhileEqual(&p.txSequence, sequence, kPollMs);
        continue;
      }
      (void)::write(tapFd, frame.data(), length);
    }
  }
};

void RunRelay(tRelay& relay) {
  ::fcntl(relay.tapFd, F_SETFL, ::fcntl(relay.tapFd, F_GETFL) | O_NONBLOCK);
  {
    cAeLock lock(relay.node->State());
    tAePort& p = relay.node->State()->ports[relay.port];
    p.relayPid = uint32_t(::getpid());
    p.relayStart = kelhost::HolderStart(p.relayPid);
    RingReset(p.tapRing);
  }
  std::thread toHost([&] { relay.ToHost(); });
  relay.FromHost();
  toHost.join();
  // Not persistent any more, the TAP goes with the relay's descriptor.
  if (relay.removeTap) ::ioctl(relay.tapFd, TUNSETPERSIST, 0);
  cAeLock lock(relay.node->State());
  tAePort& p = relay.node->State()->ports[relay.port];
  if (p.relayPid == uint32_t(::getpid())) p.relayPid = 0;
}

bool RelayAlive(const tAePort& p) { return p.relayPid != 0 && !kelhost::ProcessGone(p.relayPid, p.relayStart); }

}  // namespace

bool ConnectTap(cSimSystem& system, const std::string& name, uint32_t port, const std::string& interfaceName,
                uint32_t ownerPid, std::string& error) {
  if (interfaceName.empty() || interfaceName.size() >= kAeTapNameSize || interfaceName.size() >= IFNAMSIZ ||
      interfaceName.find_first_of("/ \t\n") != std::string::npos || interfaceName == "." || interfaceName == "..") {
    error = "invalid interface name: " + interfaceName;
    return false;
  }
  tBoardInfo info;
  if (!system.FindBoard(name, info, error)) return false;
  auto node = cAeNode::Open(info.nodePath);
  if (!node) {
    error = name + " is not a present ae board (TAP wiring is for ae boards)";
    return false;
  }
  if (port >= node->State()->identity.portCount) {
    error = "board " + name + " has no port " + std::to_string(port);
    return false;
  }
  {
    cAeLock lock(node->State());
    const tAePort& p = node->State()->ports[port];
    if (p.tap[0] != '\0' && RelayAlive(p)) {
      if (interfaceName == p.tap) return true;  // wired already
      error = "port " + std::to_string(port) + " of " + name + " is wired to " + p.tap;
      return false;
    }
  }
  // A TAP that was there before the wiring is left to its owner.
  const bool removeTap = ::if_nametoindex(interfaceName.c_str()) == 0;
  const int tapFd = OpenTap(interfaceName, error);
  if (tapFd < 0) return false;
  int ownerFd = -1;
  if (ownerPid != 0) {
    ownerFd = int(::syscall(SYS_pidfd_open, pid_t(ownerPid), 0));
    if (ownerFd < 0) {
      error = "no process " + std::to_string(ownerPid) + " to own the relay: " + std::strerror(errno);
      ::close(tapFd);
      return false;
    }
  }
  {
    cAeLock lock(node->State());
    tAePort& p = node->State()->ports[port];
    std::snprintf(p.tap, sizeof p.tap, "%s", interfaceName.c_str());
    p.relayPid = 0;
  }
  // The relay: a grandchild in its own session, holding only the TAP, the
  // owner's pidfd and its mapping of the node.
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::string("cannot fork: ") + std::strerror(errno);
    ::close(tapFd);
    if (ownerFd >= 0) ::close(ownerFd);
    return false;
  }
  if (child == 0) {
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd) ::dup2(null, fd);
    ::signal(SIGPIPE, SIG_IGN);
    tRelay relay;
    relay.node = node;
    relay.port = port;
    relay.tap = interfaceName;
    relay.tapFd = tapFd;
    relay.ownerFd = ownerFd;
    relay.removeTap = removeTap;
    RunRelay(relay);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(tapFd);
  if (ownerFd >= 0) ::close(ownerFd);
  // Returns once the relay holds the TAP.
  for (int i = 0; i < 2000; ++i) {
    {
      cAeLock lock(node->State());
      if (node->State()->ports[port].relayPid != 0) return true;
    }
    ::usleep(1000);
  }
  error = "the relay of " + interfaceName + " did not start";
  return false;
}

bool DisconnectTap(cSimSystem& system, const std::string& name, uint32_t port, std::string& error) {
  tBoardInfo info;
  if (!system.FindBoard(name, info, error)) return false;
  auto node = cAeNode::Open(info.nodePath);
  if (!node || port >= node->State()->identity.portCount) {
    error = "board " + name + " has no port " + std::to_string(port);
    return false;
  }
  cAeLock lock(node->State());
  tAePort& p = node->State()->ports[port];
  if (p.tap[0] == '\0') {
    error = "port " + std::to_string(port) + " of " + name + " is wired to no TAP";
    return false;
  }
  p.tap[0] = '\0';
  WakeAll(&p.txSequence);
  return true;
}

}  // namespace kelsim::ae
