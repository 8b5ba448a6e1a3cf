#pragma once
// The running stacks, from the kernel's table of Unix sockets: every
// abstract name "kelvrnipstack:<stack>" of a stack process, listed once.
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace nKELVRNIPSTACKS_23_8 {

// Whether the socket of a table line, by its inode, counts.
using tSocketFilter = std::function<bool(unsigned long inode)>;

// The stack names of the "/proc/net/unix" lines in `table`, in byte order,
// each once, at most 90 characters each; with `counts`, only of the lines
// whose socket it accepts.
std::vector<std::string> StackNamesFromUnixTable(std::istream& table, const tSocketFilter& counts = nullptr);

// The same for the running system, of the listening sockets made by root
// or by `askingUser` (the user who asks, this process's by default) only:
// another user's socket under a stack's name serves no stack of theirs,
// and cannot grow the list. An unreadable table, or a kernel that cannot
// tell who listens, gives none.
std::vector<std::string> EnumerateIpStackPipes(uid_t askingUser = ::geteuid());

}  // namespace nKELVRNIPSTACKS_23_8
