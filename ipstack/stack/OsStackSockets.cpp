// Socket operations of the host stack.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/host/CallCancellation.h"
#include "foundation/host/HostDescriptor.h"
#include "ipstack/stack/OsStack.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8::OsStack {

namespace {

// Turns socket calls made in the API's numbering into Linux system calls and turns the answers
// back. Arguments pass through the Translate functions, input addresses through tHostAddress, and
// returned addresses through WithAddressOut, which restores the API's family number. A host
// failure is returned as -1 with the error recorded in the caller's Status, while bad linger
// arguments leave by exception. No state is kept between calls; the descriptor is the only link
// from one to the next. Calls that may block hold a tCancellableWait just for the length of the
// system call.
constexpr int kLevelSocket = 13;
constexpr int kOptionNonBlocking = 260;
constexpr int kOptionError = 262;
constexpr int kOptionLinger = 263;
constexpr int kLingerLength = 8;
// Longer linger times are cut to this, not refused: 70000 seconds is set as 65535.
constexpr int kMaxLingerSeconds = 65535;

// The API's linger value: on/off, then seconds.
struct tApiLinger {
    int32_t onOff;
    int32_t seconds;
};
// Both sizes matter: setsockopt passes the caller's length of 8 on with the host's struct, and
// GetLinger copies up to 8 bytes out of tApiLinger.
static_assert(sizeof(tApiLinger) == kLingerLength && sizeof(struct linger) == kLingerLength);

// A caller's address with its family in the host's numbering. Addresses
// longer than the host accepts are passed as they are (the host refuses them).
class tHostAddress {
public:
    // Starts out pointing at the caller's address and switches to the private copy only when there
    // are bytes beyond the family and the whole fits. A negative length becomes a huge unsigned
    // value (-1 is 4294967295), fails the size test and reaches the host untouched. A null address
    // stays null, as sendto on a connected socket needs.
    tHostAddress(const qvsockaddr* address, int addrlen) : m_address(reinterpret_cast<const sockaddr*>(address)) {
        const auto length = static_cast<unsigned>(addrlen);
        if (address == nullptr || length <= 2 || length > sizeof m_copy) return;
        std::memcpy(&m_copy, address, length);
        uint16_t family = 0;
        // The family goes through memcpy both ways because the caller's bytes need not be aligned
        // or typed as a host address; the caller's own buffer is never changed.
        std::memcpy(&family, &m_copy, sizeof family);
        family = static_cast<uint16_t>(TranslateFamily(family));
        std::memcpy(&m_copy, &family, sizeof family);
        m_address = reinterpret_cast<const sockaddr*>(&m_copy);
    }
    // May point into this object, so it must stay alive and in place until the system call
    // returns.
    const sockaddr* get() const { return m_address; }

private:
    sockaddr_storage m_copy;  // only the caller's length is copied and passed on
    const sockaddr* m_address;
};

// Rewrites the family of an address the host wrote into the API's numbering,
// when the caller's buffer and the host's answer both hold it.
void FamilyToApi(qvsockaddr* address, int bufferLength, socklen_t written) {
    if (address == nullptr || bufferLength < 2 || written < 2) return;
    // The same TranslateFamily is used here as on the way to the host, so a change to its mapping
    // affects both directions.
    address->sa_family = static_cast<uint16_t>(TranslateFamily(address->sa_family));
}

// Records -13822 for a length the host would misread; true when it is negative.
bool RefuseNegative(int length, kelerr::Status& status, const kelerr::SourceLocation& location) {
    // Zero is accepted. Without this test a size of -1 cast to size_t would claim nearly the whole
    // address space.
    if (length >= 0) return false;
    status.SetCodeWithLocation(kelvrnipstackErrSocketInvalid, location);
    return true;
}

// Runs an address-returning host call with the caller's in/out length; a
// negative length is refused with -13822.
template <typename Call>
int WithAddressOut(qvsockaddr* address, int* addrlen, kelerr::Status& status, const kelerr::SourceLocation& location,
                   Call call) {
    if (addrlen != nullptr && RefuseNegative(*addrlen, status, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid)))
        return -1;
    socklen_t length = addrlen != nullptr ? static_cast<socklen_t>(*addrlen) : 0;
    // The capacity is saved apart because the host overwrites `length` with the address's full
    // size, which can exceed the buffer. With a capacity of 1 and an answer of 16, the family must
    // not be touched although 16 bytes are reported.
    const int bufferLength = addrlen != nullptr ? *addrlen : 0;
    const int result = call(reinterpret_cast<sockaddr*>(address), addrlen != nullptr ? &length : nullptr);
    if (result == -1) {
        HostError(status, location);
        return result;
    }
    // Reached on success only, so a failed call leaves the caller's length as it was. The value
    // may be larger than the buffer, which tells the caller that the address was cut.
    if (addrlen != nullptr) *addrlen = static_cast<int>(length);
    FamilyToApi(address, bufferLength, length);
    return result;
}

void ThrowInvalid(const kelerr::SourceLocation& location) { ThrowStatus(kelvrnipstackErrSocketInvalid, location); }

// The linger value in the API's layout, read whole; a shorter buffer gets
// its first bytes, as on Linux.
int GetLinger(int64_t fd, void* value, int* length, kelerr::Status& status) {
    struct linger hostLinger {};
    socklen_t hostLength = sizeof hostLinger;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hostLinger, &hostLength) == -1) {
        HostError(status, OSSTACK_ERRNO_LOCATION());
        return -1;
    }
    const tApiLinger apiLinger{hostLinger.l_onoff, hostLinger.l_linger};
    *length = std::min(*length, kLingerLength);
    // A length of 4 yields only the on/off field, and 8 yields both. At 0 nothing is copied, which
    // matters because getsockopt lets a null value through in that case.
    if (*length > 0) std::memcpy(value, &apiLinger, static_cast<size_t>(*length));
    return 0;
}

}  // namespace

// Host sockets are close-on-exec: a program the caller starts cannot reach
// them by their ids; and never a standard descriptor.
int socket(int domain, int type, int protocol, kelerr::Status& status) {
    // A negative translation is passed on without the flag, so the host refuses the type and the
    // error takes the usual path.
    const int hostType = TranslateSocketType(type);
    const int fd = KeepAboveStandardDescriptors(::socket(
        TranslateFamily(domain), hostType < 0 ? hostType : hostType | SOCK_CLOEXEC, TranslateProtocolToHost(protocol)));
    if (fd == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return fd;
}

int bind(int64_t fd, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    const tHostAddress host(address, addrlen);
    const int result = ::bind(static_cast<int>(fd), host.get(), static_cast<socklen_t>(addrlen));
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int connect(int64_t fd, const qvsockaddr* address, int addrlen, kelerr::Status& status) {
    const tHostAddress host(address, addrlen);
    // The lambda ends the cancellable scope as soon as connect returns, before any error is
    // recorded.
    const int result = [&] {
        const tCancellableWait cancellable;
        return ::connect(static_cast<int>(fd), host.get(), static_cast<socklen_t>(addrlen));
    }();
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int listen(int64_t fd, int backlog, kelerr::Status& status) {
    const int result = ::listen(static_cast<int>(fd), backlog);
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int accept(int64_t fd, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    const int result = WithAddressOut(address, addrlen, status, OSSTACK_ERRNO_LOCATION(), [&](sockaddr* out, socklen_t* length) {
        int accepted = -1;
        {
            // The inner block closes the cancellable wait before the new descriptor is moved; a
            // failed accept hands -1 on to the same helper.
            const tCancellableWait cancellable;
            accepted = ::accept4(static_cast<int>(fd), out, length, SOCK_CLOEXEC);
        }
        return KeepAboveStandardDescriptors(accepted);
    });
    return result;
}

// Hot: on the datagram path of the exports.
[[gnu::hot]] int recvfrom(int64_t fd, void* buffer, int size, int flags, qvsockaddr* from, int* fromlen, kelerr::Status& status) {
    if (RefuseNegative(size, status, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid))) return -1;
    const int result = WithAddressOut(from, fromlen, status, OSSTACK_ERRNO_LOCATION(), [&](sockaddr* out, socklen_t* length) {
        const tCancellableWait cancellable;
        // The narrowing loses nothing, since the host returns at most `size`, itself an int. A
        // result of 0 is a success: an empty datagram or the end of a stream.
        return static_cast<int>(
            ::recvfrom(static_cast<int>(fd), buffer, static_cast<size_t>(size), TranslateFlags(flags), out, length));
    });
    return result;
}

[[gnu::hot]] int sendto(int64_t fd, const void* data, int size, int flags, const qvsockaddr* to, int tolen,
           kelerr::Status& status) {
    if (RefuseNegative(size, status, KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid))) return -1;
    const tHostAddress host(to, tolen);
    const int result = [&] {
        const tCancellableWait cancellable;
        // MSG_NOSIGNAL makes a send on a broken stream connection fail with EPIPE; otherwise
        // SIGPIPE would by default end the whole process.
        return static_cast<int>(::sendto(static_cast<int>(fd), data, static_cast<size_t>(size),
                                         TranslateFlags(flags) | MSG_NOSIGNAL, host.get(),
                                         static_cast<socklen_t>(tolen)));
    }();
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int setsockopt(int64_t fd, int level, int option, const void* value, int length, kelerr::Status& status) {
    // Linux has no socket option for non-blocking mode, so this one goes to ioctl, which reads an
    // int; hence the length of exactly 4. Other lengths fall through to the general path.
    if (level == kLevelSocket && option == kOptionNonBlocking && length == 4) {
        const int result = ::ioctl(static_cast<int>(fd), FIONBIO, const_cast<void*>(value));
        if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
        return result;
    }
    // Declared outside the branch because `value` may point to it until the host call below.
    struct linger hostLinger {};
    if (level == kLevelSocket && option == kOptionLinger) {
        if (length != kLingerLength || value == nullptr)
            ThrowInvalid(KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        tApiLinger apiLinger;
        std::memcpy(&apiLinger, value, sizeof apiLinger);
        // Negative seconds are refused even when linger is being switched off. ThrowInvalid does
        // not return, so the code below relies on checked values.
        if (apiLinger.seconds < 0) ThrowInvalid(KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        hostLinger.l_onoff = apiLinger.onOff != 0 ? 1 : 0;
        hostLinger.l_linger = apiLinger.seconds > kMaxLingerSeconds ? kMaxLingerSeconds : apiLinger.seconds;
        value = &hostLinger;
    }
    const int result = ::setsockopt(static_cast<int>(fd), TranslateLevel(level), TranslateSocketOption(level, option),
                                    value, static_cast<socklen_t>(length));
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int getsockopt(int64_t fd, int level, int option, void* value, int* length, kelerr::Status& status) {
    if (level == kLevelSocket && option == kOptionLinger) {
        // A null value is allowed only with length 0; GetLinger relies on these checks and tests
        // neither pointer itself.
        if (length == nullptr || *length < 0 || (value == nullptr && *length > 0))
            ThrowInvalid(KELVRNIPSTACK_LOCATION(kelvrnipstackErrSocketInvalid));
        return GetLinger(fd, value, length, status);
    }
    socklen_t hostLength = length != nullptr ? static_cast<socklen_t>(*length) : 0;
    const int result = ::getsockopt(static_cast<int>(fd), TranslateLevel(level), TranslateSocketOption(level, option),
                                    value, length != nullptr ? &hostLength : nullptr);
    if (result == -1) {
        HostError(status, OSSTACK_ERRNO_LOCATION());
        return result;
    }
    if (value == nullptr || length == nullptr) return result;
    *length = static_cast<int>(hostLength);
    // The pending error is a host errno inside the value, so it needs its own translation. The
    // caller gets the code from ErrnoToCode with its sign flipped, except
    // kelvrnipstackErrInternal, which keeps its sign. Zero means no error and stays zero. Reading
    // the option clears it in the host, so a second read does not repeat it.
    if (level == kLevelSocket && option == kOptionError && *length == 4) {
        int32_t error = 0;
        std::memcpy(&error, value, sizeof error);
        if (error != 0) {
            const int32_t code = ErrnoToCode(error);
            error = code == kelvrnipstackErrInternal ? code : -code;
            std::memcpy(value, &error, sizeof error);
        }
    }
    return result;
}

int getsockname(int64_t fd, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    // No cancellable wait here or in getpeername: both only look up an address and do not block.
    const int result = WithAddressOut(address, addrlen, status, OSSTACK_ERRNO_LOCATION(), [&](sockaddr* out, socklen_t* length) {
        return ::getsockname(static_cast<int>(fd), out, length);
    });
    return result;
}

int getpeername(int64_t fd, qvsockaddr* address, int* addrlen, kelerr::Status& status) {
    const int result = WithAddressOut(address, addrlen, status, OSSTACK_ERRNO_LOCATION(), [&](sockaddr* out, socklen_t* length) {
        return ::getpeername(static_cast<int>(fd), out, length);
    });
    return result;
}

int shutdown(int64_t fd, int how, kelerr::Status& status) {
    const int result = ::shutdown(static_cast<int>(fd), TranslateShutdown(how));
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

int close(int64_t fd, kelerr::Status& status) {
    // A failure is reported, not retried: Linux frees the descriptor even when close is
    // interrupted, and a second close could hit one that another thread has just opened.
    const int result = ::close(static_cast<int>(fd));
    if (result == -1) HostError(status, OSSTACK_ERRNO_LOCATION());
    return result;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8::OsStack
