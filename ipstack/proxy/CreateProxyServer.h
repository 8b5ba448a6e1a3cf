#pragma once
// One configured proxy: the host and kit tables, and the server listening on
// the side the entry's direction names.
#include <memory>

#include "ipstack/proxy/tProxyServer.h"

namespace nKELVRNIPSTACK_23_8 {

class iIpStack;

// "outbound" listens on the host and forwards through the kit, "inbound" the
// reverse; any other direction gives no server. The kit table is in dual
// mode for an empty listen address on a stack running in dual mode. Throws
// when the stack's property or the server's construction fails.
std::unique_ptr<tProxyServer> CreateProxyServer(const std::shared_ptr<iIpStack>& stack,
                                                const tIpStackConfig::ProxyServer& entry);

}  // namespace nKELVRNIPSTACK_23_8
