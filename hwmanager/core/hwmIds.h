#pragma once
// Source-file ids, property ids and bus numberings of the hardware-manager
// core's device registry, devices, ports and system-information object.
#include <cstdint>

#include "hwmanager/core/hwmCodes.h"

namespace kelvrnhm {

// Source-file ids (component 2).
inline constexpr uint32_t kFileIdEntryPoints = 17;
inline constexpr uint32_t kFileIdRegistry = 3;
inline constexpr uint32_t kFileIdPropertyRetry = 1;
inline constexpr uint32_t kFileIdDeviceProducer = 5;
inline constexpr uint32_t kFileIdDeviceFeeder = 89;
inline constexpr uint32_t kFileIdConfigLink = 13;
inline constexpr uint32_t kFileIdDevice = 81;
inline constexpr uint32_t kFileIdDevPort = 50;
inline constexpr uint32_t kFileIdSystemInfo = 33;
inline constexpr uint32_t kFileIdImageFile = 39;
inline constexpr uint32_t kFileIdPciDevice = 83;
inline constexpr uint32_t kFileIdPxiLookup = 9;
// The configuration module's interface is checked under the loader's
// component and file id.
inline constexpr uint32_t kLoaderComponent = 3;
inline constexpr uint32_t kFileIdConfigInterface = 80;

// "busType" tags of PCI-family and USB device interfaces.
inline constexpr uint32_t kApalTagPci = 0x20706369;
inline constexpr uint32_t kApalTagUsb = 0x20757362;

// Scan bus types (from the "busType" tag).
inline constexpr uint32_t kBusTypeUnknown = 0;
inline constexpr uint32_t kBusTypePci = 1;
inline constexpr uint32_t kBusTypeUsb = 3;
inline constexpr uint32_t kBusTypeChassisModule = 4;
inline constexpr uint32_t kBusTypeControllerModule = 5;

// Catalogue bus kinds.
inline constexpr uint32_t kBusKindPci = 1;
inline constexpr uint32_t kBusKindPxi = 2;
inline constexpr uint32_t kBusKindUsb = 3;
inline constexpr uint32_t kBusKindModule = 4;
inline constexpr uint32_t kBusKindPxiExpress = 5;
inline constexpr uint32_t kBusKindPciExpress = 6;

// Protocol classes.
inline constexpr uint32_t kProtocolNone = 0;
inline constexpr uint32_t kProtocolCan = 1;
inline constexpr uint32_t kProtocolFlexRay = 2;
inline constexpr uint32_t kProtocolLin = 3;

// Class of a property id (bits 16-23).
constexpr uint32_t PropertyClassOf(uint32_t id) { return (id >> 16) & 0xFFu; }
inline constexpr uint32_t kClassSystem = 0xE1;
inline constexpr uint32_t kClassDevice = 0xE2;
inline constexpr uint32_t kClassPort = 0xE3;

// System properties.
inline constexpr uint32_t kPropSystemDeviceList = 0x6E10002;
inline constexpr uint32_t kPropSystemDeviceCount = 0xE1000C;
// Device properties.
inline constexpr uint32_t kPropBusKind = 0xE20001;
inline constexpr uint32_t kPropPortsWithTransceiver = 0xE20003;
inline constexpr uint32_t kPropSerialNumber = 0xE20004;
inline constexpr uint32_t kPropSlotNumber = 0xE20005;
inline constexpr uint32_t kPropChassisType = 0xE20007;
inline constexpr uint32_t kPropHardwareRevision = 0xE20008;
inline constexpr uint32_t kPropFpgaState = 0xE20009;
inline constexpr uint32_t kPropFpgaVersion = 0xE2000A;
inline constexpr uint32_t kPropBusType = 0xE2000B;
inline constexpr uint32_t kPropPciBus = 0xE2000C;
inline constexpr uint32_t kPropPciDevice = 0xE2000D;
inline constexpr uint32_t kPropPciFunction = 0xE2000E;
inline constexpr uint32_t kPropFpgaImageVersion = 0xE20011;
inline constexpr uint32_t kPropModulePacketTime = 0xE20013;
inline constexpr uint32_t kPropHardwareId = 0xE20014;
inline constexpr uint32_t kPropDeviceState = 0xE20016;
inline constexpr uint32_t kPropChassisName = 0x3E20006;
inline constexpr uint32_t kPropStartTriggerTerminal = 0x3E20012;
inline constexpr uint32_t kPropCcaRevision = 0x3E20014;
inline constexpr uint32_t kPropDeviceName = 0xAE20010;
inline constexpr uint32_t kPropDevicePortList = 0x6E20002;
inline constexpr uint32_t kPropModelNumber = 0x80E28008;
inline constexpr uint32_t kPropModelName = 0x83E28003;
// Port properties.
inline constexpr uint32_t kPropPortLogicalNumber = 0xE30001;
inline constexpr uint32_t kPropPortProtocol = 0xE30003;
inline constexpr uint32_t kPropPortState = 0xE30004;
inline constexpr uint32_t kPropPortFirmwareVersion = 0xE30005;
inline constexpr uint32_t kPropPortTimeStamp = 0x7E30007;
inline constexpr uint32_t kPropPortNumberIfTransceiver = 0xE30008;
inline constexpr uint32_t kPropTransceiverWord = 0xE30009;
inline constexpr uint32_t kPropTransceiverId = 0xE3000A;
inline constexpr uint32_t kPropDongleId = 0xE3000B;
inline constexpr uint32_t kPropTransceiverAttrFirst = 0xE3000C;
inline constexpr uint32_t kPropTransceiverAttrThree = 0xE3000E;
inline constexpr uint32_t kPropTransceiverAttrLast = 0xE3000F;

// Port state of a port running its firmware.
inline constexpr uint32_t kPortStateReady = 2;
inline constexpr uint32_t kPortStateLoading = 1;
// FPGA states (bit 0 of the ready word is ignored).
inline constexpr uint32_t kFpgaStateReady = 0xF00D0000;
inline constexpr uint32_t kFpgaStateOtherEnd = 0xDEADBEEF;
constexpr bool IsFpgaStateReady(uint32_t state) { return (state & ~1u) == kFpgaStateReady; }

// Transceiver word: dongle id in bits 16-19, transceiver id in bits 0-3.
inline constexpr uint32_t kDongleWithTransceiver = 4;
inline constexpr uint32_t kFixedTransceiverWord = 0x4000D;
inline constexpr uint32_t kNoTransceiverId = 14;
constexpr uint32_t DongleIdOf(uint32_t word) { return (word >> 16) & 0xFu; }

// Ports of one device.
inline constexpr uint32_t kMaxPorts = 6;

// The CAN/LIN device-interface type name.
inline constexpr const char kCanLinInterfaceName[] = "vornDeviceInterface_ens";

}  // namespace kelvrnhm
