#pragma once
// The process-wide stack list: hands out stack handles, keeps the product
// stacks this process created or opened, finds them by handle or name, and
// clears them once the calls in progress have returned. The host stack
// ("__OsIpStack__", handle -2) is always present and never listed. A child
// of a fork starts with an empty list and a free mutex, whatever its
// parent's threads were doing: its parent's stacks are unknown there
// (-13009), their clients are never touched again (their locks and
// connections are the parent's), and it may open or create stacks of its
// own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ipstack/stack/iProductStackClient.h"
#include "ipstack/stack/tAccessManagedRef.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tOsStackClient;

class tIpStackList {
public:
    using tStackRef = tAccessManagedRef<iIpStackClient>;
    // Builds a product client for (handle, name); throws for an invalid name.
    using tProductClientFactory =
        std::function<std::shared_ptr<iProductStackClient>(qvIpStackRef_t handle, const std::string& name)>;

    // The list, made on first use; -13000 once it has been destroyed.
    static tIpStackList& getInstance();

    tStackRef createStack(const std::string& name, const std::string& configuration);
    tStackRef openStack(const std::string& name);
    tStackRef getStack(qvIpStackRef_t handle);
    tStackRef getExistingStack(const std::string& name);
    // Drops one open of the stack; the last one removes it and waits, with
    // `stack` turned exclusive, until every other call on it has returned.
    void clearStack(tStackRef& stack);
    uint64_t getStackCount();

    // Where product clients come from; without one, create and open are
    // refused with -13847.
    void SetProductClientFactory(tProductClientFactory factory);

    // Equal length and equal characters after upper-casing with the global locale.
    static bool NamesEqual(const std::string& a, const std::string& b);

    ~tIpStackList();
    tIpStackList(const tIpStackList&) = delete;
    tIpStackList& operator=(const tIpStackList&) = delete;

private:
    tIpStackList();

    struct UnsignedLess {
        bool operator()(qvIpStackRef_t a, qvIpStackRef_t b) const {
            return static_cast<uint64_t>(a) < static_cast<uint64_t>(b);
        }
    };
    using tStacks = std::map<qvIpStackRef_t, std::shared_ptr<iProductStackClient>, UnsignedLess>;

    // The child's fork handler of the list made (registered by the constructor).
    static void ChildAfterFork();
    tStacks::iterator FindByName(const std::string& name);
    std::shared_ptr<iProductStackClient> MakeProductClient(qvIpStackRef_t handle, const std::string& name);
    // A shared reference on a listed client, taken under the (held) list
    // mutex when free, else waited for outside it and checked again.
    tStackRef HoldListed(std::unique_lock<std::recursive_mutex>& lock, std::shared_ptr<iProductStackClient> client);
    tStackRef HoldHost();

    tOsStackClient& m_hostClient;
    tStacks m_stacks;
    std::recursive_mutex m_mutex;
    std::atomic<uint64_t> m_nextHandle{1};
    tProductClientFactory m_factory;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
