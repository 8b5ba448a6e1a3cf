#pragma once
// The routines a client stub calls to run one operation.
#include <cstdint>

#include "remote/rpc/RpcMessage.h"
#include "remote/rpc/RpcTimeouts.h"

struct tRpcBinding;

inline constexpr uint32_t kRpcLongestReplyBody = 64u << 20;  // larger bodies are refused
inline constexpr size_t kRpcLargestTransfer = 262144;          // bytes per send or receive

// Fills the message and the state and takes a buffer chain from the pool.
// Raises 14 when memory is short, 1766 on any other failure.
void kelrpc_start_call(tRpcMessage& message, tRpcMarshalState& state, const tRpcStubDesc& stub,
                       const tRpcInterfaceSpec& interface);
// Adds 4 + count to the request length; an array of more than 4000 bytes
// adds 7 more and is registered for sending in place.
void kelrpc_size_array(tRpcMarshalState& state, const void* array, uint32_t count);
// Connects the binding when needed (raises 1759, or 1722 for any other
// failure) and makes the request buffer (raises 14).
void kelrpc_get_buffer(tRpcMarshalState& state, uint64_t length, tRpcBinding& binding);

void kelrpc_marshal_long(tRpcMarshalState& state, uint32_t value);
void kelrpc_marshal_byte(tRpcMarshalState& state, uint8_t value);
void kelrpc_marshal_array(tRpcMarshalState& state, const void* array, uint32_t count);

// Runs the call; afterwards the message and the cursor hold the reply body.
void kelrpc_send_receive(tRpcMarshalState& state);
// True when the reply is not in the client's own data representation.
bool kelrpc_reply_needs_conversion(const tRpcMarshalState& state);
// Byte-reverses the reply's values in place (the parameters read from the
// reply, then the status).
void kelrpc_convert_reply(tRpcMarshalState& state, const tRpcStubDesc& stub);

// Reply fields at the cursor; a field that does not fit the body, or an
// array longer than `capacity`, raises 1726.
uint32_t kelrpc_unmarshal_long(tRpcMarshalState& state);
uint8_t kelrpc_unmarshal_byte(tRpcMarshalState& state);
void kelrpc_unmarshal_array(tRpcMarshalState& state, void* buffer, uint32_t capacity);

// Frees the reply body and gives the buffer chain back to the pool.
void kelrpc_end_call(tRpcMarshalState& state);

// 0 when the connection is usable or was made again (by the call's deadline
// `within` when given); else a failure code. The caller holds the
// binding's mutex.
int kelrpc_check_connection(tRpcBinding& binding, const tRpcDeadline* within = nullptr);
// Whether the peer has closed the connection (or it broke) while no call
// was on it. The caller holds the binding's mutex.
bool kelrpc_peer_has_closed(tRpcBinding& binding);
// Sends all bytes before the deadline; 0 or an error number (ETIMEDOUT once
// the deadline has passed). *accepted counts the bytes taken.
int kelrpc_write_all(tRpcBinding& binding, const uint8_t* data, size_t length, size_t* accepted,
                     const tRpcDeadline& deadline);
// Reads exactly `length` bytes before the deadline: 0 or -2 (closed or no
// socket), -3 (error), -4 (time-out). *got counts the bytes read.
int kelrpc_read_exact(tRpcBinding& binding, uint8_t* data, size_t length, size_t* got, const tRpcDeadline& deadline);
// Reads one reply into the message: 0 for the awaited call's reply, with
// the status of its header (0 for a normal reply, else the server's fault)
// in *status; 1831 for a reply to another call, 1756, 14, or -1 for a
// failed read. A fault of 1831 is a status, never taken for another call.
int kelrpc_read_reply(tRpcBinding& binding, uint32_t callId, tRpcMessage& message, const tRpcDeadline& deadline,
                      uint32_t* status);

// Process-wide call ids: 1, 2, ... 0xFFFFFFFF, 1 (0 is skipped).
uint32_t kelrpc_next_call_id();
// Sets the counter the next call id is taken from.
void kelrpc_set_call_counter(uint32_t value);
