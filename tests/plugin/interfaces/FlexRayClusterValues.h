#pragma once
// Cluster parameters of a FlexRay test cluster, by property id: 5000
// macroticks of 1 us, 60 static slots of 50, 289 minislots of 6 after an
// offset of 1, a symbol window of 13 and the network idle time.
#include <cstdint>
#include <utility>
#include <vector>

#include "kelvornProperties.h"

namespace keltest {

inline std::vector<std::pair<uint32_t, uint32_t>> FlexRayClusterValues() {
    return {
        {qvPropClst_FlexRayActPtOff, 3},        {qvPropClst_FlexRayCASRxLMax, 87},
        {qvPropClst_FlexRayChannels, 3},        {qvPropClst_FlexRayClstDriftDmp, 2},
        {qvPropClst_FlexRayColdStAts, 10},      {qvPropClst_FlexRayCycle, 5000},
        {qvPropClst_FlexRayDynSlotIdlPh, 1},    {qvPropClst_FlexRayLisNoise, 2},
        {qvPropClst_FlexRayMacroPerCycle, 5000}, {qvPropClst_FlexRayMaxWoClkCorFat, 10},
        {qvPropClst_FlexRayMaxWoClkCorPas, 15}, {qvPropClst_FlexRayMinislotActPt, 2},
        {qvPropClst_FlexRayMinislot, 6},        {qvPropClst_FlexRayNMVecLen, 2},
        {qvPropClst_FlexRayNIT, 252},           {qvPropClst_FlexRayNumMinislt, 289},
        {qvPropClst_FlexRayNumStatSlt, 60},     {qvPropClst_FlexRayOffCorSt, 4920},
        {qvPropClst_FlexRayPayldLenDynMax, 254}, {qvPropClst_FlexRayPayldLenSt, 32},
        {qvPropClst_FlexRayStatSlot, 50},       {qvPropClst_FlexRaySymWin, 13},
        {qvPropClst_FlexRaySyncNodeMax, 15},    {qvPropClst_FlexRayTSSTx, 9},
        {qvPropClst_FlexRayWakeSymRxIdl, 50},   {qvPropClst_FlexRayWakeSymRxLow, 40},
        {qvPropClst_FlexRayWakeSymRxWin, 300},  {qvPropClst_FlexRayWakeSymTxIdl, 170},
        {qvPropClst_FlexRayWakeSymTxLow, 55},
    };
}

}  // namespace keltest
