#pragma once
// Who listens on the Unix sockets of the daemon's network namespace.
#include <sys/types.h>

#include <map>
#include <optional>

namespace nKELVRNIPSTACKS_23_8 {

// The listening Unix sockets by inode, each with the user that made it
// (the kernel's socket diagnostics); nothing when the kernel cannot tell.
std::optional<std::map<unsigned long, uid_t>> ListeningUnixSocketOwners();

}  // namespace nKELVRNIPSTACKS_23_8
