/*
 * Runs an iThread object on one thread at a time and waits for its end. Start fills start_ and
 * hands its address to ThreadEntry on the new thread; Join clears running_, after which Start may
 * be used again. The flags have no lock, so calls to Start and Join on one controller must not
 * overlap.
 */
#include "foundation/kelapal/protons/tThreadController.h"

#include <sched.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

#include "foundation/kelapal/protons/protonsReport.h"

namespace nKELAPAL000 {

namespace {
constexpr const char kDefaultThreadName[] = "vorn";
}

void tThreadController::RunBody(iThread* object) { object->run(); }

// The record lies inside the controller, so the controller must outlive its use here. The name is
// set on this side because PR_SET_NAME acts on the calling thread.
void* tThreadController::ThreadEntry(void* raw) {
    auto* record = static_cast<tStartRecord*>(raw);
    if (record->name) {
        prctl(PR_SET_NAME, record->name, 0, 0, 0);
        std::free(record->name);
        record->name = nullptr;
    }
    record->body(record->object);
    return nullptr;
}

void tThreadController::Start(iThread* object, int priority, const char* name, tStatus& status) {
    // After a successful start only Join clears running_, so a thread whose run() has returned
    // still counts as running until joined.
    if (running_) {
        KEL_PROTONS_REPORT(status, kelapalerr_threadRunning);
        return;
    }
    if (joinable_) {
        handle_ = pthread_t{};
        running_ = false;
        joinable_ = false;
    }
    if (status.IsFatal()) return;
    if (!object) {
        KEL_PROTONS_REPORT(status, kelapalerr_invalidParameter);
        return;
    }

    start_.object = object;
    start_.body = &RunBody;
    start_.name = nullptr;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        KEL_PROTONS_REPORT(status, kelapalerr_osFault);
        return;
    }
    sched_param parameter{};
    parameter.sched_priority = priority;
    bool created = false;
    // Without explicit scheduling the new thread would inherit its creator's policy and priority
    // instead of these.
    if (pthread_attr_setschedpolicy(&attributes, priority > 0 ? SCHED_RR : SCHED_OTHER) == 0 &&
        pthread_attr_setschedparam(&attributes, &parameter) == 0 &&
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0) {
        start_.name = name ? strdup(name) : nullptr;
        created = (start_.name || !name) && pthread_create(&handle_, &attributes, &ThreadEntry, &start_) == 0;
    }
    pthread_attr_destroy(&attributes);

    if (created) {
        if (!status.IsFatal()) {
            running_ = true;
            joinable_ = true;
        }
        return;
    }
    KEL_PROTONS_REPORT(status, kelapalerr_osFault);
    // No thread took over the name copy, so it is freed here.
    std::free(start_.name);
    start_.name = nullptr;
    running_ = false;
    joinable_ = false;
}

void tThreadController::StartDefault(iThread* object, tStatus& status) {
    Start(object, 0, kDefaultThreadName, status);
}

void tThreadController::Join() {
    if (!joinable_ || !running_) return;
    pthread_join(handle_, nullptr);
    running_ = false;
}

}  // namespace nKELAPAL000
