// The "ip" handler's structured calls: stack information and select.
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "ipstack/ipc/tIpcHandlerIpStackInternal.h"
#include "ipstack/ipc/tIpcServer.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// One IDL set as the stack's descriptor set for one select: the first
// fd_count numbers mapped to stack numbers (a set whose fd_count is
// negative or beyond its list throws -13000). The destructor writes the
// ready sockets back as fd_count and the first entries of fd_array; the
// list keeps its length.
class tFdSetAdapter : public tDescriptorSet {
public:
    using tMapping = std::function<int32_t(int32_t)>;

    // The adapter keeps a pointer to `idlSet` and writes through it when it is destroyed, so the
    // set must outlive it.
    tFdSetAdapter(thrift::qvfd_set& idlSet, const tMapping& mapping) : m_idlSet(&idlSet) {
        // A count equal to the list's length is accepted, while 3 on a list of 2 is refused. Since
        // the constructor throws, the destructor does not run and the set keeps its values.
        if (idlSet.fd_count < 0 || static_cast<size_t>(idlSet.fd_count) > idlSet.fd_array.size()) {
            ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        }
        count = static_cast<uint32_t>(idlSet.fd_count);
        sockets.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            sockets[i] = mapping(idlSet.fd_array[i]);
            // Remembers the way back for the destructor. If two entries map to the same stack
            // number, the later one wins.
            m_idlNumbers[sockets[i]] = idlSet.fd_array[i];
        }
    }

    // The stack is expected to have lowered `count` and moved the ready sockets to the front. With
    // fd_array {5, 7, 9} and only 7 ready, the list becomes {7, 7, 9} with fd_count 1, so readers
    // must stop at fd_count.
    ~tFdSetAdapter() {
        // The smallest of the three sizes keeps both the read and the write in range, whatever
        // count the stack left.
        const size_t ready = std::min({static_cast<size_t>(count), sockets.size(), m_idlSet->fd_array.size()});
        for (size_t i = 0; i < ready; ++i) {
            const auto found = m_idlNumbers.find(sockets[i]);
            // A number the stack reports but the constructor did not map is written back as it is.
            m_idlSet->fd_array[i] = found != m_idlNumbers.end() ? found->second : sockets[i];
        }
        m_idlSet->fd_count = static_cast<int32_t>(ready);
    }

    // A copy would write the same set back a second time when destroyed.
    tFdSetAdapter(const tFdSetAdapter&) = delete;
    tFdSetAdapter& operator=(const tFdSetAdapter&) = delete;

private:
    thrift::qvfd_set* m_idlSet;
    std::map<int32_t, int32_t> m_idlNumbers;  // stack number -> IDL number
};

// For select, the numbers clients use are already the stack's own.
int32_t Identity(int32_t socket) { return socket; }

// Unsigned quantities become the signed integers of the IDL, and addresses and gateways keep their
// order.
thrift::VlanInfo ToVlanInfo(const tIpStackInfo::Vlan& vlan) {
    thrift::VlanInfo entry;
    entry.vornInterfaceName = vlan.vornInterfaceName;
    entry.vlanName = vlan.vlanName;
    entry.macAddress = vlan.macAddress;
    entry.mtu = static_cast<int32_t>(vlan.mtu);
    entry.operationalStatus = vlan.operationalStatus;
    entry.ifIndex = static_cast<int32_t>(vlan.ifIndex);
    entry.ipAddresses.reserve(vlan.addresses.size());
    for (const tIpStackInfo::Address& address : vlan.addresses) {
        thrift::IpAddress wire;
        wire.family = address.family;
        wire.address = address.address;
        wire.netmask = address.netmask;
        wire.prefixLen = static_cast<int32_t>(address.prefixLength);
        // The reply's scope is 0 for every address.
        wire.scopeId = 0;
        entry.ipAddresses.push_back(std::move(wire));
    }
    entry.gatewayAddresses.reserve(vlan.gateways.size());
    for (const tIpStackInfo::Gateway& gateway : vlan.gateways) {
        thrift::GatewayAddress wire;
        wire.family = gateway.family;
        wire.address = gateway.address;
        entry.gatewayAddresses.push_back(std::move(wire));
    }
    return entry;
}

}  // namespace

// The information is gathered in a local first, so a failing GetInfo leaves the reply without
// VLANs.
void tIpcHandlerIpStack::IpStackGetInfo(thrift::StackInfo& _return) {
    KELVRNIPSTACKP_IP_CALL({
        tIpStackInfo info;
        m_server->GetIpStack()->GetInfo(info);
        _return.vlans.reserve(info.vlans.size());
        for (const tIpStackInfo::Vlan& vlan : info.vlans) _return.vlans.push_back(ToVlanInfo(vlan));
    })
}

// The stack is chosen from the client and the sockets of all three sets together. The adapters
// work on the reply's copies of the sets, as the request's are const, and write the ready sockets
// back when the body ends, even if select throws. An infinite wait is a null timeout, whereas a
// timeout of zero is still passed as a limit.
void tIpcHandlerIpStack::select(thrift::SelectOutput& _return, const thrift::qvfd_set& readfds,
                                const thrift::qvfd_set& writefds, const thrift::qvfd_set& exceptfds,
                                bool infiniteTimeout, const thrift::qvtimeval& timeout) {
    KELVRNIPSTACKP_IP_CALL({
        std::vector<int32_t> named;
        for (const thrift::qvfd_set* set : {&readfds, &writefds, &exceptfds}) {
            // Clamped so that collecting stays within the list: -1 counts as 0, and 5 on a list of
            // 3 counts as 3. Such a set is refused later by its adapter.
            const size_t count = std::min(set->fd_array.size(), static_cast<size_t>(std::max(set->fd_count, 0)));
            named.insert(named.end(), set->fd_array.begin(), set->fd_array.begin() + static_cast<ptrdiff_t>(count));
        }
        std::shared_ptr<iIpStack> stack = m_server->GetIpStackFor(*m_clientId, named);
        _return.readfds = readfds;
        _return.writefds = writefds;
        _return.exceptfds = exceptfds;
        tFdSetAdapter readSet(_return.readfds, Identity);
        tFdSetAdapter writeSet(_return.writefds, Identity);
        tFdSetAdapter exceptSet(_return.exceptfds, Identity);
        qvtimeval limit{};
        limit.tv_sec = timeout.tv_sec;
        limit.tv_usec = timeout.tv_usec;
        kelerr::Status status;
        const int ready = stack->select(&readSet, &writeSet, &exceptSet,
                                                         infiniteTimeout ? nullptr : &limit, status);
        FillSocketErr(_return.sockErr, ready, status);
    })
}

}  // namespace nKELVRNIPSTACK_23_8
