#pragma once
// Copy-on-write of rows several objects share: an ECU's name row shared by
// its connectors to several clusters, a signal row shared by several
// placements, a coding row shared by several signal rows. Each gives the
// addressed object a private row (copying it only when shared) and returns
// 0 or a status code (missing row 0xBFF6313F, busy 0xBFF63153, other SQL
// failures 0xBFF63001).
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvorndb::propwrite {

int32_t unshareEcuRow(const DbRowHandle& connector, uint32_t* ecuRow);
int32_t unshareSignalRow(const DbRowHandle& signal, uint32_t* signalRow);
// Gives the placement a private signal row first, then a private coding
// row when another signal row uses the same coding, so a change reaches
// only this placement.
int32_t unshareCodingRow(const DbRowHandle& signal, uint32_t* codingRow);

}  // namespace kelvorndb::propwrite
