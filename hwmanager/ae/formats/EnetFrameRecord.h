#pragma once
// The frame record of the byte buffers that Ethernet frame reads fill and
// frame writes take: records back to back, each a 24-byte header (length,
// type, two 64-bit words, flags), the payload and a 4-byte trailer word.
// Every field is in host byte order (little-endian) except the record
// length in a write: reads write it little-endian, writes read it
// big-endian, so a record read goes back to a write with its two length
// bytes swapped.
#include <cstdint>
#include <vector>

#include "hwmanager/ae/formats/EnetFormats.h"

namespace kelvrnhm_ae_1_0 {

inline constexpr uint32_t kEnetRecordHeaderSize = 24;
inline constexpr uint32_t kEnetRecordOverhead = 28;  // header and trailer
inline constexpr uint32_t kEnetRecordMinOther = 24;  // a record of a type other than 0
inline constexpr uint16_t kEnetRecordTypeFrame = 0;

// Bits of the record's flags word (offset 20).
inline constexpr uint32_t kEnetRecordTransmitted = 1u << 31;
inline constexpr uint32_t kEnetRecordReceived = 1u << 30;
inline constexpr uint32_t kEnetRecordDriverFlag = 1u << 23;
inline constexpr uint32_t kEnetRecordCrcError = 1u << 16;

// The record flags of a receive descriptor's flags.
uint32_t EnetRecordFlags(uint32_t descriptorFlags);

// Writes the header and trailer of the record at `record` whose payload
// (already at record + 24) `descriptor` describes. Length in host order.
void FinishEnetFrameRecord(uint8_t* record, const tEnetRxDescriptor& descriptor);

// Turns the records of `size` bytes at `records` into transmit descriptors
// (lengths read big-endian). Returns 0, or the status code of the first bad
// record: one running past the end (kelvornErrFrameWriteTooShort, as a
// little-endian length mostly does), or shorter than its type's minimum
// (kelvornErrEnetRecordTooShort).
int32_t ParseEnetFrameRecords(const uint8_t* records, uint32_t size, std::vector<tEnetTxDescriptor>& descriptors);

}  // namespace kelvrnhm_ae_1_0
