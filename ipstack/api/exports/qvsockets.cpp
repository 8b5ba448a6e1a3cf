// Socket exports, the error number and selection.
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"
#include "ipstack/stack/tOsStackClient.h"

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// The frame of a call on one socket: the entry held shared and its stack's
// client for the call. The host client comes from the entry; a product
// stack's client is looked up and held, so that a cleared stack is refused.
// `withStatusFile` merges the stack's status file after a broken connection.
template <class Call>
[[gnu::noinline]] int32_t CallProductStack(tSocketRef& socket, kelerr::Status& status, Call& call) {
    // The local holds the client until the call has returned, so the stack cannot vanish beneath
    // it.
    auto stack = StackList().getStack(socket->stackHandle);
    return call(*stack, socket, status);
}

// Runs one socket operation inside the export frame and returns -1 when it fails. The operation is
// a generic lambda because it is compiled for two client types: the concrete host client, reached
// directly from the entry, and the client a product stack's lookup yields. Calls that may block
// pass kCancellationPoint; the default lets the call complete before a cancellation acts.
template <class Call>
int32_t RunSocketExport(int64_t socketId, bool withStatusFile, Call&& call, tCancel cancel = tCancel::kCompletes) {
    const auto ipcName = [socketId, withStatusFile] {
        return withStatusFile ? GetSocketStackIpcName(socketId) : std::string();
    };
    return RunResultExport<int32_t>(-1, ipcName, [&](kelerr::Status& status) {
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        if (tOsStackClient* host = socket->hostClient) return call(*host, socket, status);
        return CallProductStack(socket, status, call);
    }, cancel);
}

// Enters a new entry in the table; its id, -1 when the stack refused.
int64_t Enter(const tSocketRef& socket) {
    // A null entry means that the stack has put its reason into the status, so nothing is added to
    // the table.
    if (!socket) return -1;
    // The entry is in the table before its id goes out, so the caller can use the id at once.
    tSocketList::getInstance().addSocket(socket);
    return socket->socketId;
}

// Sleeps `micros` microseconds, going on after signals.
void SleepMicros(int64_t micros) {
    // Splits into whole seconds and nanoseconds, as tv_nsec must stay below one second: 2,500,000
    // gives 2 s and 500,000,000 ns.
    timespec remaining{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// Joins seconds and microseconds with overflow checks: 1 s and 500 us give 1,000,500. A sum beyond
// 64 bits becomes the longest wait, or 0 for negative seconds. Smaller negative sums are returned
// as they are, and qvselect does not sleep for them.
int64_t TimeoutMicros(const qvtimeval& timeout) {
    int64_t micros = 0;
    if (__builtin_mul_overflow(timeout.tv_sec, int64_t{1000000}, &micros) ||
        __builtin_add_overflow(micros, int64_t{timeout.tv_usec}, &micros))
        return timeout.tv_sec < 0 ? 0 : INT64_MAX;
    return micros;
}

// The stack all entries of the sets belong to; 0 when the sets are empty.
qvIpStackRef_t StackOfSets(const qvfd_set* const (&sets)[3]) {
    // The counts of the three sets are checked before an entry is read, as a count above
    // QV_FD_SETSIZE would lead the loop below past the end of fd_array.
    for (const qvfd_set* set : sets)
        KELVRNIPSTACK_REQUIRE(set == nullptr || set->fd_count <= QV_FD_SETSIZE, kelvrnipstackErrInvalidArgument);
    qvIpStackRef_t handle = 0;
    for (const qvfd_set* set : sets) {
        if (set == nullptr) continue;
        for (uint32_t i = 0; i < set->fd_count; ++i) {
            const qvIpStackRef_t owner = tSocketList::getInstance().getSocket(set->fd_array[i])->stackHandle;
            // The first socket found sets the owner and each later one must match it, across all
            // three sets, because a single stack client carries out the whole select. Here 0
            // stands for no owner yet.
            if (handle == 0) handle = owner;
            KELVRNIPSTACK_REQUIRE(owner == handle, kelvrnipstackErrMixedStacks);
        }
    }
    return handle;
}

}  // namespace

extern "C" {

// Creates the socket on the given stack and returns its table id, the number the other socket
// exports take. Both a thrown error and a refusal by the stack give -1.
int64_t qvsocket(qvIpStackRef_t stackRef, int32_t domain, int32_t type, int32_t protocol) {
    return RunResultExport<int64_t>(-1, StackIpcName(stackRef), [&](kelerr::Status& status) {
        auto stack = StackList().getStack(stackRef);
        return Enter(stack->socket(domain, type, protocol, status));
    });
}

// The new connection gets its own table entry and id, and the listening socket stays as it is.
// This call does not use RunSocketExport, since it returns a 64-bit id and enters the entry
// itself; the client comes from the stack list for host sockets too.
int64_t qvaccept(int64_t socketId, qvsockaddr* address, int32_t* addressLength) {
    return RunResultExport<int64_t>(-1, SocketStackIpcName(socketId), [&](kelerr::Status& status) {
        tSocketRef listening = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(listening->stackHandle);
        return Enter(stack->accept(listening, address, addressLength, status));
    }, tCancel::kCancellationPoint);
}

int32_t qvbind(int64_t socketId, const qvsockaddr* address, int32_t addressLength) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.bind(socket, address, addressLength, status);
    });
}

// A connect can wait for the peer, so unlike qvbind and qvlisten it is a cancellation point.
int32_t qvconnect(int64_t socketId, const qvsockaddr* address, int32_t addressLength) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.connect(socket, address, addressLength, status);
    }, tCancel::kCancellationPoint);
}

int32_t qvlisten(int64_t socketId, int32_t backlog) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.listen(socket, backlog, status);
    });
}

// The datagram pair is hot: its whole path sits together in the library's
// hot text, so that a call touches few code pages.
[[gnu::hot]] int32_t qvsendto(int64_t socketId, const void* data, int32_t length, int32_t flags, const qvsockaddr* to,
                 int32_t toLength) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.sendto(socket, data, length, flags, to, toLength, status);
    }, tCancel::kCancellationPoint);
}

// No destination is given, so the socket has to know its peer already, as after a connect. The
// frame and the cancellation point are those of qvsendto.
int32_t qvsend(int64_t socketId, const void* data, int32_t length, int32_t flags) {
    return qvsendto(socketId, data, length, flags, nullptr, 0);
}

[[gnu::hot]] int32_t qvrecvfrom(int64_t socketId, void* buffer, int32_t length, int32_t flags, qvsockaddr* from,
                   int32_t* fromLength) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.recvfrom(socket, buffer, length, flags, from, fromLength, status);
    }, tCancel::kCancellationPoint);
}

// The null pointers say that the sender's address is not wanted.
int32_t qvrecv(int64_t socketId, void* buffer, int32_t length, int32_t flags) {
    return qvrecvfrom(socketId, buffer, length, flags, nullptr, nullptr);
}

int32_t qvsetsockopt(int64_t socketId, int32_t level, int32_t option, const void* value, int32_t length) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.setsockopt(socket, level, option, value, length, status);
    });
}

// The length goes in as the size of the value buffer and is passed by pointer, so that the client
// can report the size it used.
int32_t qvgetsockopt(int64_t socketId, int32_t level, int32_t option, void* value, int32_t* length) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.getsockopt(socket, level, option, value, length, status);
    });
}

int32_t qvgetsockname(int64_t socketId, qvsockaddr* address, int32_t* addressLength) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.getsockname(socket, address, addressLength, status);
    });
}

int32_t qvgetpeername(int64_t socketId, qvsockaddr* address, int32_t* addressLength) {
    return RunSocketExport(socketId, true, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.getpeername(socket, address, addressLength, status);
    });
}

// The false flag gives the frame an empty stack name, so no status file is merged after a broken
// connection.
int32_t qvshutdown(int64_t socketId, int32_t how) {
    return RunSocketExport(socketId, false, [&](auto& stack, tSocketRef& socket, kelerr::Status& status) {
        return stack.shutdown(socket, how, status);
    });
}

// Closing goes through the table, not straight to the stack client, because the entry has to go
// together with the socket. The stack is looked up first and handed over with the entry.
int32_t qvclose(int64_t socketId) {
    return RunResultExport<int32_t>(-1, nullptr, [&](kelerr::Status& status) {
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(socket->stackHandle);
        return tSocketList::getInstance().closeSocket(stack, socket, status);
    });
}

int32_t qvgetlasterrornum(void) {
    const int32_t code = GetLastStatusCode();
    // Socket errors fill a negative range that runs downwards from kelvrnipstackErrSocketFirst to
    // kelvrnipstackErrSocketLast, hence the reversed look of the comparison. A code -n in this
    // range is returned as the positive number n; codes outside it keep their sign and value.
    const bool socketError = code <= kelvrnipstackErrSocketFirst && code >= kelvrnipstackErrSocketLast;
    return socketError ? -code : code;
}

int32_t qvselect(int32_t /*count*/, qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet,
                 const qvtimeval* timeout) {
    // Without sets the call is a plain sleep. It runs outside the export frame, needs no stack and
    // leaves the last status alone. With no time-out either, it returns 0 at once and does not
    // block.
    if (readSet == nullptr && writeSet == nullptr && exceptSet == nullptr) {
        if (timeout != nullptr) {
            const int64_t micros = TimeoutMicros(*timeout);
            if (micros > 0) SleepMicros(micros);
        }
        return 0;
    }
    return RunResultExport<int32_t>(-1, nullptr, [&](kelerr::Status& status) {
        const qvIpStackRef_t handle = StackOfSets({readSet, writeSet, exceptSet});
        // Sets that are present but hold no sockets name no stack, so there is nobody to ask, and
        // the call fails even when a time-out is given.
        KELVRNIPSTACK_REQUIRE(handle != 0, kelvrnipstackErrUnknownStack);
        auto stack = StackList().getStack(handle);
        return stack->select(readSet, writeSet, exceptSet, timeout, status);
    }, tCancel::kCancellationPoint);
}

int32_t qvfd_isset(int64_t socketId, const qvfd_set* set) {
    if (set == nullptr) return 0;
    // The count is limited to the array's capacity, so a set with a wrong count is still searched
    // within its bounds.
    const uint32_t count = set->fd_count < QV_FD_SETSIZE ? set->fd_count : QV_FD_SETSIZE;
    for (uint32_t i = 0; i < count; ++i)
        if (set->fd_array[i] == socketId) return 1;
    return 0;
}

}  // extern "C"
