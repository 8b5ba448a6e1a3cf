#pragma once
// The device actions and property writes a simulated board recorded, as
// texts "action <code> <value>" and "write 0x<id> <value>", with " refused"
// when the board answered an error.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simulation/kerneldriver/SimSystem.h"

namespace hwmtest {

inline std::vector<std::string> RecordedCalls(const kelsim::tBoardState& state) {
  std::vector<std::string> calls;
  for (uint32_t i = 0; i < state.recordedCount && i < kelsim::kMaxRecordedCalls; ++i) {
    const kelsim::tRecordedCall& call = state.recorded[i];
    char text[96];
    if (call.kind == kelsim::kRecordedAction)
      std::snprintf(text, sizeof text, "action %u %u", call.code, call.value);
    else
      std::snprintf(text, sizeof text, "write 0x%x %u", call.code, call.value);
    calls.push_back(std::string(text) + (call.status != 0 ? " refused" : ""));
  }
  return calls;
}

}  // namespace hwmtest
