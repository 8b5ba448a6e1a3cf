#pragma once
// Time a frame takes on the wire of a simulated bus, from the port's bit
// rates. Stuff bits are not counted.
#include <cstdint>

namespace kelsim {

struct tBitRates {
  uint64_t nominal = 0;  // CAN arbitration phase, or LIN, in bit/s
  uint64_t data = 0;     // CAN FD data phase with bit-rate switching, in bit/s
};

// Rates a port uses until its interface is given others.
inline constexpr uint64_t kDefaultCanBitRate = 500000;
inline constexpr uint64_t kDefaultCanFdDataBitRate = 2000000;
inline constexpr uint64_t kDefaultLinBitRate = 19200;

// Nanoseconds the frame record `frame` takes on the wire: a LIN frame its
// header and response; a CAN frame its arbitration phase at the nominal
// rate and, with bit-rate switching (type 0x18), its data phase at the data
// rate. Records that are not sent (markers) take none.
uint64_t WireTimeNs(const uint8_t* frame, const tBitRates& rates);

}  // namespace kelsim
