// Validation and writing of the port settings the expert handles.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/DevicePropertyIds.h"
#include "sysconfig/device/EnetLinkSpeed.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/model/ItemNames.h"
#include "sysconfig/model/PortSettingTags.h"
#include "sysconfig/model/ModelStatus.h"
#include "sysconfig/model/cVornSystem.h"
#include "sysconfig/model/tSystemSession.h"

namespace kelvornsae {

namespace {

uint32_t AsWritten(uint32_t value) { return value; }

// One table row drives both validation and writing. Accepted values run from first to first +
// values - 1 unless values is 0; the link speed row with first 1 and values 2 takes 1 and 2.
struct tPortSetting {
    uint32_t tag;
    uint32_t property;  // 0: written with qvBlink
    uint32_t values;    // number of accepted values 0..values-1; 0: any
    uint32_t first;     // lowest accepted value
    uint32_t (*toBoard)(uint32_t) = AsWritten;  // the value the interface takes
};

constexpr tPortSetting kSettings[] = {
    {kTagBlinkMode, 0, 0, 0},
    {kTagEnetPortMode, kPropIntfEnetPortMode, 2, 0},
    {kTagEnetPhyState, kPropIntfEnetPhyState, 3, 0},
    {kTagEnetLinkSpeedConfigured, kPropIntfEnetLinkSpeedConfigured, 2, 1, EnetLinkSpeedMbpsOf},
    {kTagEnetInterruptModeration, kPropIntfEnetInterruptModeration, 4, 0},
    {kTagEnetJumboFrames, kPropIntfEnetJumboFrames, 2, 0},
    {kTagEnetSleepCapabilityConfigured, kPropIntfEnetSleepCapabilityConfigured, 2, 0},
};

const tPortSetting& SettingOf(uint32_t tag) {
    for (const tPortSetting& setting : kSettings)
        if (setting.tag == tag) return setting;
    RaiseModel(__LINE__, kelvornErrInternal);
}

}  // namespace

bool IsHandledPortSetting(uint32_t tag) {
    return std::any_of(std::begin(kSettings), std::end(kSettings),
                       [tag](const tPortSetting& setting) { return setting.tag == tag; });
}

// Searches in list order, testing each device's own name before its ports; a device name raises
// E_NOTIMPL, as only ports are handled here. The result points into devices_, so the caller must
// hold the device lock while using it.
std::pair<cVornDevice*, uint32_t> cVornSystem::FindPortByItemName(const wchar_t* item) {
    for (const auto& device : devices_) {
        if (SameItemName(device->ItemName(), item)) RaiseModel(__LINE__, E_NOTIMPL);
        for (uint32_t i = 0; i < PortSlotsOf(*device); ++i)
            if (SameItemName(device->Port(i).itemName, item)) return {device.get(), i};
    }
    RaiseModel(__LINE__, WZSYS_E_NO_SUCH_ITEM);
}

void cVornSystem::ValidateU32(const wchar_t* item, uint32_t tag, uint32_t value) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "ValidateU32");
    cEnsTraceEndGuard endGuard(trace);
    const auto lock = LockLoadedDevices();
    // Called for its failure alone: an unknown item or a device name is refused before the tag is
    // looked up.
    FindPortByItemName(item);
    const tPortSetting& setting = SettingOf(tag);
    // For the link speed, 0 lies below first and 3 - 1 = 2 reaches values, so both are refused.
    if (setting.values != 0 && (value < setting.first || value - setting.first >= setting.values))
        RaiseModel(__LINE__, kelvornErrBadArgument);
}

// Writes the value as given; the range check is the separate ValidateU32. The item is resolved to
// a serial number and a port index, and those to an interface of the bus API.
void cVornSystem::PersistU32(const wchar_t* item, uint32_t tag, uint32_t value) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileModel, __LINE__, "PersistU32");
    cEnsTraceEndGuard endGuard(trace);
    EnsTraceAddParamSigned(trace, int32_t(tag), "\t[in] tag %d\n");
    EnsTraceAddParamSigned(trace, int32_t(value), "\t[in] value %d\n");
    tSystemSession system;
    uint32_t serialNumber = 0;
    uint32_t port = 0;
    {
        const auto lock = LockLoadedDevices();
        const auto found = FindPortByItemName(item);
        // Plain numbers leave this block, since the device pointer may be used only under the
        // lock.
        serialNumber = found.first->SerialNumber();
        port = found.second;
    }
    EnsTraceAddParamUnsigned(trace, serialNumber, "serialNumber 0x%08X\n");
    const uint32_t device = system.FindDeviceBySerial(serialNumber);
    const tBusApi& api = BusApi();
    uint32_t size = 0;
    ThrowApiError(api.qvGetPropertySize(device, qvPropDev_IntfRefsAll, &size), __LINE__);
    // The size is in bytes, with 4 per interface reference: 16 bytes give 4 entries.
    std::vector<uint32_t> interfaces(size / 4);
    if (!interfaces.empty())
        ThrowApiError(api.qvGetProperty(device, qvPropDev_IntfRefsAll, uint32_t(interfaces.size() * 4),
                                        interfaces.data()),
                      __LINE__);
    EnsTraceAddParamSigned(trace, int32_t(interfaces.size()), "interfaces.size(): %d");
    // port comes from the loaded records and interfaces from the bus API, so the index is checked
    // against the count before use.
    if (port >= interfaces.size()) RaiseModel(__LINE__, kelvornErrInternal);
    const tPortSetting& setting = SettingOf(tag);
    if (setting.property == 0)
        ThrowApiError(api.qvBlink(interfaces[port], value), __LINE__);
    else {
        const uint32_t written = setting.toBoard(value);
        ThrowApiError(api.qvSetProperty(interfaces[port], setting.property, sizeof written, &written), __LINE__);
        // Only a property write marks the records stale; blinking skips this and just asks for the
        // refresh below.
        ConfigurationWritten();
    }
    RequestRefresh();
}

}  // namespace kelvornsae
