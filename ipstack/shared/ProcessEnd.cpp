/*
 * Keeps one process-wide atomic flag, readable from any thread; nothing here clears it once set.
 */
#include "ipstack/shared/ProcessEnd.h"

#include <atomic>

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

std::atomic<bool> gEndedBySignal{false};

}  // namespace

void SetEndedBySignal() { gEndedBySignal.store(true); }

bool EndedBySignal() { return gEndedBySignal.load(); }

}  // namespace nKELVRNIPSTACK_LIB_23_8
