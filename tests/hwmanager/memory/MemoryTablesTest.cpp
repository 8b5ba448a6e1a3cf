/*
 * Checks how rows are read out of mapped device memory, using ordinary byte buffers as the
 * mapping. The first test covers a plain table: how a copy is cut to its row and what happens
 * outside the table. The others share a fixture holding a response window, made of a header, four
 * row buffers and a firmware status word. Make lays the window out and attaches the table; a test
 * then edits header bytes in place, as the device would, and looks at what Read and CheckChanged
 * report.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hwmanager/core/memory/cMappedTable.h"
#include "hwmanager/core/memory/cResponseTable.h"

namespace {

TEST(MappedTableTest, CopyEntryBounds) {
  // 3 rows of 8 bytes: row r holds bytes 10r .. 10r+7.
  unsigned char window[24];
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 8; ++i) window[r * 8 + i] = static_cast<unsigned char>(10 * r + i);
  const cMappedTable table(3, 8, window);
  struct Case {
    const char* name;
    uint32_t row, offset, length;
    uint32_t copied;
    unsigned char first;
  };
  // A copy stops at the end of its row: row 2 from offset 5 has only 25, 26 and 27 left, so asking
  // for 100 bytes gives 3. Offset 8 in row 0 must not slide into row 1, and row 3 would start at
  // byte 24, just past the window.
  const Case cases[] = {
      {"whole row", 1, 0, 8, 8, 10},
      {"tail of a row", 2, 5, 100, 3, 25},
      {"offset equal to the row size", 0, 8, 4, 0, 0},
      {"row past the end", 3, 0, 4, 0, 0},
      {"zero length", 1, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed, so a refused copy leaves 0 in front, and longer than a row, so out[c.copied] is
    // still in range after 8 bytes.
    unsigned char out[16] = {};
    EXPECT_EQ(table.CopyEntry(c.row, c.offset, c.length, out), c.copied);
    EXPECT_EQ(out[0], c.first);
    EXPECT_EQ(out[c.copied], 0);  // nothing beyond the count
  }
  unsigned char out[8];
  EXPECT_EQ(table.CopyEntry(0, 0, 8, nullptr), 0u);
  EXPECT_EQ(cMappedTable(3, 8, nullptr).CopyEntry(0, 0, 8, out), 0u);
}

// A response table window of W words per row, every row byte naming its buffer.
class ResponseTableTest : public ::testing::Test {
 protected:
  // Byte 0 is the current page, byte 1 the half bits, bytes 4 and 5 the words per row, byte 6 the
  // page last read. With 3 words a row takes 12 bytes, the buffers start at 8, 20, 32 and 44, and
  // the status word is at 56.
  void Make(uint16_t words, size_t extra = 0) {
    window.assign(8 + 16 * words + 4 + extra, 0);
    std::memcpy(&window[4], &words, 2);
    for (int b = 0; b < 4; ++b) std::memset(&window[8 + b * 4 * words], 0xB0 + b, 4 * words);
    // assign may move the vector's storage, so each new layout needs a new Attach; Device and
    // FirmwareStatus write in place and need none.
    table.Attach(window.data(), window.size());
  }
  void Device(uint8_t page, uint8_t halfBits) {
    window[0] = page;
    window[1] = halfBits;
  }
  void FirmwareStatus(int32_t code, uint16_t words) { std::memcpy(&window[8 + 16 * words], &code, 4); }

  std::vector<unsigned char> window;
  cResponseTable table;
};

TEST_F(ResponseTableTest, ReadsTheNewestRowBuffer) {
  Make(3);
  struct Case {
    uint8_t page, halfBits;
    unsigned char buffer;
  };
  // The buffer is 2 * page plus the half bit of that page, bit 0 for page 0 and bit 1 for page 1.
  // So {1, 2} gives 3, while {1, 1} gives 2 because the set bit belongs to page 0.
  const Case cases[] = {{0, 0, 0xB0}, {0, 1, 0xB1}, {0, 2, 0xB0}, {1, 0, 0xB2}, {1, 2, 0xB3}, {1, 1, 0xB2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.page) << "/" << int(c.halfBits));
    Device(c.page, c.halfBits);
    unsigned char out[16] = {};
    cEnsStatus status;
    EXPECT_EQ(table.Read(out, sizeof out, status), 12u);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_EQ(out[0], c.buffer);
    EXPECT_EQ(out[11], c.buffer);
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(window[6], c.page);  // page last read
  }
}

TEST_F(ResponseTableTest, PageOneHalfOneIsBytes44To55) {
  Make(3);
  Device(1, 2);
  for (int i = 44; i < 56; ++i) window[i] = static_cast<unsigned char>(i);
  unsigned char out[12];
  cEnsStatus status;
  ASSERT_EQ(table.Read(out, sizeof out, status), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], 44 + i);
}

TEST_F(ResponseTableTest, CheckChangedFollowsPageAndHalfFlips) {
  Make(2);
  Device(0, 0);
  unsigned char out[8];
  cEnsStatus status;
  // Read also records the page and half it used; CheckChanged compares the header with those.
  table.Read(out, sizeof out, status);
  EXPECT_FALSE(table.CheckChanged(status));
  Device(0, 2);  // half bit of the other page: not newer for the page read
  EXPECT_FALSE(table.CheckChanged(status));
  Device(0, 1);  // half flipped on the page read
  EXPECT_TRUE(table.CheckChanged(status));
  table.Read(out, sizeof out, status);
  EXPECT_EQ(out[0], 0xB1);
  EXPECT_FALSE(table.CheckChanged(status));
  Device(1, 1);  // page flipped
  EXPECT_TRUE(table.CheckChanged(status));
  table.Read(out, sizeof out, status);
  EXPECT_EQ(out[0], 0xB2);
  EXPECT_FALSE(table.CheckChanged(status));
  EXPECT_FALSE(status.IsFatal());
}

TEST_F(ResponseTableTest, FirmwareStatusBecomesAnError) {
  Make(2);
  FirmwareStatus(static_cast<int32_t>(0xBFF63001), 2);
  unsigned char out[8] = {};
  cEnsStatus status;
  EXPECT_EQ(table.Read(out, sizeof out, status), 0u);
  EXPECT_EQ(status.GetCode(), static_cast<int32_t>(0xBFF63001));
  EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindUser));
  EXPECT_EQ(status.GetComponent(), 2u);
  cEnsStatus second;
  // False here does not mean "no new row": the status has to be looked at as well.
  EXPECT_FALSE(table.CheckChanged(second));
  EXPECT_EQ(second.GetCode(), static_cast<int32_t>(0xBFF63001));
}

TEST_F(ResponseTableTest, RefusalsAreInternalErrors) {
  Make(4);
  unsigned char out[32];
  struct Case {
    const char* name;
    void* destination;
    uint32_t capacity;
  };
  // A row of 4 words takes 16 bytes, so a capacity of 15 is one short.
  for (const Case& c : {Case{"no destination", nullptr, 32}, Case{"capacity below the row", out, 15}}) {
    SCOPED_TRACE(c.name);
    cEnsStatus status;
    EXPECT_EQ(table.Read(c.destination, c.capacity, status), 0u);
    EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindInternal));
  }
  cResponseTable empty;
  cEnsStatus status;
  EXPECT_EQ(empty.Read(out, sizeof out, status), 0u);
  EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindInternal));
  // A failed status reads nothing.
  cEnsStatus failed;
  failed.SetError(2, 1, 1, -3);
  EXPECT_EQ(table.Read(out, sizeof out, failed), 0u);
  EXPECT_EQ(failed.GetCode(), -3);
}

TEST_F(ResponseTableTest, RowSizeOrPageFromTheDeviceNeverReadsOutsideTheMapping) {
  // The device claims rows far larger than the mapped window.
  Make(2);
  const uint16_t huge = 4000;
  std::memcpy(&window[4], &huge, 2);
  // Large enough for the claimed 16000-byte row, so the refusal comes from the 44-byte window and
  // not from the capacity.
  std::vector<unsigned char> out(16 * huge);
  cEnsStatus status;
  EXPECT_EQ(table.Read(out.data(), static_cast<uint32_t>(out.size()), status), 0u);
  EXPECT_EQ(status.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindInternal));
  cEnsStatus changed;
  EXPECT_FALSE(table.CheckChanged(changed));
  EXPECT_TRUE(changed.IsFatal());

  // A current page other than 0 or 1 would name a fifth row buffer.
  Make(2);
  // Page 2 with half 0 would give buffer 4, at byte 40, where the status word lies.
  Device(2, 0);
  cEnsStatus page;
  EXPECT_EQ(table.Read(out.data(), 8, page), 0u);
  EXPECT_EQ(page.GetKind(), static_cast<uint32_t>(cEnsStatus::kKindInternal));
}

}  // namespace
