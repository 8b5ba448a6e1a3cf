#pragma once
// Request and reply bodies of the remote interface on the server side,
// walked along the operation's parameter description.
#include <cstdint>
#include <string>
#include <vector>

#include "remote/rpc/RpcInterface.h"

namespace kelrpcd {

// One parameter: a long or byte in `number`, an array in `bytes`.
struct tValue {
    uint32_t number = 0;
    std::vector<uint8_t> bytes;
};

// A text sent as an array, NUL-terminated whatever the peer sent.
std::string Text(const tValue& value);

// The request fields of `stub` (little-endian); parameters that are only
// replied stay zero. False when the body is shorter than its fields.
bool DecodeRequest(const tRpcStubDesc& stub, const std::vector<uint8_t>& body, std::vector<tValue>& values);

struct tReplyShape {
    bool bigEndian = false;
    uint32_t arrayExtra = 0;  // bytes added to every reply array (a faulty peer)
};

// The reply fields of `stub` and the status long.
std::vector<uint8_t> EncodeReply(const tRpcStubDesc& stub, const std::vector<tValue>& values, int32_t status,
                                 const tReplyShape& shape);

}  // namespace kelrpcd
