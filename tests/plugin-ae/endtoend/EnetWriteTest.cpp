// What an Ethernet frame write on ENET1 refuses: frames the port cannot
// send, and records whose length is not big-endian (as a record read
// carries it); frames written after a refused write still go to ENET2.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvorn.h"
#include "kelvornStatus.h"
#include "tests/plugin-ae/endtoend/EnetRecords.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace {

constexpr uint32_t kRecordHeader = keltest::kEnetRecordHeader;
constexpr uint32_t kRecordOverhead = keltest::kEnetRecordOverhead;
constexpr int kEnglishTextFolderKind = 7;

// A frame of `length` bytes from a fixed source to everyone; with a VLAN
// tag when `tagged`.
std::vector<uint8_t> EthernetFrame(uint32_t length, uint8_t seed, bool tagged = false) {
  std::vector<uint8_t> f(length, 0xFF);
  const uint8_t header[] = {0x02, 0, 0, 0, 0, 0x01, 0x88, 0xB5};
  const uint8_t tag[] = {0x02, 0, 0, 0, 0, 0x01, 0x81, 0x00, 0x00, 0x07, 0x88, 0xB5};
  const uint32_t headerLength = tagged ? sizeof tag : sizeof header;
  if (length >= 6 + headerLength) std::memcpy(f.data() + 6, tagged ? tag : header, headerLength);
  for (uint32_t i = 6 + headerLength; i < length; ++i) f[i] = uint8_t(seed + i);
  return f;
}

// The frame write's record of a frame: length big-endian, type 0.
std::vector<uint8_t> WriteRecord(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> record(frame.size() + kRecordOverhead, 0);
  record[0] = uint8_t(record.size() >> 8);
  record[1] = uint8_t(record.size());
  if (!frame.empty()) std::memcpy(record.data() + kRecordHeader, frame.data(), frame.size());
  return record;
}

using tPacket = keltest::tEnetPacket;

// The text of a status from the status texts an installation carries.
std::string InstalledStatusText(tApiStatus status) {
  std::error_code failure;
  qvpath::cSysqWrapper wrapper;
  const std::filesystem::path folder = qvpath::cPath(kEnglishTextFolderKind, wrapper).GetPath();
  std::filesystem::create_directories(folder, failure);
  std::filesystem::copy_file(KEL_BINARY_DIR "/bin/kelvorn-example-status.txt", folder / "kelvornStatus.txt",
                             std::filesystem::copy_options::overwrite_existing, failure);
  EXPECT_FALSE(failure) << failure.message();
  char text[1024] = {};
  qvStatusToString(status, sizeof text, text);
  return text;
}

class EnetWriteTest : public e2etest::SimulatedBusFixture {
 protected:
  void SetUp() override {
    e2etest::SimulatedBusFixture::SetUp();
    UseEthernetBoard();
    m_rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
    m_tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
    ASSERT_NE(m_rx, 0u);
    ASSERT_NE(m_tx, 0u);
    ASSERT_EQ(qvStart(m_rx, 0), 0);
  }
  tApiStatus WriteRecords(tSessionRef tx, const std::vector<uint8_t>& records) {
    return qvWriteFrame(tx, records.data(), uint32_t(records.size()), 5.0);
  }
  // The next `frames` records ENET2 receives.
  std::vector<uint8_t> ReadRecords(uint32_t frames) {
    std::vector<uint8_t> buffer(65536);
    uint32_t bytes = 0;
    const tApiStatus status = qvhdnReadFrame(m_rx, buffer.data(), uint32_t(buffer.size()), frames, 10.0, &bytes);
    EXPECT_EQ(status, 0) << e2etest::StatusText(status);
    buffer.resize(bytes);
    return buffer;
  }
  static std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t>& records) {
    return keltest::EnetRecordPayloads(records);
  }

  tSessionRef m_rx = 0, m_tx = 0;
};

TEST_F(EnetWriteTest, FramesThePortCannotSendAreRefusedAndLaterFramesGo) {
  ASSERT_FALSE(HasFatalFailure());
  struct tCase {
    const char* what;
    std::vector<uint8_t> frame;
  };
  // Jumbo frames are off: 1500 bytes of payload after the header.
  const tCase refused[] = {
      {"1515 bytes untagged", EthernetFrame(1515, 1)},
      {"1519 bytes tagged", EthernetFrame(1519, 2, true)},
      {"9000 bytes", EthernetFrame(9000, 3)},
      {"an empty record", {}},
      {"13 bytes, no whole header", EthernetFrame(13, 4)},
  };
  for (const tCase& c : refused) {
    EXPECT_EQ(WriteRecords(m_tx, WriteRecord(c.frame)), kelvornErrPayloadLength) << c.what;
    tPacket packet;
    const uint8_t none = 0;  // an empty frame still has an address
    packet.address = reinterpret_cast<uintptr_t>(c.frame.empty() ? &none : c.frame.data());
    packet.length = uint32_t(c.frame.size());
    EXPECT_EQ(qvhdnWriteFrameEthernet2(m_tx, &packet, 1, 5.0), kelvornErrPayloadLength) << c.what;
  }
  // A good frame in a write with a bad one does not go either.
  std::vector<uint8_t> mixed = WriteRecord(EthernetFrame(100, 5));
  const std::vector<uint8_t> tooLong = WriteRecord(EthernetFrame(1515, 6));
  mixed.insert(mixed.end(), tooLong.begin(), tooLong.end());
  EXPECT_EQ(WriteRecords(m_tx, mixed), kelvornErrPayloadLength);

  const std::vector<std::vector<uint8_t>> good = {EthernetFrame(1514, 7), EthernetFrame(1518, 8, true),
                                                  EthernetFrame(60, 9), EthernetFrame(14, 10)};
  std::vector<uint8_t> records;
  for (const auto& frame : good) {
    const std::vector<uint8_t> record = WriteRecord(frame);
    records.insert(records.end(), record.begin(), record.end());
  }
  ASSERT_EQ(WriteRecords(m_tx, records), 0);
  const std::vector<std::vector<uint8_t>> got = Frames(ReadRecords(uint32_t(good.size())));
  ASSERT_EQ(got.size(), good.size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], good[i]) << i;
  // A sending port pads a short frame to 60 bytes.
  std::vector<uint8_t> padded = good[3];
  padded.resize(60, 0);
  EXPECT_EQ(got[3], padded);
}

// A received record carries its length little-endian, a written one
// big-endian: written back unchanged, its length runs past the buffer.
TEST_F(EnetWriteTest, ARecordReadIsWrittenBackWithItsLengthSwapped) {
  ASSERT_FALSE(HasFatalFailure());
  const tSessionRef echo = Open("", "", "", "ENET2", qvMode_FrameOutStream);
  const tSessionRef back = Open("", "", "", "ENET1", qvMode_FrameInStream);
  ASSERT_NE(echo, 0u);
  ASSERT_NE(back, 0u);
  ASSERT_EQ(qvStart(back, 0), 0);
  const std::vector<uint8_t> frame = EthernetFrame(100, 11);
  ASSERT_EQ(WriteRecords(m_tx, WriteRecord(frame)), 0);
  std::vector<uint8_t> record = ReadRecords(1);
  ASSERT_EQ(record.size(), frame.size() + kRecordOverhead);
  EXPECT_EQ(record[0], 128);
  EXPECT_EQ(record[1], 0);

  EXPECT_EQ(WriteRecords(echo, record), kelvornErrFrameWriteTooShort);
  // The status says what is wrong with the record.
  const std::string text = InstalledStatusText(kelvornErrFrameWriteTooShort);
  EXPECT_NE(text.find("Ethernet record"), std::string::npos) << text;
  EXPECT_NE(text.find("big-endian"), std::string::npos) << text;
  std::swap(record[0], record[1]);
  ASSERT_EQ(WriteRecords(echo, record), 0);
  std::vector<uint8_t> buffer(4096);
  uint32_t bytes = 0;
  ASSERT_EQ(qvhdnReadFrame(back, buffer.data(), uint32_t(buffer.size()), 1, 10.0, &bytes), 0);
  buffer.resize(bytes);
  EXPECT_EQ(Frames(buffer), std::vector<std::vector<uint8_t>>{frame});
}

}  // namespace
