// The ports of a device record: reads of one port through its interface
// reference, renames and the interface names a port may take.
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "sysconfig/device/DevicePropertyIds.h"
#include "sysconfig/device/EnetLinkSpeed.h"
#include "sysconfig/device/PropertyReads.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

namespace {

// Of the dongle states, UpdateDongle reads the dongle's identity only in this one. UpdatePort also
// stores it for protocols without a dongle.
constexpr uint32_t kDongleStateReady = 4;
// UpdatePort stores this id itself for ports with a fixed transceiver. UpdateDongle also
// recognises it when a device reports it, and then skips the revision and firmware reads.
constexpr uint32_t kDongleIdFixed = 13;
constexpr uint32_t kDongleIdNone = 14;
constexpr uint32_t kInterfaceNamesPerProtocol = 200;

// Turns a dongle state into the presence kept in the port: 1 and 2 give 0, 3 to 5 give 1, and
// anything else, 0 included, gives -1. The ready state 4 therefore gives 1. The value -1 is also
// what a new port starts with, so an unknown state on a fresh record is no change of presence.
int32_t PresenceOf(uint32_t dongleState) {
    if (dongleState == 1 || dongleState == 2) return 0;
    if (dongleState >= 3 && dongleState <= 5) return 1;
    return -1;
}

// Reads a u32 into `field` and stores it when changed; the read's status
// goes to `status`.
uint32_t Unchanged(uint32_t value) { return value; }

// The read gets a status of its own, so an error already held in `status` has no say in whether
// this value is stored. Conversion comes before the comparison, because the field holds the
// converted value.
bool ReadAndStore(uint32_t ref, uint32_t id, uint32_t& field, cEnsStatus& status,
                  uint32_t (*convert)(uint32_t) = Unchanged) {
    cEnsStatus read;
    const uint32_t value = convert(ReadU32(ref, id, read));
    status.Merge(read);
    return StoreWhenChanged(read, field, value);
}

bool ReadAndStoreText(uint32_t ref, uint32_t id, uint32_t size, std::wstring& field, cEnsStatus& status) {
    cEnsStatus read;
    const std::wstring value = ReadText(ref, id, size, read);
    status.Merge(read);
    // After a fatal read the old text stays and no change is reported.
    return read.IsNonFatal() && AssignText(field, value);
}

}  // namespace

// The limit is the port count capped at six, not the array size: with two ports, index 2 is
// refused although ports_ has six elements. The caller passes its own line so that the exception
// points to the call and not to this helper.
tVornPort& cVornDevice::CheckedPort(uint32_t index, uint32_t line) {
    if (index >= PortSlots()) throw nZOVURA000::cExceptionBase(kComponent, kFileDevice, line, kelvornErrInternal);
    return ports_[index];
}

const tVornPort& cVornDevice::Port(uint32_t index) const {
    if (index >= PortSlots())
        throw nZOVURA000::cExceptionBase(kComponent, kFileDevice, __LINE__, kelvornErrInternal);
    return ports_[index];
}

bool cVornDevice::UpdatePort(uint32_t interfaceRef, uint32_t index, cEnsStatus& status) {
    // Here the limit is the array size and not the port count, and a bad index is answered with
    // false, not with an exception as in the accessors.
    if (index >= kMaxDevicePorts) return false;
    tVornPort& port = ports_[index];
    bool changed = false;

    cEnsStatus protocolRead;
    const int32_t protocol = int32_t(ReadU32(interfaceRef, qvPropIntf_Protocol, protocolRead));
    changed |= StoreWhenChanged(protocolRead, port.protocol, protocol);
    status.Merge(protocolRead);
    // The name depends on a usable protocol read. After a fatal one the port is called Unknown,
    // and the steps below still run on the protocol the record holds.
    if (protocolRead.IsNonFatal())
        changed |= UpdateInterfaceName(interfaceRef, port, status);
    else
        changed |= AssignText(port.interfaceName, L"Unknown");

    cEnsStatus read;
    const int32_t portNumber = int32_t(ReadU32(interfaceRef, qvPropIntf_PortNum, read));
    changed |= StoreWhenChanged(read, port.portNumber, portNumber);
    status.Merge(read);

    if (port.protocol == kProtocolCan) {
        changed |= ReadAndStore(interfaceRef, qvPropIntf_CANTcvrCap, port.transceiverType, status);
        cEnsStatus termRead;
        const uint32_t termination = ReadU32(interfaceRef, qvPropIntf_CANTermCap, termRead);
        status.Merge(termRead);
        if (termination != port.canTerminationCapability) {
            port.canTerminationCapability = termination;
            changed = true;
        }
    }

    // Ports with a fixed transceiver keep this 1. For the others it is replaced by what the dongle
    // state says.
    int32_t presence = 1;
    // Unknown is also the protocol a new port starts with, so a port whose protocol was not
    // learned is treated as one that may have a dongle.
    if (port.protocol == kProtocolCan || port.protocol == kProtocolLin || port.protocol == kProtocolUnknown) {
        changed |= UpdateDongle(interfaceRef, port, status);
        presence = PresenceOf(port.dongleState);
    } else {
        // FlexRay and Ethernet ports have a fixed transceiver.
        if (port.dongleState != kDongleStateReady || port.dongleId != kDongleIdFixed) changed = true;
        port.dongleState = kDongleStateReady;
        port.dongleId = kDongleIdFixed;
    }
    if (presence != port.presence) {
        port.presence = presence;
        changed = true;
    }

    // SetPortInterfaceName leaves this mark. It has already stored the new name, so reading the
    // same name back shows no difference, and without the mark the rename would go unreported. It
    // is cleared here so that one rename is reported once.
    if (port.changed) {
        port.changed = 0;
        changed = true;
    }
    if (port.protocol == kProtocolEthernet) changed |= UpdateEthernetPort(interfaceRef, index, status);
    return changed;
}

// The interface number decides the name: a fatal number read gives Unknown, number 0 gives
// Unassigned, and any other number has its name read from the interface.
bool cVornDevice::UpdateInterfaceName(uint32_t interfaceRef, tVornPort& port, cEnsStatus& status) {
    bool changed = false;
    cEnsStatus numberRead;
    const uint32_t number = ReadU32(interfaceRef, qvPropIntf_Num, numberRead);
    if (number != port.interfaceNumber) {
        port.interfaceNumber = number;
        changed = true;
    }
    status.Merge(numberRead);
    // The assignment stands to the left of || so that it runs even when the number has already
    // changed; the other way round it would be skipped. The two returns below rely on the same
    // order.
    if (numberRead.IsFatal()) return AssignText(port.interfaceName, L"Unknown") || changed;
    if (number == 0) return AssignText(port.interfaceName, L"Unassigned") || changed;
    return ReadAndStoreText(interfaceRef, qvPropIntf_Name, 256, port.interfaceName, status) || changed;
}

bool cVornDevice::UpdateDongle(uint32_t interfaceRef, tVornPort& port, cEnsStatus& status) {
    bool changed = false;
    cEnsStatus stateRead;
    const uint32_t dongleState = ReadU32(interfaceRef, qvPropIntf_DongleState, stateRead);
    status.Merge(stateRead);
    if (dongleState != port.dongleState) {
        port.dongleState = dongleState;
        changed = true;
    }
    // Identity is read from a ready dongle only. In other states the id becomes kDongleIdNone, and
    // a change is reported only if it was not that before, so repeated refreshes of an empty port
    // stay quiet. Revision and firmware version keep their last values.
    if (port.dongleState != kDongleStateReady) {
        if (port.dongleId == kDongleIdNone) return changed;
        port.dongleId = kDongleIdNone;
        return true;
    }
    changed |= ReadAndStore(interfaceRef, qvPropIntf_DongleID, port.dongleId, status);
    if (port.dongleId == kDongleIdFixed) return changed;
    cEnsStatus revisionRead;
    const uint32_t revision = ReadU32(interfaceRef, qvPropIntf_DongleRevision, revisionRead);
    status.Merge(revisionRead);
    changed |= StoreWhenChanged(revisionRead, port.dongleRevision, revision);
    changed |= AssignText(port.dongleRevisionText, HexText(revision));
    cEnsStatus versionRead;
    const uint32_t version = ReadU32(interfaceRef, qvPropIntf_DongleFirmwareVersion, versionRead);
    status.Merge(versionRead);
    // The text decides whether the version changed, and the number is stored along with it, so
    // text and number must be updated together.
    if (AssignText(port.dongleFirmwareVersionText, HexText(version))) {
        port.dongleFirmwareVersion = version;
        changed = true;
    }
    return changed;
}

// The protocol is not checked here; UpdatePort calls this for Ethernet ports only. Two tables pair
// each property with its field, so a further plain property needs just a row.
bool cVornDevice::UpdateEthernetPort(uint32_t interfaceRef, uint32_t index, cEnsStatus& status) {
    if (index >= kMaxDevicePorts) return false;
    tVornPort& port = ports_[index];
    // Without a converter in its row a value is stored as read. Only the configured link speed has
    // one.
    struct tWord {
        uint32_t id;
        uint32_t* field;
        uint32_t (*convert)(uint32_t) = Unchanged;
    };
    const tWord words[] = {
        {kPropIntfEnetPortMode, &port.enetPortMode},
        {kPropIntfEnetPhyState, &port.enetPhyState},
        {kPropIntfEnetLinkSpeedConfigured, &port.enetLinkSpeedConfigured, EnetLinkSpeedSettingOf},
        {kPropIntfEnetLinkSpeed, &port.enetLinkSpeed},
        {kPropIntfEnetJumboFrames, &port.enetJumboFrames},
        {kPropIntfEnetInterruptModeration, &port.enetInterruptModeration},
        {kPropIntfEnetSleepCapabilityConfigured, &port.enetSleepCapabilityConfigured},
        {kPropIntfEnetSleepCapability, &port.enetSleepCapability},
        {kPropIntfEnetPhyPowerMode, &port.enetPhyPowerMode},
    };
    bool changed = false;
    // The |= operator does not short-circuit, so every row is read even after a change was found.
    for (const tWord& word : words) changed |= ReadAndStore(interfaceRef, word.id, *word.field, status, word.convert);
    struct tText {
        uint32_t id;
        uint32_t size;
        std::wstring* field;
    };
    // The sizes leave room for a terminator: a MAC text such as the default one has 17 characters,
    // and the longest dotted IPv4 text has 15, hence 18 and 16.
    const tText texts[] = {
        {kPropIntfEnetMacAddress, 18, &port.macAddress},
        {kPropIntfEnetIpv4Address, 16, &port.ipv4Address},
        {kPropIntfEnetHostAdapterName, 256, &port.hostAdapterName},
        {kPropIntfEnetHostAdapterDescription, 256, &port.hostAdapterDescription},
    };
    for (const tText& text : texts) changed |= ReadAndStoreText(interfaceRef, text.id, text.size, *text.field, status);
    return changed;
}

// Changes the record only. The index is checked first, so a bad one throws before anything is
// altered. The alias is read again and marked as changed whatever that read returns.
void cVornDevice::SetPortInterfaceName(uint32_t index, const std::wstring& name) {
    tVornPort& port = CheckedPort(index, __LINE__);
    port.interfaceName = name;
    port.changed = 1;
    ReadAlias();
    aliasChanged_ = true;
}

// For a CAN port the result is CAN1,CAN2 and so on up to CAN200, with commas and no spaces. A
// protocol outside the four gives an empty list, and a bad index throws in Port.
std::wstring cVornDevice::GetPortInterfaceNameList(uint32_t index) const {
    const tVornPort& port = Port(index);
    const wchar_t* name = nullptr;
    switch (port.protocol) {
    case kProtocolCan: name = L"CAN"; break;
    case kProtocolFlexRay: name = L"FlexRay"; break;
    case kProtocolLin: name = L"LIN"; break;
    case kProtocolEthernet: name = L"ENET"; break;
    default: return {};
    }
    std::wstring list;
    for (uint32_t n = 1; n <= kInterfaceNamesPerProtocol; ++n) {
        if (n > 1) list += L',';
        list += name;
        list += std::to_wstring(n);
    }
    return list;
}

}  // namespace kelvornsae
