// Renaming a device alias, or a port's interface name with a swap when the
// caller allows it.
#include <algorithm>
#include <cctype>
#include <cwctype>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "sysconfig/device/PropertyReads.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/framework/wzSysInterfaces.h"
#include "sysconfig/model/ItemNames.h"
#include "sysconfig/model/ModelStatus.h"
#include "sysconfig/model/cVornSystem.h"

namespace kelvornsae {

namespace {

constexpr uint32_t kLowestPortNumber = 1;
constexpr uint32_t kHighestPortNumber = 200;

// The interface-name prefix of a protocol, as the system names its ports;
// null for a protocol without port names.
const char* ProtocolPrefix(int32_t protocol) {
    switch (protocol) {
    case kProtocolCan: return "CAN";
    case kProtocolFlexRay: return "FlexRay";
    case kProtocolLin: return "LIN";
    case kProtocolEthernet: return "ENET";
    default: return nullptr;
    }
}

// The number of a port name read as the pattern "<PREFIX>%u%c" reads it
// (letters compared in upper case): the prefix, blanks, an optional sign,
// decimal digits and nothing after them; 0 when it is not such a name or
// the number lies outside 1..200 (or the protocol has no port names).
uint32_t PortNumberOf(const std::string& name, int32_t protocol) {
    if (!ProtocolPrefix(protocol)) return 0;
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::string prefix = ProtocolPrefix(protocol);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t i = prefix.size();
    while (i < upper.size() && std::isspace(static_cast<unsigned char>(upper[i]))) ++i;
    const bool negative = i < upper.size() && upper[i] == '-';
    if (i < upper.size() && (upper[i] == '+' || upper[i] == '-')) ++i;
    if (i == upper.size() || !std::isdigit(static_cast<unsigned char>(upper[i]))) return 0;
    uint64_t number = 0;
    for (; i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i])); ++i)
        number = std::min<uint64_t>(number * 10 + uint64_t(upper[i] - '0'), kHighestPortNumber + 1);
    if (i != upper.size() || (negative && number != 0)) return 0;
    return number >= kLowestPortNumber && number <= kHighestPortNumber ? uint32_t(number) : 0;
}

// The name the system gives port number `number` of a protocol.
std::wstring PortNameOf(int32_t protocol, uint32_t number) {
    return WideFromUtf8(ProtocolPrefix(protocol) + std::to_string(number));
}

bool SameText(const std::wstring& a, const std::wstring& b) { return SameItemName(a, b.c_str()); }

}  // namespace

bool cVornSystem::RenameItem(const wchar_t* item, const wchar_t* newName, bool check, std::wstring& conflict) {
    conflict.clear();
    bool renamed = false;
    {
        const auto lock = LockLoadedDevices();
        cVornDevice* found = nullptr;
        int64_t port = -1;
        for (const auto& device : devices_) {
            if (SameItemName(device->ItemName(), item)) {
                found = device.get();
                break;
            }
            for (uint32_t i = 0; i < PortSlotsOf(*device) && !found; ++i)
                if (SameItemName(device->Port(i).itemName, item)) {
                    found = device.get();
                    port = i;
                }
            if (found) break;
        }
        if (!found) RaiseModel(__LINE__, WZSYS_E_NO_SUCH_ITEM);
        renamed = port < 0 ? RenameAlias(*found, newName, check, conflict)
                           : RenamePort(*found, uint32_t(port), newName, check, conflict);
    }
    if (renamed) {
        ConfigurationWritten();
        RequestRefresh();
    }
    return renamed;
}

bool cVornSystem::RenameAlias(cVornDevice& device, const wchar_t* newName, bool check, std::wstring& conflict) {
    if (device.Alias() == newName) return false;
    for (const auto& other : devices_)
        if (other.get() != &device && other->Alias() == newName) {
            conflict = other->ItemName();
            break;
        }
    if (check && !conflict.empty()) return false;
    try {
        session_->SetAlias(device.SerialNumber(), device.PortCount(), Utf8FromWide(newName));
    } catch (const nZOVURA000::cExceptionBase& e) {
        if (e.GetStatus().GetCode() == kelvornErrAliasCharacter) RaiseModel(__LINE__, WZSYS_E_NAME_REFUSED);
        throw;  // any other failure of the store reaches the caller
    }
    return true;
}

bool cVornSystem::RenamePort(cVornDevice& device, uint32_t port, const wchar_t* newName, bool check,
                             std::wstring& conflict) {
    const std::string utf8 = Utf8FromWide(newName);
    const std::wstring name = WideFromUtf8(utf8);
    const int32_t protocol = device.Port(port).protocol;
    const uint32_t number = PortNumberOf(utf8, protocol);
    // A name written otherwise ("CAN 5", "CAN+5", "CAN0005") names the port the
    // system calls CAN5: in use, and shown, as that name.
    const std::wstring systemName = number != 0 ? PortNameOf(protocol, number) : name;
    const auto named = [&](const std::wstring& current) {
        return SameText(current, name) || SameText(current, systemName);
    };
    if (named(device.Port(port).interfaceName)) return false;
    cVornDevice* other = nullptr;
    uint32_t otherPort = 0;
    for (const auto& candidate : devices_) {
        for (uint32_t i = 0; i < PortSlotsOf(*candidate) && !other; ++i)
            if (named(candidate->Port(i).interfaceName)) {
                other = candidate.get();
                otherPort = i;
            }
        if (other) break;
    }
    if (other) {
        conflict = other->Port(otherPort).itemName;
        if (check) return false;
    }
    if (!ProtocolPrefix(protocol)) RaiseModel(__LINE__, kelvornErrInternal);
    if (number == 0) RaiseModel(__LINE__, kelvornErrDbInvalidName);
    session_->ReassignMapping(device.SerialNumber(), port + 1, number);
    const std::wstring oldName = device.Port(port).interfaceName;
    if (other) other->SetPortInterfaceName(otherPort, oldName);
    device.SetPortInterfaceName(port, SameText(name, systemName) ? std::wstring(newName) : systemName);
    return true;
}

}  // namespace kelvornsae
