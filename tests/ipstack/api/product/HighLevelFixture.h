#pragma once
// Product stacks for the high-level helper tests: kelsim-stackp with two
// scripted VLANs that name real interfaces of the test's namespace (the
// near end of the peer's veth pair, index 3, and "lo", index 1), its call
// log switched on.
#include <string>
#include <vector>

#include "HighLevelPeer.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "ipstack/stack/product/ProductStackFixture.h"

namespace producttest {

inline constexpr char kNearEnd[] = "hlh0";
inline constexpr char kFarEnd[] = "hlp0";
inline constexpr char kNearAddress[] = "10.84.0.1";
inline constexpr char kFarAddress[] = "10.84.0.2";

class HighLevelTest : public ProductStackTest {
protected:
    // A stack of a fresh name; `dualMode` sets property 0x6008; without
    // `vlans` the stack reports no VLAN records. The near end's record
    // carries its real interface index (multicast requests name it).
    qvIpStackRef_t CreateStack(bool dualMode, bool vlans = true);
    static uint32_t NearEndIndex();
    // The call log lines of the last stack made, for `method`.
    std::vector<std::string> Calls(const std::string& method) const { return FakeCalls(m_ipcName, method); }
    static int32_t SocketCount();

    std::string m_ipcName;
};

}  // namespace producttest
