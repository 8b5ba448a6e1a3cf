#pragma once
// The host operating system's stack: stateless operations that call the
// host's socket functions directly, translating the API's numbering into the
// host's and back, and turning a failed host call and its errno into a
// status by the host error rule.
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/stack/iIpStackClient.h"
#include "kelvrnipstack.h"

// The location of a failed host call: error-constant text "vornError".
#define OSSTACK_ERRNO_LOCATION() \
    (::kelerr::SourceLocation{__FILE__, __LINE__, ::nKELVRNIPSTACK_LIB_23_8::kClientComponent, "vornError"})

namespace nKELVRNIPSTACK_LIB_23_8 {

struct tIpStackInfo;

namespace OsStack {

// Number translations; a number outside a table gives -1.
int TranslateFamily(int family);  // both directions
int TranslateSocketType(int type);  // 1-3 both ways (the resolver keeps 0 itself)
int TranslateProtocolToHost(int protocol);
int TranslateProtocolToApi(int protocol);
int TranslateLevel(int level);
int TranslateSocketOption(int level, int option);  // `level` in the API's numbering
int TranslateShutdown(int how);
int TranslateFlags(int flags);
// Status code of a host errno: the negated product number, or -13000.
int32_t ErrnoToCode(int errnum);

// The host error rule with the current errno; nothing when errno is 0.
void HostError(kelerr::Status& status, const kelerr::SourceLocation& location);
// Appends "internal_error" {"api":"errno","code":..,"string":..}.
void AppendErrnoDetail(kelerr::Status& status, int errnum);

int socket(int domain, int type, int protocol, kelerr::Status& status);
int bind(int64_t fd, const qvsockaddr* address, int addrlen, kelerr::Status& status);
int connect(int64_t fd, const qvsockaddr* address, int addrlen, kelerr::Status& status);
int listen(int64_t fd, int backlog, kelerr::Status& status);
int accept(int64_t fd, qvsockaddr* address, int* addrlen, kelerr::Status& status);
int recvfrom(int64_t fd, void* buffer, int size, int flags, qvsockaddr* from, int* fromlen, kelerr::Status& status);
int sendto(int64_t fd, const void* data, int size, int flags, const qvsockaddr* to, int tolen,
           kelerr::Status& status);
int setsockopt(int64_t fd, int level, int option, const void* value, int length, kelerr::Status& status);
int getsockopt(int64_t fd, int level, int option, void* value, int* length, kelerr::Status& status);
int getsockname(int64_t fd, qvsockaddr* address, int* addrlen, kelerr::Status& status);
int getpeername(int64_t fd, qvsockaddr* address, int* addrlen, kelerr::Status& status);
int shutdown(int64_t fd, int how, kelerr::Status& status);
int close(int64_t fd, kelerr::Status& status);

const char* inet_ntop(int family, const void* address, char* buffer, int size, kelerr::Status& status);
int inet_pton(int family, const char* text, void* address, kelerr::Status& status);
int inet_aton(const char* text, uint32_t* address);
int getaddrinfo(const char* node, const char* service, const qvaddrinfo* hints, qvaddrinfo** result,
                kelerr::Status& status);

// Three sets of socket ids, mapped to host descriptors through the socket table.
int select(qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet, const qvtimeval* timeout,
           kelerr::Status& status);
// One host descriptor; -13860 in the status when it was not ready.
int select(int64_t fd, SelectMode mode, const qvtimeval* timeout, kelerr::Status& status);

// The host's network interfaces (from "/sys/class/net" and getifaddrs).
void GetInfo(tIpStackInfo& info);
// The file folder/name as text without one trailing newline; "" when unreadable.
std::string ReadSysfsAttribute(const std::string& folder, const std::string& name);
// The host's text form of an address of a host family; "" when it has none.
std::string AddressToString(int hostFamily, const void* address);

}  // namespace OsStack

}  // namespace nKELVRNIPSTACK_LIB_23_8
