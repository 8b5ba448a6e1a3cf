// The GUID in a chassis module's driver folder name.
#include <gtest/gtest.h>

#include <cstring>

#include "hwmanager/canlin/device/DeviceGuid.h"
#include "tests/hwmanager/hwmsupport/ModuleTestSupport.h"

namespace {

using kelvrnhm_14_0::ReadDeviceGuid;
using kelvrnhm_14_0::tDeviceGuid;

TEST(DeviceGuid, ReadsTheTextualLayout) {
  tDeviceGuid guid;
  ASSERT_TRUE(ReadDeviceGuid(hwmtest::kModuleName, guid));
  EXPECT_EQ(guid.data1, 0x00112233u);
  EXPECT_EQ(guid.data2, 0x4455u);
  EXPECT_EQ(guid.data3, 0x6677u);
  const uint8_t tail[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(guid.data4, tail, sizeof tail), 0);
  // Lower case, no closing brace, text after it.
  tDeviceGuid lower;
  ASSERT_TRUE(ReadDeviceGuid("x{a0b1c2d3-e4f5-0617-2839-4a5b6c7d8e9f", lower));
  EXPECT_EQ(lower.data1, 0xA0B1C2D3u);
  EXPECT_EQ(lower.data4[7], 0x9F);
  EXPECT_TRUE(ReadDeviceGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}-more", lower));
}

TEST(DeviceGuid, RefusesNamesItCannotRead) {
  const char* const names[] = {
      "Mod00112233-4455-6677-8899-AABBCCDDEEFF",  // no braces
      "Mod{00112233-4455-6677-8899AABBCCDDEEFF}",  // too few "-"
      "Mod{00112233-4455-6677}",                   // too few "-"
      "Mod{0011223-4455-6677-8899-AABBCCDDEEFF}",  // short first field
      "Mod{00112233-455-6677-8899-AABBCCDDEEFF}",  // short second field
      "Mod{00112233-4455-6677-899-AABBCCDDEEFF}",  // short fourth field
      "Mod{00112233-4455-6677-8899-AABBCCDDEEF}",  // short last field
      "Mod{00112233-4455-6677-8899-AABBCCDDEEFF0}",  // long last field
      "Mod{00112233-4455-6677-8899-AABBCCDDEE",    // ends inside the last field
      "Mod{0011223G-4455-6677-8899-AABBCCDDEEFF}",  // not hexadecimal
      "Mod{00112233-4455-66x7-8899-AABBCCDDEEFF}",
      "Mod{00112233-4455-6677-8899-AABBCCDDEEFG}",
      "Mod{ 0112233-4455-6677-8899-AABBCCDDEEFF}",
      "Mod{",
      "",
  };
  for (const char* name : names) {
    tDeviceGuid guid;
    guid.data1 = 0x5A5A5A5A;
    EXPECT_FALSE(ReadDeviceGuid(name, guid)) << name;
    EXPECT_EQ(guid.data1, 0x5A5A5A5Au) << name;
  }
}

}  // namespace
