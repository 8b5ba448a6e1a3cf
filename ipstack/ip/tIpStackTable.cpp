// The stack base's interface table and stack properties.
#include <unistd.h>

#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tIpStack.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// The raw bytes in the host's order. Readers must know the type, since its size decides the length
// of the string.
template <class T>
std::string BytesOf(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

std::string tIpStack::GetProperty(uint32_t propertyId) {
    switch (propertyId) {
        case kStackPropState: return BytesOf(m_state);
        // Widened so the property has 8 bytes whatever the size of pid_t.
        case kStackPropProcessId: return BytesOf(static_cast<int64_t>(getpid()));
        case kStackPropNumNetIfs: return BytesOf(m_netIfs.Size());
        default: break;
    }
    // The buffer size ids are consecutive and serve as index: the first id reads element 0, the
    // next element 1. A new id in the range needs its element in the array.
    if (propertyId >= kStackPropTcpReceiveBuffer && propertyId <= kStackPropUdpSendBuffer)
        return BytesOf(m_defaultBufferSizes[propertyId - kStackPropTcpReceiveBuffer]);
    ThrowStatusWithText(kelvrnipstackErrUnknownProperty, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrUnknownProperty));
}

// The pointer still belongs to the table and is valid until ClearNetIfs.
iNetIf* tIpStack::GetNetIf(uint32_t netifIndex) {
    std::lock_guard<std::mutex> lock(m_mutex);
    iNetIf* netIf = m_netIfs.Find(netifIndex);
    if (netIf == nullptr)
        ThrowStatusWithText(kelvrnipstackErrNoSuchInterface, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrNoSuchInterface));
    return netIf;
}

// Hands out a list of its own, so callers can walk it and call into the interfaces without holding
// the lock.
std::vector<iNetIf*> tIpStack::GetNetIfs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_netIfs.List();
}

uint32_t tIpStack::GetNumNetIfs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_netIfs.Size();
}

void tIpStack::AddNetIf(std::unique_ptr<iNetIf> netIf) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_netIfs.Add(std::move(netIf));
}

void tIpStack::ClearNetIfs() {
    // The mutex is not recursive: nothing that runs during Clear may call back into the table
    // methods.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_netIfs.Clear();
}

}  // namespace nKELVRNIPSTACK_23_8
