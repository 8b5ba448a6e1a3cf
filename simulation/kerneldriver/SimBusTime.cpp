#include "simulation/kerneldriver/SimBusTime.h"

#include "simulation/kerneldriver/SimFrames.h"

namespace kelsim {

namespace {

constexpr uint8_t kTypeCanRemote = 0x01;
constexpr uint8_t kTypeCanFd = 0x10;
constexpr uint8_t kTypeCanFdBrs = 0x18;
constexpr uint8_t kTypeLin = 0x40;
constexpr uint32_t kExtendedFlag = 0x20000000u;
constexpr uint32_t kClassicPayload = 8;

// Bits of a classic CAN frame without its data: start, identifier, control,
// CRC, delimiters, acknowledge, end of frame and the interframe space.
constexpr uint64_t kClassicBase = 47;
constexpr uint64_t kClassicExtendedBase = 67;
// CAN FD at the nominal rate: start, identifier and control bits up to the
// bit-rate switch, then acknowledge, end of frame and interframe space.
constexpr uint64_t kFdArbitration = 17 + 12;
constexpr uint64_t kFdExtendedArbitration = 36 + 12;
// CAN FD data phase besides the data: error state, length code, stuff
// count, CRC delimiter and the CRC (17 bits up to 16 bytes, else 21).
constexpr uint64_t kFdDataOverhead = 1 + 4 + 4 + 1;
// LIN: break, delimiter, sync and protected identifier; then 10 bits per
// response byte, the checksum included.
constexpr uint64_t kLinHeader = 34;

uint64_t Nanoseconds(uint64_t bits, uint64_t rate) { return rate == 0 ? 0 : (bits * 1000000000ull + rate - 1) / rate; }

}  // namespace

uint64_t WireTimeNs(const uint8_t* frame, const tBitRates& rates) {
  const uint8_t type = FrameType(frame);
  if (type == kFrameTypeMarker) return 0;
  const uint64_t length = FramePayloadLength(frame);
  if (type == kTypeLin) return Nanoseconds(kLinHeader + 10 * (length + 1), rates.nominal);
  const bool extended = type == kFrameTypeJ1939 || (FrameIdentifier(frame) & kExtendedFlag) != 0;
  const bool fd = type == kTypeCanFd || type == kTypeCanFdBrs || length > kClassicPayload;
  if (!fd) {
    const uint64_t data = type == kTypeCanRemote ? 0 : 8 * length;
    return Nanoseconds((extended ? kClassicExtendedBase : kClassicBase) + data, rates.nominal);
  }
  const uint64_t dataBits = kFdDataOverhead + (length <= 16 ? 17 : 21) + 8 * length;
  const uint64_t dataRate = type == kTypeCanFdBrs && rates.data != 0 ? rates.data : rates.nominal;
  return Nanoseconds(extended ? kFdExtendedArbitration : kFdArbitration, rates.nominal) +
         Nanoseconds(dataBits, dataRate);
}

}  // namespace kelsim
