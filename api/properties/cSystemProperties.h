#pragma once
// Properties of system, device and interface references (classes 0x11-0x13):
// some answered here (versions, interface names, filtered reference lists,
// CAN capabilities), the others translated to hardware-manager ids and asked
// of the driver manager's hardware-system object.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvrndm.h"

namespace nVORNAPI120 {

class cSystemProperties {
public:
    // Protocol filter of an interface list that takes every protocol.
    static constexpr uint32_t kAnyProtocol = 0xFFFFFFFFu;
    // Interfaces asked per device for the lists.
    static constexpr uint32_t kInterfacesPerDevice = 8;
    // Capacity used to count a device's interfaces.
    static constexpr uint32_t kInterfaceCountCapacity = 64;
    // Devices taken from one system (more are not listed).
    static constexpr uint32_t kMaxDevices = 4096;

    explicit cSystemProperties(nVORNDM120::iHwSystemEnsIF3* system) : m_system(system) {}

    void GetSize(uint32_t ref, uint32_t propertyId, uint32_t* size, ::cEnsStatus& status);
    void Get(uint32_t ref, uint32_t propertyId, uint32_t size, void* buffer, ::cEnsStatus& status);
    void Set(uint32_t ref, uint32_t propertyId, uint32_t size, const void* buffer, ::cEnsStatus& status);

    double GetPacketTime() const { return m_packetTime; }

    // The references of the system's interfaces that pass the filter,
    // written into `array` while `capacity` lasts; answers how many passed.
    uint32_t InterfaceList(uint32_t systemRef, uint32_t protocol, bool onlyWithProtocol, uint32_t capacity,
                           uint32_t* array, ::cEnsStatus& status);
    // The interface's name ("CAN2", "Unknown"); the number comes from the
    // hardware id `numberId`.
    std::string InterfaceName(uint32_t interfaceRef, uint32_t numberId, ::cEnsStatus& status);

private:
    // The bytes a read of `id` needs: the type's size, or the value's for
    // names and lists; 0 when only the read can tell.
    uint32_t ValueSize(uint32_t ref, uint32_t id, ::cEnsStatus& status);
    uint32_t ReadU32(uint32_t ref, uint32_t hardwareId, ::cEnsStatus& status);
    std::vector<uint32_t> DeviceRefs(uint32_t systemRef, ::cEnsStatus& status);
    uint32_t DeviceInterfaces(uint32_t deviceRef, uint32_t protocol, uint32_t capacity, uint32_t* array,
                              ::cEnsStatus& status);
    void TransceiverCapability(uint32_t ref, uint32_t size, void* buffer, ::cEnsStatus& status);
    void TerminationCapability(uint32_t ref, uint32_t size, void* buffer, ::cEnsStatus& status);
    void SetPacketTime(uint32_t ref, uint32_t size, const void* buffer, ::cEnsStatus& status);

    nVORNDM120::iHwSystemEnsIF3* m_system;
    double m_packetTime = 0.0;
};

}  // namespace nVORNAPI120
