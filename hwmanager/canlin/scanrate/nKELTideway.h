#pragma once
// What the controller-bus library "libtw_lib.so" offers this system: its
// entry returns the fixed-personality interface, whose slots 7-9 register
// and unregister a scan-rate observer and tell the scan period (seconds).
// Slots 0-6 are the library's own. The library's status word is a signed
// 32-bit value; a negative value is a failure.
#include <cstdint>

namespace nKELTideway::nRboxFixed {

// Called by the library, on its own thread, around a scan-rate change.
class iScanRateObserver {
 public:
  // Returns the rate when every module took it, 0 otherwise.
  virtual uint32_t BeginScanRateChange(uint32_t rate) = 0;
  virtual void CompleteScanRateChange(uint32_t rate) = 0;
  virtual void CancelScanRateChange() = 0;
  virtual ~iScanRateObserver() = default;
};

class iFixedPersonality {
 public:
  virtual void Reserved0() = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  // Slot 7: true when the observer was registered.
  virtual bool RegisterScanRateObserver(iScanRateObserver* observer, int32_t* status) = 0;
  // Slot 8: returns once no callback to the observer runs any more.
  virtual void UnregisterScanRateObserver(iScanRateObserver* observer) = 0;
  // Slot 9.
  virtual double GetScanPeriod() = 0;

 protected:
  ~iFixedPersonality() = default;
};

// The library's entry.
using tGetFixedPersonalityInterface = iFixedPersonality* (*)(int32_t* status);
inline constexpr const char kEntryName[] = "nKELTideway_nRboxFixed_getFixedPersonalityInterface";
inline constexpr const char kLibraryName[] = "libtw_lib.so";

}  // namespace nKELTideway::nRboxFixed
