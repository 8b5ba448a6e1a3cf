#pragma once
// The socket requests Linux reserves to a privileged process, as the stack
// offers them: raw and packet sockets, ports below 1024, binding to a
// device. Each answers the socket error Linux gives an unprivileged
// process (kelvrnipstackErrSocketFirst - errno), 0 for a request anyone
// may make.
#include <cstdint>
#include <string>

namespace nKELVRNIPSTACK_23_8 {

// Socket error 1 (EPERM) and 13 (EACCES).
#define KELVRNIPSTACKP_ERR_NOT_PERMITTED ((int32_t)0xFFFFCA17)
#define KELVRNIPSTACKP_ERR_ACCESS_DENIED ((int32_t)0xFFFFCA0B)

// Lowest port an unprivileged process may bind (Linux's default of
// ip_unprivileged_port_start).
inline constexpr uint16_t kFirstUnprivilegedPort = 1024;

// Raw sockets of any family, packet sockets.
int32_t PrivilegeRefusalOfSocket(int32_t domain, int32_t type);
// An IPv4 or IPv6 address with a port from 1 to 1023.
int32_t PrivilegeRefusalOfBind(const std::string& name);
// Binding to a device. Linux since 5.7 lets an unprivileged process bind a
// socket not yet bound; the stack cannot tell a first binding from a
// change of it, so every binding is refused as a change is.
int32_t PrivilegeRefusalOfOption(int32_t level, int32_t optname);

// Largest receive buffer Linux gives an unprivileged process (the default
// net.core.rmem_max); more takes SO_RCVBUFFORCE.
inline constexpr uint32_t kMaxUnprivilegedReceiveBuffer = 212992;
// An option value as Linux takes it from an unprivileged process: a receive
// buffer beyond the largest (negative as unsigned) lowered to it.
std::string UnprivilegedOptionValue(int32_t level, int32_t optname, std::string value);

}  // namespace nKELVRNIPSTACK_23_8
