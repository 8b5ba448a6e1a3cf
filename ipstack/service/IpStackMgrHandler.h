#pragma once
// The per-connection handler of IpStackMgr and the factory the generated
// processor factory takes it from and hands it back to. Includes the
// generated service: for the daemon's IPC code only.
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/service/tIpcServerIpStackMgr.h"

namespace nKELVRNIPSTACKS_23_8 {

// Forwards each method to the service object and answers every standard
// exception as thrift::IpcException (-13812 for out of memory, -13000 for
// the rest, the status of a kelerr::Exception as it is).
class IpStackMgrHandler : public thrift::IpStackMgrIf {
public:
    IpStackMgrHandler(tIpcServerIpStackMgr* server, const tPeerCredentials& peer) : m_server(server), m_peer(peer) {}

    int16_t GetUnusedStackInstanceId(const int64_t processId) override;
    void ReleaseStackInstanceId(const int16_t instanceId) override;
    void EnableDefaultStack(const std::string& interfaceName, const bool enable) override;
    void GetAllStacksNames(std::vector<std::string>& _return) override;
    void TestCreateStacks(const std::string& interfaceName, const int32_t numStacks) override;

private:
    tIpcServerIpStackMgr* m_server;
    tPeerCredentials m_peer;  // the connection's peer
};

class IpStackMgrCloneFactory : public thrift::IpStackMgrIfFactory {
public:
    explicit IpStackMgrCloneFactory(tIpcServerIpStackMgr* server) : m_server(server) {}

    // A new handler with the connection's peer credentials.
    thrift::IpStackMgrIf* getHandler(const apache::thrift::TConnectionInfo& connectionInfo) override;
    void releaseHandler(thrift::IpStackMgrIf* handler) override;

private:
    tIpcServerIpStackMgr* m_server;
};

}  // namespace nKELVRNIPSTACKS_23_8
