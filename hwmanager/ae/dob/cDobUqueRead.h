#pragma once
// Receive queue of one Ethernet session: frame records read one frame per
// request, descriptor reads in batches, and the release of ring entries
// consumed in place.
#include "hwmanager/ae/dob/cDobU.h"

namespace kelvrnhm_ae_1_0 {

class cDobUqueRead : public cDobU {
 public:
  static constexpr uint32_t kFileId = 6;

  // Object type 2 (another type is refused before the driver is asked).
  cDobUqueRead(iDobDevice* device, uint32_t port, uint32_t objectType, uint32_t parentHandle,
               uint8_t protocolByte1, uint8_t protocolByte2, cEnsStatus& status)
      : cDobU(device, port, objectType, parentHandle, protocolByte1, protocolByte2, status) {}

  // With a time-out other than 0, waits (1 ms steps) only while nothing is
  // queued; frames already read stay counted when the time runs out.
  void ReadFrames(uint32_t bufferSize, uint32_t* bytesReturned, void* buffer, cEnsStatus& status,
                  uint32_t maxFrames, double timeout, int32_t* framesReturned) override;
  void ReadDescriptors(tEnetRxDescriptor* descriptors, uint32_t count, uint32_t* countRead, uint32_t readMode,
                       cEnsStatus& status, double timeout) override;
  void ReleaseDescriptors(uint64_t count, cEnsStatus& status) override;
};

}  // namespace kelvrnhm_ae_1_0
