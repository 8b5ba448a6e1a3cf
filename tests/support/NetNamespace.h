#pragma once
// Network tests: a fresh network namespace for the test program, programs
// run as children (no shell), and interface counters from /proc/net/dev.
//
// EnterNetworkNamespace() must run before the program starts a thread (a
// namespace-scope initialiser of the test source does): unshare moves only
// the calling thread. The kernel removes the namespace, and the TAPs in it,
// when the program's last process in it ends, even after a crash.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace keltest {

struct NetNamespace {
  bool entered = false;
  std::string reason;  // why not, when not entered
};

// Enters a fresh network namespace with the loopback up; the first call
// does the work, later calls return its result. Needs root and /dev/net/tun.
const NetNamespace& EnterNetworkNamespace();

// Enters the fresh network namespace and a private mount namespace with
// that network namespace's own sysfs over /sys (so "/sys/class/net" lists
// its interfaces). Empty on success, else why not. Call it before the
// program starts a thread, as EnterNetworkNamespace.
std::string MountNamespaceSysfs();

// True when network tests must fail instead of skipping (KELVORN_REQUIRE_NETNS=1).
bool NetworkTestsRequired();

// Runs `argv` (argv[0] a path) with the current environment; its standard
// output and error go to `output` when not null. Returns the exit status,
// or -1 when it could not run or ran longer than `timeoutMs`.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, int timeoutMs = 30000);

// Starts `argv` in the background with standard output and error into the
// file `outputPath`; returns its pid (-1 on failure).
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& outputPath);

// The ping command that waits for `answers` echo replies (a request every
// 0.2 s, lost ones sent again) for up to 20 s, so a busy machine's slow
// first answer does not fail it; exit status 0 once all came. `family` is
// "-4" or "-6".
std::vector<std::string> PingCommand(const std::string& address, int answers = 1, const std::string& family = "-4");
// Waits up to `timeoutMs` for a started program; its exit status, or -1
// (then it is killed).
int WaitProgram(pid_t pid, int timeoutMs);

// A counter of /proc/net/dev for an interface: "rx_packets", "rx_bytes",
// "tx_packets", "tx_bytes" or "tx_dropped"; -1 when not found.
int64_t InterfaceCounter(const std::string& interfaceName, const std::string& counter);

}  // namespace keltest

// Skips the test, saying why, when the namespace could not be entered; fails
// instead under KELVORN_REQUIRE_NETNS=1.
#define KEL_REQUIRE_NETNS()                                                                  \
  do {                                                                                       \
    const ::keltest::NetNamespace& kelNetns = ::keltest::EnterNetworkNamespace();            \
    if (!kelNetns.entered) {                                                                 \
      if (::keltest::NetworkTestsRequired()) FAIL() << "network namespace: " << kelNetns.reason; \
      GTEST_SKIP() << "network namespace: " << kelNetns.reason;                              \
    }                                                                                        \
  } while (0)
