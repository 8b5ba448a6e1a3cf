#pragma once
// Helpers of the "ip" wrapper's operations: the locked call, byte values
// built from caller buffers, and the bounded copy of returned bytes.
#include <algorithm>
#include <cstring>
#include <string>

#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/ipc/IpcCall.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/utilities.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

template <class Call>
decltype(auto) tIpcClientIpStack::Locked(Call&& call) {
    return CallLocked(m_mutex, m_transport, std::forward<Call>(call));
}

template <class Call>
decltype(auto) tIpcClientIpStack::LockedMayBlock(Call&& call) {
    return CallLocked(m_mutex, m_transport, [&]() -> decltype(auto) {
        tReplyWait::tMayBlock mayBlock(m_replyWait);
        return call();
    });
}

// A binary value of (pointer, length); null or a length below 1 gives "".
inline std::string ToBinary(const void* data, int64_t length) {
    if (data == nullptr || length <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(length));
}

// The length a request offers for an output buffer: the caller's, or 0
// when the buffer or the length is missing (or the length is negative).
inline int32_t OfferedLength(const void* buffer, const int* length) {
    if (buffer == nullptr || length == nullptr || *length < 0) return 0;
    return *length;
}

// Copies returned bytes back: the caller's length (if given) takes
// `required`; the buffer (if given) takes at most `required`, at most
// `offered` and at most the bytes that arrived.
inline void CopyBack(const std::string& bytes, int32_t required, int32_t offered, void* buffer, int* length) {
    if (length != nullptr) *length = required;
    if (buffer == nullptr) return;
    const int64_t count = std::min<int64_t>({required, offered, static_cast<int64_t>(bytes.size())});
    if (count > 0) std::memcpy(buffer, bytes.data(), static_cast<size_t>(count));
}

// Copies what the stack left in the region to `buffer`: the replied count,
// never below 0 and never above `limit` (at most the region). Returns it.
inline int32_t CopyFromRegion(const tIpcSharedMemory& region, void* buffer, int32_t replied, int32_t limit) {
    const int32_t count = std::clamp(replied, 0, std::max(limit, 0));
    if (count > 0) std::memcpy(buffer, region.GetAddress(), static_cast<size_t>(count));
    return count;
}

// Records `code` at the raising operation.
#define KEL_IPC_REFUSE(status, code) (status).SetCodeWithLocation((code), KELVRNIPSTACK_LOCATION(code))
#define KEL_IPC_THROW(code) ThrowStatus((code), KELVRNIPSTACK_LOCATION(code))

}  // namespace nKELVRNIPSTACK_LIB_23_8
