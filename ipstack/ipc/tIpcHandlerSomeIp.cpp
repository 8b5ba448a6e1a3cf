/*
 * Takes a client's SOME/IP calls from Thrift and passes them to application instances kept by the
 * engine. StartSomeIP creates an instance and records its id under the calling client, and
 * StopSomeIP undoes both. Calls on an existing application go through Instance, which has the
 * server check that the id belongs to the client before the engine looks it up. On the way, the
 * signed IDL numbers become unsigned with the same bits, and booleans and the transport become
 * flag bits. A failure inside a call leaves as thrift::IpcException.
 */
#include "ipstack/ipc/tIpcHandlerSomeIp.h"

#include "ipstack/ipc/RethrowAsIpcException.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/someip/tSomeIpEngine.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using tFlags = tVSomeIpInstance;

// The event groups ordered as unsigned values.
tVSomeIpInstance::tEventGroups Unsigned(const std::set<int16_t>& eventGroups) {
    // The set is rebuilt because the order changes with the sign: -1 sorts before 1, but as 65535
    // it comes after it.
    tVSomeIpInstance::tEventGroups groups;
    for (int16_t group : eventGroups) groups.insert(static_cast<uint16_t>(group));
    return groups;
}

// An unset option gives 0, so these helpers' results can be joined with a bitwise or.
uint32_t FieldFlag(bool isField) { return isField ? tFlags::kFlagIsField : 0; }
uint32_t TransportFlag(int32_t transport) {
    // Any value other than 0, negative ones included, selects TCP, so exactly one of the two
    // transport flags is set.
    return transport != 0 ? tFlags::kFlagTransportTcp : tFlags::kFlagTransportUdp;
}
uint32_t ForceUpdateFlag(bool forceUpdate) { return forceUpdate ? tFlags::kFlagForceUpdate : 0; }

// The bit pattern is kept: -1 becomes 0xFFFF and -32768 becomes 0x8000. Ids in the upper half of
// the range arrive from the IDL as negative numbers.
uint16_t U16(int16_t value) { return static_cast<uint16_t>(value); }
uint8_t U8(int8_t value) { return static_cast<uint8_t>(value); }

}  // namespace

// Every method: the call, and any failure as thrift::IpcException located
// at the method.
#define KELVRNIPSTACKP_SOMEIP_CALL(body) \
    try {                                \
        body;                            \
    } catch (...) {                      \
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION(); \
    }

// The server has to refuse a foreign id by throwing, since nothing is returned to test. Callers
// use the result within one expression, and the shared pointer keeps the instance alive until that
// expression ends.
std::shared_ptr<tVSomeIpInstance> tIpcHandlerSomeIp::Instance(int64_t appId) {
    std::shared_ptr<tSomeIpEngine> engine = m_server->GetSomeIpEngine();
    m_server->RequireSomeIpInstanceOf(*m_clientId, static_cast<uint64_t>(appId));
    return engine->GetInstance(static_cast<uint64_t>(appId));
}

// The client's text is ignored: the server configures SOME/IP from what it has itself. The call
// macro takes a single argument, so a comma in a body must stand inside parentheses, as braces do
// not protect it.
void tIpcHandlerSomeIp::ConfigureSomeIP(const std::string&) { KELVRNIPSTACKP_SOMEIP_CALL(m_server->ConfigureSomeIp()) }

// Returns the new instance's id, or 0 when the engine made none, in which case nothing is
// registered. The inner scope lets go of the engine before the server is asked to register the id.
int64_t tIpcHandlerSomeIp::StartSomeIP(const std::string& applicationName) {
    KELVRNIPSTACKP_SOMEIP_CALL({
        uint64_t id = 0;
        {
            std::shared_ptr<tSomeIpEngine> engine = m_server->GetSomeIpEngine();
            id = engine->CreateInstance(applicationName);
        }
        if (id == 0) return int64_t{0};
        try {
            // From here on the client owns the id, and Instance and StopSomeIP accept it.
            m_server->RegisterSomeIpInstance(*m_clientId, id);
        } catch (...) {
            // Nobody could ever stop it.
            m_server->GetSomeIpEngine()->DestroyInstance(id);
            // The client gets the registration's failure rather than an id it could not use.
            throw;
        }
        return static_cast<int64_t>(id);
    })
}

// The order matters: ownership is checked before anything is destroyed, and the registration goes
// last. If destroying throws, the id stays registered and the client can still call StopSomeIP
// again. The engine pointer is released before the server's record is changed.
void tIpcHandlerSomeIp::StopSomeIP(int64_t appId) {
    KELVRNIPSTACKP_SOMEIP_CALL({
        {
            std::shared_ptr<tSomeIpEngine> engine = m_server->GetSomeIpEngine();
            m_server->RequireSomeIpInstanceOf(*m_clientId, static_cast<uint64_t>(appId));
            engine->DestroyInstance(static_cast<uint64_t>(appId));
        }
        m_server->UnregisterSomeIpInstance(*m_clientId, static_cast<uint64_t>(appId));
    })
}

// The engine is fetched before the privilege check, so a failure to get it is what any peer sees
// first.
void tIpcHandlerSomeIp::ShutdownSomeIP() {
    KELVRNIPSTACKP_SOMEIP_CALL({
        std::shared_ptr<tSomeIpEngine> engine = m_server->GetSomeIpEngine();
        // It ends every client's applications.
        if (!m_peer.IsPrivileged()) {
            kelerr::Status status;
            // The status carries its own code and location, and the call frame turns the exception
            // into the client's IpcException.
            status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
            throw kelerr::Exception(std::move(status));
        }
        engine->Shutdown();
    })
}

void tIpcHandlerSomeIp::CreateLoopbackConnection(int64_t app_id_, const std::string& pipeName,
                                                 const std::string& clientName) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->CreateLoopbackConnection(pipeName, clientName))
}

void tIpcHandlerSomeIp::GetApplicationName(std::string& _return, int64_t app_id_) {
    // The name is assigned to the reply while the temporary instance pointer still lives.
    KELVRNIPSTACKP_SOMEIP_CALL(_return = Instance(app_id_)->GetApplicationName())
}

// The major version keeps its 8 bits and the minor one its 32: a minor version of -1 arrives as
// 4294967295.
void tIpcHandlerSomeIp::OfferService(int64_t app_id_, int16_t service_, int16_t instance, int8_t major_ver,
                                     int32_t minor_ver) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->OfferService(U16(service_), U16(instance), U8(major_ver),
                                                              static_cast<uint32_t>(minor_ver)))
}

// Uses the same conversions as OfferService, so that both name the same service and version.
// Change them together.
void tIpcHandlerSomeIp::StopOfferService(int64_t app_id_, int16_t service_, int16_t instance, int8_t major_ver,
                                         int32_t minor_ver) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->StopOfferService(U16(service_), U16(instance), U8(major_ver),
                                                                  static_cast<uint32_t>(minor_ver)))
}

// The field flag is the sole option here, and a plain event passes 0.
void tIpcHandlerSomeIp::OfferEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                                   const std::set<int16_t>& eventgroups, bool is_field) {
    KELVRNIPSTACKP_SOMEIP_CALL({
        const tVSomeIpInstance::tEventGroups groups = Unsigned(eventgroups);
        Instance(app_id_)->OfferEvent(U16(service_), U16(instance), U16(event), groups, FieldFlag(is_field));
    })
}

// Unlike the ids, the cycle is widened with its sign, so -1 stays -1. The two options are
// independent bits: a field whose changes restart the cycle sets both.
void tIpcHandlerSomeIp::OfferEventCyclical(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                                           const std::set<int16_t>& eventgroups, bool is_field, int32_t cycle_ms,
                                           bool change_resets_cycle) {
    KELVRNIPSTACKP_SOMEIP_CALL({
        const tVSomeIpInstance::tEventGroups groups = Unsigned(eventgroups);
        const uint32_t flags = FieldFlag(is_field) | (change_resets_cycle ? tFlags::kFlagChangeResetsCycle : 0);
        Instance(app_id_)->OfferEventCyclical(U16(service_), U16(instance), U16(event), groups,
                                              static_cast<int64_t>(cycle_ms), flags);
    })
}

void tIpcHandlerSomeIp::StopOfferEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->StopOfferEvent(U16(service_), U16(instance), U16(event)))
}

// Without an exclusive proxy the flags are 0.
void tIpcHandlerSomeIp::RequestService(int64_t app_id_, int16_t service_, int16_t instance, int8_t major_ver,
                                       int32_t minor_ver, bool use_exclusive_proxy) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->RequestService(
        U16(service_), U16(instance), U8(major_ver), static_cast<uint32_t>(minor_ver),
        use_exclusive_proxy ? tFlags::kFlagExclusiveProxy : 0))
}

void tIpcHandlerSomeIp::ReleaseService(int64_t app_id_, int16_t service_, int16_t instance) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->ReleaseService(U16(service_), U16(instance)))
}

// Groups and field flag are converted as in OfferEvent, so a requested event compares equal to an
// offered one.
void tIpcHandlerSomeIp::RequestEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                                     const std::set<int16_t>& eventgroups, bool is_field) {
    KELVRNIPSTACKP_SOMEIP_CALL({
        const tVSomeIpInstance::tEventGroups groups = Unsigned(eventgroups);
        Instance(app_id_)->RequestEvent(U16(service_), U16(instance), U16(event), groups, FieldFlag(is_field));
    })
}

void tIpcHandlerSomeIp::ReleaseEvent(int64_t app_id_, int16_t service_, int16_t instance, int16_t event) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->ReleaseEvent(U16(service_), U16(instance), U16(event)))
}

// The subscription type is narrowed to its lowest 8 bits, so 1 stays 1.
void tIpcHandlerSomeIp::Subscribe(int64_t app_id_, int16_t service_, int16_t instance, int16_t eventgroup,
                                  int8_t major_ver, int32_t subscription_type, int16_t event) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->Subscribe(U16(service_), U16(instance), U16(eventgroup),
                                                           U8(major_ver), static_cast<uint8_t>(subscription_type),
                                                           U16(event)))
}

void tIpcHandlerSomeIp::Unsubscribe(int64_t app_id_, int16_t service_, int16_t instance, int16_t eventgroup) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->Unsubscribe(U16(service_), U16(instance), U16(eventgroup)))
}

// The request's transport is always stated, while a response is the default and only its absence
// sets a bit. With transport 0 and no response wanted, the flags are UDP and no-response together.
int32_t tIpcHandlerSomeIp::SendRequest(int64_t app_id_, int16_t service_, int16_t method, int16_t instance,
                                       const std::string& payload, int32_t transport, bool want_response, bool) {
    KELVRNIPSTACKP_SOMEIP_CALL({
        const uint32_t flags = TransportFlag(transport) | (want_response ? 0 : tFlags::kFlagNoResponse);
        return Instance(app_id_)->SendRequest(U16(service_), U16(method), U16(instance), payload, flags);
    })
}

// Client and session are passed on bit for bit, because in SOME/IP they are what ties a response
// to its request. A changed value would leave the requester unable to match it.
void tIpcHandlerSomeIp::SendResponse(int64_t app_id_, int16_t service_, int16_t method, int16_t instance,
                                     int16_t client, int16_t session, int8_t interface_version, int8_t return_code,
                                     const std::string& payload, int32_t transport, bool) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->SendResponse(U16(service_), U16(method), U16(instance),
                                                              U16(client), U16(session), U8(interface_version),
                                                              U8(return_code), payload, TransportFlag(transport)))
}

// No transport is chosen here, and forcing the update is the one option passed.
void tIpcHandlerSomeIp::Notify(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                               const std::string& payload, bool forceUpdate, bool) {
    KELVRNIPSTACKP_SOMEIP_CALL(
        Instance(app_id_)->Notify(U16(service_), U16(instance), U16(event), payload, ForceUpdateFlag(forceUpdate)))
}

// The instance expects the client before the payload, the reverse of this method's own order.
void tIpcHandlerSomeIp::NotifyOne(int64_t app_id_, int16_t service_, int16_t instance, int16_t event,
                                  const std::string& payload, int16_t client, bool forceUpdate, bool) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->NotifyOne(U16(service_), U16(instance), U16(event), U16(client),
                                                           payload, ForceUpdateFlag(forceUpdate)))
}

// The call has no return value, so the client learns from it only whether it failed.
void tIpcHandlerSomeIp::GetOfferedServices(int64_t app_id_) {
    KELVRNIPSTACKP_SOMEIP_CALL(Instance(app_id_)->GetOfferedServices())
}

}  // namespace nKELVRNIPSTACK_23_8
