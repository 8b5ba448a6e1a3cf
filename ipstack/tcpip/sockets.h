#pragma once
// BSD-style sockets over the TCP/IP kit with a per-thread last error: each
// call passes its arguments to the kit and, when the kit reports an error,
// keeps (error, this source file, line) as the calling thread's last error.
#include <sys/socket.h>

#include "simulation/fusionkit/fusionkit.h"

#define KELVRNTCPIP_API __attribute__((visibility("default")))

namespace nFusion {

KELVRNTCPIP_API int socket(int domain, int type, int protocol);
KELVRNTCPIP_API int close(int s);
KELVRNTCPIP_API int bind(int s, sockaddr const* address, int length);
KELVRNTCPIP_API int accept(int s, sockaddr* address, int* length);
KELVRNTCPIP_API int connect(int s, sockaddr const* address, int length);
KELVRNTCPIP_API int listen(int s, int backlog);
// Flag 0x80 on a stream socket receives until `length` bytes arrived, the
// peer closed or a call failed; the result is the total received (or the
// failing result when nothing arrived). With peek (0x02), or on a datagram
// socket, it is one receive: what is queued, or one datagram.
KELVRNTCPIP_API int recvfromto(int s, void* buffer, int length, int flags, sockaddr* from, int* fromLength,
                               sockaddr* to, int* toLength);
KELVRNTCPIP_API int recvfrom(int s, void* buffer, int length, int flags, sockaddr* from, int* fromLength);
KELVRNTCPIP_API int sendto(int s, void const* data, int length, int flags, sockaddr const* to, int toLength);
KELVRNTCPIP_API int setsockopt(int s, int level, int option, void const* value, int length);
KELVRNTCPIP_API int getsockopt(int s, int level, int option, void* value, int* length);
KELVRNTCPIP_API int getsockname(int s, sockaddr* address, int* length);
KELVRNTCPIP_API int getpeername(int s, sockaddr* address, int* length);
// Kit error 2001 counts as success.
KELVRNTCPIP_API int shutdown(int s, int how);
KELVRNTCPIP_API char* if_indextoname(unsigned int index, char* name);
KELVRNTCPIP_API unsigned int if_nametoindex(char const* name);
// Request 29340 sets the socket's non-blocking mode from *argument.
KELVRNTCPIP_API int ioctl(int s, int request, int* argument);
KELVRNTCPIP_API int select(int width, fns_fd_set* readSet, fns_fd_set* writeSet, fns_fd_set* exceptSet,
                           fclTimeval* timeout);
KELVRNTCPIP_API int sockatmark(int s);
KELVRNTCPIP_API char const* inet_ntop(int family, void const* source, char* buffer, unsigned long size);
KELVRNTCPIP_API int inet_pton(int family, char const* text, void* destination);
KELVRNTCPIP_API int getaddrinfo(char const* node, char const* service, fnsAddrInfo const* hints,
                                fnsAddrInfo** result);
KELVRNTCPIP_API void freeaddrinfo(fnsAddrInfo* list);
// Up to *count pointers to the kit's interface names (not copied); *count
// gets the number stored. 14 when an argument is null, else 0.
KELVRNTCPIP_API int getIfNamesList(char** names, int* count);
// The kit's socket table as text, released with socket_netstat_free.
KELVRNTCPIP_API char* socket_netstat();
KELVRNTCPIP_API void socket_netstat_free(char* text);
KELVRNTCPIP_API int getlasterror(char const** file, int* line);
KELVRNTCPIP_API void setlasterror(int code, char const* file, int line);

}  // namespace nFusion
