/*
 * Answers reads, size queries and writes of system, device and interface properties on top of the
 * hardware system object m_system. Get first works out how many bytes the value needs, then
 * answers computed properties itself (reference lists, interface names, CAN capabilities, packet
 * time) and passes the rest on under the mapped hardware id. Interface names and filtered
 * interface lists come from the same helpers in GetSize and Get, so size and content follow the
 * same rules. Set lets through the packet time, which is remembered process-wide, and ids with a
 * write mapping. Errors travel in the caller's status.
 */
#include "api/properties/cSystemProperties.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/core/ApiStatus.h"
#include "api/properties/CanCapabilities.h"
#include "api/properties/PropertyIdMaps.h"
#include "api/properties/tVersionInfo.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace nVORNAPI120 {

namespace {

constexpr uint32_t kDeviceNotOpenCode = uint32_t(kelvornErrHwDeviceNotOpen);

void Fail(::cEnsStatus& status, uint32_t line, int32_t code) {
    SetApiError(status, kFileSystemProperties, line, code);
}

void WriteU32(void* buffer, uint32_t value) { std::memcpy(buffer, &value, sizeof value); }

// Turns a list property into the filter InterfaceList takes. The protocol numbers are the
// hardware's (Ethernet is 6), not the public ones that MapValueAfterRead produces. When the id is
// no such list, *protocol is left as it was.
bool IsSystemInterfaceList(uint32_t id, uint32_t* protocol, bool* onlyWithProtocol) {
    *onlyWithProtocol = true;
    switch (id) {
    case qvPropSys_IntfRefs: *protocol = cSystemProperties::kAnyProtocol; return true;
    case qvPropSys_IntfRefsCAN: *protocol = 1; return true;
    case qvPropSys_IntfRefsFlexRay: *protocol = 2; return true;
    case qvPropSys_IntfRefsLIN: *protocol = 3; return true;
    case qvPropSys_IntfRefsEthernet: *protocol = 6; return true;
    case qvPropSys_IntfRefsAll:
        *protocol = cSystemProperties::kAnyProtocol;
        *onlyWithProtocol = false;
        return true;
    default: return false;
    }
}

// Serves GetSize only; Get and Set size plain values by the id's type through FixedTypeSize. The
// range tests at the end take in every id between their bounds.
bool HasFixedSize4(uint32_t id) {
    if (IsVersionProperty(id)) return true;
    switch (id) {
    case qvPropDev_FormFac:
    case qvPropDev_NumPorts:
    case qvPropDev_SerNum:
    case qvPropDev_NumPortsAll:
    case qvPropDev_ProductNum:
    case 0x0012FFF8u:
    case qvPropIntf_DevRef:
    case 0x0013FFFDu:
    case 0x0013FFFEu:
        return true;
    default:
        return (id >= qvPropIntf_Num && id <= qvPropIntf_Protocol) ||
               (id >= qvPropIntf_CANTcvrCap && id <= qvPropIntf_DongleID) ||
               (id >= qvPropIntf_DongleRevision && id <= qvPropIntf_DongleCompatibleFirmwareVersion);
    }
}

// Bytes of a value of the id's type (bits 24-31) when the type has a fixed
// size; 0 for the others.
uint32_t FixedTypeSize(uint32_t id) {
    switch (id >> 24) {
    case qvPropTypeU32:
    case qvPropTypeBool:
    case qvPropTypeRef:
    case qvPropTypeEnum: return 4;
    case qvPropTypeDouble:
    case qvPropTypeU64: return 8;
    default: return 0;
    }
}

// The hardware id kHwPortLogicalNumber is accepted as a property id too. It yields the same kind
// of name, but with the logical number in it instead of kHwPortNumber.
bool IsInterfaceName(uint32_t id) { return id == qvPropIntf_Name || id == kHwPortLogicalNumber; }

// The packet time last set in this process: every call builds its own
// property engine, and a read answers what was set.
std::atomic<double>& LastPacketTime() {
    // Starts at 0.0, so a read before the first successful set answers 0 seconds. The atomic lets
    // property engines on different threads share it without a lock.
    static std::atomic<double> seconds{0.0};
    return seconds;
}

// The hardware system serves only its own classes: an id of any other
// class is one no system, device or interface offers.
void NotServedIfClassUnknown(::cEnsStatus& status, uint32_t line) {
    // Other codes, success included, are left alone. The old code is cleared first so that Fail
    // reports into an empty status.
    if (status.GetCode() != kelvornPropertyClassNotHandled) return;
    status.Clear();
    Fail(status, line, kelvornErrPropertyNotServed);
}

// Ids a read answers that no write takes.
bool IsReadOnly(uint32_t id) {
    // An id that the write map changes is writable. The packet time has no entry there but is
    // writable through SetPacketTime, so it is named separately.
    if (MapPropertyIdForWrite(id) != id || id == qvPropSys_UBOXPktTime) return false;
    uint32_t protocol = 0;
    bool onlyWithProtocol = true;
    if (IsVersionProperty(id) || IsSystemInterfaceList(id, &protocol, &onlyWithProtocol)) return true;
    switch (id) {
    case qvPropDev_NumPortsAll:
    case qvPropIntf_CANTcvrCap:
    case qvPropIntf_CANTermCap:
    case qvPropIntf_Name:
    case qvPropIntf_DevRef:
    case qvPropSys_DevRefs:
    case qvPropDev_IntfRefsAll:
    case qvPropDev_IntfRefs:
        return true;
    default:
        // Having a read mapping but no write mapping makes an id read-only: 0x0013FFF0 is read as
        // 0x00E30022 and is absent from the write map.
        return MapPropertyIdForRead(id) != id;
    }
}

}  // namespace

// Returns 0 both for a stored 0 and for any fatal status, whether it was there before the call or
// came from it, so callers must look at the status before trusting a 0.
uint32_t cSystemProperties::ReadU32(uint32_t ref, uint32_t hardwareId, ::cEnsStatus& status) {
    uint32_t value = 0;
    uint32_t returned = 0;
    if (status.IsNonFatal()) m_system->GetProperty(ref, hardwareId, sizeof value, &value, &returned, &status);
    return status.IsFatal() ? 0 : value;
}

std::vector<uint32_t> cSystemProperties::DeviceRefs(uint32_t systemRef, ::cEnsStatus& status) {
    uint32_t count = ReadU32(systemRef, kHwSysDeviceCount, status);
    if (status.IsFatal()) return {};
    if (count > kMaxDevices) count = kMaxDevices;
    std::vector<uint32_t> refs(count);
    // count goes in as the capacity of refs and comes back as the number of devices reported.
    m_system->GetDeviceRef(systemRef, &count, refs.data(), &status);
    if (status.IsFatal()) return {};
    // The device count may differ between the two calls. With 3 counted, a report of 2 shrinks the
    // list to 2, while a report of 5 leaves it at 3 and adds no zero references.
    refs.resize(count < refs.size() ? count : refs.size());
    return refs;
}

// Collects the interfaces of one device that have a protocol and pass the filter. The result
// counts every match, even those beyond capacity, so a null array with capacity 0 serves as a
// counting pass. Unlike InterfaceList, a failed protocol read goes into the caller's status and
// ends the loop.
uint32_t cSystemProperties::DeviceInterfaces(uint32_t deviceRef, uint32_t protocol, uint32_t capacity,
                                             uint32_t* array, ::cEnsStatus& status) {
    uint32_t refs[kInterfacesPerDevice] = {};
    uint32_t count = kInterfacesPerDevice;
    m_system->GetInterfaceRef(deviceRef, &count, refs, &status);
    if (status.IsFatal()) return 0;
    if (count > kInterfacesPerDevice) count = kInterfacesPerDevice;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count && status.IsNonFatal(); ++i) {
        const uint32_t portProtocol = ReadU32(refs[i], kHwPortProtocol, status);
        if (status.IsFatal() || portProtocol == 0) continue;
        if (protocol != kAnyProtocol && protocol != portProtocol) continue;
        if (array && taken < capacity) array[taken] = refs[i];
        ++taken;
    }
    return taken;
}

uint32_t cSystemProperties::InterfaceList(uint32_t systemRef, uint32_t protocol, bool onlyWithProtocol,
                                          uint32_t capacity, uint32_t* array, ::cEnsStatus& status) {
    // A failure here leaves the device list empty, so the loop is skipped and 0 is returned with
    // the error in status.
    const std::vector<uint32_t> devices = DeviceRefs(systemRef, status);
    uint32_t taken = 0;
    for (const uint32_t device : devices) {
        if (status.IsFatal()) break;
        uint32_t refs[kInterfacesPerDevice] = {};
        uint32_t count = kInterfacesPerDevice;
        m_system->GetInterfaceRef(device, &count, refs, &status);
        if (status.IsFatal()) break;
        if (count > kInterfacesPerDevice) count = kInterfacesPerDevice;
        for (uint32_t i = 0; i < count; ++i) {
            ::cEnsStatus own;
            // Each port is read with its own status so that one unreadable port does not fail the
            // whole list. A port whose device is not open is dropped; after any other error it
            // counts as having protocol 0, which only the list with onlyWithProtocol false keeps.
            uint32_t portProtocol = ReadU32(refs[i], kHwPortProtocol, own);
            if (own.IsFatal()) {
                if (uint32_t(own.GetCode()) == kDeviceNotOpenCode) continue;
                portProtocol = 0;
            }
            if (onlyWithProtocol && portProtocol == 0) continue;
            if (protocol != kAnyProtocol && protocol != portProtocol) continue;
            // Matches beyond capacity are counted but not written, which keeps the array within
            // bounds if more interfaces appear after the size was taken.
            if (array && taken < capacity) array[taken] = refs[i];
            ++taken;
        }
    }
    return taken;
}

// Builds a name from the protocol and the number read under numberId: protocol 1 with number 3
// gives "CAN3". An unlisted protocol gives "Unknown" without an error and without reading the
// number.
std::string cSystemProperties::InterfaceName(uint32_t interfaceRef, uint32_t numberId, ::cEnsStatus& status) {
    const uint32_t protocol = ReadU32(interfaceRef, kHwPortProtocol, status);
    if (status.IsFatal()) return {};
    const char* pattern = nullptr;
    switch (protocol) {
    case 1: pattern = "CAN%d"; break;
    case 2: pattern = "FlexRay%d"; break;
    case 3: pattern = "LIN%d"; break;
    case 6: pattern = "ENET%d"; break;
    default: return "Unknown";
    }
    const uint32_t number = ReadU32(interfaceRef, numberId, status);
    if (status.IsFatal()) return {};
    // The longest result, "FlexRay-2147483648", takes 19 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, pattern, int32_t(number));
    return name;
}

// Fixed transceivers are answered from the model number alone; only boards with pluggable cables
// need the second read, for the cable id. With cable id 4 the answer is 4.
void cSystemProperties::TransceiverCapability(uint32_t ref, uint32_t size, void* buffer, ::cEnsStatus& status) {
    if (size < 4 || !buffer) return;
    const uint32_t model = ReadU32(ref, kHwDevProductNumber, status);
    if (status.IsFatal()) return;
    int32_t capability = -1;
    switch (TransceiverGroupOf(model)) {
    case tTransceiverGroup::kHighSpeed: capability = 0; break;
    case tTransceiverGroup::kLowSpeed: capability = 1; break;
    case tTransceiverGroup::kSelectable: capability = 3; break;
    case tTransceiverGroup::kFollowsCable: {
        const uint32_t cable = ReadU32(ref, kHwPortTransceiverId, status);
        if (status.IsFatal()) return;
        if (!TransceiverCapabilityOfCable(cable, &capability)) Fail(status, __LINE__, kelvornErrTransceiverUnknown);
        break;
    }
    case tTransceiverGroup::kNone: Fail(status, __LINE__, kelvornErrUnsupportedProtocol); break;
    }
    // Also reached after Fail for an unknown cable or a model without a transceiver: the buffer
    // then holds -1 beside the error.
    std::memcpy(buffer, &capability, sizeof capability);
}

void cSystemProperties::TerminationCapability(uint32_t ref, uint32_t size, void* buffer, ::cEnsStatus& status) {
    if (size < 4 || !buffer) return;
    const uint32_t model = ReadU32(ref, kHwDevProductNumber, status);
    if (status.IsFatal()) return;
    int32_t capability = 1;
    // A model without CAN termination sets capability to -1, which is still copied out along with
    // the error.
    if (!TerminationCapabilityOf(model, &capability)) Fail(status, __LINE__, kelvornErrUnsupportedProtocol);
    std::memcpy(buffer, &capability, sizeof capability);
}

// The bytes Get demands of the caller's buffer. Names and lists are measured through GetSize,
// which may query the hardware; everything else goes by the id's type. A type without a fixed size
// gives 0, so Get's own check then accepts any buffer.
uint32_t cSystemProperties::ValueSize(uint32_t ref, uint32_t id, ::cEnsStatus& status) {
    uint32_t protocol = 0;
    bool onlyWithProtocol = true;
    const bool variable = IsInterfaceName(id) || id == qvPropDev_Name || id == qvPropSys_DevRefs ||
                          id == qvPropDev_IntfRefsAll || id == qvPropDev_IntfRefs ||
                          IsSystemInterfaceList(id, &protocol, &onlyWithProtocol);
    if (!variable) return FixedTypeSize(id);
    uint32_t size = 0;
    GetSize(ref, id, &size, status);
    return size;
}

void cSystemProperties::Get(uint32_t ref, uint32_t id, uint32_t size, void* buffer, ::cEnsStatus& status) {
    if (status.IsFatal()) return;
    // A null buffer with size 0 is allowed, so an empty list can be read without one.
    if (!buffer && size != 0) return Fail(status, __LINE__, kelvornErrNullPointer);
    // A buffer smaller than the value takes nothing of it.
    const uint32_t needed = ValueSize(ref, id, status);
    if (status.IsFatal()) return;
    if (size < needed) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
    if (IsVersionProperty(id)) return tVersionInfo::Instance().Get(id, size, buffer, status);

    uint32_t protocol = 0;
    bool onlyWithProtocol = true;
    if (IsSystemInterfaceList(id, &protocol, &onlyWithProtocol)) {
        // The capacity is in references, not bytes: a 10-byte buffer takes 2.
        InterfaceList(ref, protocol, onlyWithProtocol, size / 4, static_cast<uint32_t*>(buffer), status);
        return;
    }
    switch (id) {
    case qvPropSys_UBOXPktTime:
        if (size < sizeof(double)) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
        m_packetTime = LastPacketTime().load();
        std::memcpy(buffer, &m_packetTime, sizeof m_packetTime);
        return;
    case qvPropDev_NumPortsAll: {
        if (size < 4) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
        uint32_t count = kInterfaceCountCapacity;
        // With no array, the call is used only for the count it leaves in count.
        m_system->GetInterfaceRef(ref, &count, nullptr, &status);
        if (status.IsNonFatal()) WriteU32(buffer, count);
        return;
    }
    case qvPropIntf_CANTcvrCap: return TransceiverCapability(ref, size, buffer, status);
    case qvPropIntf_CANTermCap: return TerminationCapability(ref, size, buffer, status);
    case qvPropIntf_Name:
    case kHwPortLogicalNumber: {
        const std::string name =
            InterfaceName(ref, id == qvPropIntf_Name ? kHwPortNumber : kHwPortLogicalNumber, status);
        if (status.IsFatal()) return;
        if (size < name.size() + 1) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return;
    }
    case qvPropIntf_DevRef: {
        if (size < 4) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
        uint32_t parent = 0;
        m_system->GetParentRef(ref, &parent, &status);
        if (status.IsNonFatal()) WriteU32(buffer, parent);
        return;
    }
    case qvPropSys_DevRefs: {
        uint32_t count = size / 4;
        m_system->GetDeviceRef(ref, &count, static_cast<uint32_t*>(buffer), &status);
        return;
    }
    case qvPropDev_IntfRefsAll: {
        uint32_t count = size / 4;
        m_system->GetInterfaceRef(ref, &count, static_cast<uint32_t*>(buffer), &status);
        return;
    }
    case qvPropDev_IntfRefs:
        DeviceInterfaces(ref, kAnyProtocol, size / 4, static_cast<uint32_t*>(buffer), status);
        return;
    default: break;
    }
    uint32_t returned = 0;
    m_system->GetProperty(ref, MapPropertyIdForRead(id), size, buffer, &returned, &status);
    // Has to follow the hardware call directly, since it replaces the code that call left behind.
    NotServedIfClassUnknown(status, __LINE__);
    if (status.IsFatal() || size < 4) return;
    uint32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    // Only the first four bytes are translated. For ids that MapValueAfterRead does not treat
    // specially the same bytes are written back, so strings and 8-byte values stay intact.
    WriteU32(buffer, MapValueAfterRead(id, value));
}

void cSystemProperties::GetSize(uint32_t ref, uint32_t id, uint32_t* size, ::cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (!size) return Fail(status, __LINE__, kelvornErrNullPointer);
    *size = 0;
    uint32_t protocol = 0;
    bool onlyWithProtocol = true;
    if (HasFixedSize4(id)) {
        *size = 4;
    } else if (id == qvPropSys_UBOXPktTime) {
        *size = 8;
    } else if (id == qvPropDev_Name) {
        uint32_t returned = 0;
        // A read of size 0 without a buffer is used to learn the name's length from returned.
        m_system->GetProperty(ref, kHwDevName, 0, nullptr, &returned, &status);
        if (status.IsNonFatal()) *size = returned;
    } else if (id == qvPropIntf_Name || id == kHwPortLogicalNumber) {
        const std::string name =
            InterfaceName(ref, id == qvPropIntf_Name ? kHwPortNumber : kHwPortLogicalNumber, status);
        if (status.IsNonFatal()) *size = uint32_t(name.size() + 1);
    } else if (IsSystemInterfaceList(id, &protocol, &onlyWithProtocol)) {
        // A null array with capacity 0 makes this a counting pass; 5 matching interfaces give 20
        // bytes.
        const uint32_t count = InterfaceList(ref, protocol, onlyWithProtocol, 0, nullptr, status);
        if (status.IsNonFatal()) *size = 4 * count;
    } else if (id == qvPropSys_DevRefs) {
        const uint32_t count = ReadU32(ref, kHwSysDeviceCount, status);
        if (status.IsNonFatal()) *size = 4 * (count < kMaxDevices ? count : kMaxDevices);
    } else if (id == qvPropDev_IntfRefsAll) {
        uint32_t count = kInterfaceCountCapacity;
        m_system->GetInterfaceRef(ref, &count, nullptr, &status);
        if (status.IsNonFatal()) *size = 4 * (count < kInterfaceCountCapacity ? count : kInterfaceCountCapacity);
    } else if (id == qvPropDev_IntfRefs) {
        const uint32_t count = DeviceInterfaces(ref, kAnyProtocol, 0, nullptr, status);
        if (status.IsNonFatal()) *size = 4 * count;
    } else {
        // Get does not depend on this branch: it takes the size of such ids from their type and
        // may still read them.
        Fail(status, __LINE__, kelvornErrNotSupported);
    }
}

void cSystemProperties::SetPacketTime(uint32_t ref, uint32_t size, const void* buffer, ::cEnsStatus& status) {
    if (!buffer) return Fail(status, __LINE__, kelvornErrNullPointer);
    if (size < sizeof(double)) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
    double seconds = 0;
    std::memcpy(&seconds, buffer, sizeof seconds);
    // Rounded to whole microseconds and cut to 32 bits; values that no
    // 64-bit integer holds count as 0.
    const double scaled = seconds * 1000000.0 + 0.5;
    // Converting a NaN or an out-of-range double to an integer is undefined, hence the test before
    // the cast. 0.001 s scales to 1000.5 and becomes 1000 microseconds; 5000 s is 5000000000
    // microseconds, which the cut to 32 bits turns into 705032704.
    const int64_t whole = std::isfinite(scaled) && std::fabs(scaled) < 9.0e18 ? int64_t(scaled) : 0;
    const uint32_t microseconds = uint32_t(uint64_t(whole));
    // Taken back from the rounded integer, so a later read answers what the devices were given
    // rather than the caller's exact input.
    m_packetTime = double(microseconds) / 1000000.0;
    for (const uint32_t device : DeviceRefs(ref, status)) {
        if (status.IsFatal()) return;
        const uint32_t formFactor = ReadU32(device, kHwDevFormFactor, status);
        if (status.IsFatal()) return;
        // Compared in the hardware's numbering, where 4 is what the public form factor property
        // reports as 2. Other devices are passed over without an error.
        if (formFactor == kHwFormFactorModule)
            m_system->SetProperty(device, kHwDevPacketTime, sizeof microseconds, &microseconds, &status);
    }
    // Stored only when every step succeeded. After a failure partway, devices already written keep
    // the new time while reads go on answering the previous one.
    if (status.IsNonFatal()) LastPacketTime().store(m_packetTime);
}

void cSystemProperties::Set(uint32_t ref, uint32_t id, uint32_t size, const void* buffer, ::cEnsStatus& status) {
    if (status.IsFatal()) return;
    // Must come before the write-map test below, which would refuse this id because it is handled
    // here and not by the map.
    if (id == qvPropSys_UBOXPktTime) return SetPacketTime(ref, size, buffer, status);
    if (!buffer && size != 0) return Fail(status, __LINE__, kelvornErrNullPointer);
    // Only the ids of the writing map reach the hardware.
    if (MapPropertyIdForWrite(id) == id)
        return Fail(status, __LINE__, IsReadOnly(id) ? kelvornErrDbPropertyReadOnly : kelvornErrPropertyNotServed);
    // Types without a fixed size give 0 here, so their length is left to the hardware call.
    if (size < FixedTypeSize(id)) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
    m_system->SetProperty(ref, MapPropertyIdForWrite(id), size, buffer, &status);
    NotServedIfClassUnknown(status, __LINE__);
}

}  // namespace nVORNAPI120
