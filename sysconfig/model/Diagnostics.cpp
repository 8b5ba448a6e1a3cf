// Self test and reset of a device through the bus API.
#include <atomic>
#include <chrono>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "kelvornStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/model/Pause.h"
#include "sysconfig/model/cVornSystem.h"
#include "sysconfig/model/tSystemSession.h"

namespace kelvornsae {

namespace {

// The progress is asked again after a short pause, until it reaches 100,
// fails, or the time limit ends the test as failed.
constexpr uint32_t kProgressPauseMs = 10;
constexpr uint32_t kPercentDone = 100;
// Shared by the whole process; a test reads it once at its start, so a change affects later tests
// only.
std::atomic<uint32_t> g_selfTestLimitMs{kSelfTestTimeoutMs};

}  // namespace

void cVornSystem::SetSelfTestTimeout(uint32_t milliseconds) { g_selfTestLimitMs = milliseconds; }

// Turns an item name into a serial number under the device lock, which ends on return, so a long
// self test does not hold the device list. A device with an FPGA version mismatch is refused for a
// self test but not for a reset.
uint32_t cVornSystem::SerialOfDeviceItem(const wchar_t* item, bool forSelfTest) {
    const auto lock = LockLoadedDevices();
    const cVornDevice* device = FindDeviceByItemName(item);
    if (forSelfTest && device->DeviceStatus().GetCode() == kelvornErrHwFpgaVersionMismatch)
        throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, kelvornErrHwFpgaVersionMismatch);
    return device->SerialNumber();
}

void cVornSystem::SelfTest(const wchar_t* item) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "SelfTest");
    cEnsTraceEndGuard endGuard(trace);
    tSystemSession system;
    const uint32_t device = system.FindDeviceBySerial(SerialOfDeviceItem(item, true));
    const tBusApi& api = BusApi();
    ThrowApiError(api.qvStartSelfTest(device), __LINE__);
    uint32_t percent = 0;
    int32_t progress = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_selfTestLimitMs.load());
    // The first query runs without a pause or limit check, so even a limit of 0 asks once. With
    // progress 0 and percent 40, the next round checks the limit, pauses 10 ms and asks again;
    // percent 100 or a negative progress ends the loop.
    for (bool first = true; percent < kPercentDone && progress >= 0; first = false) {
        if (!first) {
            if (std::chrono::steady_clock::now() > end) break;
            PauseMilliseconds(kProgressPauseMs);
        }
        progress = api.qvProgressSelfTest(device, &percent);
    }
    bool passed = false;
    // Reached after completion, failure and timeout alike, so a started test is stopped before its
    // outcome is raised; a progress error then takes precedence over a stop error.
    const int32_t stopped = api.qvStopSelfTest(device, &passed);
    ThrowApiError(progress, __LINE__);
    ThrowApiError(stopped, __LINE__);
    // A test that never completed did not pass.
    if (!passed || percent < kPercentDone)
        throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, kelvornErrInternal);
}

void cVornSystem::ResetDevice(const wchar_t* item) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "ResetDevice");
    cEnsTraceEndGuard endGuard(trace);
    tSystemSession system;
    const uint32_t device = system.FindDeviceBySerial(SerialOfDeviceItem(item, false));
    ThrowApiError(BusApi().qvResetDevice(device), __LINE__);
}

}  // namespace kelvornsae
