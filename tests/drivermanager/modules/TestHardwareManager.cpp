// A hardware manager for the driver-manager tests: knows at most one port,
// hands out one device-port object and system-information objects, and
// records what it was asked. TEST_TYPE_NAME is its device-interface type
// name; TEST_ACQUIRE_ONLY leaves out the release entry point.
#include <cstring>

#include "kelvrndm.h"
#include "tests/drivermanager/modules/TestModuleControl.h"
#include "kelvornStatus.h"

namespace {

using namespace nVORNDM120;

// Answers acquire calls by interface type: a device-port request gets the one static port if it
// matches the configured port, and a system-information request gets a new heap object. This
// control block is the state they share: a test writes settings into it and reads counters back,
// and the objects consult it at call time, so changes apply to objects already handed out. Objects
// go back through the release function, which tells the static port from heap objects by address.
dmtest::tHwmControl g_control;

// Keeps an error that is already in the status, so the first failure wins. Returning void lets
// void callers write "return Fail(...)".
void Fail(cEnsStatus* status, int32_t code) {
    if (status->IsNonFatal()) *status = dmtest::MakeErrorStatus(code);
}

// Holds no data of its own, so one static instance can serve every acquire.
class cTestDevPort final : public iDevPortEnsIF {
public:
    // Read from the control block on each call, so a test can make the port report a type other
    // than the default 8.
    uint32_t GetVersion() const override { return g_control.devicePortType; }
    uint32_t GetConstant() const override { return 0; }
    void ReservedSlot4() override {}
    void ReservedSlot5() override {}
    void ReservedSlot6() override {}
    void ReservedSlot7() override {}
    bool LockPort(uint32_t lockArgument, cEnsStatus*) override {
        // Locks are counted, not enforced: a second lock without an unlock succeeds too.
        ++g_control.portLocks;
        g_control.lastLockArgument = lockArgument;
        return true;
    }
    void UnlockPort(cEnsStatus*) override { ++g_control.portUnlocks; }
    void ReservedSlot10() override {}
    void ReservedSlot11() override {}
    void ReservedSlot12() override {}
    const char* GetDeviceInterfaceName() override { return TEST_TYPE_NAME; }
    void ReservedSlot14() override {}
};

cTestDevPort g_port;

// The recorded methods pass their slot number to Note as a literal, which has to stay in step with
// the interface. Numbers 14 and 15 do not occur because GetDeviceInterfaceName and ReservedSlot15
// are not recorded.
class cTestSysInfo final : public iHwSysInfoEnsIF {
public:
    uint32_t GetVersion() const override { return kSystemInfoType; }
    uint32_t GetConstant() const override { return 0; }

    void GetSystemProperty(uint32_t id, uint32_t size, void* buffer, uint32_t* returned, cEnsStatus*) override {
        Note(4, 0, 0);
        uint32_t value = 0;
        uint32_t bytes = 0;
        if (id == 0x06E10002) {
            // Whole four-byte indices that fit, capped by the device count: size 10 with 5 devices
            // gives n = 2, indices 0 and 1, and 8 bytes returned. The cap holds for a null buffer
            // too, so size 0 reports 0 bytes.
            const uint32_t n = size / 4 < g_control.deviceCount ? size / 4 : g_control.deviceCount;
            if (buffer != nullptr) {
                for (uint32_t i = 0; i < n; ++i) std::memcpy(static_cast<char*>(buffer) + 4 * i, &i, 4);
            }
            bytes = 4 * n;
        } else if (id == 0xE1000C) {
            value = g_control.deviceCount;
            if (buffer != nullptr && size >= 4) std::memcpy(buffer, &value, 4);
            // Reported even if the buffer was null or too small to be written.
            bytes = 4;
        }
        // An id matched by neither branch gives 0 bytes and no error.
        if (returned != nullptr) *returned = bytes;
    }
    void GetDeviceProperty(uint32_t device, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                           cEnsStatus* status) override {
        Note(5, device, 0);
        // Leaves buffer and returned untouched, though the call has already been recorded. With
        // the default device count of 0, every index is refused.
        if (device >= g_control.deviceCount) return Fail(status, kelvornErrInvalidReference);
        uint32_t bytes = 0;
        if (id == 0x06E20002) {
            // Every device has the same number of ports, listed as indices from 0.
            const uint32_t n = size / 4 < g_control.portCount ? size / 4 : g_control.portCount;
            if (buffer != nullptr) {
                for (uint32_t i = 0; i < n; ++i) std::memcpy(static_cast<char*>(buffer) + 4 * i, &i, 4);
            }
            bytes = 4 * n;
        } else if (buffer != nullptr && size >= 4) {
            std::memcpy(buffer, &id, 4);  // echoes the id
            bytes = 4;
        }
        if (returned != nullptr) *returned = bytes;
    }
    void SetDeviceProperty(uint32_t device, uint32_t, uint32_t, const void*, cEnsStatus*) override {
        Note(6, device, 0);
    }
    void GetPortProperty(uint32_t device, uint32_t port, uint32_t id, uint32_t size, void* buffer,
                         uint32_t* returned, cEnsStatus*) override {
        // Neither index is checked against the configured counts; both are only recorded.
        Note(7, device, port);
        if (buffer != nullptr && size >= 4) std::memcpy(buffer, &id, 4);
        if (returned != nullptr) *returned = 4;
    }
    void StartLedBlink(uint32_t device, uint32_t port, cEnsStatus*) override { Note(8, device, port); }
    void StopLedBlink(uint32_t device, uint32_t port, cEnsStatus*) override { Note(9, device, port); }
    bool BeginTest(uint32_t device, cEnsStatus*) override {
        Note(10, device, 0);
        return true;
    }
    // Progress stays at 50, so a caller polling for 100 would never finish. The percent pointer
    // must not be null.
    void TestDevice(uint32_t device, uint32_t* percent, cEnsStatus*) override {
        Note(11, device, 0);
        *percent = 50;
    }
    bool EndTest(uint32_t device, cEnsStatus*) override {
        Note(12, device, 0);
        return true;
    }
    void LoadFpga(uint32_t device, const char*, cEnsStatus*) override { Note(13, device, 0); }
    const char* GetDeviceInterfaceName() override { return TEST_TYPE_NAME; }
    bool ReservedSlot15() override { return true; }
    void LoadFpgaFromImage(uint32_t device, const void*, uint32_t, cEnsStatus*) override { Note(16, device, 0); }
    void ReadRegister(uint32_t device, uint32_t, uint32_t, uint32_t* value, cEnsStatus*) override {
        Note(17, device, 0);
        *value = 0x1234;
    }
    void WriteRegister(uint32_t device, uint32_t, uint32_t, uint32_t, cEnsStatus*) override { Note(18, device, 0); }
    void WritePacket(uint32_t device, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t, const void*,
                     cEnsStatus*) override {
        Note(19, device, 0);
    }
    void SetPortProperty(uint32_t device, uint32_t port, uint32_t, uint32_t, const void*, cEnsStatus*) override {
        Note(20, device, port);
    }
    void ResetDevice(uint32_t device, cEnsStatus*) override { Note(21, device, 0); }

private:
    // Overwrites the previous record whichever object was called, so a test has to look before
    // making the next call. Methods without a device or port pass 0, which reads the same as index
    // 0.
    static void Note(uint32_t slot, uint32_t device, uint32_t port) {
        g_control.lastSlot = slot;
        g_control.lastDeviceIndex = device;
        g_control.lastPortIndex = port;
        ++g_control.systemInfoCalls;
    }
};

// Needs a size of at least 1. strncpy adds no terminator when the text fills the space, hence the
// explicit one: a 64-byte target keeps 63 characters. A null text is stored as empty.
void CopyText(char* target, size_t size, const char* text) {
    if (text == nullptr) text = "";
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) dmtest::tHwmControl* kelTestModuleControl() { return &g_control; }

extern "C" __attribute__((visibility("default"))) void KELVORN_EnsAcquireHwmInterface(
    uint32_t type, uint32_t descriptorSize, const void* descriptor, void** out, cEnsStatus* status) {
    // On a fatal status the function returns before clearing the output pointer; on later failures
    // the caller finds null there.
    if (status->IsFatal()) return;
    *out = nullptr;
    g_control.lastDescriptorSize = descriptorSize;
    if (type == kDevicePortType) {
        const auto* request = static_cast<const tHwmDevPortDescriptor*>(descriptor);
        // Takes the count before the increment, so the first acquire logs at index 0. The
        // seventeenth has attempt 16 and is counted but not logged.
        const uint32_t attempt = g_control.devicePortAcquires++;
        if (attempt < sizeof g_control.rescanLog) g_control.rescanLog[attempt] = request->rescan;
        g_control.lastProtocol = request->protocol;
        g_control.lastPortNumber = request->portNumber;
        g_control.lastConfigurationFlag = request->configurationFlag;
        CopyText(g_control.lastFolder, sizeof g_control.lastFolder, request->folder);
        CopyText(g_control.lastHwConfigModule, sizeof g_control.lastHwConfigModule, request->hwConfigModule);
        // Checked after the request is recorded, so refused requests can be inspected too, and
        // before the lookup, so it applies to a matching port as well.
        if (g_control.devicePortFailure != 0) return Fail(status, g_control.devicePortFailure);
        // With portOnlyAfterRescan set, a matching request with rescan 0 is refused and the same
        // request with rescan 1 succeeds, leaving 0, 1 in the rescan log.
        const bool known = g_control.portNumber != 0 && request->protocol == g_control.portProtocol &&
                           request->portNumber == g_control.portNumber &&
                           (!g_control.portOnlyAfterRescan || request->rescan != 0);
        if (!known) return Fail(status, kelvornErrInterfaceNotFound);
        *out = static_cast<iDevPortEnsIF*>(&g_port);
    } else if (type == kSystemInfoType) {
        const auto* request = static_cast<const tHwmSystemInfoDescriptor*>(descriptor);
        CopyText(g_control.lastFolder, sizeof g_control.lastFolder, request->folder);
        if (g_control.refuseSystemInfo) return Fail(status, kelvornErrInvalidReference);
        // Counts granted objects only, whereas devicePortAcquires counts refused attempts as well.
        // Only this counter can be expected to balance with its releases.
        ++g_control.systemInfoAcquires;
        *out = static_cast<iHwSysInfoEnsIF*>(new cTestSysInfo);
    } else {
        Fail(status, kelvornErrInternal);
    }
}

#ifndef TEST_ACQUIRE_ONLY
extern "C" __attribute__((visibility("default"))) void KELVORN_EnsReleaseHwmInterface(void* object, cEnsStatus*) {
    // The port is static, so its release is only counted; deleting it would be undefined
    // behaviour.
    if (object == static_cast<iDevPortEnsIF*>(&g_port)) {
        ++g_control.devicePortReleases;
    } else if (object != nullptr) {
        ++g_control.systemInfoReleases;
        // Goes back through the interface type that acquire stored in the void pointer, because a
        // direct cast to the class would be wrong if the two addresses differed.
        delete static_cast<cTestSysInfo*>(static_cast<iHwSysInfoEnsIF*>(object));
    }
}
#endif
