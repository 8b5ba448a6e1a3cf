/*
 * Changes counts while a scoped Locked object holds the shared mutex, which is built on first use
 * so that earlier static initializers can already count.
 */
#include "foundation/comruntime/kelComRefCount.h"

#include "foundation/comruntime/kelMutex.h"

namespace {
CKELMutex& ComMutex() {
    static CKELMutex mutex;
    return mutex;
}
// Created while the library loads.
[[maybe_unused]] CKELMutex& kLoadTimeComMutex = ComMutex();

class Locked {
public:
    Locked() { ComMutex().Lock(); }
    ~Locked() { ComMutex().Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};
}  // namespace

int KelComIncrement(int* count) {
    Locked lock;
    return ++*count;
}

// The new count is read before the lock is released, so just one of several concurrent callers
// sees it reach 0.
int KelComDecrement(int* count) {
    Locked lock;
    return --*count;
}
