#pragma once
// The hardware-system object: up to 32 system sessions, each holding one
// system-information interface per loaded hardware manager, and the
// operations on system, device and interface references, forwarded to the
// manager a reference names. One object mutex serialises every operation,
// calls into the managers included.
#include <cstdint>
#include <memory>

#include "drivermanager/HwReference.h"
#include "drivermanager/cHwmRegistry.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelvrndm.h"

namespace nVORNDM120 {

// System properties the object answers itself or translates.
inline constexpr uint32_t kPropSystemDeviceCount = 0xE1000C;
inline constexpr uint32_t kPropSystemDeviceList = 0x06E10002;
inline constexpr uint32_t kPropDevicePortList = 0x06E20002;
inline constexpr uint32_t kPropPortNumber = 0xE30002;
// Property classes (bits 16-23) forwarded to the managers.
inline constexpr uint32_t kPropClassSystem = 0xE1;
inline constexpr uint32_t kPropClassDevice = 0xE2;
inline constexpr uint32_t kPropClassPort = 0xE3;

class cHwSystemIF final : public iHwSystemEnsIF3 {
public:
    explicit cHwSystemIF(iSystemInfoSource& source);
    // Destroys the mutex only; sessions still open are not released.
    ~cHwSystemIF() override;
    cHwSystemIF(const cHwSystemIF&) = delete;
    cHwSystemIF& operator=(const cHwSystemIF&) = delete;

    uint32_t GetVersion() const override { return kHwSystemVersion; }
    uint32_t GetConstant() const override { return kDmConstant; }

    void CreateHwSysSession(uint32_t* systemRef, cEnsStatus* status) override;
    void CloseHwSysSession(uint32_t systemRef) override;
    void GetDeviceRef(uint32_t systemRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) override;
    void GetInterfaceRef(uint32_t deviceRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) override;
    void GetParentRef(uint32_t ref, uint32_t* parentRef, cEnsStatus* status) override;
    void GetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                     cEnsStatus* status) override;
    void SetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, const void* buffer,
                     cEnsStatus* status) override;
    void StartLedBlink(uint32_t interfaceRef, cEnsStatus* status) override;
    void StopLedBlink(uint32_t interfaceRef, cEnsStatus* status) override;
    bool StartSelfTestSession(uint32_t deviceRef, cEnsStatus* status) override;
    void ProgressSelfTest(uint32_t deviceRef, uint32_t* percent, cEnsStatus* status) override;
    bool StopSelfTestSession(uint32_t deviceRef, cEnsStatus* status) override;
    void LoadFPGA(uint32_t deviceRef, const char* imagePath, cEnsStatus* status) override;
    void LoadFPGAfromImage(uint32_t deviceRef, const void* image, uint32_t size, cEnsStatus* status) override;
    void AvalonRegRead(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* status) override;
    void AvalonRegWrite(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t value, cEnsStatus* status) override;
    void PacketWrite(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                     const void* data, cEnsStatus* status) override;
    void ResetDevice(uint32_t deviceRef, cEnsStatus* status) override;

    // The status of construction (a mutex that could not be made).
    const cEnsStatus& GetObjectStatus() const { return m_status; }

private:
    // What a reference must name for an operation.
    enum class tNeed { kSystem, kDevice, kInterface };

    // With the object mutex held: the manager a reference names, or null
    // with the error in the status. `badManagerCode` is reported for a
    // manager index outside the session's list.
    iHwSysInfoEnsIF* ResolveManager(uint32_t ref, tNeed need, int32_t badManagerCode, cEnsStatus* status);
    // A manager that must answer type 10 for the newer operations.
    iHwSysInfoEnsIF* ResolveCheckedManager(uint32_t ref, tNeed need, cEnsStatus* status);
    bool Begin(uint32_t ref, cEnsStatus* status);
    void GetDeviceRefLocked(uint32_t systemRef, uint32_t* count, uint32_t* refs, cEnsStatus* status);
    void GetInterfaceRefLocked(uint32_t deviceRef, uint32_t* count, uint32_t* refs, cEnsStatus* status);
    uint32_t CountDevicesLocked(const tSystemInfoList& list);

    iSystemInfoSource& m_source;
    cEnsStatus m_status;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_mutex;
    std::unique_ptr<tSystemInfoList> m_sessions[kHwSessionCount];
};

}  // namespace nVORNDM120
