#pragma once
// Statuses across the IP-stack IPC: a reply's thrift::kelerrStatus and a
// handler's thrift::IpcException become the caller's kelerr::Status (code
// under the merge rule, the JSON text as detail), and a server's failures
// become the IpcException it answers with.
#include "foundation/status/kelerrStatus.h"
#include "ipstack/idl/kelvrnipstack_types.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Offers a non-zero code to `status`; when it is taken, `json` becomes the
// detail ("{}" for an empty text). Code 0 leaves the status as it was.
// Returns whether the code was taken.
bool MergeRemoteStatus(int32_t code, const std::string& json, kelerr::Status& status);

// A reply's status folded into the caller's.
bool FoldStatus(const thrift::kelerrStatus& reply, kelerr::Status& status);
// A handler's failure folded into the caller's status.
bool FoldStatus(const thrift::IpcException& failure, kelerr::Status& status);

// The kelerr::Exception that carries an IpcException's code and detail; a
// code that is not negative becomes -13000.
[[noreturn]] void ThrowStatusException(const thrift::IpcException& failure);

// A status detail with every "file" member, at any depth, cut to the
// file's name: the build's source paths stay in the process.
std::string WithSourceFileNamesOnly(const std::string& json);

// A status as it travels: code and JSON detail (WithSourceFileNamesOnly),
// or 0 and an empty text.
thrift::kelerrStatus ToThriftStatus(const kelerr::Status& status);

// The IpcException of a status: its code and JSON detail
// (WithSourceFileNamesOnly).
thrift::IpcException ToIpcException(const kelerr::Status& status);

// For a handler's catch block: the IpcException answering the exception
// being handled. An IpcException stays as it is, a kelerr::Exception gives
// its status, std::bad_alloc -13812 and any other standard exception -13000,
// both with the exception's text under "std_exception_what". `component` is
// the server's ("kelvrnipstackp" in a stack process, "kelvrnipstackd" in the
// daemon). Must be called while an exception is being handled.
thrift::IpcException CurrentExceptionToIpcException(const char* component);

}  // namespace nKELVRNIPSTACK_LIB_23_8
