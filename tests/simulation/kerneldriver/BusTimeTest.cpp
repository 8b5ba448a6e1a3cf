// Time frames take on the wire of a simulated bus, from the bit rates.
#include "simulation/kerneldriver/SimBusTime.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(BusTimeTest, FramesTakeTheirBitsAtThePortsRates) {
  const kelsim::tBitRates can{500000, 2000000};
  const kelsim::tBitRates lin{19200, 0};
  struct tCase {
    const char* what;
    std::vector<uint8_t> frame;
    kelsim::tBitRates rates;
    uint64_t ns;
  };
  const tCase cases[] = {
      // 47 bits of frame and 64 of data at 2 us each.
      {"classic, 8 bytes", simtest::Frame(0x100, 0x00, std::vector<uint8_t>(8, 1)), can, 222000},
      {"classic, extended identifier", simtest::Frame(0x20000100, 0x00, std::vector<uint8_t>(8, 1)), can, 262000},
      {"classic, no data", simtest::Frame(0x100, 0x00, {}), can, 94000},
      {"remote frame: no data on the wire", simtest::Frame(0x100, 0x01, std::vector<uint8_t>(8, 0)), can, 94000},
      {"J1939: extended", simtest::Frame(0x18FEF100, 0xC0, std::vector<uint8_t>(8, 1)), can, 262000},
      // 29 bits at 500 kbit/s; 10 + 21 CRC + 512 data bits at 2 Mbit/s.
      {"CAN FD with bit-rate switch, 64 bytes", simtest::Frame(0x100, 0x18, std::vector<uint8_t>(64, 1)), can,
       58000 + 271500},
      // 48 + 123 bits, all at 500 kbit/s.
      {"CAN FD without switch, extended, 12 bytes", simtest::Frame(0x20000123, 0x10, std::vector<uint8_t>(12, 1)),
       can, 342000},
      {"the same at 1 Mbit/s", simtest::Frame(0x20000123, 0x10, std::vector<uint8_t>(12, 1)), {1000000, 8000000},
       171000},
      // Header of 34 bits, 9 response bytes (checksum included) of 10 bits.
      {"LIN, 8 bytes", simtest::Frame(0x21, 0x40, std::vector<uint8_t>(8, 1)), lin, 6458334},
      {"a marker is not sent", simtest::Frame(7, 0xFF, std::vector<uint8_t>(8, 0)), can, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ns, kelsim::WireTimeNs(c.frame.data(), c.rates));
  }
}

}  // namespace
