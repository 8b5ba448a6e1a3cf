/*
 * Takes one connection's calls from raw bytes to raw bytes: ServeConnection reads a request,
 * Answer turns it into a status and a body, and Frame puts the header in front before it is sent.
 * Calls run strictly one after another, so a reply is sent whole before the next request is read.
 * One tClientHandles lasts as long as the loop and is passed to each call. The fault switches
 * reach the helpers through a single flag worked out per call.
 */
#include "simulation/rpcserver/RpcdConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "remote/rpc/RpcBytes.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteInterface.h"
#include "simulation/rpcserver/RpcdClientHandles.h"
#include "simulation/rpcserver/RpcdCodec.h"
#include "simulation/rpcserver/RpcdPathGate.h"

namespace kelrpcd {

namespace {

constexpr size_t kRequestHeaderSize = 52;
// Compared before the body is allocated, so a length field alone cannot claim more than 64 MiB.
constexpr uint32_t kLongestRequestBody = 64u << 20;
constexpr uint32_t kLittleEndianRepresentation = 0x00000010;
constexpr uint32_t kBigEndianRepresentation = 0x00000000;

// A stream may deliver the data in pieces, so this loops until `size` bytes are in; an end or
// error midway is a failure.
bool ReadExact(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error; otherwise SIGPIPE would by
        // default end the whole process.
        const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

struct tRequest {
    uint32_t operation = 0;
    uint32_t callId = 0;
    std::vector<uint8_t> body;
};

// False when the connection ended or the request is not in the long header
// form of version 2 at most with a body of a sane size.
bool ReadRequest(int fd, tRequest& request) {
    uint8_t header[kRequestHeaderSize];
    if (!ReadExact(fd, header, sizeof header)) return false;
    // The short header form has the interface id in these 16 bytes, as Frame writes it; zeros mark
    // the long form.
    for (size_t i = 4; i < 20; ++i)
        if (header[i] != 0) return false;
    request.operation = kelrpc_load_le32(header);
    request.callId = kelrpc_load_le32(header + 20);
    const uint32_t length = kelrpc_load_le32(header + 24);
    if (kelrpc_load_le32(header + 28) > 2 || length > kLongestRequestBody) return false;
    request.body.assign(length, 0);
    return length == 0 || ReadExact(fd, request.body.data(), length);
}

struct tReply {
    uint32_t status = 0;  // 0, or the fault code
    uint32_t callId = 0;
    std::vector<uint8_t> body;
};

// Both forms share the first 28 bytes: status at 0, call id at 20, body length at 24. The long
// form leaves 4-19 zero and adds the version, interface id and representation up to byte 52.
std::vector<uint8_t> Frame(const tReply& reply, const tOptions& options, bool faulty) {
    std::vector<uint8_t> out(28, 0);
    kelrpc_store_le32(out.data(), reply.status);
    uint8_t interfaceId[16];
    kelrpc_uuid_to_wire(kelvornRemote::kRemoteInterface.interfaceId.uuid, interfaceId);
    const bool shortForm = faulty && options.shortHeader;
    if (shortForm) std::memcpy(out.data() + 4, interfaceId, 16);
    kelrpc_store_le32(out.data() + 20, reply.callId);
    kelrpc_store_le32(out.data() + 24, static_cast<uint32_t>(reply.body.size()));
    if (!shortForm) {
        out.resize(52, 0);
        kelrpc_store_le32(out.data() + 28, faulty ? options.headerVersion : 2);
        std::memcpy(out.data() + 32, interfaceId, 16);
        kelrpc_store_le32(out.data() + 48,
                          faulty && options.bigEndian ? kBigEndianRepresentation : kLittleEndianRepresentation);
    }
    out.insert(out.end(), reply.body.begin(), reply.body.end());
    return out;
}

tReply Answer(const tRequest& request, const tOptions& options, bool faulty, tClientHandles& handles,
             const tPeer& peer) {
    tReply reply;
    reply.callId = request.callId;
    // A forced fault returns before decoding, so the operation does not run and the body stays
    // empty.
    if (faulty && options.faultCode != 0) {
        reply.status = options.faultCode;
        return reply;
    }
    // Operations 5-7 are not served here; neither is anything above 22.
    const tRpcStubDesc* stub = kelvornRemote::operationDesc(request.operation);
    if (stub == nullptr) {
        reply.status = kRpcOperationOutOfRange;
        return reply;
    }
    std::vector<tValue> values;
    if (!DecodeRequest(*stub, request.body, values)) {
        reply.status = kRpcInternalError;
        return reply;
    }
    // An operation's own failure travels as this status long in the body, while the header status
    // stays 0.
    int32_t status = 0;
    if (handles.MayRun(request.operation, values, peer, &status)) {
        status = RunForPeer(request.operation, values, {options.versionMajor, options.versionMinor}, peer, handles);
        if (status >= 0) handles.Narrow(request.operation, values);
    }
    handles.Note(request.operation, values, status);
    tReplyShape shape;
    shape.bigEndian = faulty && options.bigEndian;
    shape.arrayExtra = faulty && options.arrayOverflow ? 8 : 0;
    reply.body = EncodeReply(*stub, values, status, shape);
    // EncodeReply ends the body with the 4-byte status, so there are 4 bytes to cut.
    if (faulty && options.shortBody) reply.body.resize(reply.body.size() - 4);
    return reply;
}

}  // namespace

void ServeConnection(int fd, const tPeer& peer, const tOptions& options) {
    uint32_t calls = 0;
    tClientHandles handles;  // closed when the connection ends
    tRequest request;
    while (ReadRequest(fd, request)) {
        ++calls;
        // With faultsAfter 2, calls 1 and 2 are answered normally and call 3 is the first faulty
        // one.
        const bool faulty = calls > options.faultsAfter;
        const tReply reply = Answer(request, options, faulty, handles, peer);
        if (faulty && options.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
        if (faulty && options.otherCallFirst) {
            tReply other = reply;
            other.callId = reply.callId + 0x10000;
            if (!WriteAll(fd, Frame(other, options, faulty))) return;
        }
        if (!WriteAll(fd, Frame(reply, options, faulty))) return;
        // Counts from the connection's first call, whatever faultsAfter says.
        if (options.closeAfter != 0 && calls >= options.closeAfter) return;
    }
}

}  // namespace kelrpcd
