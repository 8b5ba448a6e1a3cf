// The "ip" wrapper: construction, stack control, properties, IPsec, stack
// information and the IPC self-tests.
#include <limits>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tIpcClientIpStackInternal.h"
#include "ipstack/shared/tIpStackInfo.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// Copies a property value to the caller: a null buffer asks for the size.
void DeliverProperty(const std::string& value, void* buffer, uint64_t* size) {
    // On entry *size is the buffer's capacity, on return the value's length. A buffer that is too
    // small throws before *size is written: with a 6-byte value and *size 4, it stays 4, and the
    // needed size has to be asked for with a null buffer.
    if (size == nullptr) KEL_IPC_THROW(kelvrnipstackErrInvalidArgument);
    if (buffer != nullptr) {
        if (*size < value.size()) KEL_IPC_THROW(kelvrnipstackErrBufferTooSmall);
        std::memcpy(buffer, value.data(), value.size());
    }
    *size = value.size();
}

// Clamps instead of wrapping: 3000000000 is sent as 2147483647, where a plain cast would give a
// negative number.
int32_t ToWireSize(uint64_t size) {
    return static_cast<int32_t>(std::min<uint64_t>(size, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Keeps references to the first four arguments, so they must outlive this object.
tIpcClientIpStack::tIpcClientIpStack(std::mutex& mutex, apache::thrift::transport::TTransport& transport,
                                     tReplyWait& replyWait, tIpcSharedMemory& sharedMemory,
                                     std::shared_ptr<apache::thrift::protocol::TProtocol> protocol)
    : m_mutex(mutex),
      m_transport(transport),
      m_replyWait(replyWait),
      m_sharedMemory(sharedMemory),
      m_client(std::move(protocol)) {}

size_t tIpcClientIpStack::RegionSize() const { return m_sharedMemory.GetSize(); }

bool tIpcClientIpStack::IsIpStackInitialized() {
    return Locked([&] { return m_client.IsIpStackInitialized(); });
}

void tIpcClientIpStack::InitializeIpStack(const std::string& configJson) {
    LockedMayBlock([&] { m_client.InitializeIpStack(configJson); });
}

// The request carries no buffer size, so the whole value crosses the connection even when the
// caller asks only for its size.
void tIpcClientIpStack::IpStackGetProperty(uint32_t propertyId, void* buffer, uint64_t* size) {
    std::string value;
    Locked([&] { m_client.IpStackGetProperty(value, static_cast<int32_t>(propertyId)); });
    DeliverProperty(value, buffer, size);
}

void tIpcClientIpStack::NetIfGetProperty(uint32_t netifIndex, uint32_t propertyId, void* buffer, uint64_t* size) {
    std::string value;
    Locked([&] {
        // Thrift integers are signed, so the index and id travel as the same 32 bits: 4294967295
        // goes out as -1.
        m_client.NetIfGetProperty(value, static_cast<int32_t>(netifIndex), static_cast<int32_t>(propertyId));
    });
    DeliverProperty(value, buffer, size);
}

void tIpcClientIpStack::NetIfSetProperty(uint32_t netifIndex, uint32_t propertyId, const char* data,
                                         const uint64_t* size) {
    // A null size counts as length 0, and only then, or with *size 0, may data be null.
    const uint64_t length = size != nullptr ? *size : 0;
    if (data == nullptr && length != 0) KEL_IPC_THROW(kelvrnipstackErrInvalidArgument);
    // The bound keeps the cast from turning a length above INT64_MAX negative.
    const std::string value = ToBinary(data, static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX)));
    Locked([&] {
        m_client.NetIfSetProperty(static_cast<int32_t>(netifIndex), static_cast<int32_t>(propertyId), value);
    });
}

int64_t tIpcClientIpStack::NetIfAddIPsecPolicy(uint32_t netifIndex, const char* address, uint32_t mode) {
    // A std::string must not be built from a null pointer, so a null address is sent as empty
    // text.
    const std::string text = address != nullptr ? address : "";
    return LockedMayBlock([&] {
        return m_client.NetIfAddIPsecPolicy(static_cast<int32_t>(netifIndex), text, static_cast<int32_t>(mode));
    });
}

void tIpcClientIpStack::NetIfStartIPsecPolicy(uint32_t netifIndex, int64_t policyContext) {
    LockedMayBlock([&] { m_client.NetIfStartIPsecPolicy(static_cast<int32_t>(netifIndex), policyContext); });
}

// The records are built from the local reply after the locked call, so the conversion does not
// hold up the connection's other calls. info.vlans is not cleared: filling the same info twice
// leaves every interface in it twice.
void tIpcClientIpStack::GetInfo(tIpStackInfo& info) {
    thrift::StackInfo reply;
    Locked([&] { m_client.IpStackGetInfo(reply); });
    for (const thrift::VlanInfo& vlan : reply.vlans) {
        tIpStackInfo::Vlan record;
        record.vornInterfaceName = vlan.vornInterfaceName;
        record.vlanName = vlan.vlanName;
        record.macAddress = vlan.macAddress;
        record.mtu = static_cast<uint32_t>(vlan.mtu);
        record.operationalStatus = vlan.operationalStatus;
        record.ifIndex = static_cast<uint32_t>(vlan.ifIndex);
        for (const thrift::IpAddress& address : vlan.ipAddresses)
            record.addresses.push_back({address.family, address.address, address.netmask,
                                        static_cast<uint32_t>(address.prefixLen)});
        for (const thrift::GatewayAddress& gateway : vlan.gatewayAddresses)
            record.gateways.push_back({gateway.family, gateway.address});
        info.vlans.push_back(std::move(record));
    }
}

void tIpcClientIpStack::TestIpcWrite(uint32_t mode, const char* data, uint64_t length) {
    if (mode > 1) KEL_IPC_THROW(kelvrnipstackErrInternal);
    if (data == nullptr && length != 0) KEL_IPC_THROW(kelvrnipstackErrInvalidArgument);
    if (mode == 0) {
        const std::string value = ToBinary(data, static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX)));
        Locked([&] { m_client.TestIpcWrite(value); });
        return;
    }
    // Checked before anything is copied, as the payload has to fit into the region in one piece.
    if (length > RegionSize()) KEL_IPC_THROW(kelvrnipstackErrTooLarge);
    Locked([&] {
        // The copy and the call that announces its length share one lock, otherwise another call
        // on this connection could overwrite the region in between. Length 0 skips the copy
        // because data may then be null.
        if (length != 0) std::memcpy(m_sharedMemory.GetAddress(), data, length);
        m_client.TestIpcWriteWithSharedMem(static_cast<int32_t>(length));
    });
}

void tIpcClientIpStack::TestIpcRead(uint32_t mode, char* buffer, uint64_t size, uint64_t* length) {
    if (mode > 1) KEL_IPC_THROW(kelvrnipstackErrInternal);
    if ((buffer == nullptr && size != 0) || length == nullptr) KEL_IPC_THROW(kelvrnipstackErrInvalidArgument);
    if (mode == 0) {
        std::string value;
        Locked([&] { m_client.TestIpcRead(value, ToWireSize(size)); });
        // A reply longer than asked for is refused before the copy: with size 16 and 20 bytes
        // received, neither buffer nor *length is touched.
        if (value.size() > size) KEL_IPC_THROW(kelvrnipstackErrInternal);
        if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
        *length = value.size();
        return;
    }
    Locked([&] {
        // The count is checked against both limits: with size 100 and a region of 64 bytes, a
        // count of 80 fits the buffer but would read past the region, so it throws.
        const int32_t count = m_client.TestIpcReadWithSharedMem(ToWireSize(size));
        // The peer's count is bounded by what it was asked and by the region.
        if (count < 0 || static_cast<uint64_t>(count) > size || static_cast<size_t>(count) > RegionSize())
            KEL_IPC_THROW(kelvrnipstackErrInternal);
        // Still under the lock, since the next call may reuse the region. A count of 0 skips the
        // copy, as buffer may be null when size is 0.
        if (count > 0) std::memcpy(buffer, m_sharedMemory.GetAddress(), static_cast<size_t>(count));
        *length = static_cast<uint64_t>(count);
    });
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
