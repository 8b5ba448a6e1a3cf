// Test stacks: a number of stacks with random names started one after
// another on one interface, then closed in parallel.
#include <optional>
#include <system_error>
#include <thread>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include "ipstack/service/tIpcServerIpStackMgr.h"
#include "ipstack/service/ThrowDaemonStatus.h"
#include "ipstack/shared/tIpStackConfigGenerator.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

using tSlots = std::vector<std::optional<tIpcServerIpStackMgr::tIpStackInstance>>;

// Closes every stack of `slots` in slot order on this thread.
void CloseInOrder(tSlots& slots) {
    for (auto& slot : slots) slot.reset();
}

// One thread per stack, all joined; stacks whose thread could not start are
// closed on this thread.
void CloseInParallel(tSlots& slots) {
    std::vector<std::thread> closers;
    closers.reserve(slots.size());
    try {
        for (auto& slot : slots) closers.emplace_back([&slot] { slot.reset(); });
    } catch (const std::system_error&) {
        for (auto& closer : closers) closer.join();
        CloseInOrder(slots);
        throw;
    }
    for (auto& closer : closers) closer.join();
}

}  // namespace

std::string tIpcServerIpStackMgr::TestStackConfiguration(const std::string& interfaceName) {
    lib::tIpStackConfigGenerator generator;
    generator.AddVornInterface(interfaceName)
        .AddMac("", "generated", 0)
        .AddVlan("", lib::tIpStackConfigGenerator::kUntagged, 0)
        .SetIpv4StaticGenerated(0);
    generator.GetVlan(0)["IPv4"]["DAD"] = false;
    return generator.Serialize();
}

void tIpcServerIpStackMgr::TestCreateStacks(const std::string& interfaceName, int32_t numStacks,
                                            const tPeerCredentials& peer) {
    // Each stack is a process: only a privileged caller may start them.
    if (!peer.known || !peer.IsPrivileged() || numStacks < 0) {
        ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
    }
    const std::string configuration = TestStackConfiguration(interfaceName);
    // Slots grow with the stacks made, so a large count reserves nothing up front.
    tSlots slots;
    boost::uuids::random_generator makeName;
    try {
        for (int32_t i = 0; i < numStacks; ++i) {
            slots.emplace_back();
            slots.back().emplace(boost::uuids::to_string(makeName()), configuration);
        }
    } catch (...) {
        CloseInOrder(slots);
        throw;
    }
    CloseInParallel(slots);
}

}  // namespace nKELVRNIPSTACKS_23_8
