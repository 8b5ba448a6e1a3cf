// The stream receive filter: 28-byte caller records against the 12-byte
// records the simulated board keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/properties/PropertiesFixture.h"
#include "plugin-ae/properties/StreamFilter.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// A caller record before packing. The address stays free text so that tests can pass malformed
// ones.
struct Entry {
  uint32_t flags;
  uint16_t value16;
  uint8_t value8;
  std::string mac;
};

// Packs 28 bytes per entry: flags at 0, value16 at 4, value8 at 6 and the address text from 7 to
// 27. Numbers are copied in host byte order.
std::vector<uint8_t> Records(const std::vector<Entry>& entries) {
  std::vector<uint8_t> bytes(entries.size() * 28, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* r = &bytes[i * 28];
    std::memcpy(r, &entries[i].flags, 4);
    std::memcpy(r + 4, &entries[i].value16, 2);
    r[6] = entries[i].value8;
    // A usual 17-character address leaves four zero bytes in the field. A text of 21 characters or
    // more would fill it and leave no terminator.
    std::memcpy(r + 7, entries[i].mac.data(), std::min<size_t>(entries[i].mac.size(), 21));
  }
  return bytes;
}

Entry Decode(const uint8_t* r) {
  Entry e{};
  std::memcpy(&e.flags, r, 4);
  std::memcpy(&e.value16, r + 4, 2);
  e.value8 = r[6];
  // The search for the end stops at the field's 21 bytes, so a missing zero can't run into the
  // next record.
  e.mac.assign(reinterpret_cast<const char*>(r + 7), strnlen(reinterpret_cast<const char*>(r + 7), 21));
  return e;
}

class StreamFilterTest : public keltest::PropertiesFixture {
 protected:
  void SetUp() override {
    // The base creates the board, so it must run before a reader is taken from it.
    PropertiesFixture::SetUp();
    reader = board->Reader(0);
  }
  void Set(const std::vector<uint8_t>& records, cEnsStatus& status) {
    properties->SetProperty(reader, qvPropSession_IntfEnetEptReceiveFilter, uint32_t(records.size()),
                            records.empty() ? nullptr : records.data(), status);
  }
  // Asks the data object directly instead of going through `properties`, which exposes the 12-byte
  // records that a Set really left behind.
  std::vector<uint8_t> Hardware() {
    uint8_t bytes[1024];
    uint32_t size = 0;
    cEnsStatus status;
    reader->GetProperty(qvPropSession_IntfEnetEptReceiveFilter, sizeof bytes, bytes, &size, status);
    EXPECT_TRUE(status.IsEmpty());
    return std::vector<uint8_t>(bytes, bytes + size);
  }
  // The size as callers see it, 28 bytes per record: four records give 112 here but 48 bytes in
  // Hardware().
  uint32_t Size() {
    uint32_t size = 0;
    cEnsStatus status;
    properties->GetPropertySize(reader, qvPropSession_IntfEnetEptReceiveFilter, size, status);
    EXPECT_TRUE(status.IsEmpty());
    return size;
  }
  cDobUqueRead* reader = nullptr;
};

TEST_F(StreamFilterTest, RecordsRoundTripThroughTheHardwareForm) {
  EXPECT_EQ(Size(), 0u);
  // The entries cover each of the three low flag bits alone and together, one-digit fields, lower
  // case, an empty address, and a flag bit (0x100) that isn't kept.
  const std::vector<Entry> written = {{4, 0x1234, 0x56, "0a:1b:2c:3d:4e:5f"},
                                      {1, 1, 2, "1:2:3:4:5:6"},
                                      {2 | 0x100, 0xFFFF, 0xFF, ""},
                                      {7, 0, 0, "FF:FF:FF:FF:FF:FF"}};
  cEnsStatus status;
  Set(Records(written), status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  const std::vector<uint8_t> hw = Hardware();
  // Each 12-byte record spreads the flags over three bytes in the order bit 2, bit 0, bit 1, so
  // flags 4 gives 1,0,0 and flags 1 gives 0,1,0. The six address bytes follow, then value16 with
  // its low byte first (0x1234 as 34 12), then value8.
  const std::vector<uint8_t> expected = {1, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x34, 0x12, 0x56,
                                         0, 1, 0, 1,    2,    3,    4,    5,    6,    1,    0,    2,
                                         0, 0, 1, 0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF,
                                         1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0};
  EXPECT_EQ(hw, expected);
  EXPECT_EQ(Size(), 4u * 28);
  // The 0xEE fill shows that the zeros checked after each address are written by the get.
  std::vector<uint8_t> back(4 * 28, 0xEE);
  properties->GetProperty(reader, qvPropSession_IntfEnetEptReceiveFilter, uint32_t(back.size()), back.data(),
                          status);
  ASSERT_TRUE(status.IsEmpty());
  const Entry read[4] = {Decode(&back[0]), Decode(&back[28]), Decode(&back[56]), Decode(&back[84])};
  // The text is rebuilt from the binary address, so it comes back as two-digit upper case, and the
  // empty one as all zeros.
  const Entry wanted[4] = {{4, 0x1234, 0x56, "0A:1B:2C:3D:4E:5F"},
                           {1, 1, 2, "01:02:03:04:05:06"},
                           {2, 0xFFFF, 0xFF, "00:00:00:00:00:00"},
                           {7, 0, 0, "FF:FF:FF:FF:FF:FF"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read[i].flags, wanted[i].flags) << i;
    EXPECT_EQ(read[i].value16, wanted[i].value16) << i;
    EXPECT_EQ(read[i].value8, wanted[i].value8) << i;
    EXPECT_EQ(read[i].mac, wanted[i].mac) << i;
    for (int b = 7 + 17; b < 28; ++b) EXPECT_EQ(back[size_t(i) * 28 + b], 0) << i;  // the field's rest is zero
  }
}

TEST_F(StreamFilterTest, ShortGetReturnsWholeRecordsOnly) {
  cEnsStatus status;
  Set(Records({{4, 1, 1, "01:00:5E:00:00:01"}, {1, 2, 2, "01:00:5E:00:00:02"}, {2, 3, 3, "01:00:5E:00:00:03"}}),
      status);
  ASSERT_TRUE(status.IsEmpty());
  std::vector<uint8_t> back(84, 0xEE);
  // 83 bytes hold two records and 27 bytes of a third. The third must not be started, so
  // everything from offset 56 keeps its fill.
  properties->GetProperty(reader, qvPropSession_IntfEnetEptReceiveFilter, 56 + 27, back.data(), status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  EXPECT_EQ(Decode(&back[0]).mac, "01:00:5E:00:00:01");
  EXPECT_EQ(Decode(&back[28]).mac, "01:00:5E:00:00:02");
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 56, back.end()), std::vector<uint8_t>(28, 0xEE));
  // Empty entries are written as no buffer at all.
  Set({}, status);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(Size(), 0u);
}

TEST_F(StreamFilterTest, MalformedRecordsWriteNothing) {
  cEnsStatus status;
  // A valid record is stored first, so that a rejected write which cleared or replaced the filter
  // would show up in the comparison.
  Set(Records({{4, 9, 9, "02:00:00:00:00:09"}}), status);
  ASSERT_TRUE(status.IsEmpty());
  const std::vector<uint8_t> before = Hardware();
  struct Case {
    const char* what;
    std::vector<uint8_t> records;
    int32_t code;
  };
  // An empty address is accepted by itself, so the unterminated text is the only reason for this
  // record to fail.
  std::vector<uint8_t> unterminated = Records({{0, 0, 0, ""}});
  std::memset(&unterminated[7], '1', 21);  // no zero within the 21-byte field
  // The "good, then bad" case requires that no record is written until all have been parsed. A
  // size of 30 is one record plus 2 bytes and gives code 1 instead of the bad-argument code.
  const Case cases[] = {
      {"seventh field", Records({{0, 0, 0, "01:02:03:04:05:06:07"}}), kelvornErrBadArgument},
      {"trailing character", Records({{0, 0, 0, "01:02:03:04:05:06x"}}), kelvornErrBadArgument},
      {"three digits", Records({{0, 0, 0, "001:02:03:04:05:06"}}), kelvornErrBadArgument},
      {"five fields", Records({{0, 0, 0, "01:02:03:04:05"}}), kelvornErrBadArgument},
      {"empty field", Records({{0, 0, 0, "01::03:04:05:06"}}), kelvornErrBadArgument},
      {"not hexadecimal", Records({{0, 0, 0, "0g:02:03:04:05:06"}}), kelvornErrBadArgument},
      {"good, then bad", Records({{0, 0, 0, "01:02:03:04:05:06"}, {0, 0, 0, "01-02-03-04-05-06"}}),
       kelvornErrBadArgument},
      {"no zero in the field", unterminated, kelvornErrBadArgument},
      {"size not a multiple of 28", std::vector<uint8_t>(30, 0), 1},
  };
  for (const Case& c : cases) {
    // A fresh status for each case keeps one case's error from reaching the next.
    cEnsStatus failed;
    Set(c.records, failed);
    EXPECT_EQ(failed.GetCode(), c.code) << c.what;
    EXPECT_EQ(Hardware(), before) << c.what;
  }
}

// Calls the parser directly with an explicit length that leaves out the terminator. One-digit
// fields and mixed case pass; a stray colon or a space, even before a colon, fails.
TEST(MacAddressText, ParsesSixFieldsOfOneOrTwoDigits) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{"0:1:2:3:4:5", true}, Case{"aB:Cd:eF:01:23:45", true}, Case{"01:02:03:04:05:06:", false},
                        Case{":01:02:03:04:05", false}, Case{"01:02:03:04:05:06 ", false},
                        Case{"01 :02:03:04:05:06", false}}) {
    nVORNPLUGIN_AE100::tMACAddress mac;
    EXPECT_EQ(mac.Parse(c.text, std::strlen(c.text)), c.ok) << c.text;
  }
}

}  // namespace
