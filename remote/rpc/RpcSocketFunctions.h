#pragma once
// The socket functions a binding calls. Every socket operation of a binding
// (its call connection and its endpoint lookups) goes through its copy of
// this table, so tests can replace single entries to inject failures.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>

struct tRpcSocketFunctions {
    std::function<int(int domain, int type, int protocol)> socket;
    std::function<int(int fd, const sockaddr* address, socklen_t length)> connect;
    std::function<ssize_t(int fd, const void* data, size_t length, int flags)> send;
    std::function<ssize_t(int fd, void* data, size_t length, int flags)> recv;
    std::function<int(int fd, int how)> shutdown;
    std::function<int(int fd)> close;
    // Waits for `events` (POLLIN, POLLOUT) on one socket; a negative
    // time-out waits without limit. poll(2) semantics.
    std::function<int(int fd, short events, short* revents, int timeoutMs)> wait;
    std::function<int(int fd, int level, int name, const void* value, socklen_t length)> setsockopt;
    std::function<int(int fd, int level, int name, void* value, socklen_t* length)> getsockopt;
    std::function<int(int fd, sockaddr* address, socklen_t* length)> getpeername;
    // Switches the non-blocking mode (FIONBIO).
    std::function<int(int fd, bool nonBlocking)> setNonBlocking;
    // First IPv4 address of a host name; 0 on success.
    std::function<int(const char* host, in_addr* address)> lookupHost;
    // Dotted IPv4 address; non-zero on success (inet_aton).
    std::function<int(const char* text, in_addr* address)> parseAddress;
    std::function<uint16_t(uint16_t)> hostToNetwork16;
};

// The table of the system's own functions.
tRpcSocketFunctions kelrpc_system_socket_functions();
// The table copied into every new binding; the system's own unless a test
// replaced entries.
tRpcSocketFunctions& kelrpc_default_socket_functions();
