/*
 * Handles creation failure and the two-stage teardown of a counted object, using atomic counts
 * without a lock.
 */
#include "foundation/kelhtl/kelhtlSharedPtr.h"

namespace kelhtl::internal {

SharedPtrStorageIndirect* SharedPtrStorageIndirect::Create(void* object, Deleter deleter,
                                                           nKELAPAL000::tStatus& status) {
    SharedPtrStorageIndirect* storage = nullptr;
    if (!status.IsFatal()) {
        storage = new (std::nothrow) SharedPtrStorageIndirect(object, deleter);
        if (storage == nullptr) status.SetCode(kelapalerr_memoryFull, kelapalComponentName, __FILE__, __LINE__);
    }
    // Both failures end here, so the caller has given up the object whatever the result and must
    // not delete it again.
    if (storage == nullptr && object != nullptr) deleter(object);
    return storage;
}

void SharedPtrStorageIndirect::ReleaseStrong() {
    if (m_strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    m_deleter(m_object);
    m_object = nullptr;
    // Comes last, since it may delete this block.
    ReleaseWeak();
}

bool SharedPtrStorageIndirect::TryAddStrong() {
    uint32_t count = m_strong.load(std::memory_order_relaxed);
    while (count != 0) {
        // A failed exchange reloads count, so a drop to zero in the meantime ends the loop.
        if (m_strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void SharedPtrStorageIndirect::ReleaseWeak() {
    if (m_weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace kelhtl::internal
