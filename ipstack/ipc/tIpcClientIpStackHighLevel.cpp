// The "ip" wrapper's high-level transfers: TCP receive and send in chunks
// of at most the region, UDP receive in one.
#include <chrono>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/ipc/tIpcClientIpStackInternal.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// The time-out of the next chunk: -1 stays -1; otherwise what is left of
// the caller's, never below 0.
class tChunkDeadline {
public:
    // The clock starts when the object is made. The chunk loops make it inside the locked call, so
    // time spent waiting for the lock does not count against the caller's time-out.
    explicit tChunkDeadline(int timeoutMs) : m_timeoutMs(timeoutMs), m_start(std::chrono::steady_clock::now()) {}
    int32_t Next() const {
        if (m_timeoutMs == -1) return -1;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - m_start)
                                 .count();
        // With a time-out of 1000 ms, 300 ms elapsed leave 700, and 1200 ms leave 0. Without the
        // floor, 1001 ms elapsed would give -1, which is the value Next() passes through as a
        // special case.
        return static_cast<int32_t>(std::max<int64_t>(0, m_timeoutMs - elapsed));
    }

private:
    int m_timeoutMs;
    std::chrono::steady_clock::time_point m_start;
};

constexpr int kModeExact = 2;
constexpr int kModeLine = 3;

}  // namespace

void tIpcClientIpStack::recv_tcp_high_level(int32_t s, void* buffer, int length, int mode, int timeoutMs,
                                            int* received, kelerr::Status& status) {
    // The count is cleared before the checks, so a refused call reports 0 bytes.
    if (received != nullptr) *received = 0;
    if (buffer == nullptr || length == 0) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrNoBuffer);
        return;
    }
    // Past this check the length is above 0, which the unsigned comparison below and the loop in
    // ChunkedReceive rely on.
    if (timeoutMs < -1 || length < 0) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrInvalidArgument);
        return;
    }
    // Modes 2 and 3 take their bytes at once: they must fit the region.
    if ((mode == kModeExact || mode == kModeLine) && static_cast<size_t>(length) > RegionSize()) {
        // With a region of 1000 bytes, a length of 1000 goes on and 1001 is refused. Other modes
        // may ask for more than the region and get it in chunks.
        KEL_IPC_REFUSE(status, kelvrnipstackErrTooLarge);
        return;
    }
    // The whole loop runs under one lock, so no other call on this connection can overwrite the
    // region between a reply and its copy, or slip in between two chunks.
    LockedMayBlock([&] { ChunkedReceive(s, static_cast<char*>(buffer), length, mode, timeoutMs, received, status); });
}

void tIpcClientIpStack::ChunkedReceive(int32_t s, char* buffer, int length, int mode, int timeoutMs, int* received,
                                       kelerr::Status& status) {
    // One deadline covers all the chunks; each request gets only what is left of it.
    const tChunkDeadline deadline(timeoutMs);
    const size_t region = RegionSize();
    int total = 0;
    // For 2500 bytes and a region of 1000 the chunks are 1000, 1000 and 500. A fatal status ends
    // the loop, but the bytes already copied still count.
    while (total < length && !status.IsFatal()) {
        const int chunk = static_cast<int>(std::min<size_t>(static_cast<size_t>(length - total), region));
        thrift::RecvTcpHighLevelOutput reply;
        m_client.recv_tcp_high_level(reply, s, chunk, mode, deadline.Next());
        FoldStatus(reply.status, status);
        // The bytes must leave the region before the next request, which reuses it from its start.
        // The replied size is held within 0 and chunk, so the copy cannot run past the caller's
        // buffer.
        const int count = CopyFromRegion(m_sharedMemory, buffer + total, reply.size, chunk);
        total += count;
        // The count is stored after each chunk, so it stays right if a later request throws.
        if (received != nullptr) *received = total;
        // The comparison is with the region, not the chunk: a count below the region means that
        // the data ran short or that this was the last, smaller chunk. Nothing received also ends
        // the loop here.
        if (static_cast<size_t>(count) < region) break;
    }
}

void tIpcClientIpStack::sendto_high_level(int32_t s, const void* data, int length, const qvsockaddr* to, int tolen,
                                          int timeoutMs, int* sent, kelerr::Status& status) {
    if (sent != nullptr) *sent = 0;
    // Null data is refused even for a length of 0, while a length of 0 with a valid pointer goes
    // on to ChunkedSend.
    if (data == nullptr) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrNoBuffer);
        return;
    }
    if (length < 0) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrInvalidArgument);
        return;
    }
    const std::string address = ToBinary(to, tolen);
    LockedMayBlock([&] { ChunkedSend(s, static_cast<const char*>(data), length, address, timeoutMs, sent, status); });
}

void tIpcClientIpStack::ChunkedSend(int32_t s, const char* data, int length, const std::string& to, int timeoutMs,
                                    int* sent, kelerr::Status& status) {
    const tChunkDeadline deadline(timeoutMs);
    const size_t region = RegionSize();
    int total = 0;
    // The body runs before the test, so a length of 0 still makes one request, with an empty
    // chunk.
    do {
        const int chunk = static_cast<int>(std::min<size_t>(static_cast<size_t>(length - total), region));
        // The data must be in the region before the request goes out, since the request itself
        // carries only the chunk's size.
        if (chunk > 0) std::memcpy(m_sharedMemory.GetAddress(), data + total, static_cast<size_t>(chunk));
        thrift::SendToHighLevelOutput reply;
        m_client.sendto_high_level(reply, s, chunk, to, deadline.Next());
        FoldStatus(reply.status, status);
        // The stack may take less than it was offered. Of 2500 bytes with a region of 1000, a
        // first reply of 600 makes the next chunk start at byte 600 and offer 1000 again.
        const int count = std::clamp(reply.sentSize, 0, chunk);
        total += count;
        if (sent != nullptr) *sent = total;
        // A chunk the stack took nothing of would be offered forever.
        if (count == 0) break;
    } while (total < length && !status.IsFatal());
}

void tIpcClientIpStack::recv_udp_high_level(int32_t s, void* buffer, int length, qvsockaddr* from, int* fromlen,
                                            int timeoutMs, int* size, kelerr::Status& status) {
    if (size != nullptr) *size = 0;
    if (buffer == nullptr) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrNoBuffer);
        return;
    }
    // The cast through unsigned turns -1 into 4294967295, so negative lengths are refused here
    // too, as is a length equal to the region.
    if (static_cast<size_t>(static_cast<unsigned>(length)) >= RegionSize()) {
        KEL_IPC_REFUSE(status, kelvrnipstackErrTooLarge);
        return;
    }
    const int32_t offered = OfferedLength(from, fromlen);
    thrift::RecvUdpHighLevelOutput reply;
    LockedMayBlock([&] {
        m_client.recv_udp_high_level(reply, s, length, offered, timeoutMs);
        // The copy belongs inside the locked call: once the lock is released, another call may
        // fill the region.
        CopyFromRegion(m_sharedMemory, buffer, reply.size, length);
    });
    if (size != nullptr) *size = reply.size;
    // fromlen takes the length the address needs, which may exceed what was offered; the caller
    // can tell from it that the address was cut.
    CopyBack(reply.addr, reply.addrlenRequired, offered, from, fromlen);
    FoldStatus(reply.status, status);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
