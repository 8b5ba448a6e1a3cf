/*
 * Moves the calling thread into a network namespace of its own and runs outside programs with
 * their output captured or discarded. Threads and programs started from that thread afterwards
 * inherit the namespace, so EnterNetworkNamespace has to come before them. RunProgram and
 * StartProgram both go through Spawn; RunProgram also waits with WaitProgram, while StartProgram
 * leaves that to its caller. InterfaceCounter reads traffic figures from /proc/net/dev, and
 * MountNamespaceSysfs gives the thread a /sys that matches the new namespace.
 */
#include "support/NetNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace keltest {

namespace {

NetNamespace Enter() {
  NetNamespace result;
  if (::geteuid() != 0) {
    result.reason = "needs root (TAP devices and network namespaces)";
    return result;
  }
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
    result.reason = std::string("/dev/net/tun is not usable: ") + std::strerror(errno);
    return result;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    result.reason = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    return result;
  }
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq ifr {};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
  // A new namespace starts with lo down. The flags are read first so that setting IFF_UP keeps the
  // others.
  bool up = sock >= 0 && ::ioctl(sock, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ::ioctl(sock, SIOCSIFFLAGS, &ifr) == 0;
  if (sock >= 0) ::close(sock);
  if (!up) {
    result.reason = std::string("cannot bring lo up: ") + std::strerror(errno);
    return result;
  }
  result.entered = true;
  return result;
}

// argv[0] must be a path, since posix_spawn does not search PATH. The duplicates on 1 and 2 stay
// open across exec even when outputFd itself is close-on-exec.
pid_t Spawn(const std::vector<std::string>& argv, int outputFd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

const NetNamespace& EnterNetworkNamespace() {
  // Entered once per process; a failure is kept as well, so later calls return the same reason
  // without another try.
  static const NetNamespace result = Enter();
  return result;
}

bool NetworkTestsRequired() {
  const char* value = std::getenv("KELVORN_REQUIRE_NETNS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Polls because waitpid has no timeout of its own. -1 stands for a signal, a failed wait or a
// timeout; after a timeout the program is killed and reaped, so no zombie stays.
int WaitProgram(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<std::string> PingCommand(const std::string& address, int answers, const std::string& family) {
  // -w is a deadline for all answers (ping sends on until they came); -W
  // would give up a few seconds after the last request.
  return {"/usr/bin/ping", family, "-c", std::to_string(answers), "-i", "0.2", "-w", "20", address};
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
  char path[] = "/tmp/keltest-run-XXXXXX";
  const int fd = output != nullptr ? ::mkstemp(path) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The name goes at once, and the file lives on until its last descriptor closes. A file, unlike
  // a pipe, cannot fill up and block the program while only its end is awaited.
  if (output != nullptr) ::unlink(path);
  const pid_t pid = Spawn(argv, fd);
  const int status = pid < 0 ? -1 : WaitProgram(pid, timeoutMs);
  // The program wrote through duplicates of fd that share its offset, so reading has to start with
  // a seek back to 0.
  if (output != nullptr) {
    output->clear();
    char buffer[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
  }
  ::close(fd);
  return status;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& outputPath) {
  const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const pid_t pid = Spawn(argv, fd);
  ::close(fd);
  return pid;
}

int64_t InterfaceCounter(const std::string& name, const std::string& counter) {
  std::ifstream in("/proc/net/dev");
  std::string line;
  // Eight receive columns come before the transmit ones, so tx_bytes is column 8 and tx_dropped,
  // three further on, is 11.
  const int column = counter == "rx_bytes" ? 0 : counter == "rx_packets" ? 1 : counter == "tx_bytes" ? 8
                     : counter == "tx_packets" ? 9 : counter == "tx_dropped" ? 11 : -1;
  if (column < 0) return -1;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    // The two heading lines have no colon and are skipped here.
    if (colon == std::string::npos) continue;
    std::string interface = line.substr(0, colon);
    interface.erase(0, interface.find_first_not_of(' '));
    if (interface != name) continue;
    std::istringstream fields(line.substr(colon + 1));
    int64_t value = -1;
    // Each read overwrites value, so the last one stays: tx_packets, column 9, takes ten reads.
    for (int i = 0; i <= column && (fields >> value); ++i) {
    }
    return value;
  }
  return -1;
}

// Returns "" on success, else the reason. The network namespace must be entered first, because a
// sysfs mount shows the interfaces of the namespace it was mounted from.
std::string MountNamespaceSysfs() {
    if (!EnterNetworkNamespace().entered) return EnterNetworkNamespace().reason;
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Without this, a shared / would pass the new /sys mount on to the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("mounting sysfs: ") + std::strerror(errno);
    return {};
}

}  // namespace keltest
