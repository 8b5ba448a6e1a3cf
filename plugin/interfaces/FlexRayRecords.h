#pragma once
// The FlexRay cluster and node records the interface object hands to the
// port's hardware, and the node parameters derived from the cluster.
#include <cstdint>

namespace kelvrnpi {

// 140 bytes; payload lengths in bytes.
struct tFlexRayClusterRecord {
    uint32_t actPtOff;
    uint32_t baudCode;
    uint32_t casRxLMax;
    uint32_t channels;
    uint32_t clstDriftDmp;
    uint32_t coldStAts;
    uint32_t cycle;
    uint32_t dynSegStart;
    uint32_t dynSlotIdlPh;
    uint32_t lisNoise;
    uint32_t macroPerCycle;
    uint32_t maxWoClkCorFat;
    uint32_t maxWoClkCorPas;
    uint32_t minislotActPt;
    uint32_t minislot;
    uint32_t nmVecLen;
    uint32_t nit;
    uint32_t nitStart;
    uint32_t numMinislt;
    uint32_t numStatSlt;
    uint32_t offCorSt;
    uint32_t payldLenDynMax;
    uint32_t payldLenMax;
    uint32_t payldLenSt;
    uint32_t statSlot;
    uint32_t symWin;
    uint32_t symWinStart;
    uint32_t syncNodeMax;
    uint32_t tssTx;
    uint32_t wakeSymRxIdl;
    uint32_t wakeSymRxLow;
    uint32_t wakeSymRxWin;
    uint32_t wakeSymTxIdl;
    uint32_t wakeSymTxLow;
    uint32_t useWakeup;
};
static_assert(sizeof(tFlexRayClusterRecord) == 140);

// 72 bytes.
struct tFlexRayNodeRecord {
    uint32_t acceptedStartupRange;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t clusterDriftDamping;
    uint32_t decodingCorrection;
    uint32_t delayCompensationA;
    uint32_t delayCompensationB;
    uint32_t latestTxStart;
    uint32_t latestTxStartCopy;
    uint32_t listenTimeout;
    uint32_t macroInitialOffsetA;
    uint32_t macroInitialOffsetB;
    uint32_t microInitialOffsetA;
    uint32_t microInitialOffsetB;
    uint32_t maxDrift;
    uint32_t offsetCorrectionOut;
    uint32_t rateCorrectionOut;
    uint32_t samplesPerMicrotick;
};
static_assert(sizeof(tFlexRayNodeRecord) == 72);

// The 212-byte interface record.
struct tFlexRayInterfaceRecord {
    tFlexRayClusterRecord cluster;
    tFlexRayNodeRecord node;
};
static_assert(sizeof(tFlexRayInterfaceRecord) == 212);

// Baud-rate code: 0 for 10 Mbit/s, 1 for 5, 2 for 2.5; false otherwise.
bool FlexRayBaudCode(uint64_t baudRate, uint32_t* code);

// Fills the five wake-up fields with the defaults of the baud rate.
void SetFlexRayWakeupDefaults(tFlexRayClusterRecord& record, uint64_t baudRate);

// Computes the dynamic-segment start, symbol-window start, network-idle
// start and maximum payload length from the read fields.
void CompleteFlexRayClusterRecord(tFlexRayClusterRecord& record);

// 0 when a controller can run the completed cluster record, else the status
// naming the first parameter at fault (cycle, slot and segment lengths,
// slot counts, channels, payload lengths, a static frame longer than its
// slot at the record's baud code, segments that do not add up to the cycle).
int32_t CheckFlexRayCluster(const tFlexRayClusterRecord& record);

// Timing quantities of a cluster at a baud rate.
struct tFlexRayTiming {
    double samplePeriod;      // s, microseconds
    uint32_t samplesPerMicrotick;
    double microtick;         // µT, microseconds
    double macrotick;         // MT, microseconds
    double microPerMacro;     // R
    uint32_t microticksPerCycle;
    double precision;         // P
};
tFlexRayTiming ComputeFlexRayTiming(const tFlexRayClusterRecord& record, uint64_t baudRate);

// The node parameters derived from the cluster (all cluster fields read and
// completed; the baud rate one of the three supported).
tFlexRayNodeRecord ComputeFlexRayNodeRecord(const tFlexRayClusterRecord& record, uint64_t baudRate);

}  // namespace kelvrnpi
