#pragma once
// The hardware-manager registry: the three hardware managers in fixed slots,
// loaded while at least one plug-in configuration relies on them, asked in
// turn for device ports (once more with the rescan flag when none knows the
// port) and for their system-information interfaces.
//
// A missing manager module is tolerated: the slot stays empty, and with no
// manager at all the system simply has no ports and no devices.
#include <cstdint>
#include <string>
#include <vector>

#include "drivermanager/cModLoader.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelvrndm.h"

namespace nVORNDM120 {

using tSystemInfoList = std::vector<iHwSysInfoEnsIF*>;

// Where a hardware-system object gets its managers' system-information
// interfaces from.
class iSystemInfoSource {
public:
    virtual ~iSystemInfoSource() = default;
    // Appends one interface per loaded manager, in slot order.
    virtual void AcquireSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) = 0;
    // Gives every interface of the list back to its manager.
    virtual void ReleaseSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) = 0;
};

class cHwmRegistry : public iSystemInfoSource {
public:
    static constexpr uint32_t kSlotCount = 3;
    static constexpr uint32_t kNoSlot = 3;

    cHwmRegistry();
    ~cHwmRegistry() override;
    cHwmRegistry(const cHwmRegistry&) = delete;
    cHwmRegistry& operator=(const cHwmRegistry&) = delete;

    // Slot of a device-interface type name; kNoSlot for an empty or unknown one.
    static uint32_t TypeNameToSlot(const char* typeName);
    // Module id of a slot.
    static int32_t SlotModuleId(uint32_t slot);

    // Once per registered plug-in configuration: the first call loads every
    // installed manager and keeps a copy of `folder` for their descriptors.
    // A failure leaves the registry as it was.
    void LoadHardwareManagers(const char* folder, cEnsStatus* status);
    // Once per removed configuration: the last call unloads the managers.
    void UnloadHardwareManagers(cEnsStatus* status);

    // The device port behind (protocol, logical port number): every loaded
    // manager in slot order, then once more with rescan when all answered
    // 0xBFF6308A.
    void LookupDevicePort(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag,
                          iDevPortEnsIF** port, cEnsStatus* status);
    // Gives a device port back to the manager its type name names.
    void ReleaseDevicePort(iDevPortEnsIF* port, cEnsStatus* status);

    void AcquireSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) override;
    void ReleaseSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) override;

    int32_t GetUseCount() const { return m_useCount; }
    // Module id held by a slot (-1 when empty).
    int32_t GetSlotModuleId(uint32_t slot) const;
    uint32_t GetSlotLoadCount(uint32_t slot) const;

private:
    struct tSlot {
        cEnsStatus status;
        int32_t moduleId = -1;
        cModLoader loader;
        std::string folder;
    };

    bool SlotHoldsModule(const tSlot& slot) const { return slot.moduleId > 0; }
    bool AnySlotHoldsModule() const;
    void LoadSlot(uint32_t index, const char* folder, cEnsStatus* status);
    void UnloadSlot(tSlot& slot);
    // One pass over the slots; 0xBFF6308A when no manager knows the port.
    void LookupAttempt(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag, bool rescan,
                       iDevPortEnsIF** port, cEnsStatus* status);

    cEnsStatus m_status;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_mutex;
    tSlot m_slots[kSlotCount];
    int32_t m_useCount = 0;
};

}  // namespace nVORNDM120
