// The "ip" handler's payload through the connection's shared-memory block:
// the five socket calls and the four IPC self-tests.
#include <algorithm>
#include <cstring>

#include "ipstack/ipc/tIpcHandlerIpStackInternal.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/ipc/tSharedMemoryBlock.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// A size widened with its sign and read as unsigned: negative is huge.
uint64_t Unsigned(int32_t size) { return static_cast<uint64_t>(static_cast<int64_t>(size)); }

}  // namespace

void* tIpcHandlerIpStack::BlockFor(int32_t size) const {
    if (size < 0 || static_cast<uint64_t>(size) > m_block->GetSize()) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION((kelvrnipstackErrInternal)));
        status.ThrowIfFailed();
    }
    return m_block->GetAddress();
}

void tIpcHandlerIpStack::sendto_sharedmem(thrift::SocketErr& _return, int32_t s, int32_t size, int32_t flags,
                                          const std::string& to) {
    KELVRNIPSTACKP_IP_CALL({
        const void* payload = BlockFor(size);
        kelerr::Status status;
        const int result = m_server->GetIpStack()->sendto(s, payload, size, flags, BytesOrNull<qvsockaddr>(to),
                                                          NarrowLength(to.size()), status);
        FillSocketErr(_return, result, status);
    })
}

void tIpcHandlerIpStack::recvfrom_sharedmem(thrift::RecvFromSharedMemOutput& _return, int32_t s, int32_t len,
                                            int32_t flags, int32_t addrlen) {
    KELVRNIPSTACKP_IP_CALL({
        void* payload = BlockFor(len);
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        addrlen = AddressCapacity(addrlen);
        qvsockaddr* address = OutputBuffer<qvsockaddr>(_return.addr, addrlen);
        kelerr::Status status;
        const int received = stack->recvfrom(s, payload, len, flags, address,
                                             LengthField(_return.addrlenRequired, addrlen), status);
        if (received != -1) _return.size = received;
        FillSocketErr(_return.sockErr, received, status);
    })
}

void tIpcHandlerIpStack::recv_tcp_high_level(thrift::RecvTcpHighLevelOutput& _return, int32_t s, int32_t len,
                                             int32_t tcpRecvMode, int32_t timeoutMs) {
    KELVRNIPSTACKP_IP_CALL({
        void* payload = BlockFor(len);
        kelerr::Status status;
        m_server->GetIpStack()->recv_tcp_high_level(s, payload, len, tcpRecvMode, timeoutMs, &_return.size, status);
        _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
    })
}

void tIpcHandlerIpStack::sendto_high_level(thrift::SendToHighLevelOutput& _return, int32_t s, int32_t size,
                                           const std::string& to, int32_t timeoutMs) {
    KELVRNIPSTACKP_IP_CALL({
        const void* payload = BlockFor(size);
        kelerr::Status status;
        m_server->GetIpStack()->sendto_high_level(s, payload, size, BytesOrNull<qvsockaddr>(to),
                                                  NarrowLength(to.size()), timeoutMs, &_return.sentSize, status);
        _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
    })
}

void tIpcHandlerIpStack::recv_udp_high_level(thrift::RecvUdpHighLevelOutput& _return, int32_t s, int32_t len,
                                             int32_t addrlen, int32_t timeoutMs) {
    KELVRNIPSTACKP_IP_CALL({
        void* payload = BlockFor(len);
        std::shared_ptr<iIpStack> stack = m_server->GetIpStack();
        addrlen = AddressCapacity(addrlen);
        qvsockaddr* address = OutputBuffer<qvsockaddr>(_return.addr, addrlen);
        kelerr::Status status;
        stack->recv_udp_high_level(s, payload, len, address, LengthField(_return.addrlenRequired, addrlen), timeoutMs,
                                   &_return.size, status);
        _return.status = nKELVRNIPSTACK_LIB_23_8::ToThriftStatus(status);
    })
}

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
            _return.assign(buffer, 0, static_cast<size_t>(std::min<uint64_t>(buffer.size(), Unsigned(size))));
        });
    })
}

void tIpcHandlerIpStack::TestIpcWriteWithSharedMem(int32_t size) {
    KELVRNIPSTACKP_IP_CALL({
        RequirePrivilegedPeer();
        if (Unsigned(size) > m_block->GetSize()) {
            ThrowIpStackStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        }
        const char* block = static_cast<const char*>(m_block->GetAddress());
        m_server->UseTestBuffer([&](std::string& buffer) { buffer.assign(block, static_cast<size_t>(size)); });
    })
}

int32_t tIpcHandlerIpStack::TestIpcReadWithSharedMem(int32_t size) {
    // Without a failure path: another user's call copies nothing.
    if (!m_peer.IsPrivileged()) return 0;
    return m_server->UseTestBuffer([&](const std::string& buffer) {
        const uint64_t count = std::min<uint64_t>({Unsigned(size), m_block->GetSize(), buffer.size()});
        if (count != 0) std::memcpy(m_block->GetAddress(), buffer.data(), static_cast<size_t>(count));
        return static_cast<int32_t>(count);
    });
}

}  // namespace nKELVRNIPSTACK_23_8
