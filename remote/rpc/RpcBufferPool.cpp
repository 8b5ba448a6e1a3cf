/*
 * Recycles buffer chains from one call to the next through a process-wide list under one mutex. A
 * chain is reset when it is given back, so a waiting chain holds no request memory, and again when
 * it is taken.
 */
#include <mutex>
#include <new>

#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcMessage.h"

namespace {

// Chains given back; freed when the library is unloaded.
struct tRpcChainPool {
    std::mutex mutex;
    std::vector<tRpcBufferChain*> free;
    ~tRpcChainPool() {
        for (tRpcBufferChain* chain : free) delete chain;
    }
};

// Built on first use; the language makes that first construction thread-safe.
tRpcChainPool& pool() {
    static tRpcChainPool instance;
    return instance;
}

}  // namespace

// Uses std::free, so the request buffer must come from a malloc-compatible allocator.
void tRpcBufferChain::reset() {
    std::free(request);
    request = nullptr;
    requestSize = 0;
    inPlaceTotal = 0;
    inPlaceGaps = 0;
    pieces.clear();
    inPlace.clear();
    nextInPlace = 0;
    pieceStart = 0;
}

tRpcBufferChain* kelrpc_take_chain() {
    tRpcBufferChain* chain = nullptr;
    {
        const std::lock_guard<std::mutex> lock(pool().mutex);
        if (!pool().free.empty()) {
            chain = pool().free.back();
            pool().free.pop_back();
        }
    }
    if (chain == nullptr) {
        try {
            chain = new tRpcBufferChain;
        } catch (const std::bad_alloc&) {
            kelrpc_raise(kRpcOutOfMemory);
        }
    }
    chain->reset();
    return chain;
}

// Null is accepted. When the list cannot grow, the chain is deleted instead of kept, so the caller
// sees no failure.
void kelrpc_give_back_chain(tRpcBufferChain* chain) {
    if (chain == nullptr) return;
    chain->reset();
    try {
        const std::lock_guard<std::mutex> lock(pool().mutex);
        pool().free.push_back(chain);
    } catch (const std::bad_alloc&) {
        delete chain;
    }
}
