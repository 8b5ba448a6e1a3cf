#pragma once
// The data-object interface of the automotive-Ethernet build: the core's
// data-object interface followed by the Ethernet operations. Time-outs are
// seconds (0: do not wait, negative: no limit).
#include <cstdint>

#include "hwmanager/ae/formats/EnetFormats.h"
#include "hwmanager/core/dob/iDobEnsIF.h"

namespace kelvrnhm_ae_1_0 {

class iDobAeIF : public iDobEnsIF {
 public:
  // Destroys the driver object once; later calls do nothing.
  virtual void DestroyHwObject(cEnsStatus& status) = 0;
  // Frame records into `buffer`, at most `maxFrames` (0xFFFFFFFF: no limit).
  virtual void ReadFrames(uint32_t bufferSize, uint32_t* bytesReturned, void* buffer, cEnsStatus& status,
                          uint32_t maxFrames, double timeout, int32_t* framesReturned) = 0;
  virtual void ReadDescriptors(tEnetRxDescriptor* descriptors, uint32_t count, uint32_t* countRead,
                               uint32_t readMode, cEnsStatus& status, double timeout) = 0;
  virtual void WriteFrames(uint32_t bufferSize, const void* records, cEnsStatus& status, double timeout) = 0;
  virtual void WriteDescriptors(const tEnetTxDescriptor* descriptors, uint32_t count, cEnsStatus& status,
                                double timeout) = 0;
  virtual void ReadState(uint32_t kind, tStateRecord* record, cEnsStatus& status, double timeout) = 0;
  virtual void FutureTimeTrigger(uint64_t time, uint32_t timeScale, cEnsStatus& status) = 0;
  virtual void WaitForCondition(uint32_t condition, cEnsStatus& status, double timeout) = 0;
  virtual void WriteState(uint32_t value, cEnsStatus& status) = 0;
  virtual void ReleaseDescriptors(uint64_t count, cEnsStatus& status) = 0;
  // The host-buffer bytes [offset, offset + length), in two segments when
  // they wrap at the buffer's end. False (and an empty region) when the
  // range does not lie in the committed buffer.
  virtual bool MapBufferRegion(uint64_t offset, uint64_t length, tBufferRegion& region) = 0;
  virtual void Close() = 0;
  virtual void Reserved() {}
};

}  // namespace kelvrnhm_ae_1_0
