#pragma once
// A J1939 stack: the plug-in's frame-I/O callbacks, the registered driver
// objects, the ECUs that claim addresses for them, and the transport engine.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/j1939/J1939Mutex.h"
#include "plugin/j1939/cTP.h"
#include "plugin/j1939/iJ1939Callbacks.h"

namespace qvJ1939 {

class cECU;
class cDriverObj;

class cTask {
public:
    cTask();
    cTask(const cTask&) = delete;
    cTask& operator=(const cTask&) = delete;
    ~cTask();

    std::shared_ptr<kelvrnpi::iJ1939Callbacks> GetCallbacks() const;
    void SetCallbacks(std::shared_ptr<kelvrnpi::iJ1939Callbacks> callbacks);
    int32_t WriteFramesToBus(const uint8_t* records, uint32_t size, const kelvrnpi::cTimeout& timeout);
    void ForwardAddressClaimed(const uint8_t* record);
    void ForwardRequest(const uint8_t* record);
    // Adds an ECU to the task's weak list (under the task mutex).
    void AddEcu(const std::shared_ptr<cECU>& ecu);

    // The task mutex; taken before the transmit-buffer, queue and ECU mutexes.
    cRecursiveMutex Mutex;
    std::vector<cDriverObj*> DriverObjs;
    std::vector<std::weak_ptr<cECU>> Ecus;
    cTP Tp;

private:
    template <typename tVisit>
    void ForEachEcu(tVisit visit);

    mutable std::mutex m_callbacksMutex;
    std::shared_ptr<kelvrnpi::iJ1939Callbacks> m_callbacks;
};

}  // namespace qvJ1939
