#pragma once
// The name of a cluster, frame, signal, subframe, ECU or PDU.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Characters of a name handed out at most (up to its first NUL).
inline constexpr size_t kMaxObjectName = 128;

// *name receives a malloc'ed copy (at most 128 characters) that the caller
// frees. No row: 0xBFF6313F; NULL name: 0xBFF6313B; another class:
// 0xBFF630C0; no memory: 0xBFF63010. Nothing when the status holds an error.
void getObjectName(uint32_t classCode, const DbRowHandle& object, char** name, cEnsStatus& status);

// The same into a string.
void getObjectNameString(uint32_t classCode, const DbRowHandle& object, std::string& name, cEnsStatus& status);

}  // namespace kelvorndb
