#pragma once
// Entry functions of the J1939 stack: the only place where the stack turns
// exceptions into status words.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/j1939/iJ1939Callbacks.h"

namespace qvJ1939 {

class cTask;
class cDriverObj;
class cECU;

std::shared_ptr<cTask> CreateStack(const std::shared_ptr<kelvrnpi::iJ1939Callbacks>& callbacks, cEnsStatus& status);
// CreateStack without starting the threads: the caller steps the engine
// (ProcessReceivedFrames, ProcessTransmit) itself.
std::shared_ptr<cTask> CreateStackWithoutThreads(const std::shared_ptr<kelvrnpi::iJ1939Callbacks>& callbacks,
                                                 cEnsStatus& status);
int32_t DestroyStack(std::shared_ptr<cTask>& task);
std::shared_ptr<cDriverObj> CreateDriverObj(const std::shared_ptr<cTask>& task, bool isOutput, uint32_t kind,
                                            uint32_t timingType, uint32_t payloadLengthMax, uint32_t protocol,
                                            const uint32_t* address, uint32_t addressBytes, cEnsStatus& status);
void AttachEcu(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj,
               const std::shared_ptr<cECU>& ecu, cEnsStatus& status);
void SetProperty(const std::shared_ptr<cDriverObj>& driverObj, uint32_t id, const void* value, uint32_t size,
                 cEnsStatus& status);
void GetProperty(const std::shared_ptr<cDriverObj>& driverObj, uint32_t id, uint32_t size, void* value,
                 cEnsStatus& status);
void ReadFrames(const std::shared_ptr<cDriverObj>& driverObj, uint8_t* buffer, uint32_t size, uint32_t* bytes,
                uint32_t limit, uint32_t* frames, cEnsStatus& status);
void Start(const std::shared_ptr<cDriverObj>& driverObj, cEnsStatus& status);
cEnsStatus Stop(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj);
// Sleeps the given milliseconds between polls of a wait; false ends the
// wait (it was aborted).
using tPollPause = std::function<bool(uint32_t milliseconds)>;
// A plain sleep that never ends the wait.
bool SleepBetweenPolls(uint32_t milliseconds);
// Writes all records or none: the longer ones wait for room in the driver
// object's queue up to the time-out, the others for room on the port.
void WriteFrames(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj,
                 const uint8_t* records, uint32_t size, const kelvrnpi::cTimeout& timeout, cEnsStatus& status,
                 const tPollPause& pause = SleepBetweenPolls);
void WaitForTransmitComplete(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj,
                             const kelvrnpi::cTimeout& timeout, cEnsStatus& status,
                             const tPollPause& pause = SleepBetweenPolls);
// Removes a driver object from its stack (stopping the threads when it is
// the last one), from the ECUs' listeners and from the transfers.
cEnsStatus DetachDriverObj(const std::shared_ptr<cTask>& task, const std::shared_ptr<cDriverObj>& driverObj);

}  // namespace qvJ1939
