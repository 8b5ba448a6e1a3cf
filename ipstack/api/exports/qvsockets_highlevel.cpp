// High-level TCP helpers: one call per step, address texts and time-outs
// in milliseconds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ipstack/api/exports/ExportTargets.h"
#include "ipstack/api/exports/qvsockets_highlevel.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"

// The public status text, from libkelvorn when the process has it.
extern "C" __attribute__((weak)) void qvStatusToString(int32_t Status, uint32_t SizeofString,
                                                        char* StatusDescription);

using namespace nKELVRNIPSTACK_LIB_23_8;

namespace {

// Bundles the usual steps of TCP work, from resolving and binding to waiting and closing, into
// single calls that return a status code. Connect, listen and accept each build a socket under a
// guard, put it into the socket table and only then release the guard, so the caller gets an id
// just for a finished socket. Send, receive and close find the entry by that id and then its
// stack. Steps that report through a status are mostly wrapped in Checked, so that the first
// failure ends the call.
constexpr uint32_t kStatusTextSize = 256;

// ms / 1000 seconds and (ms % 1000) * 1000 microseconds; none for -1.
std::optional<qvtimeval> TimeoutOf(int32_t timeoutMs) {
    // 2500 ms give 2 s and 500,000 us. No value means no limit, while 0 ms gives a zero time-out,
    // with which select looks once and returns.
    if (timeoutMs == kWaitForever) return std::nullopt;
    return qvtimeval{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
}

// The pointer leads into the optional, so the caller has to keep that in a named variable until
// the select has returned.
const qvtimeval* PointerTo(const std::optional<qvtimeval>& timeout) { return timeout ? &*timeout : nullptr; }

// The caller passes its own file and line, so the recorded location is the place of the failure
// and not this helper. The code must be an error code.
[[noreturn]] void ThrowWith(int32_t code, const char* file, int line, const char* constant) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{file, line, kClientComponent, constant});
    status.ThrowIfFailed();
    throw kelerr::Exception(status);  // not reached: the code is an error
}

// Fails with the code of a refused connect, its public text added.
[[noreturn]] void ThrowConnectFailure(int32_t code) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{__FILE__, __LINE__, kClientComponent, "status.getCode()"});
    // qvStatusToString is a weak symbol, so its address is null when the process has no
    // libkelvorn. The number itself then serves as the text.
    char text[kStatusTextSize] = {};
    if (qvStatusToString != nullptr)
        qvStatusToString(code, sizeof text, text);
    else
        std::snprintf(text, sizeof text, "%d", code);
    status.AppendString("vorn_status", text);
    throw kelerr::Exception(std::move(status));
}

// Connects a bound socket, waiting for a connect in progress.
void ConnectWithin(iIpStackClient& stack, tSocketRef& socket, const tSockaddrBuffer& remote, int32_t timeoutMs) {
    kelerr::Status status;
    const int length = socketAddressLength(*remote.get());
    const int retval = stack.connect(socket, remote.get(), length, status);
    // A connect that finishes at once needs no wait. Both signs count: the return value must not
    // be -1 and the status must not be fatal.
    if (retval != -1 && !status.IsFatal()) return;
    // These two codes mean that a non-blocking connect is still under way. Any other code is final
    // and is reported with its text.
    if (status.code != kelvrnipstackErrSocketInProgress && status.code != kelvrnipstackErrSocketWouldBlock)
        ThrowConnectFailure(status.code);
    const std::optional<qvtimeval> timeout = TimeoutOf(timeoutMs);
    // The socket becomes writable when the attempt has ended, whether it succeeded or not. If no
    // socket is ready, the time is up.
    const int ready = Checked([&](kelerr::Status& waitStatus) {
        return stack.select(socket, kSelectWritable, PointerTo(timeout), waitStatus);
    });
    KELVRNIPSTACK_REQUIRE(ready > 0, kelvrnipstackErrTimeout);
    // Writable does not yet mean connected; the outcome of the attempt is read from the socket's
    // pending error, where 0 is success.
    int32_t lastSocketError = 0;
    int optionLength = sizeof lastSocketError;
    Checked([&](kelerr::Status& optionStatus) {
        return stack.getsockopt(socket, QV_SOL_SOCKET, QV_SO_ERROR, &lastSocketError, &optionLength, optionStatus);
    });
    // The option yields a positive number while status codes are negative, so 111 is raised as
    // -111.
    if (lastSocketError != 0) ThrowWith(-1 * lastSocketError, __FILE__, __LINE__, "(-1 * lastSocketError)");
}

}  // namespace

extern "C" {

int32_t qvsocket_tcp_connect_highlevel(qvIpStackRef_t stackRef, const char* localAddress, uint16_t localPort,
                                       const char* remoteAddress, uint16_t remotePort, int32_t timeoutMs,
                                       int64_t* socketId) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        // The id is preset to -1 as soon as its pointer is known to be valid, so the later checks
        // and steps leave -1 behind when they fail.
        KELVRNIPSTACK_REQUIRE(socketId != nullptr, kelvrnipstackErrInvalidArgument);
        *socketId = -1;
        KELVRNIPSTACK_REQUIRE(remoteAddress != nullptr, kelvrnipstackErrInvalidArgument);
        auto stack = StackList().getStack(stackRef);
        tSockaddrBuffer remote = resolveAddressText(*stack, remoteAddress);
        KELVRNIPSTACK_REQUIRE(remote.family() == QV_AF_INET || remote.family() == QV_AF_INET6,
                              kelvrnipstackErrInvalidArgument);
        // The address text supplies no port, so it is written into the resolved address before the
        // connect. The family check comes first, as the port is set for IPv4 and IPv6 addresses
        // only.
        SetSocketAddressPort(*remote.get(), remotePort);
        tSocketRef socket = createBoundSocket(*stack, kHighLevelTcp, localAddress, localPort, remoteAddress);
        // Until EnterSocket, no table entry refers to the socket and the guard stands in for it.
        // Release() must come after the entry is made; moved earlier, a failure in between would
        // leave the socket with no one in charge.
        tUntabledSocket untabled(*stack, socket);
        ConnectWithin(*stack, socket, remote, timeoutMs);
        *socketId = EnterSocket(socket);
        untabled.Release();
    }, tCancel::kCancellationPoint);
}

int32_t qvsocket_tcp_listen_highlevel(qvIpStackRef_t stackRef, const char* localAddress, uint16_t localPort,
                                      int32_t backlog, int64_t* socketId, uint16_t* port) {
    return RunStatusExport(StackIpcName(stackRef), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(socketId != nullptr, kelvrnipstackErrInvalidArgument);
        *socketId = -1;
        auto stack = StackList().getStack(stackRef);
        tSocketRef socket = createBoundSocket(*stack, kHighLevelTcp, localAddress, localPort, nullptr);
        tUntabledSocket untabled(*stack, socket);
        // The port is read back from the bound socket, so a caller that asked for port 0 learns
        // which one was assigned. It is written before the listen, so it may be set even though
        // the call then fails.
        if (port != nullptr) *port = socketAddressPort(*OwnAddress(*stack, socket).get());
        Checked([&](kelerr::Status& status) { return stack->listen(socket, backlog, status); });
        *socketId = EnterSocket(socket);
        untabled.Release();
    });
}

int32_t qvsocket_tcp_accept_highlevel(int64_t listeningId, int32_t timeoutMs, int64_t* socketId, char* remoteAddress,
                                      uint64_t remoteAddressSize, uint16_t* remotePort) {
    return RunStatusExport(SocketStackIpcName(listeningId), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(socketId != nullptr, kelvrnipstackErrInvalidArgument);
        *socketId = -1;
        tSocketRef listening = tSocketList::getInstance().getSocket(listeningId);
        auto stack = StackList().getStack(listening->stackHandle);
        // A set with just the listening socket limits the wait for a connection, as the accept
        // itself takes no time-out.
        qvfd_set readSet{};
        readSet.fd_count = 1;
        readSet.fd_array[0] = listeningId;
        const std::optional<qvtimeval> timeout = TimeoutOf(timeoutMs);
        Checked([&](kelerr::Status& status) {
            return stack->select(&readSet, nullptr, nullptr, PointerTo(timeout), status);
        });
        // The select leaves only ready sockets in the set, so a missing id means that no
        // connection came in time.
        KELVRNIPSTACK_REQUIRE(qvfd_isset(listeningId, &readSet) != 0, kelvrnipstackErrTimeout);
        tSockaddrBuffer peer;
        int peerLength = tSockaddrBuffer::kSize;
        kelerr::Status acceptStatus;
        tSocketRef accepted = stack->accept(listening, peer.get(), &peerLength, acceptStatus);
        // The status is checked before the guard is built, so the guard gets an entry only from a
        // successful accept.
        acceptStatus.ThrowIfFailed();
        tUntabledSocket untabled(*stack, accepted);
        const int32_t on = 1;
        // The accepted socket is made non-blocking before its id goes out; time limits are then
        // applied by the high-level calls.
        SetOption(*stack, accepted, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on);
        if (remoteAddress != nullptr && remoteAddressSize > 0) {
            // Always terminated: the text is cut to size - 1.
            const std::string text = socketAddressToText(*stack, *peer.get());
            const size_t count = std::min<uint64_t>(text.size(), remoteAddressSize - 1);
            std::memcpy(remoteAddress, text.data(), count);
            remoteAddress[count] = '\0';
        }
        if (remotePort != nullptr) *remotePort = socketAddressPort(*peer.get());
        *socketId = EnterSocket(accepted);
        untabled.Release();
    }, tCancel::kCancellationPoint);
}

int32_t qvsocket_tcp_recv_highlevel(int64_t socketId, void* buffer, int32_t length, int32_t mode, int32_t timeoutMs,
                                    int32_t* received) {
    return RunStatusExport(SocketStackIpcName(socketId), [&](kelerr::Status&) {
        // An empty or missing buffer is refused before the received pointer and the socket are
        // looked at, so that error wins when several arguments are wrong.
        KELVRNIPSTACK_REQUIRE(buffer != nullptr && length > 0, kelvrnipstackErrNoData);
        KELVRNIPSTACK_REQUIRE(received != nullptr, kelvrnipstackErrInvalidArgument);
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(socket->stackHandle);
        Checked([&](kelerr::Status& status) {
            // The client does the waiting and writes the count through the pointer; mode and
            // time-out reach it unchanged. Failures come back in the status that Checked examines.
            stack->recv_tcp_high_level(socket, buffer, length, mode, timeoutMs, received, status);
        });
    }, tCancel::kCancellationPoint);
}

int32_t qvsocket_tcp_send_highlevel(int64_t socketId, const void* data, int32_t length, int32_t timeoutMs,
                                    int32_t* sent) {
    return RunStatusExport(SocketStackIpcName(socketId), [&](kelerr::Status&) {
        KELVRNIPSTACK_REQUIRE(data != nullptr && length > 0, kelvrnipstackErrNoData);
        KELVRNIPSTACK_REQUIRE(sent != nullptr, kelvrnipstackErrInvalidArgument);
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(socket->stackHandle);
        Checked([&](kelerr::Status& status) {
            // Null and 0 stand for no destination, so the data goes to the connected peer. The
            // count sent is stored apart from the status code that the export returns.
            stack->sendto_high_level(socket, data, length, nullptr, 0, timeoutMs, sent, status);
        });
    }, tCancel::kCancellationPoint);
}

int32_t qvsocket_tcp_close_highlevel(int64_t socketId, uint8_t abort) {
    return RunStatusExport(SocketStackIpcName(socketId), [&](kelerr::Status&) {
        tSocketRef socket = tSocketList::getInstance().getSocket(socketId);
        auto stack = StackList().getStack(socket->stackHandle);
        if (abort != 0) {
            // The option has to be set before the close, since it governs what the close does with
            // unsent data. Without abort, the socket's present linger setting applies.
            const int32_t linger[2] = {1, 0};  // on, 0 s: the close resets the connection
            SetOption(*stack, socket, QV_SOL_SOCKET, QV_SO_LINGER, linger, sizeof linger);
        }
        // The close goes through the table, as in qvclose, so that the entry is handled together
        // with the socket.
        Checked([&](kelerr::Status& status) { return tSocketList::getInstance().closeSocket(stack, socket, status); });
    });
}

}  // extern "C"
