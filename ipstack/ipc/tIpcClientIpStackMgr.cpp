#include "ipstack/ipc/tIpcClientIpStackMgr.h"

#include "ipstack/ipc/IpcCall.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

tIpcClientIpStackMgr::tIpcClientIpStackMgr(const std::string& endpointName)
    : m_transport(MakeIpcClientTransport(endpointName)),
      m_client(std::make_unique<thrift::IpStackMgrClient>(m_transport.protocol)) {
    OpenWithRetry(*m_transport.transport, false, {});
}

tIpcClientIpStackMgr::~tIpcClientIpStackMgr() {
    m_client.reset();
    CloseAfterFailure(*m_transport.transport);
}

bool tIpcClientIpStackMgr::IsOpen() const { return m_transport.transport->isOpen(); }

}  // namespace nKELVRNIPSTACK_LIB_23_8
