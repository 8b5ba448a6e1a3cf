/*
 * Describes a device, or one of its ports, as tagged rows in a property bag. The two row writers
 * see nothing but iBagRows; cBagRows passes their rows to a real bag and turns a failing result
 * into an exception. The two getters create the bag, keep it in a tBagHolder while the rows are
 * written and detach it at the end, so an exception part way releases a half-filled bag. Writing
 * device rows is not a pure read: it takes the waiting IP-stack texts out of the model.
 */
#include "sysconfig/bag/DeviceBags.h"

#include <cstring>
#include <limits>
#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "kelvornDeviceModels.h"
#include "sysconfig/bag/CwzDynamicPropertyBag.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/model/PortSettingTags.h"
#include "sysconfig/model/cVornSystem.h"

namespace kelvornsae {

namespace {

constexpr wchar_t kVendorName[] = L"Kelmark Devices";
constexpr uint32_t kBusTypeUsb = 2;
constexpr int32_t kItemIcon = 249;

// The bus types whose devices get slot rows and a slot number in the trace.
bool IsSlotBus(int32_t busType) { return busType == 1 || busType == 7 || busType == 9; }

// Rows into a bag; a failing setter is raised.
class cBagRows final : public iBagRows {
public:
    explicit cBagRows(IwzSysPropertyBag4& bag) : bag_(bag) {}
    void SetBool(uint32_t tag, bool value) override { Check(bag_.SetBool(tag, value ? 1 : 0)); }
    void SetInt(uint32_t tag, int32_t value) override { Check(bag_.SetInt(tag, value)); }
    void SetUInt(uint32_t tag, uint32_t value) override { Check(bag_.SetUInt(tag, value)); }
    void SetDouble(uint32_t tag, double value) override { Check(bag_.SetDouble(tag, value)); }
    void SetGuid(uint32_t tag, const GUID& value) override { Check(bag_.SetGuid(tag, value)); }
    // The bag gets a pointer without a length, so text after an embedded null character would not
    // reach it.
    void SetString(uint32_t tag, const std::wstring& value) override { Check(bag_.SetString(tag, value.c_str())); }

private:
    static void Check(HRESULT result) {
        // An HRESULT reports failure by its sign, so success codes other than 0, such as S_FALSE
        // (1), pass.
        if (result < 0) throw nZOVURA000::cExceptionBase(kComponent, kFileBags, __LINE__, result);
    }
    IwzSysPropertyBag4& bag_;
};

// Releases the bag unless handed over.
struct tBagHolder {
    IwzSysPropertyBag4* bag;
    // Also runs while an exception unwinds, which is how a bag with a failed row gets released.
    ~tBagHolder() {
        if (bag) bag->Release();
    }
    // Clearing the member makes the destructor do nothing, so the one reference passes to the
    // caller.
    IwzSysPropertyBag4* Detach() {
        IwzSysPropertyBag4* out = bag;
        bag = nullptr;
        return out;
    }
};

// An exponent of all ones (0x7FF) with the top fraction bit set is a quiet NaN in IEEE 754. The
// bits are copied with memcpy because reading them through a cast pointer would break the aliasing
// rules.
double QuietNaN() {
    const uint64_t bits = 0x7FF8000000000000ull;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void WriteDeviceRows(iBagRows& rows, cVornSystem& model, const cVornDevice& device) {
    const bool updatable = device.IsFirmwareUpdatable();
    const int32_t busType = device.BusType();
    rows.SetString(0x1027000, device.ItemName());
    rows.SetUInt(0x1026000, 0);
    rows.SetInt(0x101C000, 1);
    rows.SetString(0x101D000, device.ItemName());
    rows.SetInt(0x102A000, kItemIcon);
    rows.SetBool(0x1008000, true);
    rows.SetString(0x1004000, kVendorName);
    // Every bus type other than 2 gets the PCI vendor number, the non-slot ones included.
    rows.SetUInt(0x1003000, busType == kBusTypeUsb ? kelvornVendorIdUsb : kelvornVendorIdPci);
    if (busType == kBusTypeUsb) rows.SetUInt(0x101B000, 0);
    rows.SetGuid(0x1022000, device.RecordId());
    rows.SetString(0x1075000, device.HardwareRevision());
    rows.SetString(0x102F000, device.FirmwareVersion());
    rows.SetBool(0x104A000, updatable);
    rows.SetInt(0x104C000, updatable ? 1 : 0);
    // Without an updatable firmware the row is absent, not empty; the two rows above tell a reader
    // which case holds.
    if (updatable) rows.SetString(0x104D000, device.FirmwareAvailableVersion());
    rows.SetUInt(0x1086000, 1);
    if (device.IsLinkReporting()) rows.SetUInt(0x1085000, 1);
    rows.SetBool(0x1001000, true);
    rows.SetInt(0x1024000, device.PropertiesRead() ? 1 : -1);
    rows.SetBool(0x1054000, true);
    rows.SetUInt(0x1073000, device.OperationalState());
    rows.SetUInt(0x1002000, uint32_t(busType));
    if (IsSlotBus(busType)) {
        rows.SetInt(0x100B000, device.SlotNumber());
        rows.SetInt(0x1048000, 1);
        rows.SetUInt(0x107A000, 0);
    }
    rows.SetUInt(0x1005000, device.ModelNumber());
    rows.SetUInt(0x10A1000, device.ProductNumber());
    rows.SetString(0x1006000, device.ModelName());
    rows.SetString(0x100A000, device.ChassisName());
    rows.SetString(0x1007000, device.SerialText());
    // Narrower than the slot test above: types 7 and 9 have slot rows but none of these location
    // and link rows.
    if (busType == 1) {
        rows.SetUInt(0x1018000, device.BusNumber());
        rows.SetUInt(0x1019000, device.DeviceNumber());
        rows.SetUInt(0x101A000, device.FunctionNumber());
        rows.SetInt(0x1030000, device.LinkWidthActual());
        rows.SetInt(0x1031000, device.LinkWidthMaximum());
        rows.SetInt(0x1079000, device.LinkSpeedActual());
        rows.SetInt(0x1078000, device.LinkSpeedMaximum());
    }
    rows.SetString(0x101F000, device.Alias());
    rows.SetInt(0x106F000, 0);
    rows.SetUInt(0xA002000, device.PortCount());
    // The cast keeps the bits of a negative code: -1 is stored as 4294967295.
    rows.SetUInt(0xA00E000, uint32_t(device.DeviceStatus().GetCode()));
    const auto& sensors = device.Sensors();
    rows.SetInt(0x1064000, int32_t(sensors.size()));
    // Each sensor adds its index to the base tags, so sensor 2 has its name at 0x1065002 and its
    // reading at 0x102E002. The count row above tells how many of these tags are filled.
    for (uint32_t k = 0; k < sensors.size(); ++k) {
        rows.SetString(0x1065000 + k, sensors[k].name);
        rows.SetDouble(0x102E000 + k, sensors[k].current);
        // NaN keeps the row present for each sensor while giving no number; a reader has to test
        // for it with isnan, as it compares unequal even to itself.
        rows.SetDouble(0x1066000 + k, QuietNaN());
        rows.SetDouble(0x1067000 + k, sensors[k].limit);
        // Reaching the limit is enough: with a limit of 85, a reading of 85 gives 2 and 84.9 gives
        // 0. A NaN on either side compares false and gives 0.
        rows.SetUInt(0x1089000 + k, sensors[k].current >= sensors[k].limit ? 2 : 0);
    }
    const uint32_t textTags[2] = {kTagIpStackInfoJson, kTagIpStackInfoTable};
    for (uint32_t index = 0; index < 2; ++index) {
        // Index 0 goes to the JSON tag and 1 to the table tag. Taking a text consumes it, so the
        // next device written finds it gone unless the model was given a new one. No text means no
        // row, while a text object holding a null string gives an empty row.
        const std::shared_ptr<CkelBStr> text = model.IpStackTexts().TakeIpStackText(index);
        if (text) rows.SetString(textTags[index], text->Get() ? text->Get() : L"");
    }
}

void WritePortRows(iBagRows& rows, const cVornDevice& device, uint32_t index) {
    // Fetched before the first row, so an index out of range raises with nothing written.
    const tVornPort& port = device.Port(index);
    rows.SetString(0x100A000, device.ItemName());
    rows.SetUInt(0x1002000, 0);
    rows.SetInt(0x101C000, 1);
    rows.SetString(0x101D000, port.itemName);
    rows.SetInt(0x102A000, kItemIcon);
    rows.SetBool(0x1008000, true);
    rows.SetString(0x1004000, kVendorName);
    rows.SetBool(0x104A000, false);
    rows.SetUInt(0x1086000, 0);
    rows.SetBool(0x1001000, false);
    rows.SetBool(0x1054000, port.protocol != kProtocolUnknown);
    rows.SetString(0x1006000, L"KEL-VORN Interface");
    rows.SetString(0x1007000, L"");
    // Ports count from 1 in this row: index 0 is written as 1.
    rows.SetInt(0x100B000, int32_t(index + 1));
    rows.SetString(0x101F000, port.interfaceName);
    rows.SetInt(0x106F000, 0);
    rows.SetString(0x1075000, port.dongleRevisionText);
    rows.SetString(0x102F000, port.dongleFirmwareVersionText);
    rows.SetString(0xA008000, device.GetPortInterfaceNameList(index));
    // The transceiver type, and the protocol below, are each written under two neighbouring tags;
    // a change to one of a pair has to be made to the other as well.
    rows.SetUInt(0xA005000, port.transceiverType);
    rows.SetUInt(0xA005001, port.transceiverType);
    rows.SetUInt(0xA006000, uint32_t(port.protocol));
    rows.SetUInt(0xA006001, uint32_t(port.protocol));
    rows.SetUInt(0xA009000, port.dongleState);
    rows.SetInt(0x1024000, port.presence);
    rows.SetUInt(0xA00A000, port.dongleId);
    rows.SetUInt(0xA00C000, port.dongleRevision);
    rows.SetUInt(0xA012000, uint32_t(port.portNumber));
    rows.SetUInt(kTagBlinkMode, 0);
    // For other protocols these rows are absent rather than zero, so a reader must expect missing
    // tags.
    if (port.protocol == kProtocolEthernet) {
        rows.SetUInt(kTagEnetPortMode, port.enetPortMode);
        rows.SetUInt(kTagEnetPhyState, port.enetPhyState);
        rows.SetUInt(kTagEnetLinkSpeedConfigured, port.enetLinkSpeedConfigured);
        rows.SetUInt(0xA019000, port.enetLinkSpeed);
        rows.SetUInt(kTagEnetJumboFrames, port.enetJumboFrames);
        rows.SetUInt(kTagEnetInterruptModeration, port.enetInterruptModeration);
        rows.SetUInt(kTagEnetSleepCapabilityConfigured, port.enetSleepCapabilityConfigured);
        rows.SetUInt(0xA022000, port.enetSleepCapability);
        rows.SetUInt(0xA023000, port.enetPhyPowerMode);
        rows.SetUInt(0xA018000, device.ProductNumber());
        rows.SetString(0xA011000, port.macAddress);
        rows.SetString(0xA014000, port.ipv4Address);
        rows.SetString(0xA015000, port.hostAdapterName);
        rows.SetString(0xA016000, port.hostAdapterDescription);
        rows.SetString(0x1033000, port.macAddress);
        rows.SetString(0x102C000, port.ipv4Address);
    }
    if (port.protocol == kProtocolCan) rows.SetUInt(0xA013000, port.canTerminationCapability);
}

IwzSysPropertyBag4* NewPropertyBag() {
    IwzSysPropertyBag4* bag = nullptr;
    try {
        // Create may report lack of memory by throwing or by returning null; both end in the one
        // exception below.
        bag = CwzDynamicPropertyBag::Create();
    } catch (const std::bad_alloc&) {
    }
    if (!bag) throw nZOVURA000::cExceptionBase(kComponent, kFileBags, __LINE__, E_OUTOFMEMORY);
    return bag;
}

IwzSysPropertyBag4* getDevicePropertyBag(cVornSystem& model, const cVornDevice& device) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileBags, __LINE__, "getDevicePropertyBag");
    cEnsTraceEndGuard endGuard(trace);
    if (IsSlotBus(device.BusType()))
        EnsTraceAddParamSigned(trace, device.SlotNumber(), "wzSysAttrTag_SlotNumber %d");
    // Owns the bag before the first row is written; a setter that throws would leak it otherwise.
    tBagHolder holder{NewPropertyBag()};
    cBagRows rows(*holder.bag);
    WriteDeviceRows(rows, model, device);
    // Has to stay the last step, since after it nothing here releases the bag.
    return holder.Detach();
}

IwzSysPropertyBag4* getPortPropertyBag(cVornSystem& /*model*/, const cVornDevice& device, uint32_t index) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileBags, __LINE__, "getPortPropertyBag");
    cEnsTraceEndGuard endGuard(trace);
    tBagHolder holder{NewPropertyBag()};
    cBagRows rows(*holder.bag);
    WritePortRows(rows, device, index);
    return holder.Detach();
}

}  // namespace kelvornsae
