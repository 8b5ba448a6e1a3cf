#include "hwmanager/canlin/device/DeviceGuid.h"

#include <cstdint>
#include <string_view>

namespace kelvrnhm_14_0 {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly `digits` hexadecimal digits from `text` at `at`.
bool ReadHex(std::string_view text, size_t at, size_t digits, uint64_t& value) {
  if (at > text.size() || text.size() - at < digits) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return true;
}

}  // namespace

bool ReadDeviceGuid(const std::string& deviceName, tDeviceGuid& guid) {
  const size_t brace = deviceName.find('{');
  if (brace == std::string::npos) return false;
  const std::string_view text(deviceName);
  // Field widths in digits; each field but the first follows a "-".
  constexpr size_t kWidths[] = {8, 4, 4, 4, 12};
  uint64_t fields[5] = {};
  size_t at = brace + 1;
  for (size_t f = 0; f < 5; ++f) {
    if (f > 0) {
      if (at >= text.size() || text[at] != '-') return false;
      ++at;
    }
    if (!ReadHex(text, at, kWidths[f], fields[f])) return false;
    at += kWidths[f];
  }
  // The last field must end there: a "}", the end of the name, or anything
  // but another digit.
  if (at < text.size() && HexDigit(text[at]) >= 0) return false;
  tDeviceGuid read;
  read.data1 = static_cast<uint32_t>(fields[0]);
  read.data2 = static_cast<uint16_t>(fields[1]);
  read.data3 = static_cast<uint16_t>(fields[2]);
  read.data4[0] = static_cast<uint8_t>(fields[3] >> 8);
  read.data4[1] = static_cast<uint8_t>(fields[3]);
  for (int i = 0; i < 6; ++i) read.data4[2 + i] = static_cast<uint8_t>(fields[4] >> (8 * (5 - i)));
  guid = read;
  return true;
}

}  // namespace kelvrnhm_14_0
