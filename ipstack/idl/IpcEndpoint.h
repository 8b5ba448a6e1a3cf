#pragma once
// Endpoints of the IP-stack IPC: abstract Unix sockets named by a NUL byte
// and the endpoint name, padded with NUL bytes to the whole address.
// Free of Thrift headers.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nKELVRNIPSTACK_LIB_23_8 {

// The daemon's endpoint; it serves IpStackMgr without multiplexing.
inline constexpr char kIpStackMgrEndpoint[] = "kelvrnipstacksIpStackMgr";

// Multiplexed service names of a stack process's connections.
inline constexpr char kIpcControlServiceName[] = "ipccontrol";
inline constexpr char kIpStackServiceName[] = "ip";
inline constexpr char kSomeIpServiceName[] = "someip";

// Bytes of sun_path; the address length given to connect and bind is the
// whole sockaddr_un (110 bytes).
inline constexpr size_t kSocketPathSize = 108;
// The leading NUL and one terminating NUL must fit around the name.
inline constexpr size_t kMaxEndpointNameLength = kSocketPathSize - 2;

// The largest frame a reader accepts (256 MiB).
inline constexpr uint32_t kMaxFrameSize = 268435456;
// Nesting depth of structures a protocol reads or writes.
inline constexpr int kMaxNestingDepth = 64;

// Bounds a reader of untrusted messages puts on its protocol, so that a
// length or count read from the bytes cannot make it allocate without
// limit: the longest text or byte string (room for three 5 MiB
// shared-memory blocks of payload) and the most elements of one list or set
// (a select set holds at most 1026 sockets).
inline constexpr int32_t kUntrustedStringLimit = 16 * 1024 * 1024;
inline constexpr int32_t kUntrustedContainerLimit = 65536;

// Bytes of a stack-process connection's shared-memory block.
inline constexpr int32_t kSharedMemoryBlockSize = 5242880;

// The largest output a request to the stack process may ask for, each the
// most its call can produce: a receive (the shared-memory block), a socket
// option, an address, an address text (an IPv6 address with an embedded
// IPv4 one), a host name and a service name. The stack process refuses a
// larger request; the client asks for no more than these.
inline constexpr int32_t kMaxReceiveLength = kSharedMemoryBlockSize;
inline constexpr int32_t kMaxOptionLength = 256;
inline constexpr int32_t kMaxAddressLength = 16;
inline constexpr int32_t kMaxAddressTextLength = 46;
inline constexpr int32_t kMaxHostNameLength = 1025;
inline constexpr int32_t kMaxServiceNameLength = 32;

// How long a connection retries an open that finds no listener, and the
// pause between tries.
inline constexpr int kOpenRetryWindowMs = 30000;
inline constexpr int kOpenRetryPauseMs = 1;

// Whether the endpoint name fits the socket address.
bool IsEndpointNameUsable(const std::string& endpointName);

// The socket path of an endpoint: a NUL byte, the name and NUL bytes up to
// kSocketPathSize. A name over kMaxEndpointNameLength comes back unpadded
// and one byte longer than kSocketPathSize, so the socket layer refuses it.
std::string AbstractSocketPath(const std::string& endpointName);

// Whether a connect to the endpoint's abstract socket finds a listener. Only
// a refused connect says no: any other failure is the connection's to report.
bool IsEndpointServed(const std::string& endpointName);

// Sleeps `milliseconds`; a signal does not cut the pause short.
void PauseMilliseconds(int milliseconds);

// Whether the kernel's table of Unix sockets holds a listening socket bound
// to the abstract socket path `path` (as AbstractSocketPath makes it); a
// table that cannot be read holds none.
bool IsAbstractPathListening(const std::string& path);

}  // namespace nKELVRNIPSTACK_LIB_23_8
