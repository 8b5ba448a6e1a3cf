#pragma once
// A plain, non-recursive mutex. Finding the record marked locked right after
// taking the mutex means it is corrupt, and the process aborts.
#include <pthread.h>

#include <cstdint>

class CKELMutex {
public:
    CKELMutex();
    virtual ~CKELMutex();
    CKELMutex(const CKELMutex&) = delete;
    CKELMutex& operator=(const CKELMutex&) = delete;

    void Lock();
    void Unlock();

private:
    struct Record {
        int32_t locked;
        pthread_t owner;
        pthread_mutex_t mutex;
    };
    Record* record_;
};
