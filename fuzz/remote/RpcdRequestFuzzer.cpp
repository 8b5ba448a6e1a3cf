// A request body as the stand-in remote server reads it: the first byte
// chooses the operation, the second the reply's shape, the rest is the body.
// Every decoded array must come from the body, and the reply must carry
// exactly the replied fields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "remote/stubs/RemoteInterface.h"
#include "simulation/rpcserver/RpcdCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const tRpcStubDesc* stub = kelvornRemote::operationDesc(data[0] % 23);
    if (stub == nullptr) return 0;
    kelrpcd::tReplyShape shape;
    shape.bigEndian = (data[1] & 1) != 0;
    shape.arrayExtra = (data[1] >> 1) & 7;
    const std::vector<uint8_t> body(data + 2, data + size);
    std::vector<kelrpcd::tValue> values;
    if (!kelrpcd::DecodeRequest(*stub, body, values)) return 0;
    size_t arrayBytes = 0;
    for (const kelrpcd::tValue& value : values) arrayBytes += value.bytes.size();
    if (arrayBytes > body.size()) std::abort();
    const std::vector<uint8_t> reply = kelrpcd::EncodeReply(*stub, values, -1, shape);
    if (reply.size() < 4 || reply.size() % 4 != 0) std::abort();
    return 0;
}
