/*
 * Builds a recursive, priority-inheriting pthread mutex and sets created_ only once every step has
 * succeeded. The other methods test that flag, so they never touch an uninitialised handle.
 */
#include "foundation/kelapal/protons/tMutex.h"

#include "foundation/kelapal/protons/protonsReport.h"

namespace nKELAPAL000 {

tMutex::tMutex(tStatus& status) {
    if (status.IsFatal()) return;
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        KEL_PROTONS_REPORT(status, kelapalerr_softwareFaultAPALInternalUseOnly);
        return;
    }
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
              pthread_mutex_init(&mutex_, &attributes) == 0;
    // The attributes are no longer needed after initialisation and are released on success and
    // failure alike.
    pthread_mutexattr_destroy(&attributes);
    if (!ok) {
        KEL_PROTONS_REPORT(status, kelapalerr_softwareFaultAPALInternalUseOnly);
        return;
    }
    created_ = true;
}

tMutex::~tMutex() {
    if (created_) pthread_mutex_destroy(&mutex_);
}

void tMutex::Lock() {
    if (created_) pthread_mutex_lock(&mutex_);
}

void tMutex::Unlock() {
    if (created_) pthread_mutex_unlock(&mutex_);
}

// The owning thread succeeds here too, as the mutex is recursive, and then owes one more Unlock.
bool tMutex::TryLock() { return created_ && pthread_mutex_trylock(&mutex_) == 0; }

}  // namespace nKELAPAL000
