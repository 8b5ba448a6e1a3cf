// The kit socket wrapper: one kit call per export, kit errors kept as the
// calling thread's last error.
#include "ipstack/tcpip/sockets.h"

#include <array>
#include <atomic>

namespace {

// The lines under which each export records its errors.
enum Line : int {
  kSocket = 29,
  kClose = 38,
  kBind = 47,
  kAccept = 56,
  kConnect = 65,
  kListen = 74,
  kReceive = 99,
  kSend = 117,
  kSetOption = 126,
  kGetOption = 135,
  kSockName = 144,
  kPeerName = 153,
  kShutdown = 191,
  kIndexToName = 200,
  kNameToIndex = 209,
  kIoctl = 232,
  kSelect = 241,
  kAtMark = 250,
  kNtopArguments = 262,
  kNtop = 267,
  kPtonArguments = 279,
  kPton = 284,
};

constexpr char kFile[] = __FILE__;

// Flag asking a receive for the whole length.
constexpr int kWaitAll = 0x80;
// Control request carried out as the non-blocking socket option.
constexpr int kNonBlockingRequest = 29340;
constexpr int kNameBufferTooSmall = 14;  // getIfNamesList without arguments
constexpr int kPtonDestinationSize = 30;

struct FusionLastError {
  int code = 0;
  const char* file = nullptr;
  int line = 0;
};
thread_local FusionLastError tLastError;

// What the wrapper keeps of each kit socket: whether it is a stream (known
// from its creation or accept: the kit has no option that tells), and an
// error that ended a wait-all receive after some bytes, handed to the next
// receive.
struct SocketState {
  std::atomic<bool> stream{false};
  std::atomic<int> deferredError{0};
};
std::array<SocketState, FNS_FD_SETSIZE> gSockets;

SocketState* StateOf(int s) { return s >= 0 && s < FNS_FD_SETSIZE ? &gSockets[static_cast<size_t>(s)] : nullptr; }

void Created(int s, bool stream) {
  if (SocketState* state = StateOf(s)) {
    state->stream.store(stream);
    state->deferredError.store(0);
  }
}

bool IsStream(int s) {
  const SocketState* state = StateOf(s);
  return state != nullptr && state->stream.load();
}

// Takes the error kept for `s`, 0 when there is none.
int TakeDeferredError(int s) {
  SocketState* state = StateOf(s);
  return state != nullptr ? state->deferredError.exchange(0) : 0;
}

void DeferError(int s, int err) {
  if (SocketState* state = StateOf(s)) state->deferredError.store(err);
}

// Records a kit error (not 0) and hands the result back. The error is read
// by reference: it is set by the kit call that is the first argument.
template <typename Result>
Result Checked(Result result, const int& err, int line) {
  if (err != 0) {
    nFusion::setlasterror(err, kFile, line);
  }
  return result;
}

}  // namespace

namespace nFusion {

int socket(int domain, int type, int protocol) {
  int err = 0;
  const int s = Checked(fnsSocket(domain, type, protocol, &err), err, kSocket);
  Created(s, type == FNS_SOCK_STREAM);
  return s;
}

int close(int s) {
  int err = 0;
  const int result = Checked(fnsClose(s, &err), err, kClose);
  if (result == 0) Created(s, false);
  return result;
}

int bind(int s, sockaddr const* address, int length) {
  int err = 0;
  return Checked(fnsBind(s, address, length, &err), err, kBind);
}

int accept(int s, sockaddr* address, int* length) {
  int err = 0;
  const int accepted = Checked(fnsAccept(s, address, length, &err), err, kAccept);
  Created(accepted, true);
  return accepted;
}

int connect(int s, sockaddr const* address, int length) {
  int err = 0;
  return Checked(fnsConnect(s, address, length, &err), err, kConnect);
}

int listen(int s, int backlog) {
  int err = 0;
  return Checked(fnsListen(s, backlog, &err), err, kListen);
}

int recvfromto(int s, void* buffer, int length, int flags, sockaddr* from, int* fromLength, sockaddr* to,
               int* toLength) {
  const int kitFlags = flags & ~kWaitAll;
  // Only a stream receive that takes its data is repeated: a peek would
  // read the same bytes again, and a datagram socket returns one datagram.
  const bool waitAll = (flags & kWaitAll) != 0 && (flags & FNS_MSG_PEEK) == 0 && IsStream(s);
  if (const int deferred = TakeDeferredError(s); deferred != 0) {
    setlasterror(deferred, kFile, kReceive);
    return -1;
  }
  int total = 0;
  int remaining = length;
  for (;;) {
    int err = 0;
    char* position = buffer != nullptr ? static_cast<char*>(buffer) + total : nullptr;
    const int result = fnsRecvFromTo(s, position, remaining, kitFlags, from, fromLength, to, toLength, &err);
    if (err != 0) {
      if (total == 0) {
        setlasterror(err, kFile, kReceive);
        return result;
      }
      // Bytes that arrived before the failure are returned now, and the
      // failure (a reset, say) by the next receive; a receive that would
      // block has nothing to report.
      if (err != FNS_EAGAIN) DeferError(s, err);
      return total;
    }
    if (result <= 0) {
      return total > 0 ? total : result;  // the peer closed the stream
    }
    total += result;
    remaining -= result;
    if (!waitAll || remaining <= 0) {
      return total;
    }
  }
}

int recvfrom(int s, void* buffer, int length, int flags, sockaddr* from, int* fromLength) {
  return recvfromto(s, buffer, length, flags, from, fromLength, nullptr, nullptr);
}

int sendto(int s, void const* data, int length, int flags, sockaddr const* to, int toLength) {
  int err = 0;
  return Checked(fnsSendTo(s, data, length, flags, to, toLength, &err), err, kSend);
}

int setsockopt(int s, int level, int option, void const* value, int length) {
  int err = 0;
  return Checked(fnsSetSockOpt(s, level, option, value, length, &err), err, kSetOption);
}

int getsockopt(int s, int level, int option, void* value, int* length) {
  int err = 0;
  return Checked(fnsGetSockOpt(s, level, option, value, length, &err), err, kGetOption);
}

int getsockname(int s, sockaddr* address, int* length) {
  int err = 0;
  return Checked(fnsGetSockName(s, address, length, &err), err, kSockName);
}

int getpeername(int s, sockaddr* address, int* length) {
  int err = 0;
  return Checked(fnsGetPeerName(s, address, length, &err), err, kPeerName);
}

int shutdown(int s, int how) {
  int err = 0;
  const int result = fnsShutdown(s, how, &err);
  if (err == FNS_EINPROGRESS) {
    return 0;
  }
  return Checked(result, err, kShutdown);
}

char* if_indextoname(unsigned int index, char* name) {
  int err = 0;
  return Checked(fnsIfIndexToName(index, name, &err), err, kIndexToName);
}

unsigned int if_nametoindex(char const* name) {
  int err = 0;
  return Checked(fnsIfNameToIndex(name, &err), err, kNameToIndex);
}

int ioctl(int s, int request, int* argument) {
  int err = 0;
  if (request == kNonBlockingRequest) {
    return Checked(fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, argument, sizeof(int), &err), err, kIoctl);
  }
  return Checked(fnsIoctl(s, request, argument, sizeof(int), 0, &err), err, kIoctl);
}

int select(int width, fns_fd_set* readSet, fns_fd_set* writeSet, fns_fd_set* exceptSet, fclTimeval* timeout) {
  int err = 0;
  return Checked(fnsSelect(width, readSet, writeSet, exceptSet, timeout, &err), err, kSelect);
}

int sockatmark(int s) {
  int err = 0;
  return Checked(fnsSockAtMark(s, &err), err, kAtMark);
}

char const* inet_ntop(int family, void const* source, char* buffer, unsigned long size) {
  if (source == nullptr || buffer == nullptr) {
    setlasterror(FNS_EINVAL, kFile, kNtopArguments);
    return nullptr;
  }
  int err = 0;
  char const* text = fnsInetNtop(family, source, buffer, size, &err);
  if (text == nullptr) {
    setlasterror(err, kFile, kNtop);
  }
  return text;
}

int inet_pton(int family, char const* text, void* destination) {
  if (text == nullptr || destination == nullptr) {
    setlasterror(FNS_EINVAL, kFile, kPtonArguments);
    return -1;
  }
  int err = 0;
  const int result = fnsInetPton(family, text, destination, kPtonDestinationSize, &err);
  if (result == -1) {
    setlasterror(err, kFile, kPton);
  }
  return result;
}

int getaddrinfo(char const* node, char const* service, fnsAddrInfo const* hints, fnsAddrInfo** result) {
  return fnsGetAddrInfo(node, service, hints, result);
}

void freeaddrinfo(fnsAddrInfo* list) { fnsFreeAddrInfo(list); }

int getIfNamesList(char** names, int* count) {
  if (names == nullptr || count == nullptr) {
    return kNameBufferTooSmall;
  }
  const int capacity = *count;
  int stored = 0;
  const int state = os_critical();
  for (fns_ifnet* const* entry = fnsIfTable(); *entry != nullptr && stored < capacity; ++entry) {
    names[stored++] = (*entry)->if_name;
  }
  os_normal(state);
  *count = stored;
  return 0;
}

int getlasterror(char const** file, int* line) {
  if (file != nullptr) {
    *file = tLastError.file != nullptr ? tLastError.file : "";
  }
  if (line != nullptr) {
    *line = tLastError.line;
  }
  return tLastError.code;
}

void setlasterror(int code, char const* file, int line) { tLastError = FusionLastError{code, file, line}; }

}  // namespace nFusion
