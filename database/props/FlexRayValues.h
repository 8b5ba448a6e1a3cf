#pragma once
// FlexRay cluster values the cache does not store but computes from the
// cluster's columns. Each returns 0 or a status code; an undefined input
// records its property id as the database's last undefined required
// property (where noted) and returns 0xBFF6313B.
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvorndb {

// The macrotick (µs): the nominal macrotick brought to whole sample clock
// periods. Starts at 1.0; a non-FlexRay baud rate gives 0xBFF630C0.
int32_t getFlexRaySampleClockPeriod(const DbRowHandle& cluster, double* macrotick);
int32_t getFlexRayDynSegStart(const DbRowHandle& cluster, uint32_t* value);
int32_t getFlexRaySymWinStart(const DbRowHandle& cluster, uint32_t* value);
int32_t getFlexRayPayloadLenDynMax(const DbRowHandle& cluster, uint32_t* value);
int32_t getFlexRayLatestUsableDyn(const DbRowHandle& cluster, uint32_t* value);
int32_t getFlexRayLatestGuarDyn(const DbRowHandle& cluster, uint32_t* value);

// The macro initial offset of an ECU connector on channel 1 (A) or 2 (B).
int32_t getFlexRayConnectorChannelValue(const DbRowHandle& connector, uint32_t channel, uint32_t* value);

}  // namespace kelvorndb
