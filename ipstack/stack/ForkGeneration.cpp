#include "ipstack/stack/ForkGeneration.h"

#include <pthread.h>

#include <atomic>

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

std::atomic<uint32_t> g_generation{0};

// Runs in the child only, while it has one thread.
void CountFork() { g_generation.fetch_add(1, std::memory_order_relaxed); }

const bool g_counting = pthread_atfork(nullptr, nullptr, CountFork) == 0;

}  // namespace

uint32_t ForkGeneration() noexcept {
    static_cast<void>(g_counting);
    return g_generation.load(std::memory_order_relaxed);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
