/*
 * Builds a call's request body and reads the reply body through one cursor in tRpcMarshalState.
 * The order is start, size the arrays, get the buffer, marshal, then after the exchange unmarshal
 * and end. Large arrays are not copied: sizing registers them, the buffer leaves them out, and
 * marshalling cuts the body into pieces around them. They must therefore be marshalled in the
 * order in which they were sized, with the same pointer and count, and stay valid until the
 * request is sent.
 */
#include <cstring>
#include <exception>
#include <new>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcBytes.h"
#include "remote/rpc/RpcCall.h"
#include "remote/rpc/RpcCodes.h"

namespace {

size_t bodyPosition(const tRpcMarshalState& state) {
    return static_cast<size_t>(state.cursor - state.message->buffer);
}

// Moves the cursor to the next multiple of 4 of the body and checks that
// `size` bytes follow; `shortCode` is raised otherwise.
void alignAndReserve(tRpcMarshalState& state, size_t alignment, size_t size, uint32_t shortCode) {
    // At position 5 with alignment 4 the padding is 3; the outer remainder makes it 0 at position
    // 8.
    const size_t padding = (alignment - bodyPosition(state) % alignment) % alignment;
    // Compares sizes instead of forming a pointer past the end, which a huge count would do.
    if (static_cast<size_t>(state.end - state.cursor) < padding + size) kelrpc_raise(shortCode);
    state.cursor += padding;
}

}  // namespace

void kelrpc_start_call(tRpcMessage& message, tRpcMarshalState& state, const tRpcStubDesc& stub,
                       const tRpcInterfaceSpec& interface) {
    try {
        message = tRpcMessage{};
        message.operation = stub.operation;
        message.interface = &interface;
        state = tRpcMarshalState{};
        state.message = &message;
        state.stub = &stub;
        // Deadlines count from this moment, so connecting uses up part of the call's time.
        state.callMade = std::chrono::steady_clock::now();
        message.chain = kelrpc_take_chain();
    } catch (const tRpcFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        kelrpc_raise(kRpcOutOfMemory);
    } catch (...) {
        kelrpc_raise(kRpcInternalError);
    }
}

void kelrpc_size_array(tRpcMarshalState& state, const void* array, uint32_t count) {
    state.requestLength += 4 + static_cast<uint64_t>(count);
    if (count <= kRpcSentInPlaceAbove) return;
    state.requestLength += kRpcInPlaceExtra;
    tRpcBufferChain& chain = *state.message->chain;
    chain.inPlaceTotal += count;
    // Room for the gap that stands in for the array in the body. 4001 bytes add 4 + 4001 + 7 to
    // the request length, 4001 to the total and 1 to the gaps.
    chain.inPlaceGaps += count % 8;
    chain.inPlace.push_back({static_cast<const uint8_t*>(array), count});
}

void kelrpc_get_buffer(tRpcMarshalState& state, uint64_t length, tRpcBinding& binding) {
    if (!binding.connected) {
        const tRpcDeadline deadline(binding.timeoutMs, state.callMade);
        const std::unique_lock<std::timed_mutex> lock = kelrpc_lock_binding(binding, deadline);
        if (!lock.owns_lock()) kelrpc_raise(kRpcServerUnavailable);
        // Looked at again under the mutex, as another thread may have connected while this one
        // waited.
        if (!binding.connected) {
            const int result = kelrpc_connect_binding(binding, &deadline);
            if (result == kRpcEndpointNotRegistered) kelrpc_raise(kRpcEndpointNotRegistered);
            if (result != kRpcOk) kelrpc_raise(kRpcServerUnavailable);
            binding.connected = true;
        }
    }
    tRpcMessage& message = *state.message;
    tRpcBufferChain& chain = *message.chain;
    if (length > UINT32_MAX || length < chain.inPlaceTotal) kelrpc_raise(kRpcOutOfMemory);
    // Room for everything but the arrays sent in place: a length of 4100 with one array of 4001
    // bytes gives 4100 - 4001 + 1 = 100.
    const size_t bodySize = static_cast<size_t>(length - chain.inPlaceTotal + chain.inPlaceGaps);
    auto* request = static_cast<uint8_t*>(state.allocate(kRpcHeaderRoom + bodySize));
    if (request == nullptr) kelrpc_raise(kRpcOutOfMemory);
    // Zeroed so that alignment padding does not send leftover memory.
    std::memset(request, 0, kRpcHeaderRoom + bodySize);
    // From here on the chain owns the memory, and its reset frees it.
    chain.request = request;
    chain.requestSize = bodySize;
    // The first piece begins with the header, which ends exactly where the body starts.
    chain.pieceStart = kRpcHeaderRoom - kRpcRequestHeaderSize;
    message.binding = &binding;
    message.buffer = request + kRpcHeaderRoom;
    message.bufferLength = static_cast<uint32_t>(length);
    state.requestLength = length;
    state.cursor = message.buffer;
    state.end = message.buffer + bodySize;
}

void kelrpc_marshal_long(tRpcMarshalState& state, uint32_t value) {
    alignAndReserve(state, 4, 4, kRpcInternalError);
    kelrpc_store_le32(state.cursor, value);
    state.cursor += 4;
}

void kelrpc_marshal_byte(tRpcMarshalState& state, uint8_t value) {
    alignAndReserve(state, 1, 1, kRpcInternalError);
    *state.cursor++ = value;
}

void kelrpc_marshal_array(tRpcMarshalState& state, const void* array, uint32_t count) {
    alignAndReserve(state, 1, 4, kRpcInternalError);
    kelrpc_store_le32(state.cursor, count);
    state.cursor += 4;
    state.arrayCount = count;
    tRpcBufferChain& chain = *state.message->chain;
    const auto* bytes = static_cast<const uint8_t*>(array);
    // Only the next registered array is compared; one that does not match is copied into the body
    // and must fit there.
    if (chain.nextInPlace < chain.inPlace.size() && chain.inPlace[chain.nextInPlace].data == bytes &&
        chain.inPlace[chain.nextInPlace].length == count) {
        ++chain.nextInPlace;
        // Moving the cursor by count % 8 keeps its position modulo 8 as if the array were in the
        // body, so later values align properly. For 4005 bytes it moves 5.
        const uint32_t gap = count % 8;
        alignAndReserve(state, 1, gap, kRpcInternalError);
        // This piece runs from the end of the previous one through the count just written; the
        // caller's own array follows as the next piece. The gap belongs to neither, and the bytes
        // after it form a piece that is still open.
        uint8_t* pieceStart = chain.request + chain.pieceStart;
        chain.pieces.push_back({pieceStart, static_cast<size_t>(state.cursor - pieceStart)});
        chain.pieces.push_back({bytes, count});
        state.cursor += gap;
        chain.pieceStart = static_cast<size_t>(state.cursor - chain.request);
        return;
    }
    alignAndReserve(state, 1, count, kRpcInternalError);
    // memcpy must not be given a null pointer even for 0 bytes, and an empty array may have one.
    if (count > 0) std::memcpy(state.cursor, bytes, count);
    state.cursor += count;
}

// A value that does not fit raises 1726 here, as the reply is at fault; when marshalling, the same
// check raises 1766.
uint32_t kelrpc_unmarshal_long(tRpcMarshalState& state) {
    alignAndReserve(state, 4, 4, kRpcCallFailed);
    const uint32_t value = kelrpc_load_le32(state.cursor);
    state.cursor += 4;
    return value;
}

uint8_t kelrpc_unmarshal_byte(tRpcMarshalState& state) {
    alignAndReserve(state, 1, 1, kRpcCallFailed);
    return *state.cursor++;
}

void kelrpc_unmarshal_array(tRpcMarshalState& state, void* buffer, uint32_t capacity) {
    alignAndReserve(state, 1, 4, kRpcCallFailed);
    const uint32_t count = kelrpc_load_le32(state.cursor);
    state.cursor += 4;
    state.arrayCount = count;
    // The count comes from the reply, so it is held against the caller's buffer first and the
    // remaining body next, before a byte is copied.
    if (count > capacity) kelrpc_raise(kRpcCallFailed);
    alignAndReserve(state, 1, count, kRpcCallFailed);
    if (count > 0) std::memcpy(buffer, state.cursor, count);
    state.cursor += count;
}

void kelrpc_end_call(tRpcMarshalState& state) {
    if (state.message == nullptr) return;
    tRpcMessage& message = *state.message;
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(message.reply);
    // Both the request and the reply body are released here, so the pointer would dangle. A second
    // call finds a null chain and has nothing left to free.
    message.buffer = nullptr;
    kelrpc_give_back_chain(message.chain);
    message.chain = nullptr;
}
