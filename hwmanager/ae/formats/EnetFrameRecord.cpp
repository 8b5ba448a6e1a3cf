#include "hwmanager/ae/formats/EnetFrameRecord.h"

#include <cstring>

#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

uint32_t EnetRecordFlags(uint32_t d) {
  uint32_t flags = 0;
  if (d & kEnetRxFlagTransmitted) flags |= kEnetRecordTransmitted;
  if (d & kEnetRxFlagReceived) flags |= kEnetRecordReceived;
  if (d & kEnetRxFlagDriver) flags |= kEnetRecordDriverFlag;
  if (d & kEnetRxFlagCrcError) flags |= kEnetRecordCrcError;
  return flags;
}

void FinishEnetFrameRecord(uint8_t* record, const tEnetRxDescriptor& d) {
  const auto length = static_cast<uint16_t>(d.payloadLength + kEnetRecordOverhead);
  const uint16_t type = kEnetRecordTypeFrame;
  const uint32_t flags = EnetRecordFlags(d.flags);
  std::memcpy(record, &length, 2);
  std::memcpy(record + 2, &type, 2);
  std::memcpy(record + 4, &d.timestamp1, 8);
  std::memcpy(record + 12, &d.timestamp2, 8);
  std::memcpy(record + 20, &flags, 4);
  std::memcpy(record + kEnetRecordHeaderSize + d.payloadLength, &d.trailer, 4);
}

int32_t ParseEnetFrameRecords(const uint8_t* records, uint32_t size, std::vector<tEnetTxDescriptor>& descriptors) {
  uint64_t offset = 0;
  while (offset < size) {
    if (size - offset < 4) return kelvornErrFrameWriteTooShort;  // not even a length and type
    const uint8_t* r = records + offset;
    const uint32_t length = (uint32_t(r[0]) << 8) | r[1];
    uint16_t type = 0;
    std::memcpy(&type, r + 2, 2);
    if (offset + length > size) return kelvornErrFrameWriteTooShort;
    if (length < (type == kEnetRecordTypeFrame ? kEnetRecordOverhead : kEnetRecordMinOther))
      return kelvornErrEnetRecordTooShort;
    tEnetTxDescriptor d;
    if (type == kEnetRecordTypeFrame) {
      d.payloadAddress = reinterpret_cast<uintptr_t>(r + kEnetRecordHeaderSize);
      d.payloadLength = length - kEnetRecordOverhead;
    }
    d.type = type;
    std::memcpy(&d.word1, r + 4, 8);
    std::memcpy(&d.word2, r + 12, 8);
    descriptors.push_back(d);
    offset += length;
  }
  return 0;
}

}  // namespace kelvrnhm_ae_1_0
