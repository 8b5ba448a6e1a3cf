/*
 * Sends a request over a binding and leaves the marshalling state standing on the reply body.
 * kelrpc_send_receive gives the message a call id, takes the binding's lock, writes the header in
 * front of the body and sends the chain's pieces through kelrpc_write_all, then reads replies
 * until the one with its id. The lock covers sending and reading, so calls on one binding do not
 * mix their bytes. A request is sent again only if the first attempt had no byte accepted.
 */
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcBytes.h"
#include "remote/rpc/RpcCall.h"
#include "remote/rpc/RpcCodes.h"

namespace {

constexpr uint32_t kRequestHeaderVersion = 2;

struct tCallIds {
    std::mutex mutex;
    uint32_t counter = 0;
};

tCallIds& callIds() {
    static tCallIds ids;
    return ids;
}

// The zeros at 4 to 19 are the same mark by which kelrpc_read_reply recognises a long header. The
// fields end at byte 52, which is kRpcRequestHeaderSize.
void writeHeader(const tRpcMessage& message, uint8_t* at) {
    kelrpc_store_le32(at, message.operation);
    std::fill(at + 4, at + 20, uint8_t{0});
    kelrpc_store_le32(at + 20, message.callId);
    kelrpc_store_le32(at + 24, message.bufferLength);
    kelrpc_store_le32(at + 28, kRequestHeaderVersion);
    kelrpc_uuid_to_wire(message.interface->interfaceId.uuid, at + 32);
    kelrpc_store_le32(at + 48, message.dataRepresentation);
}

// Sends every piece in order; 0 or an error number, *accepted true when
// any byte was taken.
int sendPieces(tRpcBinding& binding, const std::vector<tRpcPiece>& pieces, bool* accepted,
               const tRpcDeadline& deadline) {
    *accepted = false;
    for (const tRpcPiece& piece : pieces) {
        size_t taken = 0;
        const int result = kelrpc_write_all(binding, piece.data, piece.length, &taken, deadline);
        if (taken > 0) *accepted = true;
        if (result != 0) return result;
    }
    return 0;
}

}  // namespace

uint32_t kelrpc_next_call_id() {
    const std::lock_guard<std::mutex> lock(callIds().mutex);
    // Zero is skipped on wrap-around: after 4294967295 the next id is 1.
    if (++callIds().counter == 0) ++callIds().counter;
    return callIds().counter;
}

// The next call takes the number after this value: 41 makes its id 42.
void kelrpc_set_call_counter(uint32_t value) {
    const std::lock_guard<std::mutex> lock(callIds().mutex);
    callIds().counter = value;
}

int kelrpc_write_all(tRpcBinding& binding, const uint8_t* data, size_t length, size_t* accepted,
                     const tRpcDeadline& deadline) {
    *accepted = 0;
    while (*accepted < length) {
        const size_t chunk = length - *accepted < kRpcLargestTransfer ? length - *accepted : kRpcLargestTransfer;
        // MSG_DONTWAIT keeps a full socket from blocking past the deadline, whatever mode the
        // socket is in. MSG_NOSIGNAL gives EPIPE instead of a SIGPIPE that could end the process.
        const ssize_t sent = binding.sockets.send(binding.socket, data + *accepted, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            *accepted += static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno != 0 ? errno : EIO;
        // The peer takes nothing now: wait for room until the deadline.
        const int leftMs = deadline.RemainingMs();
        short revents = 0;
        const int ready = leftMs == 0 ? 0 : binding.sockets.wait(binding.socket, POLLOUT, &revents, leftMs);
        if (ready == 0) return ETIMEDOUT;
        // An interrupted wait falls through to another send; if there is still no room, the time
        // left is measured afresh.
        if (ready < 0 && errno != EINTR) return errno != 0 ? errno : EIO;
    }
    return 0;
}

int kelrpc_check_connection(tRpcBinding& binding, const tRpcDeadline* within) {
    if (binding.socket >= 0) {
        // A send of no bytes asks for the connection's state without adding to the stream. The
        // three errors below lead to a new connection; others go back to the caller.
        if (binding.sockets.send(binding.socket, "", 0, MSG_NOSIGNAL) == 0) return kRpcOk;
        const int error = errno;
        if (error != EPIPE && error != ENOTSOCK && error != ENOTCONN) return error != 0 ? error : EIO;
        kelrpc_close_binding_socket(binding);
    }
    const int result = kelrpc_connect_binding(binding, within);
    // A binding whose reconnect failed connects again on its next call.
    if (result != kRpcOk) binding.connected = false;
    return result;
}

bool kelrpc_peer_has_closed(tRpcBinding& binding) {
    if (binding.socket < 0) return false;
    short revents = 0;
    // The zero time-out looks without waiting. Readable data alone, such as a late reply, does not
    // count as closed.
    if (binding.sockets.wait(binding.socket, POLLIN | POLLRDHUP, &revents, 0) <= 0) return false;
    return (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void kelrpc_send_receive(tRpcMarshalState& state) {
    tRpcMessage& message = *state.message;
    tRpcBufferChain& chain = *message.chain;
    tRpcBinding& binding = *message.binding;
    message.bufferLength = static_cast<uint32_t>(state.requestLength);
    message.callId = kelrpc_next_call_id();

    // The call's one limit counts from when it was made, the wait for the
    // binding's mutex (other calls on the same binding) included.
    const tRpcDeadline deadline(binding.timeoutMs, state.callMade);
    std::unique_lock<std::timed_mutex> lock = kelrpc_lock_binding(binding, deadline);
    // Nothing below tests the lock again, so this relies on kelrpc_raise not returning.
    if (!lock.owns_lock()) kelrpc_raise(kRpcServerUnavailable);
    // The header takes bytes 4 to 55 of the buffer (56 - 52 = 4), directly before the body at 56,
    // so the two can go out in one piece.
    writeHeader(message, chain.request + kRpcHeaderRoom - kRpcRequestHeaderSize);
    uint8_t* lastStart = chain.request + chain.pieceStart;
    // Closes the piece still being filled. With pieceStart 4 and requestSize 100 it is 56 + 100 -
    // 4 = 152 bytes long, header included.
    chain.pieces.push_back({lastStart, static_cast<size_t>(chain.request + kRpcHeaderRoom + chain.requestSize - lastStart)});

    // A server that closed the connection since the last call (it ended or
    // restarted) would take nothing of this request: connect again first.
    if (binding.connected && kelrpc_peer_has_closed(binding)) kelrpc_disconnect_binding(binding);

    // A request broken off midway would swallow the next one: its
    // connection is closed.
    const auto failSend = [&](bool accepted) {
        if (accepted) kelrpc_disconnect_binding(binding);
        kelrpc_raise(kRpcServerUnavailable);
    };
    bool accepted = false;
    if (!binding.connected || sendPieces(binding, chain.pieces, &accepted, deadline) != 0) {
        // Repeating a request after part of it was taken would put a new header inside the old
        // body.
        if (accepted || deadline.Passed()) failSend(accepted);
        if (kelrpc_check_connection(binding, &deadline) != kRpcOk) failSend(false);
        binding.connected = true;
        if (sendPieces(binding, chain.pieces, &accepted, deadline) != 0) failSend(accepted);
    }

    // Replies to other calls are read and dropped until this call's deadline.
    int result;
    uint32_t status = 0;
    do {
        result = kelrpc_read_reply(binding, message.callId, message, deadline, &status);
    } while (result == kRpcReplyForOtherCall);
    lock.unlock();
    if (result == kRpcOk && status != 0) result = static_cast<int>(status);

    if (result != kRpcOk) {
        const auto code = static_cast<uint32_t>(result);
        // These three codes reach the caller unchanged; read failures and other server statuses
        // become kRpcCallFailed.
        if (code == kRpcOperationOutOfRange || code == kRpcEndpointNotRegistered || code == kRpcInternalError)
            kelrpc_raise(code);
        kelrpc_raise(kRpcCallFailed);
    }
    // The cursor points into message.reply, so that vector must stay unchanged while results are
    // read from it. An empty reply leaves cursor equal to end.
    message.buffer = message.reply.data();
    message.bufferLength = static_cast<uint32_t>(message.reply.size());
    state.cursor = message.buffer;
    state.end = message.buffer + message.reply.size();
}
