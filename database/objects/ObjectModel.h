#pragma once
// Creating, deleting, listing and finding the objects of an open database.
// Classes travel as class codes (class number << 16). Callers hold the API
// lock; failures go into the status (component 14).
#include <cstdint>
#include <vector>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// List classes that exist only under an ECU: the frames it sends / receives.
inline constexpr uint32_t kClassEcuTxFrames = 0xA0000;
inline constexpr uint32_t kClassEcuRxFrames = 0xB0000;

// Creates an object named `name` of `classCode` under the parent. On success
// *newObject is (new row, the parent's database index); on failure it keeps
// what the caller put there.
void sqlCreateObject(uint32_t parentClass, const DbRowHandle& parent, uint32_t classCode, const char* name,
                     DbRowHandle* newObject, cEnsStatus& status);

// Deletes the object and what belongs only to it. A failure midway leaves
// what was deleted so far deleted.
void sqlDeleteObject(const DbRowHandle& object, uint32_t classCode, cEnsStatus& status);

// Appends the objects of `classCode` under the parent, in the list's order.
// Frames, PDUs and signals found faulty at import are left out unless the
// database shows invalid objects. Nothing when the status holds an error.
void getChildRefs(uint32_t classCode, uint32_t parentClass, const DbRowHandle& parent,
                  std::vector<DbRowHandle>& list, cEnsStatus& status);

// Finds one object by its (possibly qualified) name as seen from the parent;
// a miss is retried once reading the cluster qualifier "CAN_Cluster" as
// "Cluster".
void sqlFindObject(uint32_t parentClass, const DbRowHandle& parent, uint32_t classCode, const char* name,
                   DbRowHandle* found, cEnsStatus& status);

}  // namespace kelvorndb
