#pragma once
// The exported form of stack information: one block holding the records and
// the chain of nodes whose texts point into them.
#include <memory>

#include "ipstack/shared/tIpStackInfo.h"
#include "kelvrnipstack.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Takes the record over and returns the head of its VLAN chain, or null
// when it has no VLAN. Free the result with FreeExportedStackInfo.
qvVlanInfo_t* MakeExportedStackInfo(std::unique_ptr<tIpStackInfo> info);

// Frees the whole block of a head that MakeExportedStackInfo returned;
// null does nothing.
void FreeExportedStackInfo(qvVlanInfo_t* head);

}  // namespace nKELVRNIPSTACK_LIB_23_8
