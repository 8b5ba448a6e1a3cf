/*
 * Keeps one process-wide wait time in an atomic, so threads can read and set it without a lock.
 */
#include "ipstack/proxy/ProxyProcess.h"

#include <atomic>

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr int32_t kDefaultAddressWait = 30000;

std::atomic<int32_t> g_addressWait{kDefaultAddressWait};

}  // namespace

int32_t GetProxyAddressWait() { return g_addressWait.load(); }

void SetProxyAddressWait(int32_t milliseconds) { g_addressWait.store(milliseconds); }

}  // namespace nKELVRNIPSTACK_23_8
