#pragma once
// One bus-interface device as the system model holds it: identity, naming,
// bus location, firmware data, alias, operational state, temperature
// sensors and up to six ports, read through the bound public API.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/comruntime/kelComTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "sysconfig/enum/CwzSysEnumerators.h"
#include "sysconfig/firmware/cFirmwareUpgradeThread.h"
#include "sysconfig/session/cConfigurationSession.h"

namespace kelvornsae {

inline constexpr uint32_t kMaxDevicePorts = 6;

// Form factors of qvPropDev_FormFac.
enum : uint32_t {
    kFormFactorPxi = 0,
    kFormFactorPci = 1,
    kFormFactorOther = 2,
    kFormFactorPxiExpress = 3,
    kFormFactorUsb = 4,
    kFormFactorPciExpress = 5,
};

// Port protocols.
enum : int32_t {
    kProtocolUnknown = -2,
    kProtocolCan = 0,
    kProtocolFlexRay = 1,
    kProtocolLin = 2,
    kProtocolEthernet = 3,
};

inline constexpr int32_t kFirmwareStateIdle = 2;

struct tSensor {
    std::wstring name;
    double current = 0.0;
    double limit = 0.0;
    uint32_t propertyId = 0;
};

// The data of one port; six per record.
struct tVornPort {
    std::wstring itemName;
    std::wstring interfaceName = L"Unknown";
    uint8_t changed = 0;
    uint32_t interfaceNumber = 0;
    uint32_t transceiverType = 0;
    int32_t protocol = kProtocolUnknown;
    uint32_t dongleState = 0;
    int32_t presence = -1;
    uint32_t dongleId = 0;
    uint32_t dongleRevision = 0;
    uint32_t dongleFirmwareVersion = 0;
    std::wstring dongleFirmwareVersionText = L"0";
    std::wstring dongleRevisionText = L"0";
    uint32_t enetPortMode = 0;
    uint32_t enetPhyState = 0;
    uint32_t enetLinkSpeedConfigured = 1;
    uint32_t enetLinkSpeed = 0;
    uint32_t enetJumboFrames = 0;
    uint32_t enetInterruptModeration = 0;
    uint32_t enetSleepCapabilityConfigured = 0;
    uint32_t enetSleepCapability = 0;
    uint32_t enetPhyPowerMode = 0;
    std::wstring macAddress = L"00:00:00:00:00:00";
    std::wstring ipv4Address = L"0.0.0.0";
    std::wstring hostAdapterName;
    std::wstring hostAdapterDescription;
    int32_t portNumber = -1;
    uint32_t canTerminationCapability = 0;
};

class cVornDevice {
public:
    // Reads every property of the device (reference 0: an empty record for
    // the cache reader).
    cVornDevice(uint32_t deviceRef, uint32_t generation, std::shared_ptr<iConfigurationSession> session);
    ~cVornDevice();
    cVornDevice(const cVornDevice&) = delete;
    cVornDevice& operator=(const cVornDevice&) = delete;

    // The full read of the device and its ports.
    void setBusType(uint32_t deviceRef);
    // Reads (reference not 0) or takes the serial number, then the serial text.
    static void SetSerialNumberAndString(cEnsStatus& status, cVornDevice& record, uint32_t deviceRef,
                                         uint32_t serialNumber);
    // Records the generation, refreshes ports and volatile properties and
    // appends the item names of what changed (each port before its device).
    void Update(uint32_t deviceRef, uint32_t generation, tItemNameList& changed);
    bool updateVolatileProperties(uint32_t deviceRef, cEnsStatus& status);
    void ProbeFpgaTemperature(cEnsStatus& status, uint32_t deviceRef);
    // False for an index outside the sensors; a failed read is raised.
    bool RefreshSensor(uint32_t deviceRef, uint32_t index);
    void CollectItemNames(tItemNameList& list) const;

    // Each raises the record status when it holds an error.
    bool IsFirmwareBusy() const;
    int32_t GetFirmwareState() const;
    // Prepares the firmware-upgrade thread; copies its state.
    void BeginFirmwareChange();
    // The thread refuses an image update.
    void UpdateFirmwareImage();
    // Starts the firmware-upgrade thread; copies its state.
    void UpdateFirmwareVersion();

    // Ports. Accessors and SetPortInterfaceName raise 0xBFF63001 for an
    // index not below the port count.
    bool UpdatePort(uint32_t interfaceRef, uint32_t index, cEnsStatus& status);
    bool UpdateEthernetPort(uint32_t interfaceRef, uint32_t index, cEnsStatus& status);
    void SetPortInterfaceName(uint32_t index, const std::wstring& name);
    const tVornPort& Port(uint32_t index) const;
    std::wstring GetPortInterfaceNameList(uint32_t index) const;

    // Model classes of the record's model number.
    bool IsIntegratedDevice() const;
    bool IsLinkReporting() const;
    bool IsAlternateRevision() const;
    bool IsFirmwareUpdatable() const;
    // -1 for the integrated devices, else the slot number read.
    int32_t SlotNumber() const;

    const cEnsStatus& RecordStatus() const { return recordStatus_; }
    const GUID& RecordId() const { return recordId_; }
    uint32_t SerialNumber() const { return serialNumber_; }
    const std::wstring& SerialText() const { return serialText_; }
    uint32_t ModelNumber() const { return modelNumber_; }
    uint32_t FormFactor() const { return formFactor_; }
    int32_t BusType() const { return busType_; }
    uint32_t PortCount() const { return portCount_; }
    uint32_t ProductNumber() const { return productNumber_; }
    const std::wstring& ModelName() const { return modelName_; }
    const std::wstring& ItemName() const { return itemName_; }
    const std::wstring& HardwareRevision() const { return hardwareRevision_; }
    const std::wstring& FirmwareAvailableVersion() const { return firmwareAvailableVersion_; }
    uint32_t BusNumber() const { return busNumber_; }
    bool TemperatureProbed() const { return temperatureProbed_; }
    uint32_t DeviceNumber() const { return deviceNumber_; }
    uint32_t FunctionNumber() const { return functionNumber_; }
    int32_t LinkWidthActual() const { return linkWidthActual_; }
    int32_t LinkWidthMaximum() const { return linkWidthMaximum_; }
    int32_t LinkSpeedActual() const { return linkSpeedActual_; }
    int32_t LinkSpeedMaximum() const { return linkSpeedMaximum_; }
    uint32_t Generation() const { return generation_; }
    int32_t FirmwareState() const { return firmwareState_; }
    const std::wstring& Alias() const { return alias_; }
    bool AliasChanged() const { return aliasChanged_; }
    const std::wstring& ChassisName() const { return chassisName_; }
    int32_t StoredSlotNumber() const { return slotNumber_; }
    const std::wstring& FirmwareVersion() const { return firmwareVersion_; }
    const cEnsStatus& DeviceStatus() const { return deviceStatus_; }
    uint32_t OperationalState() const { return operationalState_; }
    bool PropertiesRead() const { return propertiesRead_; }
    const std::vector<tSensor>& Sensors() const { return sensors_; }

private:
    // Fills records from the device cache file.
    friend class cDeviceCacheFields;

    void SetNames();
    // The full read's own steps, into the record status.
    void ReadStatic(uint32_t deviceRef);
    void ReadBusType(uint32_t deviceRef);
    // The six interface references of the device (all 0 when unreadable).
    void ReadInterfaceRefs(uint32_t deviceRef, uint32_t refs[kMaxDevicePorts], cEnsStatus& status);
    // Ports that exist in the arrays: the port count, at most six.
    uint32_t PortSlots() const;
    bool ReadAlias();
    tVornPort& CheckedPort(uint32_t index, uint32_t line);
    // Steps of UpdatePort; each returns whether the port changed.
    bool UpdateInterfaceName(uint32_t interfaceRef, tVornPort& port, cEnsStatus& status);
    bool UpdateDongle(uint32_t interfaceRef, tVornPort& port, cEnsStatus& status);

    cEnsStatus recordStatus_;
    GUID recordId_{};
    uint32_t serialNumber_ = 0xFFFFFFFF;
    std::wstring serialText_;
    uint32_t modelNumber_ = 0;
    uint32_t formFactor_ = 0;
    int32_t busType_ = 0;
    uint32_t portCount_ = 0;
    uint32_t productNumber_ = 0xFFFFFFFF;
    std::wstring modelName_;
    std::wstring itemName_;
    std::wstring hardwareRevision_;
    std::wstring firmwareAvailableVersion_;
    uint32_t busNumber_ = 0;
    bool temperatureProbed_ = false;
    uint32_t deviceNumber_ = 0;
    uint32_t functionNumber_ = 0;
    int32_t linkWidthActual_ = -1;
    int32_t linkWidthMaximum_ = -1;
    int32_t linkSpeedActual_ = -1;
    int32_t linkSpeedMaximum_ = -1;
    uint32_t generation_ = 0;
    int32_t firmwareState_ = kFirmwareStateIdle;
    std::wstring alias_;
    bool aliasChanged_ = false;
    std::wstring chassisName_;
    int32_t slotNumber_ = -1;
    std::wstring firmwareVersion_;
    cEnsStatus deviceStatus_;
    uint32_t operationalState_ = 0;
    std::shared_ptr<iConfigurationSession> session_;
    bool propertiesRead_ = false;
    std::vector<tSensor> sensors_;
    tVornPort ports_[kMaxDevicePorts];
    // Last: joined before the rest of the record goes.
    cFirmwareUpgradeThread firmware_;
};

// The ports a record holds: its port count, at most six.
inline uint32_t PortSlotsOf(const cVornDevice& device) {
    return device.PortCount() < kMaxDevicePorts ? device.PortCount() : kMaxDevicePorts;
}

}  // namespace kelvornsae
