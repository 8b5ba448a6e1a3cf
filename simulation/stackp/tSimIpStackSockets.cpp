// The simulated stack's socket calls and select, on host sockets. The
// socket numbers are host descriptors; constants arrive in the API's
// numbering and OsStack translates them.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/stack/OsStack.h"
#include "simulation/stackp/tSimHandlers.h"

namespace kelsim::stackp {

namespace ipstack = nKELVRNIPSTACK_LIB_23_8;
namespace OsStack = nKELVRNIPSTACK_LIB_23_8::OsStack;

namespace {

// An address from the wire, aligned; null for an empty one.
class tWireAddress {
public:
    // The bytes are copied because a string makes no alignment promise for an address structure.
    // m_storage starts zeroed, so a short address is padded; a longer one is cut, and length()
    // then reports the cut size. get() points into this object, which must outlive the call that
    // uses it.
    explicit tWireAddress(const std::string& bytes) : m_length(static_cast<int>(bytes.size())) {
        std::memcpy(&m_storage, bytes.data(), std::min(bytes.size(), sizeof m_storage));
    }
    const qvsockaddr* get() const { return m_length > 0 ? reinterpret_cast<const qvsockaddr*>(&m_storage) : nullptr; }
    int length() const { return std::min<int>(m_length, sizeof m_storage); }

private:
    sockaddr_storage m_storage{};
    int m_length;
};

// An output buffer of exactly `length` zero bytes (none for 0) and its length.
struct tOutBuffer {
    // length starts as the room offered and is given to the call to overwrite, while bytes keeps
    // its size. With 8 requested and a call that writes back 16, the reply holds 8 bytes and
    // required() returns 16. A negative request counts as 0.
    explicit tOutBuffer(int32_t requested) : bytes(static_cast<size_t>(std::max(requested, 0)), '\0'),
                                             length(std::max(requested, 0)) {}
    // Null exactly when lengthPointer() is null, so a call gets both pointers or neither.
    void* data() { return bytes.empty() ? nullptr : bytes.data(); }
    int* lengthPointer() { return bytes.empty() ? nullptr : &length; }
    int32_t required() const { return bytes.empty() ? 0 : length; }
    std::string bytes;
    int length;
};

// status must stay a reference: the handlers write the socket call and its status as arguments of
// one Result(...), and C++ does not fix their order, so a copy could be taken before the call has
// filled the status in.
thrift::SocketErr Result(int retval, const kelerr::Status& status) {
    thrift::SocketErr result;
    result.retval = retval;
    result.status = ipstack::ToThriftStatus(status);
    return result;
}

// The largest fd_count that select takes for one set: 1026 passes, 1027 is refused.
constexpr int32_t kMaxSelectSet = 1026;

// A call that writes an address into a buffer of exactly `addrlen` bytes.
template <class Output, class Call>
void AddressCall(Output& output, int32_t addrlen, Call call) {
    // A template because the outputs are separate Thrift types with the same three fields.
    // required() is read after the call, which may have changed the length. A failed call still
    // fills in addr and addrlenRequired.
    kelerr::Status status;
    tOutBuffer address(addrlen);
    const int result = call(static_cast<qvsockaddr*>(address.data()), address.lengthPointer(), status);
    output.sockErr = Result(result, status);
    output.addr = address.bytes;
    output.addrlenRequired = address.required();
}

}  // namespace

void tSimIpStackHandler::socket(thrift::SocketErr& _return, int32_t domain, int32_t type, int32_t protocol) {
    State().RequireInitialized();
    kelerr::Status status;
    const int s = OsStack::socket(domain, type, protocol, status);
    // Opened runs before the reply hands the number out, so it comes ahead of any request that
    // names the socket. The socket is also recorded under the client's pid, the key
    // CloseAllClientResources passes to the state; with a pid of -1 no such record is made.
    if (s >= 0) State().SocketCalls().Opened(s);
    if (s >= 0 && m_connection.ClientPid() != -1) State().AddSocket(m_connection.ClientPid(), s);
    State().Log("socket domain=" + std::to_string(domain) + " type=" + std::to_string(type) +
                " protocol=" + std::to_string(protocol) + " result=" + std::to_string(s));
    _return = Result(s, status);
}

void tSimIpStackHandler::close(thrift::SocketErr& _return, int32_t s) {
    State().RequireInitialized();
    State().Log("close s=" + std::to_string(s));
    kelerr::Status status;
    // The close goes through SocketCalls, on which the transfer calls build their tCall objects,
    // and not straight to OsStack. RemoveSocket follows whatever the result, so a failed close
    // drops the record too.
    const int result = State().SocketCalls().Close(s, status);
    State().RemoveSocket(s);
    _return = Result(result, status);
}

void tSimIpStackHandler::bind(thrift::SocketErr& _return, int32_t s, const std::string& name) {
    State().RequireInitialized();
    State().Log("bind s=" + std::to_string(s) + " namelen=" + std::to_string(name.size()));
    kelerr::Status status;
    // An empty name is not refused here or in connect: it reaches OsStack as a null address with
    // length 0.
    const tWireAddress address(name);
    _return = Result(OsStack::bind(s, address.get(), address.length(), status), status);
}

void tSimIpStackHandler::connect(thrift::SocketErr& _return, int32_t s, const std::string& name) {
    State().RequireInitialized();
    State().Log("connect s=" + std::to_string(s) + " namelen=" + std::to_string(name.size()));
    kelerr::Status status;
    const tWireAddress address(name);
    _return = Result(OsStack::connect(s, address.get(), address.length(), status), status);
}

void tSimIpStackHandler::listen(thrift::SocketErr& _return, int32_t s, int32_t backlog) {
    State().RequireInitialized();
    State().Log("listen s=" + std::to_string(s) + " backlog=" + std::to_string(backlog));
    kelerr::Status status;
    _return = Result(OsStack::listen(s, backlog, status), status);
}

void tSimIpStackHandler::accept(thrift::AcceptOutput& _return, int32_t s, int32_t addrlen) {
    State().RequireInitialized();
    State().Log("accept s=" + std::to_string(s) + " addrlen=" + std::to_string(addrlen));
    AddressCall(_return, addrlen, [&](qvsockaddr* address, int* length, kelerr::Status& status) {
        // The tCall lives until the lambda returns, so it spans the whole wait for a connection.
        // As in socket(), Opened runs before the reply carries the new number.
        const tSimSocketCalls::tCall call(State().SocketCalls(), s);
        const int accepted = OsStack::accept(s, address, length, status);
        if (accepted >= 0) State().SocketCalls().Opened(accepted);
        return accepted;
    });
}

// The payload travels inside the request, and empty data is passed on as null with size 0. One
// request makes one send: a partial send is answered through retval and not continued, unlike in
// sendto_high_level.
void tSimIpStackHandler::sendto(thrift::SocketErr& _return, int32_t s, const std::string& data, int32_t flags,
                                const std::string& to) {
    State().RequireInitialized();
    State().Log("sendto s=" + std::to_string(s) + " size=" + std::to_string(data.size()));
    kelerr::Status status;
    const tWireAddress address(to);
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    _return = Result(OsStack::sendto(s, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()), flags,
                                     address.get(), address.length(), status),
                     status);
}

void tSimIpStackHandler::sendto_sharedmem(thrift::SocketErr& _return, int32_t s, int32_t size, int32_t flags,
                                          const std::string& to) {
    State().RequireInitialized();
    State().Log("sendto_sharedmem s=" + std::to_string(s) + " size=" + std::to_string(size) +
                " flags=" + std::to_string(flags) + " tolen=" + std::to_string(to.size()));
    // The request brings only the count, and the send below reads that many bytes from the
    // connection's block, so this has to come first.
    RequireFits(size);
    kelerr::Status status;
    const tWireAddress address(to);
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    _return =
        Result(OsStack::sendto(s, m_connection.Block(), size, flags, address.get(), address.length(), status), status);
}

void tSimIpStackHandler::recvfrom(thrift::RecvFromOutput& _return, int32_t s, int32_t len, int32_t flags,
                                  int32_t addrlen) {
    State().RequireInitialized();
    State().Log("recvfrom s=" + std::to_string(s) + " len=" + std::to_string(len));
    kelerr::Status status;
    // retval tells how much arrived, not the size of data: 20 bytes received with len 1500 cut
    // data to 20, but after 0 or -1 it keeps its len zero bytes.
    std::string data(static_cast<size_t>(std::max(len, 0)), '\0');
    tOutBuffer address(addrlen);
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    const int result = OsStack::recvfrom(s, data.data(), len, flags, static_cast<qvsockaddr*>(address.data()),
                                         address.lengthPointer(), status);
    if (result >= 1) data.resize(static_cast<size_t>(result));
    _return.sockErr = Result(result, status);
    _return.data = data;
    _return.addr = address.bytes;
    _return.addrlenRequired = address.required();
}

void tSimIpStackHandler::recvfrom_sharedmem(thrift::RecvFromSharedMemOutput& _return, int32_t s, int32_t len,
                                            int32_t flags, int32_t addrlen) {
    State().RequireInitialized();
    State().Log("recvfrom_sharedmem s=" + std::to_string(s) + " len=" + std::to_string(len) +
                " addrlen=" + std::to_string(addrlen));
    RequireFits(len);
    kelerr::Status status;
    tOutBuffer address(addrlen);
    const tSimSocketCalls::tCall call(State().SocketCalls(), s);
    const int result = OsStack::recvfrom(s, m_connection.Block(), len, flags,
                                         static_cast<qvsockaddr*>(address.data()), address.lengthPointer(), status);
    _return.sockErr = Result(result, status);
    // size counts bytes in the block, so the -1 of a failed call becomes 0 here; retval keeps the
    // -1.
    _return.size = result == -1 ? 0 : result;
    _return.addr = address.bytes;
    _return.addrlenRequired = address.required();
}

void tSimIpStackHandler::setsockopt(thrift::SocketErr& _return, int32_t s, int32_t level, int32_t optname,
                                    const std::string& optval) {
    State().RequireInitialized();
    State().Log("setsockopt s=" + std::to_string(s) + " level=" + std::to_string(level) +
                " option=" + std::to_string(optname) + " size=" + std::to_string(optval.size()));
    kelerr::Status status;
    _return = Result(OsStack::setsockopt(s, level, optname, optval.empty() ? nullptr : optval.data(),
                                         static_cast<int>(optval.size()), status),
                     status);
}

void tSimIpStackHandler::getsockopt(thrift::GetSockOptOutput& _return, int32_t s, int32_t level, int32_t optname,
                                    int32_t optlen) {
    State().RequireInitialized();
    State().Log("getsockopt s=" + std::to_string(s) + " level=" + std::to_string(level) +
                " option=" + std::to_string(optname) + " optlen=" + std::to_string(optlen));
    kelerr::Status status;
    // optval goes back with all optlen bytes, however many the call filled: with optlen 8 and a
    // call that writes back 4, the client gets 8 bytes and learns from optlenRequired that 4
    // count.
    tOutBuffer value(optlen);
    const int result = OsStack::getsockopt(s, level, optname, value.data(), value.lengthPointer(), status);
    _return.sockErr = Result(result, status);
    _return.optval = value.bytes;
    _return.optlenRequired = value.required();
}

void tSimIpStackHandler::getsockname(thrift::GetSockNameOutput& _return, int32_t s, int32_t addrlen) {
    State().RequireInitialized();
    State().Log("getsockname s=" + std::to_string(s) + " addrlen=" + std::to_string(addrlen));
    // There is no tCall here or in getpeername: both look up an address and do not wait for the
    // peer.
    AddressCall(_return, addrlen, [&](qvsockaddr* address, int* length, kelerr::Status& status) {
        return OsStack::getsockname(s, address, length, status);
    });
}

void tSimIpStackHandler::getpeername(thrift::GetPeerNameOutput& _return, int32_t s, int32_t addrlen) {
    State().RequireInitialized();
    State().Log("getpeername s=" + std::to_string(s) + " addrlen=" + std::to_string(addrlen));
    AddressCall(_return, addrlen, [&](qvsockaddr* address, int* length, kelerr::Status& status) {
        return OsStack::getpeername(s, address, length, status);
    });
}

void tSimIpStackHandler::shutdown(thrift::SocketErr& _return, int32_t s, int32_t how) {
    State().RequireInitialized();
    State().Log("shutdown s=" + std::to_string(s) + " how=" + std::to_string(how));
    kelerr::Status status;
    _return = Result(OsStack::shutdown(s, how, status), status);
}

// Works through poll, so descriptor numbers are not bound by the host's FD_SETSIZE. The steps are
// to check the timeout and the sets, flatten the three sets into one poll list, sort the hits back
// into their sets and count them.
void tSimIpStackHandler::select(thrift::SelectOutput& _return, const thrift::qvfd_set& readfds,
                                const thrift::qvfd_set& writefds, const thrift::qvfd_set& exceptfds,
                                bool infiniteTimeout, const thrift::qvtimeval& timeout) {
    State().RequireInitialized();
    State().Log("select read=" + std::to_string(readfds.fd_count) + " write=" + std::to_string(writefds.fd_count) +
                " except=" + std::to_string(exceptfds.fd_count) + " infinite=" + std::to_string(infiniteTimeout) +
                " sec=" + std::to_string(timeout.tv_sec) + " usec=" + std::to_string(timeout.tv_usec));
    // The replies start as copies, so each fd_array already has room for the ready sockets, which
    // are at most as many as were asked about. Entries past the new fd_count keep their old
    // numbers, and an early error return leaves the sets as they came.
    _return.readfds = readfds;
    _return.writefds = writefds;
    _return.exceptfds = exceptfds;
    if (!infiniteTimeout && (timeout.tv_sec < 0 || timeout.tv_sec > 4294967295LL))
        KELSIM_THROW(kelvrnipstackErrInternal);
    kelerr::Status status;
    const thrift::qvfd_set* sets[] = {&readfds, &writefds, &exceptfds};
    for (const thrift::qvfd_set* set : sets) {
        // Checked before any indexing, because fd_count arrives separately from the array and may
        // claim more entries than fd_array holds. One bad set refuses the whole call.
        if (set->fd_count < 0 || set->fd_count > kMaxSelectSet ||
            static_cast<size_t>(set->fd_count) > set->fd_array.size()) {
            status.SetCodeWithLocation(kelvrnipstackErrSocketInvalid,
                                       KELVRNIPSTACKP_LOCATION(kelvrnipstackErrSocketInvalid));
            _return.sockErr = Result(-1, status);
            return;
        }
    }
    // Same order as sets and replies: read, write, except. owners[i] names the set that polled[i]
    // came from. A socket named in two sets gets two entries, so each set is answered for its own
    // event.
    const short events[] = {POLLIN, POLLOUT, POLLPRI};
    std::vector<pollfd> polled;
    std::vector<std::pair<int, size_t>> owners;  // set, entry
    for (int which = 0; which < 3; ++which)
        for (int32_t i = 0; i < sets[which]->fd_count; ++i) {
            polled.push_back({sets[which]->fd_array[static_cast<size_t>(i)], events[which], 0});
            owners.emplace_back(which, static_cast<size_t>(i));
        }
    // Anything below a full millisecond is dropped: 2 s and 500000 us give 2500, while 0 s and 999
    // us give 0, which makes poll look once without waiting.
    const int waitMs =
        infiniteTimeout ? -1 : static_cast<int>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
    const int ready = ::poll(polled.data(), polled.size(), waitMs);
    if (ready < 0) {
        OsStack::HostError(status, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrSocketInvalid));
        _return.sockErr = Result(-1, status);
        return;
    }
    thrift::qvfd_set* replies[] = {&_return.readfds, &_return.writefds, &_return.exceptfds};
    std::vector<int32_t> readyNumbers[3];
    for (size_t i = 0; i < polled.size(); ++i) {
        // poll reports POLLHUP and POLLERR unasked. They count as ready for reading and writing,
        // where the next call meets the end or the error, but the except set needs POLLPRI itself.
        // A socket in all three sets with only POLLHUP therefore adds 2 to the total.
        const short hit = polled[i].revents & (events[owners[i].first] | POLLHUP | POLLERR);
        if (hit != 0 && (owners[i].first != 2 || (polled[i].revents & POLLPRI) != 0))
            readyNumbers[owners[i].first].push_back(polled[i].fd);
    }
    int total = 0;
    for (int which = 0; which < 3; ++which) {
        // unique drops only equal neighbours, hence the sort. A socket listed twice in one set is
        // answered once: hits 7, 5, 7 become 5, 7 with fd_count 2.
        std::sort(readyNumbers[which].begin(), readyNumbers[which].end());
        readyNumbers[which].erase(std::unique(readyNumbers[which].begin(), readyNumbers[which].end()),
                                  readyNumbers[which].end());
        for (size_t i = 0; i < readyNumbers[which].size(); ++i) replies[which]->fd_array[i] = readyNumbers[which][i];
        replies[which]->fd_count = static_cast<int32_t>(readyNumbers[which].size());
        total += replies[which]->fd_count;
    }
    _return.sockErr = Result(total, status);
}

}  // namespace kelsim::stackp
