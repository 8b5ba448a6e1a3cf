#pragma once
// Turns every appearing or vanishing device of one interface type into a
// refresh request to the system model.
#include <memory>

#include "sysconfig/hotplug/tPnPThread.h"

namespace kelvornsae {

class cVornSystem;

// Running it asks the model for a refresh.
class cPnPOperation {
public:
    explicit cPnPOperation(cVornSystem* model) : model_(model) {}
    void operator()() const;

private:
    cVornSystem* model_;
};

class cHotPlugWatcher {
public:
    // Starts both threads; a failure is raised (component 18) with none left running.
    cHotPlugWatcher(const char* interfaceType, cVornSystem* model);
    // Stops both threads.
    ~cHotPlugWatcher() = default;
    cHotPlugWatcher(const cHotPlugWatcher&) = delete;
    cHotPlugWatcher& operator=(const cHotPlugWatcher&) = delete;

private:
    struct tStarted {
        tStarted(const char* interfaceType, cVornSystem* model);
        ::nKELAPAL000::tStatus status;
        nKELAPAL000::tPnPThread<cPnPOperation> thread;
    };
    static std::unique_ptr<tStarted> Start(const char* interfaceType, cVornSystem* model);

    cVornSystem* model_;
    std::unique_ptr<tStarted> started_;
};

}  // namespace kelvornsae
