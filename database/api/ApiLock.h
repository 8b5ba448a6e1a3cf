#pragma once
// The one process-wide lock of the database exports: recursive, with
// priority inheritance, so the writers that run under it may call the
// exports again.
#include <pthread.h>

namespace kelvorndb {

class ApiLock {
public:
    static ApiLock& instance();

    void lock();
    void unlock();
    bool isUsable() const { return usable_; }

private:
    ApiLock();
    ~ApiLock();
    pthread_mutex_t mutex_;
    bool usable_ = false;
};

class ApiLockGuard {
public:
    ApiLockGuard() { ApiLock::instance().lock(); }
    ~ApiLockGuard() { ApiLock::instance().unlock(); }
    ApiLockGuard(const ApiLockGuard&) = delete;
    ApiLockGuard& operator=(const ApiLockGuard&) = delete;
};

}  // namespace kelvorndb
