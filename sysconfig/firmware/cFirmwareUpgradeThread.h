#pragma once
// The firmware update of one device: a reload of its FPGA image by the bus
// API on a thread of its own, with a state the framework polls.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/kelapal/protons/iThread.h"
#include "foundation/kelapal/protons/tThreadController.h"

namespace kelvornsae {

// Firmware states.
enum : int32_t {
    kFirmwareIdle = 2,
    kFirmwareChangeBegun = -1,
    kFirmwareUpdating = -2,
    kFirmwareRestarting = -4,
    kFirmwareChecked = 0,
    kFirmwareFailed = 5,
};

// How long the restart procedure waits for the device to go away and come
// back, from the start of the update.
inline constexpr uint32_t kFirmwareRestartTimeoutMs = 10000;

class cFirmwareUpgradeThread : public ::nKELAPAL000::iThread {
public:
    cFirmwareUpgradeThread() = default;
    // Joins a running update first.
    ~cFirmwareUpgradeThread() override;
    cFirmwareUpgradeThread(const cFirmwareUpgradeThread&) = delete;
    cFirmwareUpgradeThread& operator=(const cFirmwareUpgradeThread&) = delete;

    // Form factor other than 2, 3, 5: 0xBFF63001; an update in progress:
    // 0x80040385. Else state -1, then waits for a previous update thread.
    void BeginChange(uint32_t serialNumber, uint32_t formFactor);
    // In state -1: state 2 and E_NOTIMPL raised; else 0x80040385.
    void UpdateImage();
    // In state -1: state -2 and the thread started; else 0x80040385.
    void UpdateVersion();
    int32_t GetState() const;
    void SetState(int32_t state);

    void run() override;

    // The restart procedure's time limit (tests shorten it).
    static void SetRestartTimeout(uint32_t milliseconds);

private:
    void RestartProcedure();
    void CheckProcedure();
    bool DeviceIsBack() const;

    uint32_t serialNumber_ = 0;
    uint32_t formFactor_ = 0;
    mutable std::recursive_mutex stateMutex_;
    ::nKELAPAL000::tThreadController thread_;
    int32_t state_ = kFirmwareIdle;
};

}  // namespace kelvornsae
