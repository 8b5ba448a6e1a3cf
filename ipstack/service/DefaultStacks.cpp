// Default stacks: one stack process per bus interface, started and closed
// through the daemon's own stack list, and the owner of a created stack.
#include <nlohmann/json.hpp>

#include "ipstack/service/tIpcServerIpStackMgr.h"
#include "ipstack/service/ThrowDaemonStatus.h"
#include "ipstack/shared/tIpStackConfigGenerator.h"
#include "ipstack/stack/tIpStackList.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

constexpr char kDefaultStackPrefix[] = "default:";

}  // namespace

tIpcServerIpStackMgr::tIpStackInstance::tIpStackInstance(const std::string& stackName,
                                                         const std::string& configuration) {
    lib::tIpStackList::tStackRef stack = lib::tIpStackList::getInstance().createStack(stackName, configuration);
    m_handle = stack->GetHandle();
}

tIpcServerIpStackMgr::tIpStackInstance::~tIpStackInstance() {
    if (m_handle == 0) return;
    try {
        lib::tIpStackList& list = lib::tIpStackList::getInstance();
        lib::tIpStackList::tStackRef stack = list.getStack(m_handle);
        list.clearStack(stack);
    } catch (const std::exception&) {
        // The stack is gone or cannot be closed: nothing more to do.
    }
}

std::string tIpcServerIpStackMgr::DefaultStackConfiguration(const std::string& interfaceName) {
    lib::tIpStackConfigGenerator generator;
    generator.AddVornInterface(interfaceName)
        .AddMac(interfaceName, "generated", 0)
        .AddVlan(interfaceName, lib::tIpStackConfigGenerator::kUntagged, 0);
    generator.GetMac(0)["address"] = "inherit";
    generator.SetIpv4AutoIp(0).SetIpv6Mode(true, 0);
    return generator.Serialize();
}

void tIpcServerIpStackMgr::EnableDefaultStack(const std::string& interfaceName, bool enable,
                                              const tPeerCredentials& peer) {
    // A default stack serves every user: only a privileged caller starts or closes it.
    if (!peer.IsPrivileged()) {
        ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_defaultStacks.find(interfaceName);
    if (found != m_defaultStacks.end()) {
        if (enable) return;
        int64_t clients = 0;
        {
            lib::tIpStackList::tStackRef stack = lib::tIpStackList::getInstance().getStack(found->second.GetHandle());
            clients = stack->GetNumClientProcesses();
        }
        // The daemon's own attachment is one of them.
        if (clients > 1) {
            ThrowDaemonStatus(kelvrnipstackErrDefaultStackInUse,
                              KELVRNIPSTACKD_LOCATION(kelvrnipstackErrDefaultStackInUse));
        }
        m_defaultStacks.erase(found);
        return;
    }
    if (!enable) return;
    tIpStackInstance instance(kDefaultStackPrefix + interfaceName, DefaultStackConfiguration(interfaceName));
    m_defaultStacks.emplace(interfaceName, std::move(instance));
}

}  // namespace nKELVRNIPSTACKS_23_8
