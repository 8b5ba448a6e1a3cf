#pragma once
// The real stack process end to end: qvIpStackCreate starts kelvrnipstackp
// (installed at the client library's launch path under the simulated root),
// which runs the kit stack on ENET1 of a simulated board wired to a TAP. The
// TAP's kernel side sits in a child network namespace holding 192.0.2.1/24
// and 2001:db8::1/64, so Linux peers there (python3) reach the stack only
// over the TAP.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvrnipstack.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace kite2e {

extern const std::string kKelsim;
inline constexpr char kTap[] = "kst0";
inline constexpr char kPeerIpv4[] = "192.0.2.1";
inline constexpr char kPeerIpv6[] = "2001:db8::1";
inline constexpr char kStackIpv4[] = "192.0.2.2";
inline constexpr uint32_t kProcessIdProperty = 0x6001;

// ENET1 at 192.0.2.2/24 and 2001:db8::2/64 with an explicit MAC written
// with mixed separators.
extern const char kConfiguration[];
inline constexpr char kConfiguredMac[] = "02:00:5e:10:00:02";

std::string IpTool();
// Runs `argv`; a non-zero exit fails the test unless `exitStatus` takes it.
std::string RunTool(const std::vector<std::string>& argv, int* exitStatus = nullptr, int timeoutMs = 60000);

// The child network namespace: a process that only sleeps in it.
struct tPeerNamespace {
    pid_t holder = -1;
    std::string Pid() const { return std::to_string(holder); }
    // `argv` run inside the namespace.
    std::vector<std::string> In(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"/usr/bin/nsenter", "-t", Pid(), "-n", "--"});
        return argv;
    }
};

qvsockaddr Ipv4(const char* address, uint16_t port);
// An IPv6 address takes 28 bytes: two qvsockaddr records.
struct Ipv6Address {
    qvsockaddr records[2] = {};
};
Ipv6Address Ipv6(const char* address, uint16_t port, int32_t* length);

// Whether `pid` ended (gone, or a zombie of another parent), within 10 s.
bool WaitGone(pid_t pid);
pid_t StackProcessOf(qvIpStackRef_t stack);
// Waits until `path` holds a line (a peer's "ready").
bool WaitForLine(const std::string& path, int milliseconds = 10000);

class KitStackE2e : public e2etest::SimulatedBusFixture {
protected:
    // The child network namespace, made by the first test that needs it.
    static tPeerNamespace& Peer();

    void SetUp() override;

    // A python3 program run in the peer namespace in the background; its
    // output goes to `outputPath`.
    pid_t StartPeer(const std::string& script, const std::string& outputPath);
    // A stack name no other test of this program uses.
    static std::string NextName();
    // A stack of a fresh name with `configuration`, its address usable
    // (a TCP connect to the peer's closed port is refused); 0 after a failure.
    qvIpStackRef_t CreateReadyStack(const char* configuration = kConfiguration);
};

// The peer namespace for the end of the program.
struct KitStackE2eAccess : KitStackE2e {
    using KitStackE2e::Peer;
};

}  // namespace kite2e
