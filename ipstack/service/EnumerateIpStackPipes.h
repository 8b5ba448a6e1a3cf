#pragma once
// The running stacks, from the kernel's table of Unix sockets: every
// abstract name "kelvrnipstack:<stack>" of a stack process, listed once.
#include <istream>
#include <string>
#include <vector>

namespace nKELVRNIPSTACKS_23_8 {

// The stack names of the "/proc/net/unix" lines in `table`, in byte order,
// each once, at most 90 characters each.
std::vector<std::string> StackNamesFromUnixTable(std::istream& table);

// The same for the running system; an unreadable table gives none.
std::vector<std::string> EnumerateIpStackPipes();

}  // namespace nKELVRNIPSTACKS_23_8
