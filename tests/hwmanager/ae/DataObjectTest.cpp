/*
 * Tests the receive and transmit data objects against a fake driver that runs inside the test
 * process. The fixture opens a real accessor on a board tree in a temporary sysroot, and Serve
 * answers the requests that come out of it. Tests put frames in the queue for a reader to fetch,
 * or look at the descriptors, sizes and requests recorded after a call. An error stays in a status
 * once set, so tests take a fresh status object for a step that follows an expected failure.
 */
#include "hwmanager/ae/dob/cDobMaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "hwmanager/ae/AeBoardTree.h"
#include "hwmanager/ae/AeTestDevice.h"
#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/dob/cDobUqueRead.h"
#include "hwmanager/ae/dob/cDobUqueWrite.h"
#include "hwmanager/ae/formats/EnetFrameRecord.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "kelvornStatus.h"

namespace {

using namespace kelvrnhm_ae_1_0;
using AeMaker = kelvrnhm_ae_1_0::cDobMaker;
using AeDob = kelvrnhm_ae_1_0::cDobU;
using keltest::AeFakeDriver;

// A frame waiting in the fake driver. Serve copies its payload into the reader's buffer and its
// flags into the descriptor.
struct QueuedFrame {
  std::vector<uint8_t> payload;
  uint32_t flags = kEnetRxFlagReceived;
};

class AeDataObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string node = keltest::WriteAeBoardTree(dir.path(), "ae0", 1, 1);
    cEnsStatus status;
    auto* made = new cDeviceAccessor(status);
    nKELAPAL000::tStatus platform;
    device.accessor = kelhtl::SharedPtr<iDeviceAccessor>(made, platform);
    made->Open(node.c_str(), status);
    ASSERT_TRUE(status.IsEmpty());
    // Installed after Open, so Serve handles just the requests that follow it.
    driver.answer = [this](const AeFakeDriver::Request& r, uint8_t* out) { return Serve(r, out); };
  }

  // The driver: object handles, a receive queue read in mode 0, and the
  // descriptors written.
  tDriverStatus Serve(const AeFakeDriver::Request& r, uint8_t* out) {
    if (r.code == 0x200101) {
      // Handles count up from 1, so the first object made in a test gets 1.
      const int32_t handle = ++handles;
      std::memcpy(out, &handle, 4);
    } else if (r.code == 0x200103) {
      // Offset 16 of the commit request holds the buffer size in bytes, kept so a test can compare
      // it with the property it set.
      committedSize = AeFakeDriver::Field<uint64_t>(r, 16);
    } else if (r.code == 0x200115) {
      // The request carries the descriptor's address as a number. The fake driver shares the
      // test's address space, so it can turn the number back into a pointer and fill the
      // descriptor in place.
      auto* d = reinterpret_cast<tEnetRxDescriptor*>(static_cast<uintptr_t>(AeFakeDriver::Field<uint64_t>(r, 8)));
      uint64_t n = 0;
      if (queue.empty()) {
        std::memcpy(out, &n, 8);
        // An empty queue gives a count of zero either way. A zero word at offset 24 makes it a
        // time-out, another value a success without frames.
        return AeFakeDriver::Code(AeFakeDriver::Field<uint32_t>(r, 24) == 0 ? kelvornErrTimeout : 0);
      }
      const QueuedFrame& f = queue.front();
      // payloadLength comes in as the room offered and goes out as the frame's size. A frame that
      // does not fit is refused before pop_front, so it stays queued for a later read.
      if (f.payload.size() > d->payloadLength && !overstate) return AeFakeDriver::Code(kelvornErrFrameWriteTooShort);
      // The copy is capped at the room offered, so overstate falsifies the reported length without
      // writing past the buffer.
      std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(d->payloadAddress)), f.payload.data(),
                  std::min<size_t>(f.payload.size(), d->payloadLength));
      d->payloadLength = static_cast<uint32_t>(f.payload.size()) + (overstate ? 4 : 0);
      d->flags = f.flags;
      // The trailer includes the number of frames queued before this one is removed: of two
      // frames, the first gets 0xC0FFEE02 and the second 0xC0FFEE01.
      d->trailer = 0xC0FFEE00u + static_cast<uint32_t>(queue.size());
      d->timestamp1 = 1111;
      d->timestamp2 = 2222;
      queue.pop_front();
      n = 1;
      std::memcpy(out, &n, 8);
    } else if (r.code == 0x200117) {
      const auto* d =
          reinterpret_cast<const tEnetTxDescriptor*>(static_cast<uintptr_t>(AeFakeDriver::Field<uint64_t>(r, 8)));
      // Replaces the descriptors of an earlier write. These are copies, but their payload
      // addresses still point into the writer's source buffer.
      written.assign(d, d + AeFakeDriver::Field<uint64_t>(r, 16));
    }
    return tDriverStatus{};
  }

  // Makes a data object on port 1 and returns a raw pointer, which the caller must own.
  iDobEnsIF* Create(uint32_t objectType, uint32_t streamType, cEnsStatus& status) {
    AeMaker maker(&device, 1, status);
    return maker.CreateDob(nullptr, objectType, streamType, 0, 0, -1, status);
  }
  cDobUqueRead* Reader() {
    cEnsStatus status;
    auto* r = dynamic_cast<cDobUqueRead*>(Create(2, 9, status));
    EXPECT_TRUE(status.IsEmpty());
    // The fixture owns the queue from here on and the returned pointer is borrowed. The queue is
    // neither committed nor started, so a test that needs either does it itself.
    owned.emplace_back(r);
    return r;
  }
  cDobUqueWrite* Writer() {
    cEnsStatus status;
    auto* w = dynamic_cast<cDobUqueWrite*>(Create(3, 9, status));
    EXPECT_TRUE(status.IsEmpty());
    owned.emplace_back(w);
    return w;
  }
  void Queue(size_t payloadBytes, uint32_t flags = kEnetRxFlagReceived) {
    QueuedFrame f;
    // Payload byte i holds i modulo 256, so a shifted payload shows up in a comparison.
    for (size_t i = 0; i < payloadBytes; ++i) f.payload.push_back(static_cast<uint8_t>(i));
    f.flags = flags;
    queue.push_back(f);
  }
  size_t Count(uint32_t code) const {
    size_t n = 0;
    for (const auto& r : driver.requests) n += r.code == code;
    return n;
  }

  keltest::TempDir dir;
  // Takes its path from dir, which therefore has to be declared first.
  keltest::ScopedEnv root{"KELVORN_SYSROOT", dir.path()};
  AeFakeDriver driver;
  keltest::AeTestDevice device;
  // Declared after driver and device, so the data objects are destroyed before the two things they
  // talk through.
  std::vector<std::unique_ptr<iDobEnsIF>> owned;
  std::deque<QueuedFrame> queue;
  std::vector<tEnetTxDescriptor> written;
  uint64_t committedSize = 0;
  int32_t handles = 0;
  bool overstate = false;
};

// Object type 2 gives a reader for stream types 9 and 25, and object type 3 gives a writer for 9
// and 2. The pair 2/2 is refused although 3/2 works, so the two values have to be judged together.
TEST_F(AeDataObjectTest, MakerBuildsQueuesByObjectAndStreamType) {
  struct MakeCase {
    uint32_t objectType, streamType;
    bool reader, writer;
  };
  for (const MakeCase& c : {MakeCase{2, 9, true, false}, MakeCase{2, 25, true, false}, MakeCase{3, 2, false, true},
                            MakeCase{2, 2, false, false}, MakeCase{5, 9, false, false}, MakeCase{4, 9, false, false},
                            MakeCase{2, 3, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.objectType << "/" << c.streamType);
    driver.requests.clear();
    cEnsStatus status;
    std::unique_ptr<iDobEnsIF> object(Create(c.objectType, c.streamType, status));
    EXPECT_EQ(dynamic_cast<cDobUqueRead*>(object.get()) != nullptr, c.reader);
    EXPECT_EQ(dynamic_cast<cDobUqueWrite*>(object.get()) != nullptr, c.writer);
    if (c.reader || c.writer) {
      EXPECT_TRUE(status.IsEmpty());
      // Making a queue sends one request, the creation of the driver object. Its fields are read
      // at the same offsets as in the CreateObject record.
      ASSERT_EQ(driver.requests.size(), 1u);
      EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[0], 0), 1u);                   // port
      EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[0], 8), c.writer ? 1u : 0u);  // direction
    } else {
      EXPECT_EQ(status.GetCode(), 1);  // internal error, and no driver object left behind
      EXPECT_TRUE(driver.requests.empty());
    }
  }
  cEnsStatus status;
  // A bad port is reported by the maker's constructor, before CreateDob is called.
  AeMaker maker(&device, 6, status);
  EXPECT_EQ(status.GetCode(), 1);
}

TEST_F(AeDataObjectTest, DeleteAndDestroyLeaveTheDriverAsTheyShould) {
  cEnsStatus status;
  iDobEnsIF* object = Create(2, 9, status);
  auto* dob = dynamic_cast<AeDob*>(object);
  ASSERT_NE(dob, nullptr);
  dob->DestroyHwObject(status);
  // The second call must not send another destroy request for a handle that is already gone.
  dob->DestroyHwObject(status);
  EXPECT_EQ(Count(0x200102), 1u);
  cEnsStatus failed;
  failed.SetError(9, 1, 1, kelvornErrBadArgument);
  AeMaker maker(&device, 1, status);
  maker.DeleteDob(object, failed);  // deletes whatever the caller's status holds (ASan checks the leak)
  EXPECT_EQ(failed.GetCode(), kelvornErrBadArgument);
  cEnsStatus notOurs;
  // With no object and a clean status, DeleteDob reports an error of its own instead of ignoring
  // the null pointer.
  maker.DeleteDob(nullptr, notOurs);
  EXPECT_EQ(notOurs.GetCode(), 1);
  EXPECT_EQ(notOurs.GetComponent(), 3u);
}

TEST_F(AeDataObjectTest, QueueSizeIsReadOnTheHostAndFixedAtCommit) {
  cDobUqueRead* reader = Reader();
  uint32_t size = 0;
  cEnsStatus status;
  // A null buffer asks for the size needed: 4 bytes, and no error.
  reader->GetProperty(kPropQueueSize, 4, nullptr, &size, status);
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(status.IsEmpty());
  uint16_t small = 0;
  // A 2-byte buffer cannot hold the 4-byte value, so the call fails and the reported size drops to
  // 0.
  reader->GetProperty(kPropQueueSize, 2, &small, &size, status);
  EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
  EXPECT_EQ(size, 0u);

  cEnsStatus set;
  const uint32_t bytes = 4096;
  reader->SetProperty(kPropQueueSize, 4, &bytes, set, 0);
  EXPECT_EQ(reader->GetPropertyU32(kPropQueueSize, set), 4096u);
  reader->Commit(set);
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(committedSize, 4096u);
  // Once committed, the size is refused even when it equals the current one.
  reader->SetProperty(kPropQueueSize, 4, &bytes, set, 0);
  EXPECT_EQ(set.GetCode(), kelvornErrQueueResizeCommitted);
  cEnsStatus decommit;
  // Uses a new status because set now holds an error, and the proxy sends no request while the
  // caller's status is an error.
  reader->DeCommit(decommit);
  EXPECT_FALSE(reader->IsCommitted());
  EXPECT_EQ(Count(0x200104), 1u);
}

// A session writes the port settings the board keeps (the port mode, here)
// as the interface does: to the driver, then to the settings file. Other
// hardware-manager properties stay read-only.
TEST_F(AeDataObjectTest, PortSettingsAreWrittenOtherCorePropertiesRefused) {
  cDobUqueRead* reader = Reader();
  // KELVORN_SYSROOT points at dir, so this directory lies in the temporary tree and not in the
  // machine's own /var/lib.
  std::filesystem::create_directories(dir.path() + "/var/lib/kel-vorn");
  const uint32_t mode = 1;
  cEnsStatus status;
  reader->SetProperty(kPropPortMode, sizeof mode, &mode, status, 0);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  ASSERT_EQ(Count(0x200109), 1u);
  for (const auto& r : driver.requests) {
    if (r.code == 0x200109) {
      EXPECT_EQ(AeFakeDriver::Field<uint32_t>(r, 8), kPropPortMode);
    }
  }
  cEnsStatus refused;
  // The refused property must not reach the driver: the count of 0x200109 requests stays at 1
  // below.
  reader->SetProperty(0x00E30001, sizeof mode, &mode, refused, 0);
  EXPECT_EQ(refused.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(Count(0x200109), 1u);
}

// A record is a 24-byte header, the payload and a 4-byte trailer, so 60 and 100 payload bytes give
// 88 and 128 bytes. The wanted count 0xFFFFFFFF means whatever is there: the read ends without
// error once the queue is empty.
TEST_F(AeDataObjectTest, ReadFramesBuildsRecordsFromTheDescriptors) {
  cDobUqueRead* reader = Reader();
  Queue(60, kEnetRxFlagReceived | kEnetRxFlagCrcError);
  Queue(100, kEnetRxFlagTransmitted | kEnetRxFlagDriver);
  std::vector<uint8_t> buffer(1000, 0xAA);
  uint32_t bytes = 0;
  int32_t frames = 0;
  cEnsStatus status;
  reader->ReadFrames(1000, &bytes, buffer.data(), status, 0xFFFFFFFF, 0.0, &frames);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(frames, 2);
  ASSERT_EQ(bytes, 88u + 128u);
  EXPECT_EQ(buffer[0], 0x58);
  EXPECT_EQ(buffer[1], 0x00);
  uint32_t flags = 0, trailer = 0;
  uint64_t ts1 = 0;
  // In the header the first timestamp starts at byte 4 and the flags at byte 20. The trailer
  // follows the payload, at 24 + 60 = 84 for the first record.
  std::memcpy(&ts1, &buffer[4], 8);
  std::memcpy(&flags, &buffer[20], 4);
  std::memcpy(&trailer, &buffer[24 + 60], 4);
  EXPECT_EQ(ts1, 1111u);
  // The descriptor's flags are translated into the record's own flag set, not copied bit for bit.
  EXPECT_EQ(flags, kEnetRecordReceived | kEnetRecordCrcError);
  EXPECT_EQ(trailer, 0xC0FFEE02u);
  EXPECT_EQ(buffer[24 + 59], 59);
  // The second record starts right after the first, at byte 88, so its flags are at 108.
  std::memcpy(&flags, &buffer[88 + 20], 4);
  EXPECT_EQ(flags, kEnetRecordTransmitted | kEnetRecordDriverFlag);
}

TEST_F(AeDataObjectTest, ReadFramesLimitsAndFailures) {
  cDobUqueRead* reader = Reader();
  std::vector<uint8_t> buffer(400);
  {
    SCOPED_TRACE("a buffer of 28 bytes");
    uint32_t bytes = 77;
    cEnsStatus status;
    // 28 bytes is just header and trailer, with no room for payload. The queue is empty, and Serve
    // would answer that with a time-out or success, so this code comes from the reader's own
    // check. The byte count keeps its 77.
    reader->ReadFrames(28, &bytes, buffer.data(), status, 1, 0.0, nullptr);
    EXPECT_EQ(status.GetCode(), kelvornErrFrameWriteTooShort);
    EXPECT_EQ(bytes, 77u);
  }
  {
    SCOPED_TRACE("empty queue, time-out 0");
    uint32_t bytes = 77;
    int32_t frames = 5;
    cEnsStatus status;
    // Serve answers with a time-out here, but with no fixed count wanted that is no error. Both
    // outputs are still overwritten with 0.
    reader->ReadFrames(400, &bytes, buffer.data(), status, 0xFFFFFFFF, 0.0, &frames);
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(frames, 0);
  }
  {
    SCOPED_TRACE("first frame too large");
    // 380 + 28 = 408 bytes, more than the 400 offered. With no earlier record to return, the read
    // fails.
    Queue(380);
    uint32_t bytes = 0;
    cEnsStatus status;
    reader->ReadFrames(400, &bytes, buffer.data(), status, 0xFFFFFFFF, 0.0, nullptr);
    EXPECT_EQ(status.GetCode(), kelvornErrFrameWriteTooShort);
    queue.clear();
  }
  {
    SCOPED_TRACE("a later frame too large");
    // The first record takes 128 of the 400 bytes. The 272 left cannot hold 300 + 28, so the read
    // stops there and succeeds with one frame.
    Queue(100);
    Queue(300);
    uint32_t bytes = 0;
    int32_t frames = 0;
    cEnsStatus status;
    reader->ReadFrames(400, &bytes, buffer.data(), status, 0xFFFFFFFF, 0.0, &frames);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(bytes, 128u);
    EXPECT_EQ(queue.size(), 1u);  // still queued for the next read
    queue.clear();
  }
  {
    SCOPED_TRACE("3 frames wanted, 2 come within 0.5 s");
    Queue(60);
    Queue(60);
    int32_t frames = 0;
    uint32_t bytes = 0;
    cEnsStatus status;
    const auto start = std::chrono::steady_clock::now();
    // A fixed count makes the reader wait until its time is up. Serve itself never waits, so the
    // half second is spent in the reading code. The two frames that came, 2 x 88 = 176 bytes, are
    // delivered along with the time-out.
    reader->ReadFrames(400, &bytes, buffer.data(), status, 3, 0.5, &frames);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(bytes, 176u);
  }
  {
    SCOPED_TRACE("a NaN time-out");
    cEnsStatus status;
    // Null pointers for the byte and frame counts are allowed, so the error is about the time-out.
    reader->ReadFrames(400, nullptr, buffer.data(), status, 3, std::nan(""), nullptr);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
  }
  {
    SCOPED_TRACE("the driver claims more than the room offered");
    overstate = true;
    // 372 + 28 fills the 400 bytes exactly, but the driver reports 376 payload bytes. That must be
    // fatal, since a record built from it would pass the end of the buffer. overstate stays set,
    // so this block has to come last.
    Queue(372);
    cEnsStatus status;
    reader->ReadFrames(400, nullptr, buffer.data(), status, 1, 0.0, nullptr);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetCode(), kelvornErrFrameBufferDamaged);
  }
}

// A 60-byte record of type 0 holds 60 - 24 - 4 = 32 payload bytes. A malformed record must be
// found while parsing, before a request goes out.
TEST_F(AeDataObjectTest, WriteFramesParsesAllRecordsBeforeSending) {
  cDobUqueWrite* writer = Writer();
  std::vector<uint8_t> records(60 + 24, 0);
  records[0] = 0x00;
  records[1] = 0x3C;  // 60 bytes, type 0
  const uint64_t word = 0x1122334455667788;
  std::memcpy(&records[4], &word, 8);
  records[60] = 0x00;
  records[61] = 24;  // a record without payload
  records[62] = 5;
  cEnsStatus status;
  writer->WriteFrames(static_cast<uint32_t>(records.size()), records.data(), status, 0.0);
  EXPECT_TRUE(status.IsEmpty());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].payloadLength, 32u);
  // The descriptor points into the caller's records, past the 24-byte header; the payload is not
  // copied.
  EXPECT_EQ(written[0].payloadAddress, reinterpret_cast<uintptr_t>(records.data() + 24));
  EXPECT_EQ(written[0].word1, word);
  EXPECT_EQ(written[1].type, 5);
  // A record that is just a header gets address 0 and length 0, not a pointer to its end.
  EXPECT_EQ(written[1].payloadAddress, 0u);
  EXPECT_EQ(written[1].payloadLength, 0u);

  struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  // Type 0 needs at least 28 bytes, header plus trailer, so 27 is one short. The other case claims
  // 92 bytes in an array of 40.
  std::vector<uint8_t> tooShort(27, 0);
  tooShort[1] = 27;
  std::vector<uint8_t> pastEnd(40, 0);
  pastEnd[1] = 92;
  for (const BadCase& c : {BadCase{"type 0 of 27 bytes", tooShort, kelvornErrEnetRecordTooShort},
                           BadCase{"runs past the end", pastEnd, kelvornErrFrameWriteTooShort}}) {
    SCOPED_TRACE(c.name);
    driver.requests.clear();
    cEnsStatus bad;
    writer->WriteFrames(static_cast<uint32_t>(c.bytes.size()), c.bytes.data(), bad, 0.0);
    EXPECT_EQ(bad.GetCode(), c.code);
    EXPECT_TRUE(driver.requests.empty());
  }
  cEnsStatus empty;
  writer->WriteFrames(0, records.data(), empty, 0.0);
  EXPECT_EQ(empty.GetCode(), 1);  // an empty array reaches the accessor, which refuses it
}

// A region that crosses the end is split in two: 300 bytes from size - 100 give 100 at the end and
// 200 at the start of the buffer.
TEST_F(AeDataObjectTest, BufferRegionWrapsAtTheEndOfTheHostBuffer) {
  cDobUqueRead* reader = Reader();
  cEnsStatus status;
  reader->Commit(status);
  ASSERT_TRUE(status.IsEmpty());
  const uint64_t size = reader->GetBufferSize();
  tBufferRegion region;
  ASSERT_TRUE(reader->MapBufferRegion(size - 100, 300, region));
  EXPECT_EQ(region.first.address, reader->HostBuffer() + size - 100);
  EXPECT_EQ(region.first.length, 100u);
  // The link points into the same tBufferRegion, so a copy of the struct would still point at the
  // original's second part.
  ASSERT_EQ(region.first.next, &region.second);
  EXPECT_EQ(region.second.address, reader->HostBuffer());
  EXPECT_EQ(region.second.length, 200u);
  EXPECT_EQ(region.second.next, nullptr);
  // Reusing region shows that a mapping without a wrap clears the link left by the one before.
  ASSERT_TRUE(reader->MapBufferRegion(10, 300, region));
  EXPECT_EQ(region.first.length, 300u);
  EXPECT_EQ(region.first.next, nullptr);
  // An offset equal to the size is already outside, and a length above the size is refused instead
  // of wrapping twice.
  EXPECT_FALSE(reader->MapBufferRegion(size, 1, region));
  EXPECT_FALSE(reader->MapBufferRegion(0, size + 1, region));
}

TEST_F(AeDataObjectTest, StateReadHandsOverTheTwoWordsAndTheByte) {
  cDobUqueRead* reader = Reader();
  // Replaces Serve for the rest of the test. The reader is made before this, because its handle
  // comes from Serve.
  driver.answer = [](const AeFakeDriver::Request& r, uint8_t* out) {
    if (r.code == 0x20010C) {
      const uint64_t a = 0xA1, b = 0xB2;
      std::memcpy(out, &a, 8);
      std::memcpy(out + 8, &b, 8);
      out[16] = 0x7F;
    }
    return tDriverStatus{};
  };
  tStateRecord record;
  cEnsStatus status;
  reader->ReadState(2, &record, status, 0.0);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(record.word1, 0xA1u);
  EXPECT_EQ(record.word2, 0xB2u);
  EXPECT_EQ(record.value, 0x7Fu);
  cEnsStatus missing;
  // The general Read is not supported on this queue, and says so even with null arguments.
  reader->Read(0, nullptr, nullptr, missing, 0, nullptr);
  EXPECT_EQ(missing.GetCode(), kelvornErrNotSupported);
}

}  // namespace
