/*
 * Sets up and cleans up the surroundings in which tests drive a real stack process over a TAP. The
 * network namespace is entered during static initialisation, and each test then builds its TAP in
 * SetUp. Stacks registered in m_created are cleared in TearDown before the base class takes its
 * turn, so that no process outlives its test.
 */
#include "KitStackFixture.h"

#include <unistd.h>

#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/idl/IpcServerGuard.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {

namespace {

// Initialised for its effect: the program enters the namespace before main runs any test.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

}  // namespace

const std::string kKelsim = std::string(KEL_BINARY_DIR) + "/bin/kelsim";

// Duplicate address detection is off for both versions, so no address has to wait for it.
const char kConfiguration[] = R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{
  "address": "02:00:5e-10:00-02",
  "VLANs": [{"name": "ENET1",
             "IPv4": {"mode": "static", "DAD": false,
                      "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]},
             "IPv6": {"mode": "enabled", "DAD": false,
                      "staticAddresses": [{"address": "2001:db8::2/64"}]}}]}]}]})";

void KitStackE2e::SetUp() {
    KEL_REQUIRE_NETNS();
    SetUpTap(kTap, std::string(kPeerIpv4) + "/24", std::string(kPeerIpv6) + "/64");
}

void KitStackE2e::TearDown() {
    for (const qvIpStackRef_t stack : m_created) {
        // Stacks the test cleared itself stay in the list and are skipped here. The pid is read
        // before the clear because the wait needs it afterwards.
        const pid_t process = e2etest::StackProcessIfOpen(stack);
        if (process <= 0) continue;  // cleared by the test
        qvIpStackClear(stack);
        EXPECT_TRUE(WaitGone(process)) << "a stack process left by the test lives on";
    }
    m_created.clear();
    tTapPeerTest::TearDown();
}

pid_t KitStackE2e::StartPeer(const std::string& script, const std::string& outputPath) {
    return Peer().StartPython(script, outputPath);
}

std::string KitStackE2e::NextName() {
    // The pid keeps programs running side by side apart, the counter the stacks within one, as in
    // "kite2e-4711-0" and "kite2e-4711-1".
    static int counter = 0;
    return "kite2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

qvIpStackRef_t KitStackE2e::CreateReadyStack(const char* configuration, std::string* nameOut) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    if (nameOut != nullptr) *nameOut = name;
    EXPECT_EQ(qvIpStackCreate(name.c_str(), configuration, &stack), 0) << exportstest::LastDetail().dump();
    if (stack <= 0) return 0;
    // Registered before the wait, so the tear-down covers the stack from here on.
    ClearAtTearDown(stack);
    // The kit lists the address once it reported the interface up.
    bool up = false;
    keltest::waitFor([&] {
        qvVlanInfo_t* info = nullptr;
        if (qvIpStackGetInfo(stack, 1, &info) != 0) return true;  // asking again will not help
        for (const qvVlanInfo_t* vlan = info; vlan != nullptr; vlan = vlan->next)
            for (const qvIpAddressInfo_t* address = vlan->ipAddresses; address != nullptr; address = address->next)
                up |= address->family == QV_AF_INET;
        qvIpStackFreeInfo(info);
        return up;
    });
    if (up) return stack;
    ADD_FAILURE() << "the stack's address never came up";
    qvIpStackClear(stack);
    return 0;
}

tShortReplyBound::tShortReplyBound(int milliseconds) {
    nKELVRNIPSTACK_LIB_23_8::SetReplyTimeoutMs(milliseconds);
}

tShortReplyBound::~tShortReplyBound() {
    // Returns to the library's default, not to an earlier bound, so these objects do not nest.
    nKELVRNIPSTACK_LIB_23_8::SetReplyTimeoutMs(nKELVRNIPSTACK_LIB_23_8::kReplyTimeoutMs);
}

}  // namespace kite2e
