// The "ip" handler's payload through the connection's shared-memory block:
// the five socket calls and the four IPC self-tests. The stack works on a
// buffer of the call's own, copied from or to the block, which its peer
// may resize at any time.
#include <algorithm>

#include "ipstack/ipc/tIpcHandlerIpStackInternal.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/ipc/tSharedMemoryBlock.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// A size widened with its sign and read as unsigned: negative is huge.
uint64_t Unsigned(int32_t size) { return static_cast<uint64_t>(static_cast<int64_t>(size)); }

// A size beyond the block, or a block its peer shrank. The constant's text
// keeps its extra parentheses, as clients have seen it.
[[noreturn]] void ThrowBlockFailure() {
    ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION((kelvrnipstackErrInternal)));
}

}  // namespace

// The charge comes before the allocation, so a user beyond the bound is turned away without memory
// being taken.
tCallBuffer::tCallBuffer(tPeerLedger& ledger, const tPeerCredentials& peer, size_t size)
    : m_ledger(&ledger), m_size(size) {
    // A privileged peer is not charged: `m_uid` stays empty, and the destructor then releases
    // nothing.
    if (!peer.IsPrivileged()) {
        if (!ledger.ChargeFrameBytes(peer.uid, size)) {
            ThrowIpStackStatus(kelvrnipstackErrNoMemory, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrNoMemory));
        }
        // Set only after the charge succeeded, so that each release matches a charge.
        m_uid = peer.uid;
    }
    try {
        // Plain new[] leaves the bytes uninitialised, which std::make_unique would not. At least
        // one byte is allocated so that Data() is not null for size 0, though the ledger is
        // charged with `size` itself.
        m_data.reset(new char[std::max<size_t>(size, 1)]);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the charge has to
        // be returned here.
        if (m_uid) ledger.ReleaseFrameBytes(*m_uid, size);
        throw;
    }
}

tCallBuffer::~tCallBuffer() {
    // User and size must be those of the charge, or the ledger would drift.
    if (m_uid) m_ledger->ReleaseFrameBytes(*m_uid, m_size);
}

void tIpcHandlerIpStack::CheckBlockSize(int32_t size) const {
    // The sign is tested before the cast, which would turn a negative size into a huge one. With a
    // block of 4096 bytes, 4096 passes and 4097 throws. The answer holds only for this moment, as
    // the peer may resize the block right after.
    if (size < 0 || static_cast<uint64_t>(size) > m_block->GetSize()) ThrowBlockFailure();
}

// Checking first means an impossible size is refused before anything is charged or allocated.
std::unique_ptr<tCallBuffer> tIpcHandlerIpStack::PayloadFromBlock(int32_t size) const {
    CheckBlockSize(size);
    auto payload = std::make_unique<tCallBuffer>(m_server->Ledger(), m_peer, static_cast<size_t>(size));
    // The block may have shrunk since the check, so the result of the copy has to be tested as
    // well.
    if (!m_block->CopyOut(payload->Data(), static_cast<size_t>(size))) ThrowBlockFailure();
    return payload;
}

// Sized by the block although nothing is read from it: what is received must fit when
// ReceivedToBlock copies it back.
std::unique_ptr<tCallBuffer> tIpcHandlerIpStack::ReceiveBuffer(int32_t len) const {
    CheckBlockSize(len);
    return std::make_unique<tCallBuffer>(m_server->Ledger(), m_peer, static_cast<size_t>(len));
}

void tIpcHandlerIpStack::ReceivedToBlock(const tCallBuffer& buffer, int32_t received) const {
    // A result of 0 or -1 brings no data and leaves the block as it was. The caller must already
    // have limited `received` to the buffer's length.
    if (received > 0 && !m_block->CopyIn(buffer.Data(), static_cast<size_t>(received))) ThrowBlockFailure();
}

// The size is checked before the socket's stack is looked up, so a bad size is reported first.
// PayloadFromBlock checks again because the block may change in between. An empty `to` reaches the
// stack as a null address of length 0.
void tIpcHandlerIpStack::sendto_sharedmem(thrift::SocketErr& _return, int32_t s, int32_t size, int32_t flags,
                                          const std::string& to) {
    KELVRNIPSTACKP_IP_CALL({
        CheckBlockSize(size);
        std::shared_ptr<iIpStack> stack = StackFor(s);
        const std::unique_ptr<tCallBuffer> payload = PayloadFromBlock(size);
        kelerr::Status status;
        const int result = stack->sendto(s, payload->Data(), size, flags, BytesOrNull<qvsockaddr>(to),
                                         NarrowLength(to.size()), status);
        FillSocketErr(_return, result, status);
    })
}

// An `addrlen` of 4096 is cut to 128, a negative one throws -13007 in OutputBuffer, and 0 gives
// the stack neither an address nor a length field.
void tIpcHandlerIpStack::recvfrom_sharedmem(thrift::RecvFromSharedMemOutput& _return, int32_t s, int32_t len,
                                            int32_t flags, int32_t addrlen) {
    KELVRNIPSTACKP_IP_CALL({
        const std::unique_ptr<tCallBuffer> payload = ReceiveBuffer(len);
        std::shared_ptr<iIpStack> stack = StackFor(s);
        addrlen = AddressCapacity(addrlen);
        qvsockaddr* address = OutputBuffer<qvsockaddr>(_return.addr, addrlen);
        kelerr::Status status;
        const int received = stack->recvfrom(s, payload->Data(), len, flags, address,
                                             LengthField(_return.addrlenRequired, addrlen), status);
        ReceivedToBlock(*payload, std::min(received, len));
        if (received != -1) _return.size = received;
        FillSocketErr(_return.sockErr, received, status);
    })
}

// The stack writes the received count straight into the reply. The bytes are copied to the block
// before the status is converted and whatever it says, so data that came with an error still
// reaches the client.
void tIpcHandlerIpStack::recv_tcp_high_level(thrift::RecvTcpHighLevelOutput& _return, int32_t s, int32_t len,
                                             int32_t tcpRecvMode, int32_t timeoutMs) {
    KELVRNIPSTACKP_IP_CALL({
        const std::unique_ptr<tCallBuffer> payload = ReceiveBuffer(len);
        kelerr::Status status;
        StackFor(s)->recv_tcp_high_level(s, payload->Data(), len, tcpRecvMode, timeoutMs, &_return.size, status);
        ReceivedToBlock(*payload, std::min(_return.size, len));
        _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
    })
}

// Takes the same steps in the same order as sendto_sharedmem, but the result is the count the
// stack stores in sentSize together with the status.
void tIpcHandlerIpStack::sendto_high_level(thrift::SendToHighLevelOutput& _return, int32_t s, int32_t size,
                                           const std::string& to, int32_t timeoutMs) {
    KELVRNIPSTACKP_IP_CALL({
        CheckBlockSize(size);
        std::shared_ptr<iIpStack> stack = StackFor(s);
        const std::unique_ptr<tCallBuffer> payload = PayloadFromBlock(size);
        kelerr::Status status;
        stack->sendto_high_level(s, payload->Data(), size, BytesOrNull<qvsockaddr>(to), NarrowLength(to.size()),
                                 timeoutMs, &_return.sentSize, status);
        _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
    })
}

// Combines recvfrom_sharedmem's handling of the sender's address with recv_tcp_high_level's count
// and status.
void tIpcHandlerIpStack::recv_udp_high_level(thrift::RecvUdpHighLevelOutput& _return, int32_t s, int32_t len,
                                             int32_t addrlen, int32_t timeoutMs) {
    KELVRNIPSTACKP_IP_CALL({
        const std::unique_ptr<tCallBuffer> payload = ReceiveBuffer(len);
        std::shared_ptr<iIpStack> stack = StackFor(s);
        addrlen = AddressCapacity(addrlen);
        qvsockaddr* address = OutputBuffer<qvsockaddr>(_return.addr, addrlen);
        kelerr::Status status;
        stack->recv_udp_high_level(s, payload->Data(), len, address, LengthField(_return.addrlenRequired, addrlen),
                                   timeoutMs, &_return.size, status);
        ReceivedToBlock(*payload, std::min(_return.size, len));
        _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
    })
}

// Replaces the server's test buffer, which the other three self-tests share, so a later read
// returns this data whichever way it was written.
void tIpcHandlerIpStack::TestIpcWrite(const std::string& data) {
    KELVRNIPSTACKP_IP_CALL({
        RequirePrivilegedPeer();
        m_server->UseTestBuffer([&](std::string& buffer) { buffer.assign(data); });
    })
}

void tIpcHandlerIpStack::TestIpcRead(std::string& _return, int32_t size) {
    KELVRNIPSTACKP_IP_CALL({
        RequirePrivilegedPeer();
        m_server->UseTestBuffer([&](const std::string& buffer) {
            // A negative size counts as huge and returns the whole buffer. A size of 4 on a buffer
            // of 10 returns the first 4 bytes.
            _return.assign(buffer, 0, static_cast<size_t>(std::min<uint64_t>(buffer.size(), Unsigned(size))));
        });
    })
}

// A negative size is huge as unsigned and so fails the comparison. The block is copied to a local
// string first, and a failed copy therefore leaves the test buffer unchanged.
void tIpcHandlerIpStack::TestIpcWriteWithSharedMem(int32_t size) {
    KELVRNIPSTACKP_IP_CALL({
        RequirePrivilegedPeer();
        if (Unsigned(size) > m_block->GetSize()) {
            ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        }
        std::string copy(static_cast<size_t>(size), '\0');
        if (!m_block->CopyOut(copy.data(), copy.size())) ThrowBlockFailure();
        m_server->UseTestBuffer([&](std::string& buffer) { buffer.swap(copy); });
    })
}

int32_t tIpcHandlerIpStack::TestIpcReadWithSharedMem(int32_t size) {
    // Without a failure path: another user's call copies nothing.
    if (!m_peer.IsPrivileged()) return 0;
    return m_server->UseTestBuffer([&](const std::string& buffer) {
        // Size -1 with a block of 4096 and a buffer of 10 gives 10. The client learns from the
        // return value how many bytes of the block to read.
        const uint64_t count = std::min<uint64_t>({Unsigned(size), m_block->GetSize(), buffer.size()});
        // A block its peer shrank takes nothing.
        if (count == 0 || !m_block->CopyIn(buffer.data(), static_cast<size_t>(count))) return 0;
        return static_cast<int32_t>(count);
    });
}

}  // namespace nKELVRNIPSTACK_23_8
