/*
 * Wraps a pthread mutex together with a heap record of its current holder.
 */
#include "foundation/comruntime/kelMutex.h"

#include <cstdlib>

CKELMutex::CKELMutex() : record_(new Record{0, 0, {}}) {
    pthread_mutex_init(&record_->mutex, nullptr);
}

CKELMutex::~CKELMutex() {
    pthread_mutex_destroy(&record_->mutex);
    delete record_;
}

void CKELMutex::Lock() {
    pthread_mutex_lock(&record_->mutex);
    if (record_->locked) std::abort();
    record_->owner = pthread_self();
    record_->locked = 1;
}

void CKELMutex::Unlock() {
    // The mark is cleared while the mutex is still held; otherwise the next Lock() could find it
    // set and abort.
    record_->locked = 0;
    record_->owner = 0;
    pthread_mutex_unlock(&record_->mutex);
}
