#pragma once
// The one rule for stack names on both sides of the IPC: names are compared
// without regard to case, so a stack process serves, and the client library
// looks for, the lower-cased name.
#include <string>

namespace nKELVRNIPSTACK_LIB_23_8 {

// `name` with every letter lower-cased (the classic locale).
std::string LowerCasedStackName(std::string name);

}  // namespace nKELVRNIPSTACK_LIB_23_8
