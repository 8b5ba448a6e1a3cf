// select of the host stack, over sets of socket ids or over one descriptor.
#include <sys/select.h>

#include <functional>
#include <map>

#include "foundation/host/CallCancellation.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/OsStack.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8::OsStack {

namespace {

using tToDescriptor = std::function<int64_t(int64_t)>;

// Ties one API set to one host set for one select: the host set is filled
// at construction; at destruction the API set is rewritten with the ids of
// the descriptors the host left set, in ascending descriptor order.
class tHostFdSetConverter {
public:
    tHostFdSetConverter(qvfd_set* apiSet, tToDescriptor toDescriptor)
        : m_apiSet(apiSet), m_toDescriptor(std::move(toDescriptor)) {
        FD_ZERO(&m_hostSet);
        if (m_apiSet == nullptr) return;
        // More entries than a set holds would be read beyond it.
        if (m_apiSet->fd_count > QV_FD_SETSIZE)
            ThrowStatus(kelvrnipstackErrSocketInvalid, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        for (uint32_t i = 0; i < m_apiSet->fd_count; ++i) {
            const int64_t id = m_apiSet->fd_array[i];
            const int64_t hostDescriptor = m_toDescriptor(id);
            // The host set covers descriptors 0 to FD_SETSIZE - 1 only.
            if (hostDescriptor < 0 || hostDescriptor >= FD_SETSIZE)
                ThrowStatus(kelvrnipstackErrSocketInvalid, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
            const int descriptor = static_cast<int>(hostDescriptor);
            FD_SET(descriptor, &m_hostSet);
            m_ids[descriptor] = id;
            if (descriptor + 1 > m_limit) m_limit = descriptor + 1;
        }
    }
    ~tHostFdSetConverter() {
        if (m_apiSet == nullptr) return;
        m_apiSet->fd_count = 0;
        for (int descriptor = 0; descriptor < FD_SETSIZE && m_apiSet->fd_count < QV_FD_SETSIZE; ++descriptor)
            if (FD_ISSET(descriptor, &m_hostSet)) m_apiSet->fd_array[m_apiSet->fd_count++] = m_ids[descriptor];
    }
    tHostFdSetConverter(const tHostFdSetConverter&) = delete;
    tHostFdSetConverter& operator=(const tHostFdSetConverter&) = delete;

    fd_set* HostSet() { return &m_hostSet; }
    int Limit() const { return m_limit; }

private:
    fd_set m_hostSet;
    qvfd_set* m_apiSet;
    tToDescriptor m_toDescriptor;
    std::map<int, int64_t> m_ids;
    int m_limit = 0;
};

// The host time value; null waits without limit. Seconds beyond 32 bits
// (negative ones too) throw -13000 before any host call.
timeval* HostTimeout(const qvtimeval* timeout, timeval& host) {
    if (timeout == nullptr) return nullptr;
    if (static_cast<uint64_t>(timeout->tv_sec) > 4294967295ull) {
        kelerr::Status status;
        status.SetCodeWithFileAndLine(kelvrnipstackErrInternal, __FILE__, __LINE__, kClientComponent);
        throw kelerr::Exception(std::move(status));
    }
    host.tv_sec = static_cast<time_t>(timeout->tv_sec);
    host.tv_usec = timeout->tv_usec;
    return &host;
}

int SelectConverted(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
                    const tToDescriptor& toDescriptor, kelerr::Status& status) {
    tHostFdSetConverter readHost(readSet, toDescriptor);
    tHostFdSetConverter writeHost(writeSet, toDescriptor);
    tHostFdSetConverter exceptHost(exceptSet, toDescriptor);
    timeval hostTimeout{};
    timeval* hostTimeoutPointer = HostTimeout(timeout, hostTimeout);
    int limit = readHost.Limit();
    if (writeHost.Limit() > limit) limit = writeHost.Limit();
    if (exceptHost.Limit() > limit) limit = exceptHost.Limit();
    const int result = [&] {
        const tCancellableWait cancellable;
        return ::select(limit, readHost.HostSet(), writeHost.HostSet(), exceptHost.HostSet(), hostTimeoutPointer);
    }();
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

}  // namespace

int select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
           kelerr::Status& status) {
    const tToDescriptor toDescriptor = [](int64_t socketId) {
        return tSocketList::getInstance().getSocket(socketId)->stackSocket;
    };
    return SelectConverted(readSet, writeSet, exceptSet, timeout, toDescriptor, status);
}

int select(int64_t fd, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status) {
    qvfd_set one{};
    one.fd_count = 1;
    one.fd_array[0] = fd;
    const tToDescriptor identity = [](int64_t descriptor) { return descriptor; };
    const int result = SelectConverted(mode == kSelectReadable ? &one : nullptr,
                                       mode == kSelectWritable ? &one : nullptr, nullptr, timeout, identity, status);
    if (one.fd_count != 1 || one.fd_array[0] != fd)
        status.SetCodeWithLocation(kelvrnipstackErrTimeout, KELVRNIPSTACK_LOCATION(kelvrnipstackErrTimeout));
    return result;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8::OsStack
