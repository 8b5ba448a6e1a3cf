/*
 * Builds, connects and tears down the TCP bindings that RPC calls run on. kelrpc_binding_from_text
 * parses a text into a new binding without opening a socket; kelrpc_connect_binding later finds
 * the port if needed, prepares a socket, connects it within a time limit and stores it. Socket
 * calls go through the function table held in the binding, so kelrpc_init_binding must run before
 * the other functions use it. Results are integers with kRpcOk for success, and failures may be
 * kRpc codes or plain errno values.
 */
#include "remote/rpc/RpcBinding.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcEndpointLookup.h"
#include "remote/rpc/RpcTimeouts.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr uint32_t kLongestReceiveTimeoutMs = 1800000;
constexpr uint32_t kLoweredReceiveTimeoutMs = 60000;

void copyField(char (&field)[kRpcBindingFieldSize], const std::string& text) {
    // Longer text is cut to kRpcBindingFieldSize - 1 characters, which leaves room for the NUL.
    const size_t length = text.size() < kRpcBindingFieldSize - 1 ? text.size() : kRpcBindingFieldSize - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The connect address: dotted IPv4, "localhost", then a name look-up.
bool connectAddress(tRpcBinding& binding, in_addr& address) {
    // The two calls report success in opposite ways: parseAddress with non-zero, lookupHost below
    // with 0.
    if (binding.sockets.parseAddress(binding.host, &address) != 0) return true;
    if (std::strcmp(binding.host, "localhost") == 0) {
        address.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    return binding.sockets.lookupHost(binding.host, &address) == 0;
}

}  // namespace

int kelrpc_binding_from_text(const char* text, tRpcBinding** binding) {
    if (binding == nullptr) return kRpcInvalidArgument;
    tRpcParsedBinding parsed;
    try {
        // On this and the later failures the caller's pointer is left as it was, since it is set
        // only at the very end.
        if (const int result = kelrpc_parse_binding(text, parsed); result != kRpcOk) return result;
    } catch (const std::bad_alloc&) {
        return kRpcOutOfMemory;
    }
    auto* made = new (std::nothrow) tRpcBinding;
    if (made == nullptr) return kRpcOutOfMemory;
    try {
        kelrpc_init_binding(*made, parsed);
    } catch (const std::bad_alloc&) {
        // The new binding has no other owner yet, so it is deleted here or it would leak.
        delete made;
        return kRpcOutOfMemory;
    }
    *binding = made;
    return kRpcOk;
}

void kelrpc_init_binding(tRpcBinding& binding, const tRpcParsedBinding& parsed) {
    copyField(binding.host, parsed.host);
    copyField(binding.objectText, parsed.objectText);
    binding.port = parsed.port;
    // Port 0 stands for "not given" and makes kelrpc_connect_binding ask for the endpoint first.
    binding.lookupNeeded = parsed.port == 0;
    binding.protocol = kRpcProtocolTcp;
    binding.socket = -1;
    binding.timeoutLevel = kRpcDefaultTimeoutLevel;
    binding.timeoutMs = kelrpc_timeouts().bindingMs;
    binding.connected = false;
    binding.sockets = kelrpc_default_socket_functions();
}

int kelrpc_free_binding(tRpcBinding** binding) {
    // The pointer is nulled after the delete, so freeing through the same variable twice does
    // nothing the second time.
    if (binding == nullptr || *binding == nullptr) return kRpcOk;
    if ((*binding)->socket >= 0) kelrpc_close_binding_socket(**binding);
    delete *binding;
    *binding = nullptr;
    return kRpcOk;
}

void kelrpc_close_binding_socket(tRpcBinding& binding) {
    if (binding.socket < 0) return;
    // shutdown ends the connection in both directions even if another descriptor still refers to
    // the socket, which close alone would not do.
    binding.sockets.shutdown(binding.socket, SHUT_RDWR);
    binding.sockets.close(binding.socket);
    // Prevents a second close, which could hit an unrelated descriptor that has since been given
    // the same number.
    binding.socket = -1;
}

void kelrpc_disconnect_binding(tRpcBinding& binding) {
    kelrpc_close_binding_socket(binding);
    binding.connected = false;
}

int kelrpc_open_socket(tRpcBinding& binding, int* fd) {
    *fd = binding.sockets.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return *fd >= 0 ? kRpcOk : kRpcNoSocket;
}

int kelrpc_set_receive_timeout(tRpcBinding& binding, int fd, uint32_t timeoutMs) {
    // Too long a timeout falls to one minute, not to the longest allowed: 1800000 is kept, 1800001
    // becomes 60000.
    if (timeoutMs > kLongestReceiveTimeoutMs) timeoutMs = kLoweredReceiveTimeoutMs;
    timeval value{};
    value.tv_sec = timeoutMs / 1000;
    // 1500 ms becomes 1 s and 500000 µs. A timeout of 0 gives a zero timeval, which for
    // SO_RCVTIMEO means waiting without limit.
    value.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    return binding.sockets.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

int kelrpc_connect_timed(tRpcBinding& binding, int fd, const sockaddr_in& address, uint32_t limitMs) {
    // Non-blocking mode lets connect return at once, so that the wait below can bound it by
    // limitMs. On failure the descriptor stays open and the caller must close it.
    if (binding.sockets.setNonBlocking(fd, true) != 0) return errno != 0 ? errno : kRpcConnectRefused;
    int result = kRpcOk;
    if (binding.sockets.connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return errno;
        short revents = 0;
        int ready;
        do {
            ready = binding.sockets.wait(fd, POLLOUT, &revents, static_cast<int>(limitMs));
        } while (ready < 0 && errno == EINTR);
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        // A socket also becomes writable when its connect has failed, so readiness alone proves
        // nothing; getpeername succeeds only with a peer. A ready value of 0 means the time ran
        // out.
        if (ready <= 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
            binding.sockets.getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            result = kRpcConnectRefused;
        }
    }
    // Back to blocking mode, where the receive timeout set on the socket takes effect.
    if (result == kRpcOk && binding.sockets.setNonBlocking(fd, false) != 0) result = kRpcConnectRefused;
    return result;
}

// The lock may come back without the mutex when the deadline passes first, so the caller must
// check owns_lock before touching the binding.
std::unique_lock<std::timed_mutex> kelrpc_lock_binding(tRpcBinding& binding, const tRpcDeadline& deadline) {
    std::unique_lock<std::timed_mutex> lock(binding.mutex, std::defer_lock);
#if defined(__SANITIZE_THREAD__)
    // A timed lock on the steady clock is pthread_mutex_clocklock, which the
    // thread sanitizer does not intercept: it is told of the lock here, or
    // the unlock would read as one of a free mutex.
    void* native = binding.mutex.native_handle();
    __tsan_mutex_pre_lock(native, __tsan_mutex_try_lock);
    const bool locked = lock.try_lock_until(deadline.At());
    __tsan_mutex_post_lock(native, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
#else
    (void)lock.try_lock_until(deadline.At());
#endif
    return lock;
}

int kelrpc_connect_binding(tRpcBinding& binding, const tRpcDeadline* within) {
    if (binding.lookupNeeded) {
        uint16_t port = 0;
        // The look-up gets the same deadline, so the time it takes is gone from what remains for
        // the connect below.
        if (const int result = kelrpc_lookup_endpoint(binding, &port, within); result != kRpcOk) return result;
        binding.port = port;
    }
    int fd = -1;
    if (const int result = kelrpc_open_socket(binding, &fd); result != kRpcOk) return result;

    // Until the last step the descriptor is known only to this function, so every failure after
    // opening it must go through here to close it.
    const auto fail = [&](int code) {
        binding.sockets.close(fd);
        return code;
    };
    const int on = 1;
    if (const int result = binding.sockets.setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); result != 0)
        return fail(result);
    if (const int result = binding.sockets.setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on); result != 0)
        return fail(result);
    if (const int result = kelrpc_set_receive_timeout(binding, fd, binding.timeoutMs); result != 0)
        return fail(result);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = binding.sockets.hostToNetwork16(binding.port);
    if (!connectAddress(binding, address.sin_addr)) return fail(kRpcNoSocket);

    const uint32_t connectLimit = kelrpc_timeouts().connectLimitMs;
    // The smallest limit wins, and a binding timeout of 0 sets none of its own. With a timeout of
    // 5000, a connect limit of 30000 and 1200 ms left, limit goes from 5000 to 1200.
    uint32_t limit =
        binding.timeoutMs == 0 ? connectLimit : (binding.timeoutMs < connectLimit ? binding.timeoutMs : connectLimit);
    if (within != nullptr) {
        const int left = within->RemainingMs();
        // With no time left the connect is not even tried.
        if (left == 0) return fail(kRpcConnectRefused);
        if (static_cast<uint32_t>(left) < limit) limit = static_cast<uint32_t>(left);
    }
    if (const int result = kelrpc_connect_timed(binding, fd, address, limit); result != kRpcOk) return fail(result);
    // Stored only after success, and the connected flag is left alone. A socket still held from
    // before would be overwritten without being closed, so close it before connecting again.
    binding.socket = fd;
    return kRpcOk;
}
