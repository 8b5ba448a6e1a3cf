/*
 * Throws the code as a tRpcFailure; control never returns here.
 */
#include "remote/rpc/RpcCodes.h"

void kelrpc_raise(uint32_t code) {
    throw tRpcFailure(code);
}
