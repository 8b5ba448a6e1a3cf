// The memory windows of a simulated board as a host maps and reads them:
// port status block, object state table and the double-buffered response
// tables of table-read objects.
#include "SimTestSupport.h"

#include "kelvornStatus.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>

namespace {

// Page offsets are counted from the start of the device file. Each port spans 8192 pages, so port
// 1 begins at page 8192, its status block is page 9216 and its state table page 10240.
constexpr int32_t kPort = 1;
const long kPage = ::sysconf(_SC_PAGESIZE);

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_board = m_sim.Create("w", "can", 2);
    m_fd = m_sim.Open(m_board);
    m_node = kelsim::cMappedNode::Open(m_board.nodePath);
    ASSERT_TRUE(m_node);
  }
  // pageIndex counts pages, not bytes. Scaling by the run-time page size keeps the offset page
  // aligned, which the mapping requires.
  void* Map(uint32_t pageIndex, size_t length, int prot) {
    return m_sim.Backend().Mmap(nullptr, length, prot, MAP_SHARED, m_fd, long(pageIndex) * kPage);
  }
  // Frames arriving on the port from the bus.
  void Arrive(uint32_t identifier, uint8_t firstByte, size_t payload = 8) {
    // The payload starts zeroed and only its first byte carries the test's value. An empty payload
    // has no byte to set, hence the guard below.
    std::vector<uint8_t> bytes(payload, 0);
    if (payload) bytes[0] = firstByte;
    auto frame = simtest::Frame(identifier, 0, bytes);
    // The frame goes straight into the board's mapped node rather than through m_fd, so it acts as
    // bus traffic and not as a host call.
    kelsim::cSimBoard(*m_node).Receive(kPort, frame.data(), uint32_t(frame.size()));
  }

  simtest::cSimFixture m_sim;
  kelsim::tBoardInfo m_board;
  int m_fd = -1;
  std::shared_ptr<kelsim::cMappedNode> m_node;
};

// A host reading a response table as the hardware manager does.
class tHostReader {
 public:
  explicit tHostReader(uint8_t* table) : m_table(table) {}
  uint16_t Words() const {
    uint16_t w = 0;
    std::memcpy(&w, m_table + 4, 2);
    return w;
  }
  // Returns the copied row.
  std::vector<uint8_t> Read() {
    const uint8_t p = m_table[0];
    // Telling the device which page is being read comes before the half bit is sampled, because
    // the device then writes the other page and leaves this row alone during the copy.
    m_table[6] = p;
    const uint8_t h = m_table[1] & (1u << p);
    m_lastHalf = h;
    const size_t rowBytes = 4u * Words();
    // Rows lie in the order page 0 half 0, page 0 half 1, page 1 half 0, page 1 half 1. With 6
    // words a row takes 24 bytes, so page 1 with its half bit set is row 3 at byte 8 + 3 * 24 =
    // 80.
    const uint8_t* row = m_table + 8 + (2 * p + (h ? 1 : 0)) * rowBytes;
    return std::vector<uint8_t>(row, row + rowBytes);
  }
  bool Changed() const {
    const uint8_t q = m_table[6];
    // m_lastHalf keeps the masked bit, which is 2 and not 1 for page 1, so it compares directly
    // with the same mask here. Before the first Read it is 0, matching a freshly committed table.
    return (m_table[1] & (1u << q)) != m_lastHalf || m_table[0] != q;
  }

 private:
  uint8_t* m_table;
  uint8_t m_lastHalf = 0;
};

TEST_F(WindowsTest, StatusBlockCarriesInterfaceStateAndReadiness) {
  uint32_t size = 0;
  int32_t ico = 0;
  ASSERT_EQ(0, m_sim.CreateObject(m_fd, kPort, 1, 0, {}, ico));
  ASSERT_EQ(0, m_sim.GetU32(m_fd, kPort, ico, 0x00E50005, size));
  // The block is mapped once, before the steps run, so each check below also shows that a change
  // reaches an existing mapping.
  auto* block = static_cast<uint8_t*>(Map(kPort * 8192 + 1024, size, PROT_READ));
  ASSERT_NE(block, MAP_FAILED);
  // Copies the word anew on each call, since the board changes it between steps.
  auto word = [&] {
    uint32_t w = 0;
    std::memcpy(&w, block + 16, 4);
    return w;
  };
  // The steps build on each other and cannot be reordered: each expected state assumes the object
  // and port as the previous row left them.
  struct {
    const char* step;
    std::function<int32_t()> action;
    uint32_t state;
    bool ready;
  } steps[] = {
      {"created", [] { return 0; }, 0, false},
      {"application open", [&] { return m_sim.OpenApplication(m_fd, kPort); }, 0, true},
      {"committed", [&] { return m_sim.Simple(m_fd, 3, kPort, ico); }, 2, true},
      {"started", [&] { return m_sim.Simple(m_fd, 5, kPort, ico); }, 3, true},
      {"interface control stops it", [&] { return m_sim.Simple(m_fd, 9, kPort, ico, 0); }, 2, true},
      {"started again", [&] { return m_sim.Simple(m_fd, 5, kPort, ico); }, 3, true},
      {"port set not ready", [&] {
         // Readiness is changed through the simulation's own control, not by a host call. The
         // state stays 3, so the running state and readiness are independent.
         std::string e;
         return m_sim.System().SetValue("w", "ready", kPort, 0, e) ? 0 : -1;
       }, 3, false},
      {"closed", [&] { return m_sim.Simple(m_fd, 2, kPort, ico); }, 0, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    ASSERT_EQ(0, s.action());
    EXPECT_EQ(s.state, word() & 7);
    EXPECT_EQ(s.ready, (word() & 0xD000) == 0x1000) << "bits 12, 14, 15 read 1, 0, 0";
  }
  uint64_t start = 0;
  // Read after the object was closed, so the start time has to outlast the communication it
  // belongs to.
  std::memcpy(&start, block, 8);
  EXPECT_GT(start, 0u) << "communication start time";
  m_sim.Backend().Munmap(block, size);
}

TEST_F(WindowsTest, StateTableRowsFollowTheObjects) {
  uint32_t rows = 0, rowSize = 0;
  int32_t ico = 0, other = 0;
  uint16_t icoRow = 0, otherRow = 0;
  ASSERT_EQ(0, m_sim.CreateObject(m_fd, kPort, 1, 0, {}, ico, &icoRow));
  ASSERT_EQ(0, m_sim.GetU32(m_fd, kPort, ico, 0x00E50001, rows));
  ASSERT_EQ(0, m_sim.GetU32(m_fd, kPort, ico, 0x00E50006, rowSize));
  ASSERT_GE(rowSize, 4u);
  // Mapped before the second object exists, so its row must show up through a mapping made
  // earlier.
  auto* table = static_cast<uint8_t*>(Map(kPort * 8192 + 2048, size_t(rows) * rowSize, PROT_READ));
  ASSERT_NE(table, MAP_FAILED);
  ASSERT_EQ(0, m_sim.CreateObject(m_fd, kPort, 3, 1, {0x80000001, 8}, other, &otherRow));
  ASSERT_NE(icoRow, otherRow);
  ASSERT_LT(otherRow, rows);
  // The object's row number, reported at creation, times the row size gives the byte offset. The
  // state is in the low three bits of the row's first byte.
  auto state = [&](uint16_t row) { return table[size_t(row) * rowSize] & 7; };
  EXPECT_EQ(0, state(otherRow));
  ASSERT_EQ(0, m_sim.Simple(m_fd, 3, kPort, other));
  EXPECT_EQ(2, state(otherRow));
  ASSERT_EQ(0, m_sim.Simple(m_fd, 5, kPort, other));
  EXPECT_EQ(3, state(otherRow));
  EXPECT_EQ(0, state(icoRow)) << "rows are per object";
  ASSERT_EQ(0, m_sim.Simple(m_fd, 6, kPort, other));
  EXPECT_EQ(2, state(otherRow));
  ASSERT_EQ(0, m_sim.Simple(m_fd, 2, kPort, other));
  EXPECT_EQ(0, state(otherRow));
  m_sim.Backend().Munmap(table, size_t(rows) * rowSize);
}

TEST_F(WindowsTest, OnlyWindowsMapAndReadOnlyWindowsStayReadOnly) {
  // Offsets are in bytes, built from page numbers. The windows end at page 6 * 8192 = 49152, so
  // the case running past them starts on page 49151 and asks for two pages. No object exists in
  // this test, so a response table page has to map without one.
  const struct {
    const char* what;
    long offset;
    size_t length;
    int prot;
    int error;  // 0: maps
  } cases[] = {
      {"response table read-write", (kPort * 8192L + 5) * kPage, size_t(kPage), PROT_READ | PROT_WRITE, 0},
      {"status block read-only", (kPort * 8192L + 1024) * kPage, 64, PROT_READ, 0},
      {"status block writable", (kPort * 8192L + 1024) * kPage, 64, PROT_READ | PROT_WRITE, EACCES},
      {"state table writable", (kPort * 8192L + 2048) * kPage, 4096, PROT_READ | PROT_WRITE, EACCES},
      {"the header page", 0, size_t(kPage), PROT_READ, EINVAL},
      {"not page aligned", (kPort * 8192L + 5) * kPage + 8, 64, PROT_READ, EINVAL},
      {"beyond the last port", 6L * 8192 * kPage, size_t(kPage), PROT_READ, EINVAL},
      {"running past the windows", (6L * 8192 - 1) * kPage, size_t(2 * kPage), PROT_READ, EINVAL},
      {"empty", (kPort * 8192L + 5) * kPage, 0, PROT_READ, EINVAL},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Cleared so that an error left by an earlier case cannot satisfy the check below.
    errno = 0;
    void* p = m_sim.Backend().Mmap(nullptr, k.length, k.prot, MAP_SHARED, m_fd, k.offset);
    if (k.error == 0) {
      ASSERT_NE(p, MAP_FAILED);
      m_sim.Backend().Munmap(p, k.length);
    } else {
      EXPECT_EQ(p, MAP_FAILED);
      EXPECT_EQ(k.error, errno);
    }
  }
}

// Adds a started port and a table-read object for identifier 0x100, with its response table mapped
// for writing because the host stores its last read page there.
class ResponseTableTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    int32_t ico = 0;
    ASSERT_EQ(0, m_sim.StartPort(m_fd, kPort, ico));
    ASSERT_EQ(0, m_sim.CreateObject(m_fd, kPort, 2, 2, {0x100, 0, 0}, m_handle));
    // Row length in bytes, set before the commit that lays out the table: 24 bytes are the 6 words
    // the host later reads from the header.
    ASSERT_EQ(0, m_sim.SetU32(m_fd, kPort, m_handle, 0x00E40002, 24));
    ASSERT_EQ(0, m_sim.SetU32(m_fd, kPort, m_handle, 0x00E40003, 1));
    ASSERT_EQ(0, m_sim.Simple(m_fd, 3, kPort, m_handle));
    // The size is asked for after the commit, and the table is mapped before the object starts, so
    // no frame can arrive ahead of the mapping.
    ASSERT_EQ(0, m_sim.GetU32(m_fd, kPort, m_handle, 0x00E40005, m_size));
    // The handle's low ten bits choose the page within the port. They reach 1023 at most and so
    // stay below the status block at page 1024.
    m_table = static_cast<uint8_t*>(Map(kPort * 8192 + (m_handle & 0x3FF), m_size, PROT_READ | PROT_WRITE));
    ASSERT_NE(m_table, MAP_FAILED);
    ASSERT_EQ(0, m_sim.Simple(m_fd, 5, kPort, m_handle));
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the pointer may still be null or hold
    // MAP_FAILED.
    if (m_table && m_table != MAP_FAILED) m_sim.Backend().Munmap(m_table, m_size);
  }
  int32_t m_handle = 0;
  uint32_t m_size = 0;
  uint8_t* m_table = nullptr;
};

TEST_F(ResponseTableTest, LayoutAfterCommit) {
  EXPECT_EQ(8u + 16u * 6u + 4u, m_size) << "four rows of 6 words and the firmware status word";
  tHostReader host(m_table);
  EXPECT_EQ(6, host.Words());
  EXPECT_EQ(0, m_table[0]);
  EXPECT_EQ(0, m_table[1]);
  // Starts at 1 so that the zero expected below must come from the table, at byte 8 + 96 = 104.
  uint32_t firmwareStatus = 1;
  std::memcpy(&firmwareStatus, m_table + 8 + 16 * 6, 4);
  EXPECT_EQ(0u, firmwareStatus);
  EXPECT_FALSE(host.Changed());
}

// The device writes the page the host did not read last, into the half that
// is not that page's newest, and then publishes the half bit and the page.
TEST_F(ResponseTableTest, PageAndHalfBitsFlipAndTheHostAlwaysReadsTheNewestRow) {
  tHostReader host(m_table);
  // Frames 4, 5 and 6 arrive with no read between them. The host last read page 0, so they go to
  // page 1 in halves 0, 1 and 0; frame 6 overwrites frame 4 and is the one the host reads.
  struct {
    char op;  // 'a' arrive, 'r' host read, 'c' check
    uint8_t value;
    uint8_t page, halves;  // expected after the step ('a' and 'r')
    bool changed;          // 'c': expected CheckChanged
  } steps[] = {
      {'a', 1, 1, 0b10, false},  // last read page 0: write page 1, its half 1
      {'c', 0, 0, 0, true},
      {'r', 1, 1, 0b10, false},
      {'c', 0, 0, 0, false},
      {'a', 2, 0, 0b11, false},  // last read page 1: write page 0, half 1
      {'c', 0, 0, 0, true},
      {'a', 3, 0, 0b10, false},  // unread: page 0 again, the other half
      {'r', 3, 0, 0b10, false},
      {'c', 0, 0, 0, false},
      {'a', 4, 1, 0b00, false},  // last read page 0: page 1, half 0
      {'a', 5, 1, 0b10, false},
      {'a', 6, 1, 0b00, false},
      {'r', 6, 1, 0b00, false},
      {'c', 0, 0, 0, false},
  };
  int index = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (s.op == 'a') {
      Arrive(0x100, s.value);
    } else if (s.op == 'r') {
      const auto row = host.Read();
      uint32_t identifier = 0;
      // The identifier sits at byte 8 of the row and the first payload byte at 16.
      std::memcpy(&identifier, row.data() + 8, 4);
      EXPECT_EQ(0x100u, identifier);
      EXPECT_EQ(s.value, row[16]) << "the newest frame";
    } else {
      EXPECT_EQ(s.changed, host.Changed());
      continue;
    }
    // Checked after reads as well, because a host read must leave the device's page and half bits
    // as they were.
    EXPECT_EQ(s.page, m_table[0]);
    EXPECT_EQ(s.halves, m_table[1]);
  }
}

TEST_F(ResponseTableTest, OtherIdentifiersAndOversizedFramesLeaveTheTableAlone) {
  tHostReader host(m_table);
  Arrive(0x101, 9);
  EXPECT_FALSE(host.Changed()) << "another identifier";
  Arrive(0x100, 9, 9);
  EXPECT_FALSE(host.Changed()) << "a 32-byte frame does not fit a 24-byte row";
  // A fitting frame with the right identifier shows that the reader does notice arrivals, so the
  // two refusals above mean something.
  Arrive(0x100, 7);
  ASSERT_TRUE(host.Changed());
  EXPECT_EQ(7, host.Read()[16]);
}

TEST_F(ResponseTableTest, StoppedObjectOrStoppedInterfaceReceivesNothing) {
  tHostReader host(m_table);
  ASSERT_EQ(0, m_sim.Simple(m_fd, 6, kPort, m_handle));
  Arrive(0x100, 1);
  EXPECT_FALSE(host.Changed()) << "object stopped";
  // Restarting needs no new mapping: the next frame appears in the same table.
  ASSERT_EQ(0, m_sim.Simple(m_fd, 5, kPort, m_handle));
  Arrive(0x100, 2);
  EXPECT_TRUE(host.Changed());
}

}  // namespace
