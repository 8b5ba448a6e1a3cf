/*
 * Keeps ports in two places that must agree: m_ports lists them all for searches by number, and
 * each device holds its own by index. AddDevice, AddPort and Clear change memory only, while the
 * operations that take a file object change memory first and then call WriteFile if something
 * changed. A port number is unique within its protocol, not across protocols. CreatePort does not
 * check this, so its callers pick the number with FindPortByNumber and FirstFreeNumber.
 */
#include "hwconfig/cConfigurationStorage.h"

#include <algorithm>
#include <bitset>
#include <new>

#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/Protocol.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

namespace {

constexpr const char kDefaultAliasPrefix[] = "VORNDev";

}  // namespace

cConfigurationStorage::cConfigurationStorage() = default;
cConfigurationStorage::~cConfigurationStorage() = default;

// ---- Lookups -------------------------------------------------------------

std::shared_ptr<cDevice> cConfigurationStorage::FindDevice(uint32_t serialNumber) const {
    for (const auto& device : m_devices)
        if (device->GetSerialNumber() == serialNumber) return device;
    return nullptr;
}

// Number 0 would match the first unassigned port of the protocol, so callers check
// IsAssignedNumber before they search.
std::shared_ptr<cPort> cConfigurationStorage::FindPortByNumber(uint32_t protocol, uint32_t portNumber) const {
    for (const auto& port : m_ports)
        if (port->GetProtocol() == protocol && port->GetPortNumber() == portNumber) return port;
    return nullptr;
}

// Bit n stands for number n + kFirstPortNumber. With 1, 2 and 4 taken, bits 0, 1 and 3 are set, so
// bit 2 is the first clear one and 3 is returned. Unassigned ports are left out because
// subtracting from 0 would give an index outside the bitset.
uint32_t cConfigurationStorage::FirstFreeNumber(uint32_t protocol) const {
    std::bitset<kLastPortNumber> used;
    for (const auto& port : m_ports)
        if (port->GetProtocol() == protocol && IsAssignedNumber(port->GetPortNumber()))
            used.set(port->GetPortNumber() - kFirstPortNumber);
    for (uint32_t bit = 0; bit < kLastPortNumber; ++bit)
        if (!used.test(bit)) return bit + kFirstPortNumber;
    return 0;
}

// Compares explicit aliases only; a device that shows its port-list text has none and never
// matches.
bool cConfigurationStorage::IsAliasUsed(const std::string& text) const {
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const auto& device) { return device->GetAlias() && *device->GetAlias() == text; });
}

// The counter moves only past aliases in use, not past the one returned; the next call skips that
// one once a device carries it. With VORNDev1 and VORNDev2 taken and the counter at 1, the result
// is VORNDev3 and the counter stays at 3.
std::string cConfigurationStorage::MakeDefaultAlias() {
    std::string candidate = kDefaultAliasPrefix + std::to_string(m_nextDefaultAlias);
    while (IsAliasUsed(candidate)) {
        ++m_nextDefaultAlias;
        candidate = kDefaultAliasPrefix + std::to_string(m_nextDefaultAlias);
    }
    return candidate;
}

// Empty text passes, since all_of is true for an empty range. The comma has to be allowed because
// SetAlias accepts port-list texts such as "CAN1,Unknown".
bool cConfigurationStorage::IsValidAliasText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ',';
    });
}

uint32_t cConfigurationStorage::NextMagnum(uint32_t magnum) {
    // UINT32_MAX is tested before the addition, which would otherwise wrap to 0.
    return magnum == 0 || magnum == UINT32_MAX ? 1 : magnum + 1;
}

// ---- Building blocks -----------------------------------------------------

std::shared_ptr<cPort> cConfigurationStorage::CreatePort(cDevice& device, uint32_t portIndex, uint32_t protocol,
                                                         uint32_t portNumber) {
    // PutPort ignores index 0, which would leave a port in m_ports that its device does not know.
    // The upper limit also bounds how far PutPort can grow the device's list.
    if (portIndex == 0 || portIndex > kMaxPortIndex) ThrowInternal(fileid::kDevice, __LINE__);
    std::shared_ptr<cPort> port;
    try {
        port = std::make_shared<cPort>(device.GetSerialNumber(), portIndex, protocol, portNumber);
        device.PutPort(port);
    } catch (const std::bad_alloc&) {
        ThrowError(fileid::kDevice, __LINE__, kelvornErrOutOfMemory);
    }
    try {
        m_ports.push_back(port);
    } catch (const std::bad_alloc&) {
        // Undoes PutPort, so that a failed push_back leaves the port in neither list.
        device.ClearPort(portIndex);
        ThrowError(fileid::kDevice, __LINE__, kelvornErrOutOfMemory);
    }
    return port;
}

// A port that is not in m_ports is ignored. The device position is emptied before the erase, so
// both lists drop the port together.
void cConfigurationStorage::RemovePort(const std::shared_ptr<cPort>& port) {
    auto entry = std::find(m_ports.begin(), m_ports.end(), port);
    if (entry == m_ports.end()) return;
    if (auto device = FindDevice(port->GetSerialNumber())) {
        // Only the position that really holds this port is emptied.
        if (device->GetPort(port->GetPortIndex()) == port) device->ClearPort(port->GetPortIndex());
    }
    m_ports.erase(entry);
}

// Does not look for an existing device with this serial number; callers do that first, as a second
// entry would be hidden behind the first in FindDevice.
std::shared_ptr<cDevice> cConfigurationStorage::CreateDevice(uint32_t serialNumber, const std::string* alias) {
    try {
        auto device = std::make_shared<cDevice>(serialNumber, alias ? *alias : MakeDefaultAlias());
        m_devices.push_back(device);
        return device;
    } catch (const std::bad_alloc&) {
        ThrowError(fileid::kStorage, __LINE__, kelvornErrOutOfMemory);
    }
}

// ---- iStorage ------------------------------------------------------------

void cConfigurationStorage::AddDevice(uint32_t serialNumber, const std::optional<std::string>& alias) {
    if (FindDevice(serialNumber)) ThrowInternal(fileid::kStorage, __LINE__);
    CreateDevice(serialNumber, alias ? &*alias : nullptr);
}

// The device must have been added before its ports. The first port at an index wins and a later
// one is ignored. A number that is unassigned or already held in the protocol is replaced: if 1
// and 3 are taken, a second port asking for 3 gets 2.
void cConfigurationStorage::AddPort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol,
                                    uint32_t portNumber) {
    auto device = FindDevice(serialNumber);
    if (!device) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    if (device->GetPort(portIndex)) return;
    if (!IsAssignedNumber(portNumber) || FindPortByNumber(protocol, portNumber)) portNumber = FirstFreeNumber(protocol);
    CreatePort(*device, portIndex, protocol, portNumber);
}

// The magnum and the default alias counter keep their values.
void cConfigurationStorage::Clear() {
    m_devices.clear();
    m_ports.clear();
}

// ---- Session operations --------------------------------------------------

void cConfigurationStorage::EnsurePort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol,
                                       iFileReaderWriter& file) {
    auto device = FindDevice(serialNumber);
    if (device) {
        auto port = device->GetPort(portIndex);
        // Emptying the position makes the check below create a port of the right protocol, and the
        // freed number can be given out again.
        if (port && port->GetProtocol() != protocol) RemovePort(port);
    }
    bool created = false;
    if (!device) {
        device = CreateDevice(serialNumber, nullptr);
        created = true;
    }
    if (!device->GetPort(portIndex)) {
        // When all numbers of the protocol are taken, FirstFreeNumber gives 0 and the port is
        // stored unassigned.
        CreatePort(*device, portIndex, protocol, FirstFreeNumber(protocol));
        WriteFile(file);
    } else if (created) {
        WriteFile(file);
    }
}

uint64_t cConfigurationStorage::FindPort(uint32_t protocol, uint32_t portNumber) const {
    if (!IsAssignedNumber(portNumber)) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    auto port = FindPortByNumber(protocol, portNumber);
    if (!port) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    // The cast must come before the shift, as a 32-bit value cannot be shifted by 32. Port index 2
    // of serial number 1000 gives 0x00000002000003E8.
    return (static_cast<uint64_t>(port->GetPortIndex()) << 32) | port->GetSerialNumber();
}

uint32_t cConfigurationStorage::QueryPortNumber(uint32_t serialNumber, uint32_t portIndex) const {
    auto device = FindDevice(serialNumber);
    if (!device) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    auto port = device->GetPort(portIndex);
    if (!port) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    return port->GetPortNumber();
}

// All checks come before the first change, so a rejected call leaves the configuration as it was.
// Asking for the number the port already has writes nothing.
void cConfigurationStorage::ReassignMapping(uint32_t serialNumber, uint32_t portIndex, uint32_t portNumber,
                                            iFileReaderWriter& file) {
    if (!IsAssignedNumber(portNumber)) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    auto device = FindDevice(serialNumber);
    if (!device) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    auto port = device->GetPort(portIndex);
    if (!port) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    if (port->GetPortNumber() == portNumber) return;

    // The holder is always another port, because equal numbers returned above. It must take the
    // old number before the port is renumbered: if port A has 1 and B has 2, moving A to 2 gives B
    // 1. Without an old number to pass on, B is removed.
    if (auto holder = FindPortByNumber(port->GetProtocol(), portNumber)) {
        if (IsAssignedNumber(port->GetPortNumber()))
            holder->SetPortNumber(port->GetPortNumber());
        else
            RemovePort(holder);
    }
    port->SetPortNumber(portNumber);
    WriteFile(file);
}

std::string cConfigurationStorage::GetAlias(uint32_t serialNumber, uint32_t portCount, iFileReaderWriter& file) {
    // Checked before the lookup, so a bad count cannot create a device.
    if (portCount > kMaxPortIndex) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    auto device = FindDevice(serialNumber);
    if (!device) {
        device = CreateDevice(serialNumber, nullptr);
        WriteFile(file);
    }
    return device->GetEffectiveAlias(portCount);
}

void cConfigurationStorage::SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& text,
                                     iFileReaderWriter& file) {
    if (!IsValidAliasText(text)) ThrowError(fileid::kStorage, __LINE__, kelvornErrAliasCharacter);
    if (portCount > kMaxPortIndex) ThrowError(fileid::kStorage, __LINE__, kelvornErrInterfaceNotFound);
    auto device = FindDevice(serialNumber);
    if (device) {
        // Setting the alias already in effect changes nothing, so the file is not rewritten.
        if (text == device->GetEffectiveAlias(portCount)) return;
        // Without an explicit alias the text follows later changes of the port numbers. For a
        // device with the single port CAN1 and a portCount of 2, "CAN1,Unknown" clears the alias.
        if (text == device->GetPortListText(portCount))
            device->SetAlias(std::nullopt);
        else
            device->SetAlias(text);
    } else {
        // Passing the text keeps CreateDevice from generating a default alias. The new device has
        // no ports, so only a text such as "Unknown,Unknown" for two ports clears the alias again.
        device = CreateDevice(serialNumber, &text);
        if (text == device->GetPortListText(portCount)) device->SetAlias(std::nullopt);
    }
    WriteFile(file);
}

}  // namespace kelvrnhc
