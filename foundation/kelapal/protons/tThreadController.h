#pragma once
// Owns one POSIX thread: starts it with a scheduling priority and a name,
// and joins it. The destructor neither joins nor detaches: join first.
#include <pthread.h>

#include "foundation/kelapal/protons/iThread.h"
#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

class tThreadController {
public:
    tThreadController() = default;
    virtual ~tThreadController() = default;
    tThreadController(const tThreadController&) = delete;
    tThreadController& operator=(const tThreadController&) = delete;

    // Runs object->run() on a new thread named `name` (cut to 15
    // characters by the kernel). Priority above 0 asks for SCHED_RR with
    // that priority, 0 for SCHED_OTHER, both with explicit scheduling.
    // Already running: kelapalerr_threadRunning (-52016); attribute or
    // creation failures: kelapalerr_osFault (-52008); a null object:
    // kelapalerr_invalidParameter. A null name keeps the inherited name.
    void Start(iThread* object, int priority, const char* name, tStatus& status);
    // Start with priority 0 and the name "vorn".
    void StartDefault(iThread* object, tStatus& status);
    // Waits for the started thread; a second Join without a new Start does
    // nothing.
    void Join();

    bool IsRunning() const { return running_; }
    bool IsJoinable() const { return joinable_; }

private:
    struct tStartRecord {
        iThread* object = nullptr;
        void (*body)(iThread*) = nullptr;
        char* name = nullptr;  // heap copy, taken and freed by the new thread
    };

    static void* ThreadEntry(void* record);
    static void RunBody(iThread* object);

    pthread_t handle_{};
    tStartRecord start_;
    bool running_ = false;
    bool joinable_ = false;
};

}  // namespace nKELAPAL000
