/*
 * Builds the thread pair as one unit, so the watcher either holds running threads or its
 * constructor throws.
 */
#include "sysconfig/hotplug/cHotPlugWatcher.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/model/cVornSystem.h"

namespace kelvornsae {

void cPnPOperation::operator()() const { model_->RequestRefresh(); }

// The thread reports into status, which must be declared before it so that it exists by then.
cHotPlugWatcher::tStarted::tStarted(const char* interfaceType, cVornSystem* model)
    : thread(interfaceType, cPnPOperation(model), status) {}

std::unique_ptr<cHotPlugWatcher::tStarted> cHotPlugWatcher::Start(const char* interfaceType, cVornSystem* model) {
    auto started = std::make_unique<tStarted>(interfaceType, model);
    if (started->status.IsFatal()) {
        // The code is copied first because status is destroyed together with started.
        const auto code = static_cast<int32_t>(started->status.code);
        started.reset();  // ends whatever thread was started
        throw nZOVURA000::cExceptionBase(kComponent, kFileHotPlug, __LINE__, code);
    }
    return started;
}

cHotPlugWatcher::cHotPlugWatcher(const char* interfaceType, cVornSystem* model)
    : model_(model), started_(Start(interfaceType, model_)) {}

}  // namespace kelvornsae
