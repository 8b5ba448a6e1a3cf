/*
 * Converts identifiers between the struct, their 36-character text and their 16 wire bytes;
 * little-endian loads and stores keep the wire form independent of the host's byte order.
 */
#include "remote/rpc/RpcUuid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/rpc/RpcBytes.h"
#include "remote/rpc/RpcCodes.h"

int kelrpc_uuid_to_text(const tRpcUuid& uuid, char** text) {
    if (text == nullptr) return kRpcOk;
    // The byte beyond the 36 characters holds the terminator. The caller owns the text.
    char* out = static_cast<char*>(std::malloc(kRpcUuidTextLength + 1));
    if (out == nullptr) return kRpcOutOfMemory;
    std::snprintf(out, kRpcUuidTextLength + 1, "%08x-%04hx-%04hx-%02hx%02hx-%02hx%02hx%02hx%02hx%02hx%02hx",
                  uuid.data1, uuid.data2, uuid.data3, static_cast<unsigned short>(uuid.data4[0]),
                  static_cast<unsigned short>(uuid.data4[1]), static_cast<unsigned short>(uuid.data4[2]),
                  static_cast<unsigned short>(uuid.data4[3]), static_cast<unsigned short>(uuid.data4[4]),
                  static_cast<unsigned short>(uuid.data4[5]), static_cast<unsigned short>(uuid.data4[6]),
                  static_cast<unsigned short>(uuid.data4[7]));
    *text = out;
    return kRpcOk;
}

void kelrpc_free_text(char** text) {
    if (text == nullptr) return;
    // Clearing the pointer afterwards means a second call frees null, which does nothing.
    std::free(*text);
    *text = nullptr;
}

void kelrpc_uuid_to_wire(const tRpcUuid& uuid, uint8_t out[16]) {
    // 0x3d5295bd goes out as bd 95 52 3d, while data4 keeps its order because it is already single
    // bytes.
    kelrpc_store_le32(out, uuid.data1);
    kelrpc_store_le16(out + 4, uuid.data2);
    kelrpc_store_le16(out + 6, uuid.data3);
    std::memcpy(out + 8, uuid.data4, 8);
}

tRpcUuid kelrpc_uuid_from_wire(const uint8_t in[16]) {
    tRpcUuid uuid{};
    uuid.data1 = kelrpc_load_le32(in);
    uuid.data2 = kelrpc_load_le16(in + 4);
    uuid.data3 = kelrpc_load_le16(in + 6);
    std::memcpy(uuid.data4, in + 8, 8);
    return uuid;
}
