/*
 * Builds the server for one configured proxy from two socket tables: the first table passed to
 * tProxyServer is the side it listens on, the second the side it forwards to.
 */
#include "ipstack/proxy/CreateProxyServer.h"

#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/iIpStack.h"

namespace nKELVRNIPSTACK_23_8 {

std::unique_ptr<tProxyServer> CreateProxyServer(const std::shared_ptr<iIpStack>& stack,
                                                const tIpStackConfig::ProxyServer& entry) {
    const tSocketApi host = MakeHostSocketApi();
    tSocketApi kit = MakeKitSocketApi(*stack);
    if (entry.listenAddress.empty()) {
        const std::string dualMode = stack->GetProperty(kStackPropDualMode);
        // The first byte decides: any non-zero value turns dual mode on.
        kit.dualMode = !dualMode.empty() && dualMode[0] != 0 ? 1 : 0;
    }
    switch (entry.direction) {
        case tIpStackConfig::Direction::outbound: return std::make_unique<tProxyServer>(entry, host, kit);
        case tIpStackConfig::Direction::inbound: return std::make_unique<tProxyServer>(entry, kit, host);
    }
    return nullptr;
}

}  // namespace nKELVRNIPSTACK_23_8
