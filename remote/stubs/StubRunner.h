#pragma once
// The steps every client stub shares, driven by the operation's description.
#include <cstdint>
#include <span>

#include "remote/rpc/RpcInterface.h"

struct tRpcBinding;

namespace kelvornRemote {

// One argument per parameter of the description: a long or byte sent by
// value in `value`; an in/out or out value through `ref`; an array as `ref`
// with its byte count in `value`.
struct tStubArg {
    uint32_t value = 0;
    void* ref = nullptr;
};

// Marshals, calls and unmarshals one operation; returns the server's status.
// RPC failures are raised as tRpcFailure: 1780 for a null reference before
// any traffic, the run time's codes unchanged, 1726 for anything else.
int32_t runStub(tRpcBinding* binding, const tRpcStubDesc& stub, std::span<tStubArg> args);

}  // namespace kelvornRemote
