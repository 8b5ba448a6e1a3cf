#pragma once
// The failure translation of the stack process's service handlers.
// Includes the generated types: for IPC code only.
#include "ipstack/idl/kelvrnipstack_types.h"

namespace nKELVRNIPSTACK_23_8 {

// For a handler's catch block: throws the thrift::IpcException answering
// the exception being handled. An IpcException passes unchanged, a
// kelerr::Exception gives its code and JSON, std::bad_alloc -13812 and
// any other standard exception -13000, both located at `file` and `line`
// with the exception's text under "std_exception_what". Anything else
// passes unchanged.
[[noreturn]] void RethrowAsIpcException(const char* file, int line);

}  // namespace nKELVRNIPSTACK_23_8

#define KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION() ::nKELVRNIPSTACK_23_8::RethrowAsIpcException(__FILE__, __LINE__)
