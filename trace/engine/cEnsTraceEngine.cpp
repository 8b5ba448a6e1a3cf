/*
 * Sets up tracing on the first Init and then passes each record to the back end the settings
 * chose. Initialise publishes the back end pointer and then the init count; Begin, End and Flush
 * load only the pointer and do nothing with a back end while it is null, as it is when tracing is
 * off. Begin must come before End for a record, since it clears the fields End fills.
 */
#include "trace/engine/cEnsTraceEngine.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

#include "foundation/kelapal/quarks/kelapalClock.h"
#include "trace/backend/cEnsTraceFile.h"
#include "trace/backend/cEnsTraceMemory.h"

namespace nVORNTRACE000 {

cEnsTraceEngine::cEnsTraceEngine(tEnsTraceLocations locations) : locations_(std::move(locations)) {}

// Other threads must have stopped tracing by now, as a pointer they already loaded would dangle.
cEnsTraceEngine::~cEnsTraceEngine() { delete backend_.exchange(nullptr); }

void cEnsTraceEngine::Initialise() {
    nKELAPAL000::tStatus status;
    if (locations_.settingsPath)
        ReadTraceSettingsFile(*locations_.settingsPath, settings_);
    else
        ReadTraceSettings(settings_, status);

    iEnsTraceBackend* backend = nullptr;
    if (settings_.enable) {
        if (settings_.directWrite)
            backend = new (std::nothrow) cEnsTraceFile(settings_.depth, status, locations_.logFolder);
        else
            backend = new (std::nothrow) cEnsTraceMemory(settings_.depth, status, locations_.logFolder);
        if (!backend)
            status.SetCode(kelapalerr_memoryFull, kTraceComponentName, __FILE__, __LINE__);
    }
    // Returning before the count rises is what lets the next Init try again.
    if (status.IsFatal()) {
        delete backend;
        return;
    }
    // The count goes up last, so a thread that reads 1 with acquire also sees the finished
    // settings and back end.
    backend_.store(backend, std::memory_order_release);
    initCount_.fetch_add(1, std::memory_order_release);
}

int cEnsTraceEngine::Answer(uint32_t componentId) const {
    // Also guards the array index below: with 32 components, id 31 is the last one looked up.
    if (componentId >= kTraceComponentCount) return 0;
    if (!settings_.allComponents && !settings_.components[componentId]) return 0;
    return settings_.enable ? 1 : 0;
}

int cEnsTraceEngine::Init(uint32_t componentId) {
    if (initCount_.load(std::memory_order_acquire) == 0) {
        // Settings are written only here, under the lock; once the count is
        // above 0 they no longer change.
        std::lock_guard<std::mutex> lock(initMutex_);
        // Checked again because another thread may have finished the set-up while this one waited
        // for the lock.
        if (initCount_.load(std::memory_order_relaxed) == 0) Initialise();
        return Answer(componentId);
    }
    return Answer(componentId);
}

void cEnsTraceEngine::Begin(tEnsTraceRecord* record) {
    if (!record) return;
    record->process = int32_t(getpid());
    // Keeps only the low 32 bits of the thread handle.
    record->thread = int32_t(uint64_t(pthread_self()));
    record->end = 0;
    record->status = 0;
    record->slot = 0;
    record->finished = 0;
    record->self = record;
    iEnsTraceBackend* backend = Backend();
    if (!backend) return;
    backend->Begin(record);
    // The clock is read last here and first in End, so the back end's own work is not counted in
    // the duration.
    record->start = settings_.duration ? nKELAPAL000::GetMonotonicNanoseconds() : 0;
}

void cEnsTraceEngine::End(tEnsTraceRecord* record) {
    if (!record) return;
    iEnsTraceBackend* backend = Backend();
    if (backend && settings_.duration) record->end = nKELAPAL000::GetMonotonicNanoseconds();
    record->finished = 1;
    if (backend) backend->End(record);
}

void cEnsTraceEngine::Flush() {
    if (iEnsTraceBackend* backend = Backend()) backend->Flush();
}

}  // namespace nVORNTRACE000
