// The board's scripted self test and what it does when an FPGA image load
// ends (tSelfTestScript and tReloadScript of the node layout).
#include "simulation/kerneldriver/SimBoard.h"

#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimFrames.h"

#include <algorithm>

namespace kelsim {

namespace {

constexpr uint32_t kSelfTestDone = 100;
constexpr uint32_t kSelfTestStep = 50;

}  // namespace

int32_t cSimBoard::SelfTestStart() {
  m_state.values.selfTestActive = 1;
  m_state.values.selfTestPercent = 0;
  ++m_state.selfTest.starts;
  m_state.selfTest.progressCalls = 0;
  return 0;
}

int32_t cSimBoard::SelfTestProgress(tRecordOut& out) {
  tBoardValues& values = m_state.values;
  // Reaching 100 percent leaves the flag set, so polling stays valid until SelfTestStop clears it.
  if (!values.selfTestActive) return kelvornErrInvalidMode;
  tSelfTestScript& script = m_state.selfTest;
  const uint32_t call = ++script.progressCalls;
  // Calls count from 1 since the last start, and 0 turns the failure off. The failing call still
  // uses up its step: with steps 10, 60, 100 and a failure at 2, the calls report 10, then 10 with
  // the scripted status, then 100.
  if (script.progressFailAt != 0 && call == script.progressFailAt) {
    out.Put<uint32_t>(0, values.selfTestPercent);
    return script.progressStatus;
  }
  const uint32_t steps = std::min(script.stepCount, kMaxSelfTestSteps);
  // Without scripted steps the value climbs to 50, then 100, and stays there; with them, the last
  // step repeats once the calls outnumber them.
  values.selfTestPercent = steps == 0 ? std::min(kSelfTestDone, values.selfTestPercent + kSelfTestStep)
                                      : script.steps[std::min(call, steps) - 1];
  out.Put<uint32_t>(0, values.selfTestPercent);
  return 0;
}

int32_t cSimBoard::SelfTestStop() {
  m_state.values.selfTestActive = 0;
  ++m_state.selfTest.stops;
  return m_state.selfTest.stopStatus;
}

void cSimBoard::ImageLoaded() {
  tReloadScript& reload = m_state.reload;
  ++reload.loads;
  m_state.values.fpgaState = reload.hasSignature ? reload.signature : kFpgaReady;
  if (reload.hasValue) m_state.values.fpgaVersion = reload.value;
  // A deadline of 0 stands for "not away", which IsAway tests before it reads the clock.
  reload.awayUntilNs = reload.awayMs ? MonotonicNs() + uint64_t(reload.awayMs) * 1000000ull : 0;
}

bool cSimBoard::IsAway() {
  tReloadScript& reload = m_state.reload;
  if (reload.awayUntilNs == 0) return false;
  if (MonotonicNs() < reload.awayUntilNs) return true;
  // Past the deadline the board is back for good, until another load sets a new one.
  reload.awayUntilNs = 0;
  return false;
}

}  // namespace kelsim
