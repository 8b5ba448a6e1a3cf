/*
 * Turns a host name into a ready session in two steps: MakeBinding composes a binding text and
 * parses it into a binding, then ConnectSession wraps that in a shared session and asks the server
 * for its version. Failures leave as exceptions, and whichever object owns the binding at that
 * point frees it.
 */
#include "remote/client/RemoteConnect.h"

#include <cstring>
#include <memory>

#include "foundation/status/kelerrStatus.h"
#include "kelvornc.h"
#include "remote/client/RemoteClientStatus.h"
#include "remote/client/kelvornRemoteClientWrapper.h"
#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcBindingText.h"
#include "remote/rpc/RpcUuid.h"
#include "remote/stubs/RemoteInterface.h"

namespace nVORNRAPIC100 {

namespace {

constexpr char kProtocolSequence[] = "ncacn_ip_tcp";
constexpr char kConnectSourceFile[] = "kelvornRPC";
constexpr uint32_t kConnectFileId = 3;

[[noreturn]] void FailRemote(uint32_t line) {
    throw cExceptionBase(kRemoteClientComponent, kConnectFileId, line, kelvornErrRemoteCall);
}

// A text of the run time, freed at the end of the scope.
struct tRpcText {
    char* text = nullptr;
    // Runs during unwinding too, so the object text is freed even when composing the binding
    // throws.
    ~tRpcText() { kelrpc_free_text(&text); }
};

tRpcBinding* MakeBinding(const char* host) {
    tRpcText object;
    if (kelrpc_uuid_to_text(kelvornRemote::kRemoteInterface.interfaceId.uuid, &object.text) != 0)
        FailRemote(__LINE__);
    tRpcText composed;
    if (kelrpc_compose_binding(object.text, kProtocolSequence, host, nullptr, nullptr, &composed.text) != 0)
        FailRemote(__LINE__);
    tRpcBinding* binding = nullptr;
    if (kelrpc_binding_from_text(composed.text, &binding) != 0 || binding == nullptr) FailRemote(__LINE__);
    return binding;
}

}  // namespace

bool IsLocalHost(const char* host) {
    return host == nullptr || *host == '\0' || std::strcmp(host, "localhost") == 0 ||
           std::strcmp(host, "127.0.0.1") == 0;
}

tSessionOwner ConnectSession(const char* host) {
    // The session owns the binding from here on, so every failure frees it.
    tRpcBinding* binding = MakeBinding(host);
    tSessionOwner session;
    try {
        session = std::make_shared<tAutoRpcSession>(binding);
    } catch (...) {
        // If make_shared throws, no session exists yet to free the binding, so it is freed by hand
        // before the exception goes on.
        kelrpc_free_binding(&binding);
        throw;
    }
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t update = 0;
    // A failed call throws from here, and the session going out of scope then frees the binding.
    kelvornRemoteClientWrapper::GetVersion(session->Binding(), &major, &minor, &update);
    // The update number is fetched but not compared, so servers differing only in it are accepted.
    if (major != qvcVersionMajor || minor != qvcVersionMinor) {
        kelerr::Status record;
        record.SetCodeWithLocation(kelvornErrRemoteVersion, kelerr::SourceLocation{kConnectSourceFile, __LINE__,
                                                                                  kComponentName,
                                                                                  "(qvStatus_t)(0xBFF63227)"});
        throw kelerr::Exception(std::move(record));
    }
    return session;
}

}  // namespace nVORNRAPIC100
