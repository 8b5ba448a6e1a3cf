// The "ip" handler: construction, stack control, properties, IPsec and the
// socket calls whose payload travels inside the messages.
#include "ipstack/ipc/tIpcHandlerIpStack.h"

#include <algorithm>
#include <limits>

#include "ipstack/ipc/PrivilegedRequests.h"
#include "ipstack/ipc/tIpcHandlerIpStackInternal.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/shared/tIpStackConfigReader.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// A null interface is refused as an index the stack does not have.
iNetIf& NetIfOf(iIpStack& stack, int32_t netifIndex) {
    // The cast turns -1 into 4294967295, so a negative index meets the same lookup and null check
    // as one that is too high.
    iNetIf* netIf = stack.GetNetIf(static_cast<uint32_t>(netifIndex));
    if (netIf == nullptr) {
        ThrowIpStackStatus(kelvrnipstackErrNoSuchInterface, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrNoSuchInterface));
    }
    return *netIf;
}

// Tells two failures apart: an unknown interface is reported by NetIfOf, an interface without
// IPsec support as an internal error. Callers keep their shared_ptr to the stack for as long as
// they use the returned reference.
iIPsec& IPsecOf(iIpStack& stack, int32_t netifIndex) {
    iIPsec* ipsec = NetIfOf(stack, netifIndex).GetIPsec();
    if (ipsec == nullptr) ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    return *ipsec;
}

// getsockname and getpeername: `call` with an address buffer of addrlen
// bytes and the in-out length, neither when addrlen is 0.
template <class Output>
void AddressReply(iIpStack& stack, Output& reply, int32_t s, int32_t addrlen,
                  int (iIpStack::*call)(int, qvsockaddr*, int*, kelerr::Status&)) {
    // Replaced before anything is sized, so that the buffer and the length field work from the
    // same value.
    addrlen = AddressCapacity(addrlen);
    qvsockaddr* address = OutputBuffer<qvsockaddr>(reply.addr, addrlen);
    kelerr::Status status;
    // The stack writes the address and its length straight into the reply. A failure does not
    // throw here: it travels in sockErr beside them.
    const int result = (stack.*call)(s, address, LengthField(reply.addrlenRequired, addrlen), status);
    FillSocketErr(reply.sockErr, result, status);
}

// A kit socket refused as the kit refuses one when it has none left:
// socket error 23.
#define KELVRNIPSTACKP_ERR_NO_MORE_SOCKETS ((int32_t)0xFFFFCA01)
// 0xFFFFCA01 read as a signed 32-bit number is -13823, so the assertion holds while the socket
// errors start at -13800.
static_assert(KELVRNIPSTACKP_ERR_NO_MORE_SOCKETS == kelvrnipstackErrSocketFirst - 23);

}  // namespace

tIpcHandlerIpStack::tSocketCharge::tSocketCharge(tPeerLedger& ledger, const tPeerCredentials& peer)
    : m_ledger(&ledger) {
    // m_uid stays empty for a privileged peer. That one state makes the destructor release nothing
    // and makes RecordSocket skip the connection bounds.
    if (peer.IsPrivileged()) return;
    if (!ledger.ChargeSocket(peer.uid)) {
        ThrowIpStackStatus(KELVRNIPSTACKP_ERR_NO_MORE_SOCKETS, KELVRNIPSTACKP_LOCATION(KELVRNIPSTACKP_ERR_NO_MORE_SOCKETS));
    }
    // Set after the charge has succeeded. When the constructor throws, no destructor runs, and
    // nothing was charged that would need giving back.
    m_uid = peer.uid;
}

tIpcHandlerIpStack::tSocketCharge::~tSocketCharge() {
    // Empty after Keep: the client's record then answers for the charge, and releasing it here as
    // well would count one socket down twice.
    if (m_uid) m_ledger->ReleaseSocket(*m_uid);
}

// For refusals that must leave as an exception, in contrast to a failed socket call, whose status
// goes into the reply through FillSocketErr.
void ThrowIpStackStatus(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

int NarrowLength(uint64_t length) {
    // 2147483647 still passes. 2147483648 would turn negative in the cast, so it is refused before
    // the stack sees a length.
    if (length > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        kelerr::Status status;
        status.SetCodeWithFileAndLine(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        throw kelerr::Exception(std::move(status));
    }
    return static_cast<int>(length);
}

// The peer is kept as a copy, so the privilege checks go by the credentials the connection was
// given at its start.
tIpcHandlerIpStack::tIpcHandlerIpStack(tIpcServer& server, const int64_t* clientId, tSharedMemoryBlock* block,
                                       const tPeerCredentials& peer)
    : m_server(&server), m_clientId(clientId), m_block(block), m_peer(peer) {}

std::shared_ptr<thrift::IpStackIf> MakeIpcHandlerIpStack(tIpcServer& server, const tIpcConnection& connection) {
    // Copies the members out of `connection`, so the struct may be a temporary, as it is in
    // tIpcHandler's constructor. What its pointers refer to must outlive the handler.
    return std::make_shared<tIpcHandlerIpStack>(server, connection.clientId, connection.block, connection.peer);
}

void tIpcHandlerIpStack::RequirePrivilegedPeer() const {
    // For requests that change the stack or an interface as a whole; the refusal is the same
    // whatever the request was.
    if (!m_peer.IsPrivileged()) {
        ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
}

void tIpcHandlerIpStack::RequireLinuxPrivilege(int32_t refusal) const {
    // A refusal of 0 means the request is open to everyone. Any nonzero answer other than access
    // denied is thrown below as not permitted.
    if (refusal == 0 || m_peer.IsPrivileged()) return;
    if (refusal == KELVRNIPSTACKP_ERR_ACCESS_DENIED) {
        ThrowIpStackStatus(KELVRNIPSTACKP_ERR_ACCESS_DENIED, KELVRNIPSTACKP_LOCATION(KELVRNIPSTACKP_ERR_ACCESS_DENIED));
    }
    ThrowIpStackStatus(KELVRNIPSTACKP_ERR_NOT_PERMITTED, KELVRNIPSTACKP_LOCATION(KELVRNIPSTACKP_ERR_NOT_PERMITTED));
}

std::shared_ptr<iIpStack> tIpcHandlerIpStack::StackFor(int32_t s) const {
    // Reads the record number at the time of the call, so attaching or detaching changes which
    // sockets are accepted. The returned shared_ptr keeps the stack alive while a call waits in
    // it.
    return m_server->GetIpStackFor(*m_clientId, {s});
}

void tIpcHandlerIpStack::RecordSocket(iIpStack& stack, int32_t socket, tSocketCharge& charge) {
    const std::optional<uid_t> uid = charge.Uid();
    // What a bounded user's closed connections leave in the stack counts
    // within its socket bound, beside the sockets it holds (this one
    // included), and what all bounded users' leave within theirs, so that
    // together they never hold the stack's port range. Before the record
    // holds it: no other request reaches it.
    if (uid) {
        // The charge for this socket is already in the ledger. Capping the counts keeps the
        // unsigned subtractions below from wrapping: with a bound of 64, 10 held sockets leave 54
        // and 70 leave 0.
        const uint32_t held = std::min(m_server->Ledger().SocketsOf(*uid), kMaxSocketsPerPeerUser);
        const uint32_t heldByAll = std::min(m_server->Ledger().SocketsOfAll(), kMaxSocketsOfPeerUsers);
        stack.ChargeConnection(socket, *uid, static_cast<int>(kMaxSocketsPerPeerUser - held),
                               static_cast<int>(kMaxSocketsOfPeerUsers - heldByAll));
    }
    try {
        // Registration comes before Keep. If it throws, the charge still has its user, and the
        // caller's tSocketCharge gives it back on the way out.
        m_server->RegisterSocket(*m_clientId, socket, uid);
        charge.Keep();
    } catch (...) {
        // Nobody would ever close it.
        kelerr::Status ignored;
        // The status of the close is dropped so that the client gets the registration's error,
        // which the bare throw passes on.
        stack.close(socket, ignored);
        throw;
    }
}

void tIpcHandlerIpStack::InitializeIpStack(const std::string& configJson) {
    // The privilege check precedes the parsing, so a refused peer's text is not read. A
    // configuration that fails to parse throws before the server is asked to initialize anything.
    KELVRNIPSTACKP_IP_CALL({
        RequirePrivilegedPeer();
        tIpStackConfig config;
        nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader::Parse(configJson, config);
        m_server->InitializeIpStack(config);
    })
}

// Needs neither an attachment nor a privileged peer, so a client can ask before it attaches.
bool tIpcHandlerIpStack::IsIpStackInitialized() { return m_server->IsInitialized(); }

void tIpcHandlerIpStack::IpStackGetProperty(std::string& _return, int32_t propertyId) {
    KELVRNIPSTACKP_IP_CALL({ _return = m_server->GetIpStack()->GetProperty(static_cast<uint32_t>(propertyId)); })
}

void tIpcHandlerIpStack::NetIfGetProperty(std::string& _return, int32_t netifIndex, int32_t propertyId) {
    // The local shared_ptr holds the stack while the interface reference is in use.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        _return = NetIfOf(*stack, netifIndex).GetProperty(static_cast<uint32_t>(propertyId));
    })
}

void tIpcHandlerIpStack::NetIfSetProperty(int32_t netifIndex, int32_t propertyId, const std::string& data) {
    // The privilege check stands before the interface lookup, so an unprivileged peer gets the
    // same answer whichever index it names.
    KELVRNIPSTACKP_IP_CALL({
        // An interface's settings are the whole stack's: only its owner
        // (root or the stack's own user) changes them.
        RequirePrivilegedPeer();
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        NetIfOf(*stack, netifIndex).SetProperty(static_cast<uint32_t>(propertyId), data);
    })
}

int64_t tIpcHandlerIpStack::NetIfAddIPsecPolicy(int32_t netifIndex, const std::string& addressString,
                                                int32_t mode) {
    // The returned number is what the client later hands to NetIfStartIPsecPolicy, which looks it
    // up in the same client record. Registering it before the return means that a client never
    // holds a number it could not start.
    KELVRNIPSTACKP_IP_CALL({
        // A policy applies to the whole interface: only the stack's owner adds one.
        RequirePrivilegedPeer();
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        // A policy nobody could start would stay in the stack.
        m_server->RequireClientRecord(*m_clientId);
        // The address as text: up to its first NUL byte.
        const int64_t policy = IPsecOf(*stack, netifIndex).AddPolicy(addressString.c_str(), static_cast<uint32_t>(mode));
        m_server->RegisterIpsecPolicy(*m_clientId, policy);
        return policy;
    })
}

void tIpcHandlerIpStack::NetIfStartIPsecPolicy(int32_t netifIndex, int64_t policyContext) {
    // Privilege is not asked for here; what counts is that the policy stands in the caller's own
    // client record. That check comes before StartPolicy, so a number belonging to another client
    // does not reach the stack.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        iIPsec& ipsec = IPsecOf(*stack, netifIndex);
        m_server->RequireIpsecPolicyOf(*m_clientId, policyContext);
        ipsec.StartPolicy(policyContext);
    })
}

void tIpcHandlerIpStack::socket(thrift::SocketErr& _return, int32_t domain, int32_t type, int32_t protocol) {
    // The charge is taken before the socket is made, so a user at its bound is refused without the
    // stack creating anything. If the stack returns -1, the charge goes back when the block ends.
    // The number enters the reply after RecordSocket, so the client does not learn of a socket
    // that could not be recorded.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        RequireLinuxPrivilege(PrivilegeRefusalOfSocket(domain, type));
        tSocketCharge charge(m_server->Ledger(), m_peer);
        kelerr::Status status;
        const int s = stack->socket(domain, type, protocol, status);
        if (s != -1) RecordSocket(*stack, s, charge);
        FillSocketErr(_return, s, status);
    })
}

void tIpcHandlerIpStack::close(thrift::SocketErr& _return, int32_t s) {
    // Goes through the server and not straight to the stack, because the socket also stands in the
    // client's record together with its charge.
    KELVRNIPSTACKP_IP_CALL({
        kelerr::Status status;
        const int result = m_server->CloseSocketFor(*m_clientId, s, status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::bind(thrift::SocketErr& _return, int32_t s, const std::string& name) {
    // Ownership of the socket is checked before the privilege for the address. The length comes
    // from the received bytes themselves, so it cannot disagree with them.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = StackFor(s);
        RequireLinuxPrivilege(PrivilegeRefusalOfBind(name));
        kelerr::Status status;
        const int result = stack->bind(s, BytesOrNull<qvsockaddr>(name), NarrowLength(name.size()), status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::accept(thrift::AcceptOutput& _return, int32_t s, int32_t addrlen) {
    // The charge is taken before the wait, so a blocked accept already counts as one socket of its
    // user, and a user at its bound is refused before a connection is taken from the queue. It is
    // given back when the stack returns -1.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = StackFor(s);
        tSocketCharge charge(m_server->Ledger(), m_peer);
        addrlen = AddressCapacity(addrlen);
        qvsockaddr* address = OutputBuffer<qvsockaddr>(_return.addr, addrlen);
        kelerr::Status status;
        const int accepted = stack->accept(s, address, LengthField(_return.addrlenRequired, addrlen), status);
        if (accepted != -1) RecordSocket(*stack, accepted, charge);
        FillSocketErr(_return.sockErr, accepted, status);
    })
}

void tIpcHandlerIpStack::connect(thrift::SocketErr& _return, int32_t s, const std::string& name) {
    // The temporary shared_ptr from StackFor lives until the end of the full statement, so the
    // stack stays alive while the connect waits.
    KELVRNIPSTACKP_IP_CALL({
        kelerr::Status status;
        const int result =
            StackFor(s)->connect(s, BytesOrNull<qvsockaddr>(name), NarrowLength(name.size()), status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::listen(thrift::SocketErr& _return, int32_t s, int32_t backlog) {
    // The backlog is passed on unchanged; what it may be is left to the stack.
    KELVRNIPSTACKP_IP_CALL({
        kelerr::Status status;
        const int result = StackFor(s)->listen(s, backlog, status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::sendto(thrift::SocketErr& _return, int32_t s, const std::string& data, int32_t flags,
                                const std::string& to) {
    // Both lengths are taken from the received strings, not from separate fields. One too large
    // for an int leaves as an exception, while a send the stack rejects comes back in the reply.
    KELVRNIPSTACKP_IP_CALL({
        kelerr::Status status;
        const int result = StackFor(s)->sendto(s, BytesOrNull(data), NarrowLength(data.size()), flags,
                                                          BytesOrNull<qvsockaddr>(to), NarrowLength(to.size()), status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::recvfrom(thrift::RecvFromOutput& _return, int32_t s, int32_t len, int32_t flags,
                                  int32_t addrlen) {
    // A negative result of BoundedLength ends the request before len is cast to size_t, where -1
    // would become the largest possible size. The buffer is charged to the peer and lives until
    // the block ends, so the bytes must be copied into the reply before that.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = StackFor(s);
        if (BoundedLength(len, nKELVRNIPSTACK_LIB_23_8::kMaxReceiveLength) < 0) {
            ThrowIpStackStatus(kelvrnipstackErrInvalidArgument, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInvalidArgument));
        }
        // While the call waits, only what arrives takes memory.
        tCallBuffer data(m_server->Ledger(), m_peer, static_cast<size_t>(len));
        addrlen = AddressCapacity(addrlen);
        qvsockaddr* address = OutputBuffer<qvsockaddr>(_return.addr, addrlen);
        kelerr::Status status;
        // The data buffer is passed even for len 0.
        const int received = stack->recvfrom(s, data.Data(), len, flags, address,
                                             LengthField(_return.addrlenRequired, addrlen), status);
        if (received > 0) {
            // The stack may report more than fits: with len 1000 and a result of 1500, 1000 bytes
            // are copied, while sockErr still carries 1500.
            _return.data.assign(data.Data(), static_cast<size_t>(std::min(received, len)));
        } else {
            // After an error or an empty receive the reply still holds len zero bytes. The client
            // has to go by the result in sockErr, not by the size of the data.
            _return.data.assign(static_cast<size_t>(len), '\0');
        }
        FillSocketErr(_return.sockErr, received, status);
    })
}

void tIpcHandlerIpStack::setsockopt(thrift::SocketErr& _return, int32_t s, int32_t level, int32_t optname,
                                    const std::string& optval) {
    // An unprivileged peer's value may be replaced, so the pointer and the length both come from
    // `value`, never from optval. The named copy also keeps the bytes alive through the call.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = StackFor(s);
        RequireLinuxPrivilege(PrivilegeRefusalOfOption(level, optname));
        const std::string value = m_peer.IsPrivileged() ? optval : UnprivilegedOptionValue(level, optname, optval);
        kelerr::Status status;
        const int result =
            stack->setsockopt(s, level, optname, BytesOrNull(value), NarrowLength(value.size()), status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::getsockopt(thrift::GetSockOptOutput& _return, int32_t s, int32_t level, int32_t optname,
                                    int32_t optlen) {
    // The length is bounded before the reply buffer is sized from it, and the stack gets that same
    // bounded length as its in-out field. Reading an option needs the socket to be the client's
    // own, but no privilege.
    KELVRNIPSTACKP_IP_CALL({
        std::shared_ptr<iIpStack> stack = StackFor(s);
        optlen = BoundedLength(optlen, nKELVRNIPSTACK_LIB_23_8::kMaxOptionLength);
        void* value = OutputBuffer(_return.optval, optlen);
        kelerr::Status status;
        const int result =
            stack->getsockopt(s, level, optname, value, LengthField(_return.optlenRequired, optlen), status);
        FillSocketErr(_return.sockErr, result, status);
    })
}

void tIpcHandlerIpStack::getsockname(thrift::GetSockNameOutput& _return, int32_t s, int32_t addrlen) {
    // The stack returned by StackFor stays alive for the whole of AddressReply, since the
    // temporary ends with the statement.
    KELVRNIPSTACKP_IP_CALL({ AddressReply(*StackFor(s), _return, s, addrlen, &iIpStack::getsockname); })
}

void tIpcHandlerIpStack::getpeername(thrift::GetPeerNameOutput& _return, int32_t s, int32_t addrlen) {
    KELVRNIPSTACKP_IP_CALL({ AddressReply(*StackFor(s), _return, s, addrlen, &iIpStack::getpeername); })
}

void tIpcHandlerIpStack::shutdown(thrift::SocketErr& _return, int32_t s, int32_t how) {
    // The socket stays in the client's record and keeps its charge after a shutdown; giving it up
    // takes a close.
    KELVRNIPSTACKP_IP_CALL({
        kelerr::Status status;
        const int result = StackFor(s)->shutdown(s, how, status);
        FillSocketErr(_return, result, status);
    })
}

}  // namespace nKELVRNIPSTACK_23_8
