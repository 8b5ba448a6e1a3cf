/*
 * Reads one reply off a binding's socket under the call's deadline. kelrpc_read_exact gathers a
 * fixed number of bytes from rounds of waiting and receiving, and kelrpc_read_reply uses it for
 * the header, for the rest of a long header and for the body in steps. The message is filled after
 * the call id has matched. A reply to another call is read to its end first, so the stream then
 * stands at the next header.
 */
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcBytes.h"
#include "remote/rpc/RpcCall.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcTimeouts.h"

namespace {

constexpr size_t kShortHeaderSize = 28;
constexpr size_t kLongHeaderRest = 24;
constexpr uint32_t kHighestReplyVersion = 2;
constexpr size_t kBodyStep = 1 << 20;

// A reply broken off in the middle leaves the stream out of step: the
// connection is dropped and made again by the next call.
int dropConnection(tRpcBinding& binding, int result) {
    kelrpc_disconnect_binding(binding);
    return result;
}

}  // namespace

// *got counts the bytes stored even on failure, which lets the caller tell a quiet stream from a
// reply broken off.
int kelrpc_read_exact(tRpcBinding& binding, uint8_t* data, size_t length, size_t* got, const tRpcDeadline& deadline) {
    *got = 0;
    if (binding.socket < 0) return kRpcReadClosed;
    while (*got < length) {
        const int leftMs = deadline.RemainingMs();
        // A deadline already passed ends here, so the wait below gets at least 1 ms.
        if (leftMs == 0) return kRpcReadTimedOut;
        short revents = 0;
        const int ready = binding.sockets.wait(binding.socket, POLLIN, &revents, leftMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return kRpcReadError;
        }
        if (ready == 0) return kRpcReadTimedOut;
        const ssize_t n = binding.sockets.recv(binding.socket, data + *got,
                                               std::min(length - *got, kRpcLargestTransfer), 0);
        if (n > 0) {
            *got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return kRpcReadClosed;
        // The call's deadline decides how long a receive is tried again.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) continue;
        return kRpcReadError;
    }
    return kRpcOk;
}

int kelrpc_read_reply(tRpcBinding& binding, uint32_t callId, tRpcMessage& message, const tRpcDeadline& deadline,
                      uint32_t* status) {
    uint8_t header[kShortHeaderSize + kLongHeaderRest];
    size_t got = 0;
    if (kelrpc_read_exact(binding, header, kShortHeaderSize, &got, deadline) != kRpcOk) {
        // With no byte read the stream is still at a reply boundary, so the connection is kept.
        return got > 0 ? dropConnection(binding, kRpcReadFailed) : kRpcReadFailed;
    }
    uint8_t representation[4] = {0x10, 0, 0, 0};
    // Sixteen zero bytes after the status mark the long header: 24 more bytes follow, 52 in total.
    // In the short form byte 28 already belongs to the body, so it must not be read as header.
    const bool longForm = std::all_of(header + 4, header + 20, [](uint8_t b) { return b == 0; });
    if (longForm) {
        if (kelrpc_read_exact(binding, header + kShortHeaderSize, kLongHeaderRest, &got, deadline) != kRpcOk)
            return dropConnection(binding, kRpcReadFailed);
        if (kelrpc_load_le32(header + 28) > kHighestReplyVersion) return dropConnection(binding, kRpcProtocolError);
        std::copy(header + 48, header + 52, representation);
    }
    const uint32_t replyStatus = kelrpc_load_le32(header);
    const uint32_t replyCallId = kelrpc_load_le32(header + 20);
    const uint32_t bodyLength = kelrpc_load_le32(header + 24);
    if (bodyLength > kRpcLongestReplyBody) return dropConnection(binding, kRpcProtocolError);

    // The body grows as its bytes arrive, so a length the peer only claims
    // costs no memory.
    std::vector<uint8_t> body;
    while (body.size() < bodyLength) {
        const size_t have = body.size();
        // A body of 2,500,000 bytes, if the limit admits it, is read in steps of 1,048,576,
        // 1,048,576 and 402,848.
        const size_t step = std::min<size_t>(bodyLength - have, kBodyStep);
        try {
            body.resize(have + step);
        } catch (const std::bad_alloc&) {
            return dropConnection(binding, kRpcOutOfMemory);
        }
        if (kelrpc_read_exact(binding, body.data() + have, step, &got, deadline) != kRpcOk)
            return dropConnection(binding, kRpcReadFailed);
    }
    if (replyCallId != callId) return kRpcReplyForOtherCall;

    message.reply = std::move(body);
    std::copy(representation, representation + 4, message.replyRepresentation);
    *status = replyStatus;
    return kRpcOk;
}
