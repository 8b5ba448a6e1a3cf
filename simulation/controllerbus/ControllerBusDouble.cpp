// A stand-in for the controller-bus library, for tests only. Its
// fixed-personality interface keeps the registered scan-rate observers and
// a settable scan period; a test fires a begin, complete or cancel, which
// the double delivers to every observer from a thread of its own, recording
// the answers. Unregistering an observer waits for a callback in flight.
// Controls: the keltwdouble_* functions.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/canlin/scanrate/nKELTideway.h"

#define KELTW_EXPORT extern "C" __attribute__((visibility("default")))

using nKELTideway::nRboxFixed::iFixedPersonality;
using nKELTideway::nRboxFixed::iScanRateObserver;

namespace {

constexpr int32_t kRegisterRefused = -77001;

enum class tCall { kBegin, kComplete, kCancel };

struct tState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<iScanRateObserver*> observers;
  double period = 0.005;
  bool refuseRegister = false;
  uint32_t inFlight = 0;
  uint32_t unregistersWaiting = 0;
  bool hold = false;  // fired callbacks wait at the gate before calling
  uint32_t atGate = 0;
  std::string answers;
  uint32_t lastAnswer = 0;
  std::thread pending;  // an asynchronous fire
};

tState& State() {
  static tState* state = new tState();  // never destroyed: threads may use it at exit
  return *state;
}

// Delivers one call to every observer registered now; runs on its own thread.
void Deliver(tCall call, uint32_t rate) {
  tState& s = State();
  std::vector<iScanRateObserver*> observers;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    observers = s.observers;
    ++s.inFlight;
    ++s.atGate;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return !s.hold; });
    --s.atGate;
  }
  std::string answers;
  uint32_t last = 0;
  for (iScanRateObserver* observer : observers) {
    if (call == tCall::kBegin) {
      last = observer->BeginScanRateChange(rate);
      answers += "begin " + std::to_string(rate) + " -> " + std::to_string(last) + "\n";
    } else if (call == tCall::kComplete) {
      observer->CompleteScanRateChange(rate);
      answers += "complete " + std::to_string(rate) + "\n";
    } else {
      observer->CancelScanRateChange();
      answers += "cancel\n";
    }
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers += answers;
  s.lastAnswer = last;
  --s.inFlight;
  s.changed.notify_all();
}

uint32_t FireAndWait(tCall call, uint32_t rate) {
  std::thread(Deliver, call, rate).join();
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastAnswer;
}

class cFixedPersonality : public iFixedPersonality {
 public:
  void Reserved0() override {}
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}

  bool RegisterScanRateObserver(iScanRateObserver* observer, int32_t* status) override {
    tState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.refuseRegister || observer == nullptr) {
      if (status != nullptr && *status >= 0) *status = kRegisterRefused;
      return false;
    }
    s.observers.push_back(observer);
    return true;
  }

  void UnregisterScanRateObserver(iScanRateObserver* observer) override {
    tState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    ++s.unregistersWaiting;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.inFlight == 0; });
    --s.unregistersWaiting;
    for (size_t i = 0; i < s.observers.size(); ++i)
      if (s.observers[i] == observer) s.observers.erase(s.observers.begin() + static_cast<std::ptrdiff_t>(i--));
  }

  double GetScanPeriod() override {
    tState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.period;
  }

 protected:
  ~cFixedPersonality() = default;
};

cFixedPersonality* Interface() {
  static cFixedPersonality* personality = new cFixedPersonality();
  return personality;
}

}  // namespace

// ---- the library -----------------------------------------------------------

KELTW_EXPORT iFixedPersonality* nKELTideway_nRboxFixed_getFixedPersonalityInterface(int32_t* status) {
  if (status != nullptr && *status < 0) return nullptr;
  // The variant without interface still has one, for its controls.
  iFixedPersonality* personality = Interface();
#ifdef KELTW_DOUBLE_NULL_ENTRY
  personality = nullptr;
#endif
  return personality;
}

// ---- control ---------------------------------------------------------------

// Scan period 5 ms, registration allowed, answers forgotten. Observers stay.
KELTW_EXPORT void keltwdouble_Reset() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.period = 0.005;
  s.refuseRegister = false;
  s.answers.clear();
  s.lastAnswer = 0;
}

// Seconds.
KELTW_EXPORT void keltwdouble_SetScanPeriod(double period) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.period = period;
}

KELTW_EXPORT void keltwdouble_RefuseRegister(int32_t refuse) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.refuseRegister = refuse != 0;
}

KELTW_EXPORT uint32_t keltwdouble_Observers() {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.observers.size());
}

// Fire from the double's thread and wait for it; the last observer's answer
// (begin) or 0.
KELTW_EXPORT uint32_t keltwdouble_FireBegin(uint32_t rate) { return FireAndWait(tCall::kBegin, rate); }
KELTW_EXPORT void keltwdouble_FireComplete(uint32_t rate) { FireAndWait(tCall::kComplete, rate); }
KELTW_EXPORT void keltwdouble_FireCancel() { FireAndWait(tCall::kCancel, 0); }

// The answers recorded, one line per observer call; copied into `buffer`
// (cut to `size`), whose needed size is returned.
KELTW_EXPORT uint32_t keltwdouble_Answers(char* buffer, uint32_t size) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", s.answers.c_str());
  return static_cast<uint32_t>(s.answers.size()) + 1;
}

// Held callbacks are in flight but wait before calling the observers until
// released.
KELTW_EXPORT void keltwdouble_HoldCallbacks(int32_t hold) {
  tState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hold = hold != 0;
  s.changed.notify_all();
}

// Starts a begin on the double's thread without waiting for it; returns
// once that callback is in flight (held at the gate when callbacks are
// held). keltwdouble_JoinFired waits for it and returns its answer.
KELTW_EXPORT void keltwdouble_FireBeginAsync(uint32_t rate) {
  tState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  const uint32_t before = s.inFlight;
  s.pending = std::thread(Deliver, tCall::kBegin, rate);
  s.changed.wait(lock, [&] { return s.inFlight > before; });
}

KELTW_EXPORT uint32_t keltwdouble_JoinFired() {
  tState& s = State();
  std::thread pending;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    pending = std::move(s.pending);
  }
  if (pending.joinable()) pending.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastAnswer;
}

// Waits until an unregister waits for a callback in flight; false after
// `timeoutMs`.
KELTW_EXPORT int32_t keltwdouble_WaitForWaitingUnregister(uint32_t timeoutMs) {
  tState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.unregistersWaiting > 0; })
             ? 1
             : 0;
}
