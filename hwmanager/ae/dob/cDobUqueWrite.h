#pragma once
// Transmit queue of one Ethernet session: frame records parsed into
// transmit descriptors and sent in one request.
#include "hwmanager/ae/dob/cDobU.h"

namespace kelvrnhm_ae_1_0 {

class cDobUqueWrite : public cDobU {
 public:
  static constexpr uint32_t kFileId = 7;

  cDobUqueWrite(iDobDevice* device, uint32_t port, uint32_t parentHandle, uint8_t protocolByte1,
                uint8_t protocolByte2, cEnsStatus& status)
      : cDobU(device, port, 3, parentHandle, protocolByte1, protocolByte2, status) {}

  // Nothing is sent when a record is bad.
  void WriteFrames(uint32_t bufferSize, const void* records, cEnsStatus& status, double timeout) override;
  void WriteDescriptors(const tEnetTxDescriptor* descriptors, uint32_t count, cEnsStatus& status,
                        double timeout) override;
};

}  // namespace kelvrnhm_ae_1_0
