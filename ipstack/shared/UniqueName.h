#pragma once
// Unique names: the IPC-name prefix followed by a random UUID.
#include <string>

namespace nKELVRNIPSTACK_LIB_23_8 {

// kIpcNamePrefix and a new version-4 UUID in lower-case text form.
std::string MakeUniqueName();

}  // namespace nKELVRNIPSTACK_LIB_23_8
