#pragma once
// Description of an RPC interface and of its operations' parameters, as the
// marshalling routines and the reply conversion walk them.
#include <cstdint>
#include <span>

#include "remote/rpc/RpcUuid.h"

struct tRpcSyntaxId {
    tRpcUuid uuid;
    uint16_t major;
    uint16_t minor;
};

// The interface record: length 96, interface and transfer syntax, the rest zero.
struct tRpcInterfaceSpec {
    uint32_t length;
    tRpcSyntaxId interfaceId;
    tRpcSyntaxId transferSyntax;
    uint8_t reserved[52];
};
static_assert(sizeof(tRpcInterfaceSpec) == 96);

enum class tRpcKind : uint8_t {
    Long,   // 4 bytes at the next multiple of 4
    Byte,   // 1 byte at the current position
    Array,  // 4-byte count without padding, then that many bytes
};

// Direction bits: sent in the request, read from the reply.
inline constexpr uint8_t kRpcIn = 1;
inline constexpr uint8_t kRpcOut = 2;
inline constexpr uint8_t kRpcInOut = kRpcIn | kRpcOut;

struct tRpcParam {
    tRpcKind kind;
    uint8_t direction;
};

struct tRpcStubDesc {
    uint32_t operation;
    uint32_t allowance;  // request bytes beyond the arrays
    std::span<const tRpcParam> params;
};
