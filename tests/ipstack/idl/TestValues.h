#pragma once
// Values the IPC tests send and expect.
#include <string>
#include <vector>

#include "ipstack/idl/kelvrnipstack_types.h"

namespace ipctest {

// An IPv4 socket address with zero bytes inside and at its end.
inline const std::string kAddress("\x02\x00\x1f\x90\x7f\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 16);

// A status of a failed stack operation.
inline thrift::kelerrStatus Failure(int32_t code) {
    thrift::kelerrStatus status;
    status.code = code;
    status.json = R"j({"internal_error":{"code":11,"string":"Try again","api":"ipstack"}})j";
    return status;
}

inline thrift::SocketErr SockErr(int32_t retval, int32_t code) {
    thrift::SocketErr sockErr;
    sockErr.retval = retval;
    sockErr.status = Failure(code);
    return sockErr;
}

inline thrift::qvfd_set Set(int32_t count, std::vector<int32_t> entries) {
    thrift::qvfd_set set;
    set.fd_count = count;
    set.fd_array = std::move(entries);
    return set;
}

// A handler's refusal as a stack process sends it.
inline thrift::IpcException Refusal(int32_t code) {
    thrift::IpcException failure;
    failure.__set_code(code);
    failure.__set_description(R"j({"error_constant":"((int32_t)0xFFFFCD2F)","component":"kelvrnipstackp"})j");
    return failure;
}

}  // namespace ipctest
