// Renaming a device alias, or a port's interface name with a swap when the
// caller allows it.
#include <algorithm>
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

const char* ProtocolPrefix(int32_t protocol) {
    switch (protocol) {
    case kProtocolCan: return "CAN";
    case kProtocolFlexRay: return "FLEXRAY";
    case kProtocolLin: return "LIN";
    case kProtocolEthernet: return "ENET";
    default: RaiseModel(__LINE__, kelvornErrInternal);
    }
}

// The number of a port name: the protocol's prefix, then only decimal
// digits (letters compared in upper case); else 0xBFF6313D.
uint32_t PortNumberOf(const std::string& name, int32_t protocol) {
    const std::string prefix = ProtocolPrefix(protocol);
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper.compare(0, prefix.size(), prefix) != 0 || upper.size() == prefix.size() ||
        upper.size() > prefix.size() + 3)
        RaiseModel(__LINE__, kelvornErrDbInvalidName);
    uint32_t number = 0;
    for (size_t i = prefix.size(); i < upper.size(); ++i) {
        if (upper[i] < '0' || upper[i] > '9') RaiseModel(__LINE__, kelvornErrDbInvalidName);
        number = number * 10 + uint32_t(upper[i] - '0');
    }
    if (number < kLowestPortNumber || number > kHighestPortNumber) RaiseModel(__LINE__, kelvornErrDbInvalidName);
    return number;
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
    if (renamed) RequestRefresh();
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
    if (SameText(device.Port(port).interfaceName, name)) return false;
    cVornDevice* other = nullptr;
    uint32_t otherPort = 0;
    for (const auto& candidate : devices_) {
        for (uint32_t i = 0; i < PortSlotsOf(*candidate) && !other; ++i)
            if (SameText(candidate->Port(i).interfaceName, name)) {
                other = candidate.get();
                otherPort = i;
            }
        if (other) break;
    }
    if (other) {
        conflict = other->Port(otherPort).itemName;
        if (check) return false;
    }
    const uint32_t number = PortNumberOf(utf8, device.Port(port).protocol);
    session_->ReassignMapping(device.SerialNumber(), port + 1, number);
    const std::wstring oldName = device.Port(port).interfaceName;
    if (other) other->SetPortInterfaceName(otherPort, oldName);
    device.SetPortInterfaceName(port, newName);
    return true;
}

}  // namespace kelvornsae
