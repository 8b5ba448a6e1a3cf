/*
 * A firmware update is a small state machine for one device: BeginChange records the serial number
 * and form factor, UpdateVersion starts the thread, and run reloads the FPGA by the procedure the
 * form factor selects. The caller polls GetState for the outcome, because a standard exception on
 * the thread becomes kFirmwareFailed. stateMutex_ guards the state but is not held during bus API
 * work, so polling is not blocked. The thread reads the serial number and form factor without the
 * lock, which relies on BeginChange refusing to replace them during an update.
 */
#include "sysconfig/firmware/cFirmwareUpgradeThread.h"

#include <chrono>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/DevicePropertyIds.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/framework/wzSysInterfaces.h"
#include "sysconfig/model/Pause.h"
#include "sysconfig/model/tSystemSession.h"

namespace kelvornsae {

namespace {

constexpr uint32_t kFileFirmware = 25;
constexpr uint32_t kLoadSignature = 0xF00D0000;
constexpr uint32_t kPollMs = 100;

// Atomic because SetRestartTimeout can run while an update thread reads the value. The restart
// procedure reads it once at its start, so a change does not move a deadline already set.
std::atomic<uint32_t> g_restartTimeoutMs{kFirmwareRestartTimeoutMs};

[[noreturn]] void RaiseFirmware(uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileFirmware, line, code);
}

void RequireBusApi(uint32_t line) {
    cEnsStatus bound;
    if (!LoadBusApi(bound)) RaiseFirmware(line, kelvornErrInternal);
}

bool UpdateRunning(int32_t state) { return state == kFirmwareUpdating || state == kFirmwareRestarting; }

using tClock = std::chrono::steady_clock;

}  // namespace

void cFirmwareUpgradeThread::SetRestartTimeout(uint32_t milliseconds) { g_restartTimeoutMs = milliseconds; }

cFirmwareUpgradeThread::~cFirmwareUpgradeThread() { thread_.Join(); }

void cFirmwareUpgradeThread::BeginChange(uint32_t serialNumber, uint32_t formFactor) {
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex_);
        if (formFactor != 2 && formFactor != 3 && formFactor != 5) RaiseFirmware(__LINE__, kelvornErrInternal);
        if (UpdateRunning(state_)) RaiseFirmware(__LINE__, WZSYS_E_FIRMWARE_STATE);
        serialNumber_ = serialNumber;
        formFactor_ = formFactor;
        state_ = kFirmwareChangeBegun;
    }
    // The previous thread may have stored its final state and still be leaving run, so it is
    // joined before UpdateVersion uses thread_ again. Waiting outside the lock keeps GetState
    // responsive.
    thread_.Join();
}

void cFirmwareUpgradeThread::UpdateImage() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (state_ != kFirmwareChangeBegun) RaiseFirmware(__LINE__, WZSYS_E_FIRMWARE_STATE);
    // The begun change is used up although the call raises: a following UpdateVersion is refused
    // until BeginChange has run again.
    state_ = kFirmwareIdle;
    RaiseFirmware(__LINE__, E_NOTIMPL);
}

void cFirmwareUpgradeThread::UpdateVersion() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (state_ != kFirmwareChangeBegun) RaiseFirmware(__LINE__, WZSYS_E_FIRMWARE_STATE);
    // Set before the start and under the lock, so this assignment cannot overwrite a state stored
    // by the new thread.
    state_ = kFirmwareUpdating;
    ::nKELAPAL000::tStatus started;
    thread_.StartDefault(this, started);
    if (started.IsFatal()) {
        state_ = kFirmwareChangeBegun;
        RaiseFirmware(__LINE__, int32_t(started.code));
    }
}

int32_t cFirmwareUpgradeThread::GetState() const {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    return state_;
}

void cFirmwareUpgradeThread::SetState(int32_t state) {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    state_ = state;
}

void cFirmwareUpgradeThread::run() {
    try {
        if (formFactor_ == 2)
            RestartProcedure();
        else if (formFactor_ == 3 || formFactor_ == 5)
            CheckProcedure();
    } catch (const std::exception&) {
        SetState(kFirmwareFailed);
    }
}

void cFirmwareUpgradeThread::RestartProcedure() {
    // One deadline covers both waits: with the default 10000 ms, a device that is gone after 4 s
    // has 6 s left to come back.
    const tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(g_restartTimeoutMs.load());
    RequireBusApi(__LINE__);
    {
        // This session ends with the block. DeviceIsBack opens a new one for each poll and looks
        // the serial number up again instead of reusing this device handle.
        tSystemSession system;
        const uint32_t device = system.FindDeviceBySerial(serialNumber_);
        ThrowApiError(BusApi().qvLoadFPGA(device, nullptr), __LINE__);
        SetState(kFirmwareRestarting);
        for (;;) {
            uint32_t state = 0;
            if (BusApi().qvGetProperty(device, kPropDevOperationalState, sizeof state, &state) ==
                kelvornErrHwDeviceNotOpen)
                break;
            if (tClock::now() > deadline) RaiseFirmware(__LINE__, kelvornErrInternal);
            PauseMilliseconds(kPollMs);
        }
    }
    // The device has gone away: wait for it to come back.
    while (!DeviceIsBack()) {
        if (tClock::now() > deadline) RaiseFirmware(__LINE__, kelvornErrInternal);
        PauseMilliseconds(kPollMs);
    }
    SetState(kFirmwareIdle);
}

bool cFirmwareUpgradeThread::DeviceIsBack() const {
    try {
        RequireBusApi(__LINE__);
        tSystemSession system;
        const uint32_t device = system.FindDeviceBySerial(serialNumber_);
        uint32_t state = 0;
        return BusApi().qvGetProperty(device, kPropDevOperationalState, sizeof state, &state) !=
               kelvornErrHwDeviceNotOpen;
    } catch (const std::exception&) {
        // A failed session or lookup counts as still absent, so the caller polls on until its
        // deadline.
        return false;
    }
}

void cFirmwareUpgradeThread::CheckProcedure() {
    RequireBusApi(__LINE__);
    tSystemSession system;
    const uint32_t device = system.FindDeviceBySerial(serialNumber_);
    ThrowApiError(BusApi().qvLoadFPGA(device, nullptr), __LINE__);
    uint32_t signature = 0;
    ThrowApiStatus(BusApi().qvGetProperty(device, kPropDevLoadSignature, sizeof signature, &signature), __LINE__);
    // Bit 0 is ignored: 0xF00D0000 and 0xF00D0001 pass, while 0xF00D0002 raises and run stores
    // kFirmwareFailed.
    if ((signature & ~1u) != kLoadSignature) RaiseFirmware(__LINE__, kelvornErrInternal);
    uint32_t version = 0;
    ThrowApiStatus(BusApi().qvGetProperty(device, kPropDevFirmwareVersion, sizeof version, &version), __LINE__);
    if (version != 0) {
        PauseMilliseconds(kPollMs);
        SetState(kFirmwareIdle);
    } else {
        SetState(kFirmwareChecked);
    }
}

}  // namespace kelvornsae
