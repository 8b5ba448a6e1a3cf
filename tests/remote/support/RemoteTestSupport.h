#pragma once
// Bindings and shortened waits for the remote client's tests.
#include <string>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcTimeouts.h"

namespace keltest {

inline constexpr char kInterfaceText[] = "3d5295bd-e956-455a-8abd-c8721edbd64f";

// The run time's waits shortened for the scope; new bindings take them.
class ShortTimeouts {
public:
    explicit ShortTimeouts(uint32_t bindingMs = 3000) : saved_(kelrpc_timeouts()) {
        tRpcTimeouts& timeouts = kelrpc_timeouts();
        timeouts.bindingMs = bindingMs;
        timeouts.connectLimitMs = 3000;
        timeouts.replyGraceMs = 100;
        timeouts.lookupLimitMs = 1000;
    }
    ~ShortTimeouts() { kelrpc_timeouts() = saved_; }
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;

private:
    tRpcTimeouts saved_;
};

// A binding made from a text and freed at the end of the scope.
class Binding {
public:
    explicit Binding(const std::string& text) {
        result_ = kelrpc_binding_from_text(text.c_str(), &binding_);
    }
    ~Binding() { kelrpc_free_binding(&binding_); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    int result() const { return result_; }
    tRpcBinding* get() const { return binding_; }
    tRpcBinding* operator->() const { return binding_; }

private:
    tRpcBinding* binding_ = nullptr;
    int result_ = -1;
};

// "<interface>@ncacn_ip_tcp:<host>": the binding text a remote session uses.
inline std::string interfaceBindingText(const std::string& host) {
    return std::string(kInterfaceText) + "@ncacn_ip_tcp:" + host;
}

// Runs `call` and gives the RPC failure code it raised, 0 when none.
template <typename Call>
uint32_t raisedCode(Call&& call) {
    try {
        call();
    } catch (const tRpcFailure& failure) {
        return failure.code();
    }
    return 0;
}

}  // namespace keltest
