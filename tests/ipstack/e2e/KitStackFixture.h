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
#include "ipstack/e2e/TapPeer.h"

namespace kite2e {

extern const std::string kKelsim;
inline constexpr char kTap[] = "kst0";
inline constexpr char kPeerIpv4[] = "192.0.2.1";
inline constexpr char kPeerIpv6[] = "2001:db8::1";
inline constexpr char kStackIpv4[] = "192.0.2.2";

// ENET1 at 192.0.2.2/24 and 2001:db8::2/64 with an explicit MAC written
// with mixed separators.
extern const char kConfiguration[];
inline constexpr char kConfiguredMac[] = "02:00:5e:10:00:02";

using e2etest::IpTool;
using e2etest::Ipv4;
using e2etest::Ipv6;
using e2etest::Ipv6Address;
using e2etest::RunTool;
using e2etest::StackProcessOf;
using e2etest::WaitForLine;
using e2etest::WaitGone;

// A short bound on the wait for the stack process's replies while it
// lives (the connections made from then on take it).
class tShortReplyBound {
public:
    explicit tShortReplyBound(int milliseconds);
    ~tShortReplyBound();
    tShortReplyBound(const tShortReplyBound&) = delete;
    tShortReplyBound& operator=(const tShortReplyBound&) = delete;
};

class KitStackE2e : public e2etest::tTapPeerTest {
protected:
    void SetUp() override;
    // Clears the stacks CreateReadyStack made that the test left open (one
    // that failed midway): none of them answers on the TAP in a later test.
    void TearDown() override;

    // A python3 program run in the peer namespace in the background; its
    // output goes to `outputPath`.
    pid_t StartPeer(const std::string& script, const std::string& outputPath);
    // A stack name no other test of this program uses.
    static std::string NextName();
    // A stack of a fresh name with `configuration`, its address usable
    // (a TCP connect to the peer's closed port is refused); 0 after a failure.
    // Its name goes to `name` when given.
    qvIpStackRef_t CreateReadyStack(const char* configuration = kConfiguration, std::string* name = nullptr);
    // A stack the test created itself, cleared at the tear-down when the
    // test left it open.
    void ClearAtTearDown(qvIpStackRef_t stack) { m_created.push_back(stack); }

private:
    std::vector<qvIpStackRef_t> m_created;
};

}  // namespace kite2e
