/*
 * Builds one recursive mutex on first use and shares it through instance(). The usable_ flag
 * records whether setup succeeded; lock, unlock and the destructor test it, so a mutex that was
 * not initialised is not touched.
 */
#include "database/api/ApiLock.h"

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

namespace kelvorndb {

namespace {
// A lock that cannot be set up is reported once through the foundation's
// status record; the exports then run unserialised.
void reportSetupFailure() {
    kelerr::Status status;
    status.SetCodeWithLocation(kelapalerr_softwareFaultAPALInternalUseOnly, KELERR_LOCATION("kelvornDB", kelapalerr_softwareFaultAPALInternalUseOnly),
                               nullptr);
}
}  // namespace

ApiLock& ApiLock::instance() {
    // Initialisation of a local static is thread-safe, so threads racing on the first call get the
    // same finished lock.
    static ApiLock lock;
    return lock;
}

ApiLock::ApiLock() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        reportSetupFailure();
        return;
    }
    // The mutex is initialised only after both attributes were accepted. The attribute object can
    // be destroyed afterwards, as the mutex no longer depends on it.
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
              pthread_mutex_init(&mutex_, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    usable_ = ok;
    if (!ok) reportSetupFailure();
}

ApiLock::~ApiLock() {
    if (usable_) pthread_mutex_destroy(&mutex_);
}

void ApiLock::lock() {
    if (usable_) pthread_mutex_lock(&mutex_);
}

void ApiLock::unlock() {
    if (usable_) pthread_mutex_unlock(&mutex_);
}

}  // namespace kelvorndb
