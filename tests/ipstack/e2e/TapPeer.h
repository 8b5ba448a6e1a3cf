#pragma once
// The product-stack set-up over a TAP: kelvrnipstackp installed at the
// client library's launch path under the program's simulated root (done
// when the program starts), and a child network namespace that holds the
// kernel side of a simulated board's TAP, where Linux peers run.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvrnipstack.h"
#include "ipstack/e2e/StackProcessEndings.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {

std::string IpTool();

// Runs `argv`; its output. A failure fails the test unless `exitStatus`
// takes the exit status.
std::string RunTool(const std::vector<std::string>& argv, int* exitStatus = nullptr, int timeoutMs = 60000);

// Whether `path` holds something (a peer's "ready", tcpdump's banner)
// within the common test wait.
bool WaitForLine(const std::string& path);
// Whether `path` holds the whole line `line` within the common test wait
// (a peer's "ready", not its traceback).
bool WaitForLine(const std::string& path, const std::string& line);

// Whether `pid` ended (gone, or a zombie of another parent), within the
// common test wait.
bool WaitGone(pid_t pid);

// The stack process of `stack` (its process-id property).
pid_t StackProcessOf(qvIpStackRef_t stack);
// The same, or 0 without a failure when `stack` is no open handle.
pid_t StackProcessIfOpen(qvIpStackRef_t stack);

qvsockaddr Ipv4(const char* address, uint16_t port);
// An IPv6 address takes 28 bytes: two qvsockaddr records.
struct Ipv6Address {
    qvsockaddr records[2] = {};
};
Ipv6Address Ipv6(const char* address, uint16_t port, int32_t* length);

// The child network namespace: a process that only sleeps in it.
class tPeerNamespace {
public:
    bool Started() const { return m_holder > 0; }
    // The process that holds the namespace.
    pid_t Holder() const { return m_holder; }
    // Wires port 0 of `board` to the TAP `tap`, moves the TAP into a fresh
    // namespace and brings it up there with `ipv4` and `ipv6` (address/prefix;
    // IPv6 without duplicate detection).
    void Start(const std::string& board, const std::string& tap, const std::string& ipv4, const std::string& ipv6,
               const std::string& logPath);
    void Stop();

    // `argv` run inside the namespace.
    std::vector<std::string> In(std::vector<std::string> argv) const;
    // A python3 program run in the namespace in the background; its output
    // goes to `outputPath`.
    pid_t StartPython(const std::string& script, const std::string& outputPath) const;

private:
    pid_t m_holder = -1;
    std::string m_tap;
};

// A simulated-bus test whose Ethernet board's ENET1 is wired to a TAP in
// the peer namespace, set up on first use and kept for the program.
// The stack processes a test starts are checked at its tear-down (see
// StackProcessEndings.h).
class tTapPeerTest : public SimulatedBusFixture {
protected:
    static tPeerNamespace& Peer();
    // Call from SetUp after KEL_REQUIRE_NETNS: the board, the TAP `tap` and
    // the peer namespace with `ipv4` and `ipv6` (address/prefix).
    void SetUpTap(const std::string& tap, const std::string& ipv4, const std::string& ipv6);
    void TearDown() override;
    static void TearDownTestSuite() { Peer().Stop(); }
    // The stack process `pid` may end with exit status `exitStatus`.
    void ExpectStackExit(pid_t pid, int exitStatus) { m_stackChecks.ExpectExit(pid, exitStatus); }

private:
    tStackProcessChecks m_stackChecks;
};

}  // namespace e2etest
