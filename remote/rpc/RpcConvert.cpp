/*
 * Reverses a reply's integers in place so that the little-endian unmarshalling can read them. The
 * walk must follow the same alignment rules as those readers, and it stops without an error at the
 * first integer outside the body.
 */
#include <algorithm>

#include "remote/rpc/RpcBytes.h"
#include "remote/rpc/RpcCall.h"

namespace {

// Reverses the 4 bytes at `at` when they lie inside the body.
bool reverse4(uint8_t* body, uint64_t size, uint64_t at) {
    if (at + 4 > size) return false;
    std::reverse(body + at, body + at + 4);
    return true;
}

}  // namespace

bool kelrpc_reply_needs_conversion(const tRpcMarshalState& state) {
    const uint8_t* representation = state.message->replyRepresentation;
    return representation[0] != 0x10 || representation[1] != 0x00;
}

void kelrpc_convert_reply(tRpcMarshalState& state, const tRpcStubDesc& stub) {
    tRpcMessage& message = *state.message;
    uint8_t* body = message.reply.data();
    const uint64_t size = message.reply.size();
    uint64_t at = 0;
    for (const tRpcParam& param : stub.params) {
        if ((param.direction & kRpcOut) == 0) continue;
        switch (param.kind) {
            case tRpcKind::Long:
                // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays.
                at = (at + 3) & ~uint64_t{3};
                if (!reverse4(body, size, at)) return;
                at += 4;
                break;
            case tRpcKind::Byte:
                at += 1;
                break;
            case tRpcKind::Array:
                // The count must be reversed before it is loaded: 00 00 00 05 becomes 05 00 00 00,
                // read as 5, and the walk moves on 9 bytes. The 64-bit position cannot wrap on a
                // huge count.
                if (!reverse4(body, size, at)) return;
                at += 4 + static_cast<uint64_t>(kelrpc_load_le32(body + at));
                break;
        }
    }
    at = (at + 3) & ~uint64_t{3};
    reverse4(body, size, at);
}
