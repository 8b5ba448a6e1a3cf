/*
 * Performs one remote call from a description of its parameters. The description and the argument
 * span are walked in parallel by index: to check references, to size arrays, to write the request
 * and to read the reply. Parameter order is therefore the order on the wire in both directions,
 * and the status follows the last out parameter.
 */
#include "remote/stubs/StubRunner.h"

#include "remote/rpc/RpcCall.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteInterface.h"

namespace kelvornRemote {

namespace {

// An in-only long or byte travels in `value`, so its `ref` may stay null; an array needs `ref`
// even when its byte count is 0.
bool passedByReference(const tRpcParam& param) {
    return param.kind == tRpcKind::Array || (param.direction & kRpcOut) != 0;
}

void marshalRequest(tRpcMarshalState& state, const tRpcStubDesc& stub, std::span<tStubArg> args) {
    for (size_t i = 0; i < stub.params.size(); ++i) {
        const tRpcParam& param = stub.params[i];
        if ((param.direction & kRpcIn) == 0) continue;
        const tStubArg& arg = args[i];
        switch (param.kind) {
            case tRpcKind::Long:
                // Tested for equality, not as a bit: an in/out parameter has the in bit too, but
                // its current value is behind `ref`.
                kelrpc_marshal_long(state, param.direction == kRpcIn ? arg.value : *static_cast<uint32_t*>(arg.ref));
                break;
            case tRpcKind::Byte:
                kelrpc_marshal_byte(state, param.direction == kRpcIn ? static_cast<uint8_t>(arg.value)
                                                                     : *static_cast<uint8_t*>(arg.ref));
                break;
            case tRpcKind::Array:
                kelrpc_marshal_array(state, arg.ref, arg.value);
                break;
        }
    }
}

// Outputs are stored as they are read, so a raise at a later field or at the end check leaves the
// earlier ones already overwritten.
int32_t unmarshalReply(tRpcMarshalState& state, const tRpcStubDesc& stub, std::span<tStubArg> args) {
    for (size_t i = 0; i < stub.params.size(); ++i) {
        const tRpcParam& param = stub.params[i];
        if ((param.direction & kRpcOut) == 0) continue;
        const tStubArg& arg = args[i];
        switch (param.kind) {
            case tRpcKind::Long:
                *static_cast<uint32_t*>(arg.ref) = kelrpc_unmarshal_long(state);
                break;
            case tRpcKind::Byte:
                *static_cast<uint8_t*>(arg.ref) = kelrpc_unmarshal_byte(state);
                break;
            case tRpcKind::Array:
                kelrpc_unmarshal_array(state, arg.ref, arg.value);
                break;
        }
    }
    const auto status = static_cast<int32_t>(kelrpc_unmarshal_long(state));
    // The status is the body's last field: more bytes mean a reply this
    // call cannot have been answered with.
    if (state.cursor != state.end) kelrpc_raise(kRpcCallFailed);
    return status;
}

}  // namespace

int32_t runStub(tRpcBinding* binding, const tRpcStubDesc& stub, std::span<tStubArg> args) {
    // The count check keeps every `args[i]` below in range; a mismatch raises the same code as a
    // null reference. Both checks precede the start of the call, so there is nothing to end yet.
    if (binding == nullptr || args.size() != stub.params.size()) kelrpc_raise(kRpcNullReference);
    for (size_t i = 0; i < stub.params.size(); ++i) {
        if (passedByReference(stub.params[i]) && args[i].ref == nullptr) kelrpc_raise(kRpcNullReference);
    }

    tRpcMessage message;
    tRpcMarshalState state;
    kelrpc_start_call(message, state, stub, kRemoteInterface);
    try {
        // The arrays have to be sized on top of this allowance before the buffer is requested with
        // the resulting length.
        state.requestLength = stub.allowance;
        for (size_t i = 0; i < stub.params.size(); ++i) {
            if (stub.params[i].kind == tRpcKind::Array) kelrpc_size_array(state, args[i].ref, args[i].value);
        }
        kelrpc_get_buffer(state, state.requestLength, *binding);
        marshalRequest(state, stub, args);
        kelrpc_send_receive(state);
        if (kelrpc_reply_needs_conversion(state)) kelrpc_convert_reply(state, stub);
        const int32_t status = unmarshalReply(state, stub, args);
        kelrpc_end_call(state);
        return status;
    } catch (const tRpcFailure& failure) {
        kelrpc_end_call(state);
        // A failure carrying code 0 is returned as status 0 instead of being raised; outputs may
        // then be unwritten.
        if (failure.code() == 0) return 0;
        throw;
    } catch (...) {
        kelrpc_end_call(state);
        kelrpc_raise(kRpcCallFailed);
    }
}

}  // namespace kelvornRemote
