/*
 * Ties a recursive mutex to the object's lifetime and forwards Lock and Unlock to it.
 */
#include "foundation/comruntime/kelCS.h"

#include "foundation/vbx/core/vbxRecursiveMutex.h"

namespace Quillbox {

CkelCS::CkelCS() { CreateMutex(*this); }

CkelCS::~CkelCS() { DestroyMutex(*this); }

void CkelCS::Set(int value) { value_ = value; }

int CkelCS::Lock(uint32_t /*timeout*/) {
    kel::vbx::RecursiveMutex::Lock(mutex_);
    return 1;
}

void CkelCS::Unlock() { kel::vbx::RecursiveMutex::Unlock(mutex_); }

// An existing mutex is kept, so a second call neither replaces nor leaks it.
void CkelCS::CreateMutex(CkelCS& cs) {
    if (!cs.mutex_) kel::vbx::RecursiveMutex::Create(cs.mutex_);
}

void CkelCS::DestroyMutex(CkelCS& cs) { kel::vbx::RecursiveMutex::Destroy(cs.mutex_); }

}  // namespace Quillbox
