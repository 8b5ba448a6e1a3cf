#pragma once
// 16-byte identifiers of the RPC run time: text form and wire layout.
#include <cstdint>

struct tRpcUuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline constexpr int kRpcUuidTextLength = 36;

// Lowercase 8-4-4-4-12 text into a new text (release with kelrpc_free_text).
// 0, or 14 when memory is short; a null output does nothing and gives 0.
int kelrpc_uuid_to_text(const tRpcUuid& uuid, char** text);
// Frees a text made by the run time and clears the pointer.
void kelrpc_free_text(char** text);

// Wire layout: data1, data2, data3 little-endian, then data4 in order.
void kelrpc_uuid_to_wire(const tRpcUuid& uuid, uint8_t out[16]);
tRpcUuid kelrpc_uuid_from_wire(const uint8_t in[16]);
