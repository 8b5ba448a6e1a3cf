/*
 * Keeps the record of one device: a full read at construction fills identity, names, bus data and
 * ports, and Update later refreshes the ports and the volatile values. Errors of the identity
 * reads stay in recordStatus_, which gates Update and the firmware calls; port and volatile errors
 * are collected in a separate status. The order of the full read matters, because model number and
 * form factor decide which properties are read afterwards. Update appends the names of changed
 * items, so its caller learns what to refresh.
 */
#include "sysconfig/device/cVornDevice.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/traceclient/EnsTrace.h"
#include "foundation/vbx/uuid/vbxUuid.h"
#include "kelvornDeviceModels.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/DevicePropertyIds.h"
#include "sysconfig/device/PropertyReads.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

namespace {

constexpr uint32_t kLoadSignatureReady = 0xF00D0000;
constexpr uint32_t kLoadSignatureReadyAlternate = 0xF00D0001;
constexpr uint32_t kLoadSignatureOtherEnd = 0xDEADBEEF;

constexpr uint32_t kOperationalStateFpgaMismatch = 512;
constexpr uint32_t kOperationalStateUnusable = 256;
constexpr uint32_t kOperationalStateAway = 0x10000;

bool IsBusyFirmwareState(int32_t state) { return state == -1 || state == -2 || state == -4; }

// Bus types of device property 0x0012FFF1; false for a value without one.
bool MapBusType(uint32_t value, int32_t& busType) {
    // Property values 4, 6 and 7 share bus type 9. For an unmapped value such as 2 the output
    // keeps its old content, and ReadBusType records an error.
    switch (value) {
    case 1: busType = 1; return true;
    case 3: busType = 2; return true;
    case 5: busType = 7; return true;
    case 4:
    case 6:
    case 7: busType = 9; return true;
    default: return false;
    }
}

int32_t MapLinkSpeed(uint32_t value) {
    // Shifts the property value down by one: 1 becomes 0, 3 becomes 2. Anything else, 0 included,
    // gives -1.
    switch (value) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
    }
}

std::wstring ModelNameOf(uint32_t formFactor, uint32_t productNumber, bool integrated) {
    // Product number 1234 as PXI Express gives "KEL PXIe-1234". The integrated flag counts only
    // for kFormFactorOther, and an unlisted form factor drops the number.
    const std::wstring number = std::to_wstring(productNumber);
    switch (formFactor) {
    case kFormFactorPxi: return L"KEL PXI-" + number;
    case kFormFactorPci: return L"KEL PCI-" + number;
    case kFormFactorOther: return integrated ? L"KEL-VORN Integrated Device" : L"KEL " + number;
    case kFormFactorPxiExpress: return L"KEL PXIe-" + number;
    case kFormFactorUsb: return L"KEL USB-" + number;
    case kFormFactorPciExpress: return L"KEL PCIe-" + number;
    default: return L"KEL Unknown";
    }
}

// Reads a u32 and, when the read holds no error, stores it converted into
// `field`; the read's status is merged into `status`.
template <class T, class Convert>
void ReadField(uint32_t ref, uint32_t id, T& field, cEnsStatus& status, Convert convert) {
    // A fresh status per field lets a failed read keep that field's former value while later
    // fields are still stored, even when the caller's status already holds an error.
    cEnsStatus read;
    const uint32_t value = ReadU32(ref, id, read);
    if (read.IsNonFatal()) field = convert(value);
    status.Merge(read);
}

GUID NewRecordId() {
    const kel::vbx::Uuid uuid = kel::vbx::NewTimeBasedGuid();
    GUID guid{};
    guid.Data1 = uuid.timeLow;
    guid.Data2 = uuid.timeMid;
    guid.Data3 = uuid.timeHiAndVersion;
    guid.Data4[0] = uuid.clockSeqHiAndReserved;
    guid.Data4[1] = uuid.clockSeqLow;
    std::memcpy(guid.Data4 + 2, uuid.node, sizeof uuid.node);
    return guid;
}

}  // namespace

cVornDevice::cVornDevice(uint32_t deviceRef, uint32_t generation, std::shared_ptr<iConfigurationSession> session)
    : generation_(generation), session_(std::move(session)) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileDevice, __LINE__, "cVornDevice");
    cEnsTraceEndGuard endGuard(trace);
    recordId_ = NewRecordId();
    // Runs the whole first read, so session_ must be set by now: the alias is fetched through it.
    // With a zero reference it returns at once and the record keeps its defaults.
    setBusType(deviceRef);
    EnsTraceAddParamUnsigned(trace, serialNumber_, "\tserial number: 0x%08X");
    EnsTraceSetStatus(trace, uint32_t(recordStatus_.GetCode()));
}

cVornDevice::~cVornDevice() = default;

// ---- model classes

bool cVornDevice::IsIntegratedDevice() const {
    return modelNumber_ == kelvornModelIntegratedA || modelNumber_ == kelvornModelIntegratedB;
}

bool cVornDevice::IsLinkReporting() const {
    // These models report their own link data, need no signature check before the firmware version
    // is read, and do not count as firmware updatable.
    return modelNumber_ == kelvornModelLinkReportingA || modelNumber_ == kelvornModelLinkReportingB ||
           modelNumber_ == kelvornModelLinkReportingC || modelNumber_ == kelvornModelLinkReportingD;
}

bool cVornDevice::IsAlternateRevision() const { return modelNumber_ == kelvornModelAlternateRevision; }

bool cVornDevice::IsFirmwareUpdatable() const {
    const bool formFactor = formFactor_ == kFormFactorOther || formFactor_ == kFormFactorPxiExpress ||
                            formFactor_ == kFormFactorPciExpress;
    return formFactor && !IsLinkReporting();
}

int32_t cVornDevice::SlotNumber() const { return IsIntegratedDevice() ? -1 : slotNumber_; }

// ---- serial number and naming

void cVornDevice::SetSerialNumberAndString(cEnsStatus& status, cVornDevice& record, uint32_t deviceRef,
                                           uint32_t serialNumber) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileDevice, __LINE__, "SetSerialNumberAndString");
    cEnsTraceEndGuard endGuard(trace);
    // A non-zero reference reads the number from the device. Zero takes the caller's number and
    // clears the status, so the text below is then formatted from it.
    if (deviceRef != 0) {
        cEnsStatus read;
        const uint32_t value = ReadU32(deviceRef, qvPropDev_SerNum, read);
        if (read.IsNonFatal()) record.serialNumber_ = value;
        status.Merge(read);
    } else {
        record.serialNumber_ = serialNumber;
        status.Clear();
    }
    EnsTraceAddParamUnsigned(trace, record.serialNumber_, "SerialNumber %X");
    try {
        // The status may also carry an earlier fatal error from the caller; the text is then
        // "Unknown" even if the number was read. Otherwise 0x1A2B3 becomes "0001A2B3".
        if (status.IsNonFatal()) {
            wchar_t text[16];
            std::swprintf(text, sizeof text / sizeof text[0], L"%08X", record.serialNumber_);
            record.serialText_ = text;
        } else {
            record.serialText_ = L"Unknown";
        }
    } catch (const std::bad_alloc&) {
        status.SetError(kComponent, kFileDevice, __LINE__, kelvornErrOutOfMemory);
    }
    EnsTraceSetStatus(trace, uint32_t(status.GetCode()));
}

void cVornDevice::SetNames() {
    try {
        // Needs form factor, product number, model number and serial text to be set already.
        // Product 1234 as PCI with serial 0x1A2B3 gives "KEL PCI-1234(SerialNumber0001A2B3)".
        modelName_ = ModelNameOf(formFactor_, productNumber_, IsIntegratedDevice());
        itemName_ = modelName_ + L"(SerialNumber" + serialText_ + L")";
    } catch (const std::bad_alloc&) {
        recordStatus_.SetError(kComponent, kFileDevice, __LINE__, kelvornErrOutOfMemory);
    }
}

// ---- the full read

uint32_t cVornDevice::PortSlots() const { return portCount_ < kMaxDevicePorts ? portCount_ : kMaxDevicePorts; }

void cVornDevice::ReadInterfaceRefs(uint32_t deviceRef, uint32_t refs[kMaxDevicePorts], cEnsStatus& status) {
    ReadU32Array(deviceRef, qvPropDev_IntfRefsAll, kMaxDevicePorts, refs, status);
}

void cVornDevice::ReadStatic(uint32_t deviceRef) {
    cEnsStatus& status = recordStatus_;
    const auto word = [](uint32_t value) { return value; };
    SetSerialNumberAndString(status, *this, deviceRef, 0);
    // Model number and form factor are read early because IsIntegratedDevice, IsLinkReporting,
    // IsAlternateRevision and IsFirmwareUpdatable decide the later reads from them.
    ReadField(deviceRef, kPropDevModelNumber, modelNumber_, status, word);
    ReadField(deviceRef, qvPropDev_FormFac, formFactor_, status, word);
    ReadBusType(deviceRef);
    ReadField(deviceRef, qvPropDev_NumPortsAll, portCount_, status, word);
    // The arrays hold six ports: a larger count is cut to six and recorded.
    if (portCount_ > kMaxDevicePorts) {
        portCount_ = kMaxDevicePorts;
        status.SetError(kComponent, kFileDevice, __LINE__, kelvornErrInternal);
    }
    ReadField(deviceRef, qvPropDev_ProductNum, productNumber_, status, word);
    SetNames();

    if (!IsIntegratedDevice()) {
        // This status is not merged, so a device that fails to supply its revision does not spoil
        // the record status; the old text stays.
        cEnsStatus revision;
        const uint32_t id = IsAlternateRevision() ? kPropDevHardwareRevisionAlternate : kPropDevHardwareRevision;
        const std::wstring text = ReadText(deviceRef, id, 3, revision);
        if (revision.IsNonFatal()) hardwareRevision_ = text;
    }
    if (IsFirmwareUpdatable())
        ReadField(deviceRef, kPropDevFirmwareAvailable, firmwareAvailableVersion_, status, HexText);
    if (formFactor_ == kFormFactorPxi || formFactor_ == kFormFactorPci || formFactor_ == kFormFactorPxiExpress ||
        formFactor_ == kFormFactorPciExpress) {
        ReadField(deviceRef, kPropDevBusNumber, busNumber_, status, word);
        ReadField(deviceRef, kPropDevDeviceNumber, deviceNumber_, status, word);
        ReadField(deviceRef, kPropDevFunctionNumber, functionNumber_, status, word);
    }
    if (formFactor_ == kFormFactorPxiExpress || formFactor_ == kFormFactorPciExpress) {
        if (IsLinkReporting()) {
            const auto width = [](uint32_t value) { return int32_t(value); };
            ReadField(deviceRef, kPropDevLinkWidthActual, linkWidthActual_, status, width);
            ReadField(deviceRef, kPropDevLinkWidthMaximum, linkWidthMaximum_, status, width);
            ReadField(deviceRef, kPropDevLinkSpeedActual, linkSpeedActual_, status, MapLinkSpeed);
            ReadField(deviceRef, kPropDevLinkSpeedMaximum, linkSpeedMaximum_, status, MapLinkSpeed);
        } else {
            // Other express models are not asked: they get width 1 and speed code 0, the code
            // MapLinkSpeed gives for a raw 1.
            linkWidthActual_ = 1;
            linkWidthMaximum_ = 1;
            linkSpeedActual_ = 0;
            linkSpeedMaximum_ = 0;
        }
    }

    try {
        // Port names count from 1 while the array counts from 0, so the name of ports_[0] ends in
        // "_Port1".
        for (uint32_t i = 0; i < PortSlots(); ++i)
            ports_[i].itemName = itemName_ + L"_Port" + std::to_wstring(i + 1);
    } catch (const std::bad_alloc&) {
        status.SetError(kComponent, kFileDevice, __LINE__, kelvornErrOutOfMemory);
    }
}

void cVornDevice::ReadBusType(uint32_t deviceRef) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileDevice, __LINE__, "setBusType");
    cEnsTraceEndGuard endGuard(trace);
    cEnsStatus read;
    const uint32_t busType = ReadU32(deviceRef, kPropDevBusType, read);
    EnsTraceAddParamUnsigned(trace, busType, "busType %X");
    recordStatus_.Merge(read);
    // A value without a mapping is an error of the record and leaves busType_ as it was. After a
    // failed read the mapping is skipped, as the 0 returned would only add a second error.
    if (read.IsNonFatal() && !MapBusType(busType, busType_))
        recordStatus_.SetError(kComponent, kFileDevice, __LINE__, kelvornErrInternal);
    EnsTraceSetStatus(trace, uint32_t(recordStatus_.GetCode()));
}

void cVornDevice::setBusType(uint32_t deviceRef) {
    if (deviceRef == 0 || !BusApi().qvGetProperty) return;
    ReadStatic(deviceRef);

    // Port and volatile reads go to a copy, not to the record status.
    cEnsStatus portStatus = recordStatus_;
    uint32_t refs[kMaxDevicePorts] = {};
    ReadInterfaceRefs(deviceRef, refs, portStatus);
    for (uint32_t i = 0; i < PortSlots(); ++i) UpdatePort(refs[i], i, portStatus);
    updateVolatileProperties(deviceRef, portStatus);

    // Done once per record, whether or not the sensor is found. A failing limit read lands in
    // recordStatus_ and so counts in propertiesRead_ below.
    if (!temperatureProbed_) ProbeFpgaTemperature(recordStatus_, deviceRef);
    propertiesRead_ = recordStatus_.IsNonFatal();
}

// ---- volatile properties

bool cVornDevice::ReadAlias() {
    // Without a session or a stored alias the current alias_ stays and no change is reported.
    const std::optional<std::string> alias = session_ ? session_->GetAlias(serialNumber_, portCount_) : std::nullopt;
    return alias && AssignText(alias_, WideFromUtf8(*alias));
}

bool cVornDevice::updateVolatileProperties(uint32_t deviceRef, cEnsStatus& status) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileDevice, __LINE__, "updateVolatileProperties");
    cEnsTraceEndGuard endGuard(trace);
    // Each read is judged by its own outcome, so one failure neither blocks the following reads
    // nor overwrites a stored text or slot. A true result makes Update list the device as changed.
    bool changed = false;

    cEnsStatus read;
    const std::wstring chassis = ReadText(deviceRef, kPropDevChassisName, 256, read);
    if (read.IsNonFatal()) changed |= AssignText(chassisName_, chassis);
    status.Merge(read);

    read.Clear();
    const int32_t slot = int32_t(ReadU32(deviceRef, qvPropDev_SlotNum, read));
    changed |= StoreWhenChanged(read, slotNumber_, slot);
    status.Merge(read);

    // Link-reporting models skip the signature check. A failed signature read is not merged into
    // the caller's status; it only leaves the firmware version as it is.
    bool firmwareReadable = IsLinkReporting();
    if (!firmwareReadable) {
        cEnsStatus check;
        const uint32_t signature = ReadU32(deviceRef, kPropDevLoadSignature, check);
        firmwareReadable = check.IsNonFatal() &&
                           (signature == kLoadSignatureReady || signature == kLoadSignatureReadyAlternate ||
                            (signature == kLoadSignatureOtherEnd &&
                             (formFactor_ == kFormFactorPxi || formFactor_ == kFormFactorPci)));
    }
    if (firmwareReadable) {
        read.Clear();
        const uint32_t version = ReadU32(deviceRef, kPropDevFirmwareVersion, read);
        if (read.IsNonFatal()) changed |= AssignText(firmwareVersion_, HexText(version));
        status.Merge(read);
    }

    // Starts from the record's status so that an error of the full read also decides the state.
    // State 1 without an error gives 1, state 3 gives 0; with an error the code selects 512, 256
    // or 0x10000.
    cEnsStatus deviceStatus = recordStatus_;
    cEnsStatus stateRead;
    const uint32_t state = ReadU32(deviceRef, kPropDevOperationalState, stateRead);
    deviceStatus.Merge(stateRead);
    uint32_t operational = 0;
    if (deviceStatus.IsNonFatal()) {
        operational = state == 1 ? 1 : 0;
    } else if (deviceStatus.GetCode() == kelvornErrHwFpgaVersionMismatch) {
        operational = kOperationalStateFpgaMismatch;
    } else if (deviceStatus.GetCode() == kelvornErrHwDeviceUnusable) {
        operational = kOperationalStateUnusable;
    } else {
        operational = kOperationalStateAway;
    }
    if (operational != operationalState_) {
        operationalState_ = operational;
        changed = true;
    }
    // The state read is not merged into the caller's status, so its failure shows only here and in
    // operationalState_.
    deviceStatus_ = deviceStatus;

    changed |= ReadAlias();
    if (aliasChanged_) {
        aliasChanged_ = false;
        changed = true;
    }
    EnsTraceSetStatus(trace, uint32_t(status.GetCode()));
    return changed;
}

// ---- temperature

void cVornDevice::ProbeFpgaTemperature(cEnsStatus& status, uint32_t deviceRef) {
    // A failed first read adds no sensor and leaves the caller's status untouched. A failed limit
    // read still adds the sensor, with a limit of 0.
    cEnsStatus read;
    const uint32_t current = ReadU32(deviceRef, kPropDevFpgaTemperature, read);
    if (read.IsNonFatal()) {
        const uint32_t limit = ReadU32(deviceRef, kPropDevFpgaTemperatureLimit, status);
        sensors_.push_back({L"FPGA Temperature", double(current) / 1000.0, double(limit) / 1000.0,
                            kPropDevFpgaTemperature});
    }
    temperatureProbed_ = true;
}

bool cVornDevice::RefreshSensor(uint32_t deviceRef, uint32_t index) {
    // False means there is no such sensor. A failed read throws before the assignment below, so
    // the last good value stays.
    if (index >= sensors_.size()) return false;
    cEnsStatus read;
    const uint32_t value = ReadU32(deviceRef, sensors_[index].propertyId, read);
    ThrowIfEnsError(read);
    sensors_[index].current = double(value) / 1000.0;
    return true;
}

// ---- refresh

void cVornDevice::Update(uint32_t deviceRef, uint32_t generation, tItemNameList& changed) {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileDevice, __LINE__, "Update");
    cEnsTraceEndGuard endGuard(trace);
    EnsTraceAddParamUnsigned(trace, serialNumber_, "SerialNumber %X");
    // Stored before the busy exit, so a device in the middle of a firmware update still carries
    // the current generation.
    generation_ = generation;
    firmwareState_ = firmware_.GetState();
    if (IsFirmwareBusy()) return;

    // Refresh errors are collected here rather than in recordStatus_, so a device that is away for
    // a while can still be refreshed later.
    cEnsStatus local;
    uint32_t refs[kMaxDevicePorts] = {};
    ReadInterfaceRefs(deviceRef, refs, local);
    for (uint32_t i = 0; i < PortSlots(); ++i)
        if (UpdatePort(refs[i], i, local)) changed.emplace_back(ports_[i].itemName.c_str());
    if (updateVolatileProperties(deviceRef, local)) changed.emplace_back(itemName_.c_str());
}

void cVornDevice::CollectItemNames(tItemNameList& list) const {
    // Lists the device first and then its ports in order, changed or not.
    list.emplace_back(itemName_.c_str());
    for (uint32_t i = 0; i < PortSlots(); ++i) list.emplace_back(ports_[i].itemName.c_str());
}

// ---- firmware

bool cVornDevice::IsFirmwareBusy() const {
    ThrowIfEnsError(recordStatus_);
    // The thread's own state: an update that ended while the device was
    // away frees the record.
    return IsBusyFirmwareState(firmware_.GetState());
}

int32_t cVornDevice::GetFirmwareState() const {
    ThrowIfEnsError(recordStatus_);
    return firmware_.GetState();
}

void cVornDevice::BeginFirmwareChange() {
    ThrowIfEnsError(recordStatus_);
    // Passes on the serial number and form factor from the full read, which is why a record with
    // an error is refused first. The state is copied afterwards so that firmwareState_ reflects
    // the start.
    firmware_.BeginChange(serialNumber_, formFactor_);
    firmwareState_ = firmware_.GetState();
}

void cVornDevice::UpdateFirmwareImage() {
    ThrowIfEnsError(recordStatus_);
    // Unlike the steps before and after it, this one does not copy the state; firmwareState_ stays
    // as it was until a later call does.
    firmware_.UpdateImage();
}

void cVornDevice::UpdateFirmwareVersion() {
    ThrowIfEnsError(recordStatus_);
    firmware_.UpdateVersion();
    firmwareState_ = firmware_.GetState();
}

}  // namespace kelvornsae
