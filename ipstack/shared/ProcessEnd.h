#pragma once
// How the stack process ends: by a signal (its connections are reset), or
// because its last client left (they deliver what they hold first).

namespace nKELVRNIPSTACK_LIB_23_8 {

void SetEndedBySignal();
bool EndedBySignal();

}  // namespace nKELVRNIPSTACK_LIB_23_8
