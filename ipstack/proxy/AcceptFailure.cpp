#include "ipstack/proxy/AcceptFailure.h"

#include <cerrno>
#include <cstring>

#include "kelvrnipstackStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr int32_t SocketError(int n) { return kelvrnipstackErrSocketFirst - n; }

// The host's errno of a status made by the host error rule, or 0.
int HostErrno(const kelerr::Status& status) {
    const char* detail = kelerrJson_FindMember(status.GetJson(), "internal_error");
    if (detail == nullptr) return 0;
    size_t length = 0;
    const char* api = kelerrJson_GetString(kelerrJson_FindMember(detail, "api"), nullptr, &length, nullptr);
    if (api == nullptr || !kelerrJson_KeyEquals("errno", api, length)) return 0;
    const char* code = kelerrJson_FindMember(detail, "code");
    return code == nullptr ? 0 : kelerrJson_GetInt(code, 0, nullptr);
}

}  // namespace

tAcceptFailure ClassifyAcceptFailure(const kelerr::Status& status) {
    switch (status.GetCode()) {
        case SocketError(37):  // would block (both sides)
        case SocketError(54):  // connection aborted (kit)
        case SocketError(55):  // connection reset (both sides)
        case SocketError(56):  // no buffers (kit)
        case SocketError(12):  // no memory (kit)
            return tAcceptFailure::retry;
        case SocketError(23):  // file table full (kit)
        case SocketError(24):  // too many open files (kit)
            return tAcceptFailure::retryAfterPause;
        default: break;
    }
    switch (HostErrno(status)) {
        case ECONNABORTED:
        case ECONNRESET:
        case EAGAIN:
        case ENOBUFS:
        case ENOMEM:
        case EINTR:
            return tAcceptFailure::retry;
        case EMFILE:
        case ENFILE:
            return tAcceptFailure::retryAfterPause;
        default: return tAcceptFailure::fatal;
    }
}

}  // namespace nKELVRNIPSTACK_23_8
