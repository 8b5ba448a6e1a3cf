#pragma once
// Property, state and status ids the interface objects use that the public
// headers do not name.
#include <cstdint>

#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvrnpi {

// Status components and file ids of the interface objects.
inline constexpr uint32_t kIcoComponent = 9;
inline constexpr uint32_t kIcoBaseFileId = 12;
inline constexpr uint32_t kIcoCanFileId = 13;
inline constexpr uint32_t kIcoFlexFileId = 14;
inline constexpr uint32_t kIcoLinFileId = 15;

// Flag of hardware property writes and of start/stop.
inline constexpr uint32_t kHwFlag = 3;

// Session interface properties.
inline constexpr uint32_t kPropSessionIntfSrcTermStartTrigger = qvPropSession_IntfSrcTermStartTrigger;
inline constexpr uint32_t kPropSessionIntfLinDiagStMin = 0x01100073;
inline constexpr uint32_t kPropSessionIntfLinDiagP2Min = 0x01100074;
inline constexpr uint32_t kPropSessionIntfFlexRaySyncChAEven = qvPropSession_IntfFlexRaySyncChAEven;
inline constexpr uint32_t kPropSessionIntfFlexRaySyncChBOdd = qvPropSession_IntfFlexRaySyncChBOdd;
inline constexpr uint32_t kPropSessionClusterSetting = 0x0010FFF7;

// Hardware property ids.
inline constexpr uint32_t kHwPortCurrentTime = 0x07E30007;
inline constexpr uint32_t kHwStartTriggerTerminal = 0x03E20012;
inline constexpr uint32_t kHwClusterSetting = 0x00E20013;
inline constexpr uint32_t kHwCanBaudHigh = 0x0010FEFC;
inline constexpr uint32_t kHwCanBaudLow = 0x0010FEFB;
inline constexpr uint32_t kHwCanFdBaudHigh = 0x0010FEFA;
inline constexpr uint32_t kHwCanFdBaudLow = 0x0010FEF9;
inline constexpr uint32_t kHwCanDbBaudHigh = 0x0001FEF8;
inline constexpr uint32_t kHwCanDbBaudLow = 0x0001FEF7;
inline constexpr uint32_t kHwCanDbFdBaudHigh = 0x0001FEF6;
inline constexpr uint32_t kHwCanDbFdBaudLow = 0x0001FEF5;
inline constexpr uint32_t kHwLinTick = 0x0001FFF7;
inline constexpr uint32_t kHwLinFrameTable = 0x0801FFFB;
inline constexpr uint32_t kHwLinSchedule = 0x0801FFF8;
inline constexpr uint32_t kHwLinSporadicList = 0x0801FFF9;
inline constexpr uint32_t kHwLinEventList = 0x0801FFFA;
inline constexpr uint32_t kHwLinDiagStMin = 0x0010FFF4;
inline constexpr uint32_t kHwLinDiagP2Min = 0x0010FFF5;
inline constexpr uint32_t kHwFlexClusterRecord = 0x0801FFFF;
inline constexpr uint32_t kHwFlexNodeRecord = 0x0801FFFE;
inline constexpr uint32_t kHwFlexState = 0x0010FFF6;
// The number of coldstart nodes of the cluster (frames sent as startup
// frames): without one the port's controller never leaves its start-up.
inline constexpr uint32_t kHwFlexColdstartNodes = 0x0001FFF3;
inline constexpr uint32_t kPropFlexCycle = 0x0010FFFE;
inline constexpr uint32_t kPropFlexMacroPerCycle = 0x0010FFFD;
inline constexpr uint32_t kPropFlexOffCorSt = 0x0010FFFA;

// Interface states.
inline constexpr uint32_t kStatePortTime = 0x07130001;
inline constexpr uint32_t kStateTimeSecond = 0x07130002;
inline constexpr uint32_t kStateTimeFirst = 0x07130003;
inline constexpr uint32_t kStateCanComm = 0x00130010;
inline constexpr uint32_t kStateFlexComm = 0x00130020;
inline constexpr uint32_t kStateFlexStatistics = 0x08130021;
inline constexpr uint32_t kStateLinComm = 0x00130030;
inline constexpr uint32_t kStateLinSchedule = 0x00130081;
inline constexpr uint32_t kStateFlexCommand = 0x00130082;
inline constexpr uint32_t kStateLinScheduleMode = 0x00130083;
// The port state word the interface state comes from.
inline constexpr uint32_t kPortStateOffset = 16;

// Terminal numbers of the start-trigger connection.
inline constexpr uint32_t kTerminalStartTrigger = 16;

// Statuses of the interface objects.
inline constexpr int32_t kErrClusterPropertyMissing = kelvornErrClusterPropertyMissing;
inline constexpr int32_t kErrLinSchedulePriority = kelvornErrLinSchedulePriority;
inline constexpr int32_t kErrLinUnconditionalFrames = kelvornErrLinUnconditionalFrames;
inline constexpr int32_t kErrLinCollisionSchedule = kelvornErrLinCollisionSchedule;
inline constexpr int32_t kErrLinEventPayloadLength = kelvornErrLinEventPayloadLength;
inline constexpr int32_t kErrLinEventChecksum = kelvornErrLinEventChecksum;
// The hardware refused a record update from a session property.
inline constexpr int32_t kErrInterfaceRecordRefused = kelvornErrQueueResizeCommitted;

}  // namespace kelvrnpi
