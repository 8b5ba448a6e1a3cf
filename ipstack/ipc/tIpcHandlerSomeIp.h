#pragma once
// One connection's "someip" service: each request becomes one call on the
// SOME/IP engine or on one of its applications. Without an engine,
// ConfigureSomeIP succeeds and every other request fails with -13000. A
// request naming an application that the connection's client record did
// not start fails with -13007; only a privileged peer shuts the engine
// down (-13000 for another).
#include <cstdint>
#include <set>
#include <string>

#include "ipstack/idl/SomeIP.h"
#include "ipstack/ipc/PeerCredentials.h"

namespace nKELVRNIPSTACK_23_8 {

class tIpcServer;
class tVSomeIpInstance;

class tIpcHandlerSomeIp : public thrift::SomeIPIf {
public:
    // `clientId` is the number of the connection's client record (0 until
    // attached); `peer` the connection's credentials.
    tIpcHandlerSomeIp(tIpcServer& server, const int64_t* clientId, const tPeerCredentials& peer)
        : m_server(&server), m_clientId(clientId), m_peer(peer) {}

    void ConfigureSomeIP(const std::string& configJson) override;
    int64_t StartSomeIP(const std::string& applicationName) override;
    void StopSomeIP(int64_t appId) override;
    void ShutdownSomeIP() override;
    void CreateLoopbackConnection(int64_t app_id_, const std::string& pipeName,
                                  const std::string& clientName) override;
    void GetApplicationName(std::string& _return, int64_t app_id_) override;
    void OfferService(int64_t app_id_, int16_t service_, int16_t instance, int8_t major_ver,
                      int32_t minor_ver) override;
    void StopOfferService(int64_t app_id_, int16_t service_, int16_t instance, int8_t major_ver,
                          int32_t minor_ver) override;
    void OfferEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                    const std::set<int16_t>& eventgroups, bool is_field) override;
    void OfferEventCyclical(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                            const std::set<int16_t>& eventgroups, bool is_field, int32_t cycle_ms,
                            bool change_resets_cycle) override;
    void StopOfferEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event) override;
    void RequestService(int64_t app_id_, int16_t service_, int16_t instance, int8_t major_ver, int32_t minor_ver,
                        bool use_exclusive_proxy) override;
    void ReleaseService(int64_t app_id_, int16_t service_, int16_t instance) override;
    void RequestEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                      const std::set<int16_t>& eventgroups, bool is_field) override;
    void ReleaseEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event) override;
    void Subscribe(int64_t app_id_, int16_t service_, int16_t instance, int16_t eventgroup, int8_t major_ver,
                   int32_t subscription_type, int16_t event) override;
    void Unsubscribe(int64_t app_id_, int16_t service_, int16_t instance, int16_t eventgroup) override;
    int32_t SendRequest(int64_t app_id_, int16_t service_, int16_t method, int16_t instance,
                        const std::string& payload, int32_t transport, bool want_response, bool flush) override;
    void SendResponse(int64_t app_id_, int16_t service_, int16_t method, int16_t instance, int16_t client,
                      int16_t session, int8_t interface_version, int8_t return_code, const std::string& payload,
                      int32_t transport, bool flush) override;
    void Notify(int64_t app_id_, int16_t service_, int16_t instance, int16_t event, const std::string& payload,
                bool forceUpdate, bool flush) override;
    void NotifyOne(int64_t app_id_, int16_t service_, int16_t instance, int16_t event, const std::string& payload,
                   int16_t client, bool forceUpdate, bool flush) override;
    void GetOfferedServices(int64_t app_id_) override;

private:
    // The application of `appId` that the client record started; the
    // engine reference is released before the caller uses it.
    std::shared_ptr<tVSomeIpInstance> Instance(int64_t appId);

    tIpcServer* m_server;
    const int64_t* m_clientId;
    tPeerCredentials m_peer;
};

}  // namespace nKELVRNIPSTACK_23_8
