#pragma once
// One call's message, its marshalling state and the pooled buffer chain.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "remote/rpc/RpcInterface.h"

struct tRpcBinding;

inline constexpr uint32_t kRpcClientDataRepresentation = 0x00000010;
inline constexpr size_t kRpcHeaderRoom = 56;     // before the body in a request buffer
inline constexpr size_t kRpcRequestHeaderSize = 52;
inline constexpr uint32_t kRpcSentInPlaceAbove = 4000;  // array bytes sent from the caller's memory
inline constexpr uint32_t kRpcInPlaceExtra = 7;

struct tRpcPiece {
    const uint8_t* data;
    size_t length;
};

struct tRpcBufferChain {
    uint8_t* request = nullptr;  // header room, then the body without in-place arrays
    size_t requestSize = 0;      // bytes of `request` after the header room
    uint64_t inPlaceTotal = 0;
    uint64_t inPlaceGaps = 0;
    std::vector<tRpcPiece> pieces;
    std::vector<tRpcPiece> inPlace;  // caller arrays registered for sending in place
    size_t nextInPlace = 0;
    size_t pieceStart = 0;  // offset in `request` where the piece being filled starts

    tRpcBufferChain() { pieces.reserve(5); }
    ~tRpcBufferChain() { std::free(request); }
    tRpcBufferChain(const tRpcBufferChain&) = delete;
    tRpcBufferChain& operator=(const tRpcBufferChain&) = delete;
    void reset();
};

struct tRpcMessage {
    uint32_t dataRepresentation = kRpcClientDataRepresentation;
    uint8_t* buffer = nullptr;  // the request body, later the reply body
    uint32_t bufferLength = 0;
    uint32_t operation = 0;
    const tRpcInterfaceSpec* interface = nullptr;
    uint32_t callId = 0;
    tRpcBinding* binding = nullptr;
    tRpcBufferChain* chain = nullptr;
    uint8_t replyRepresentation[4] = {0x10, 0, 0, 0};
    std::vector<uint8_t> reply;
};

struct tRpcMarshalState {
    tRpcMessage* message = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;  // end of the buffer the cursor walks
    uint64_t requestLength = 0;
    uint32_t arrayCount = 0;
    bool client = true;
    void* (*allocate)(size_t) = std::malloc;
    void (*release)(void*) = std::free;
    const tRpcStubDesc* stub = nullptr;
    std::chrono::steady_clock::time_point callMade;  // the call's deadline counts from here
};

// The process-wide pool of buffer chains.
tRpcBufferChain* kelrpc_take_chain();
void kelrpc_give_back_chain(tRpcBufferChain* chain);
