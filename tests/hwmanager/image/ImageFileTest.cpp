/*
 * Checks that cImageFile and cImageChunkReader decode, verify and serve image files and memory
 * buffers, and refuse broken ones. The order under test is open, verify the checksum, then read
 * chunks; reading without a successful verification has to end in an internal error. MakeImage
 * builds each image, on request with a false data offset or checksum, and the fixture puts the
 * bytes into a temporary folder. The companion cases depend on an ".enh" file lying beside the
 * ".enb" file, with the image versions of the two compared on opening.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwmanager/core/image/cImageFile.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

using namespace hwmtest;

namespace {

class ImageFile : public ::testing::Test {
 protected:
  // Returns the full path for OpenFile. Tests write the same name again to swap a companion
  // between two openings.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.file(name);
    WriteBytes(path, bytes);
    return path;
  }

  // Every chunk's bytes, in order.
  static std::vector<uint8_t> ReadAll(cImageFile& image, uint32_t chunkSize, cEnsStatus& status) {
    // A new reader for each call, so each call starts at the first data byte whatever was read
    // before.
    cImageChunkReader reader(image, chunkSize, status);
    std::vector<uint8_t> all;
    for (;;) {
      uint32_t length = 0;
      const auto* chunk = static_cast<const uint8_t*>(reader.ReadChunk(&length));
      // Length 0 marks the end of the data, and also a reader that refuses to serve; callers tell
      // the two apart by the status.
      if (length == 0) break;
      // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
      EXPECT_LE(length, chunkSize);
      all.insert(all.end(), chunk, chunk + length);
    }
    return all;
  }

  // GoogleTest makes a new fixture object for each test, so a companion written by one test is not
  // found by another.
  keltest::TempDir dir;
};

TEST_F(ImageFile, OpensDecodesVerifiesAndServesChunks) {
  tImageParams params;
  params.imageVersion = 0xA1B2C3D4;
  params.firmwareVersion = 0x00010203;
  params.data = PatternData(10000);
  // The file becomes 64 + 10000 = 10064 bytes, so a data size of 10000 shows that the offset, not
  // the header length, is subtracted.
  params.dataOffset = 64;  // header followed by room before the data
  const std::string path = Write("fw.enb", MakeImage(params));

  cImageFile image;
  cEnsStatus status;
  ASSERT_TRUE(image.OpenFile(path.c_str(), status)) << Hex(status);
  EXPECT_EQ(image.GetImageVersion(), 0xA1B2C3D4u);
  EXPECT_EQ(image.GetFirmwareVersion(), 0x00010203u);
  EXPECT_EQ(image.GetDataOffset(), 64u);
  EXPECT_EQ(image.GetDataSize(), 10000u);
  EXPECT_EQ(image.GetChecksum(), ByteSum(params.data));
  ASSERT_TRUE(image.VerifyChecksum(status));
  EXPECT_EQ(ReadAll(image, 4096, status), params.data);
  // A second reader starts from the beginning again (a retried download).
  EXPECT_EQ(ReadAll(image, 1000, status), params.data);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

TEST_F(ImageFile, BrokenFilesAreRefused) {
  struct tCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  tImageParams pastEnd;
  pastEnd.data = PatternData(100);
  // The file has 16 + 100 = 116 bytes. An offset of 116 would still be accepted as an image
  // without data, so 117 is the smallest one refused.
  pastEnd.statedOffset = 16 + 101;  // one byte beyond the file
  tImageParams atEnd;
  atEnd.data = {};
  const tCase cases[] = {
      {"offset-past-end.enb", MakeImage(pastEnd), kelvornErrHwImageInvalid},
      {"short.enb", std::vector<uint8_t>(15, 0), kelvornErrHwImageInvalid},
      {"empty.enb", {}, kelvornErrHwImageInvalid},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    cImageFile image;
    cEnsStatus status;
    // The temporary path string lives until the end of this full expression, so the pointer stays
    // valid during the call.
    EXPECT_FALSE(image.OpenFile(Write(c.name, c.bytes).c_str(), status));
    EXPECT_EQ(status.GetCode(), c.code);
    EXPECT_EQ(status.GetComponent(), 2u);
    EXPECT_EQ(status.GetFileId(), 39u);
    EXPECT_FALSE(image.HasFile());
  }
  // Header only, data offset at the end: opens with no data.
  cImageFile image;
  cEnsStatus status;
  EXPECT_TRUE(image.OpenFile(Write("header-only.enb", MakeImage(atEnd)).c_str(), status));
  EXPECT_EQ(image.GetDataSize(), 0u);
}

TEST_F(ImageFile, ChecksumMismatchIsRefusedAndNoChunkIsServed) {
  tImageParams params;
  params.data = PatternData(300);
  params.wrongChecksum = true;
  cImageFile image;
  cEnsStatus status;
  ASSERT_TRUE(image.OpenFile(Write("bad-sum.enb", MakeImage(params)).c_str(), status));
  // Opening does not compare the checksum; the stored sum, one too high, is noticed only here.
  EXPECT_FALSE(image.VerifyChecksum(status));
  EXPECT_EQ(status.GetCode(), kelvornErrHwImageInvalid);
  // Reading an unverified image is an internal error.
  cEnsStatus readStatus;
  // A separate status, since the first one already holds the checksum error and would hide what
  // the reader reports.
  cImageChunkReader reader(image, 64, readStatus);
  EXPECT_EQ(readStatus.GetCode(), cEnsStatus::kInternalErrorCode);
  // Starts at a value other than 0, so the check below proves that ReadChunk writes the length
  // even when it serves nothing.
  uint32_t length = 7;
  EXPECT_EQ(reader.ReadChunk(&length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(ImageFile, CompanionVersionMustMatch) {
  tImageParams params;
  params.imageVersion = 5;
  const std::string path = Write("fpga.enb", MakeImage(params));
  // A missing companion is no error.
  {
    cImageFile image;
    cEnsStatus status;
    EXPECT_TRUE(image.OpenFile(path.c_str(), status));
  }
  tImageParams companion;
  companion.imageVersion = 6;
  companion.data = {};
  Write("fpga.enh", MakeImage(companion));
  {
    cImageFile image;
    cEnsStatus status;
    EXPECT_FALSE(image.OpenFile(path.c_str(), status));
    EXPECT_EQ(status.GetCode(), kelvornErrHwImageCompanionMismatch);
  }
  companion.imageVersion = 5;
  Write("fpga.enh", MakeImage(companion));
  {
    cImageFile image;
    cEnsStatus status;
    EXPECT_TRUE(image.OpenFile(path.c_str(), status)) << Hex(status);
  }
  // The companion is named from the first ".enb"; what follows is dropped.
  Write("fpga.enb.bak", MakeImage(params));
  // The ".bak" image has version 5, so the mismatch with 9 proves that "fpga.enh" was consulted
  // for it.
  companion.imageVersion = 9;
  Write("fpga.enh", MakeImage(companion));
  {
    cImageFile image;
    cEnsStatus status;
    EXPECT_FALSE(image.OpenFile(dir.file("fpga.enb.bak").c_str(), status));
    EXPECT_EQ(status.GetCode(), kelvornErrHwImageCompanionMismatch);
  }
  // A path without ".enb" has no companion.
  Write("fpga.bin", MakeImage(params));
  {
    // The companion with version 9 is still in the folder, so opening this version 5 image would
    // fail if it were consulted.
    cImageFile image;
    cEnsStatus status;
    EXPECT_TRUE(image.OpenFile(dir.file("fpga.bin").c_str(), status));
  }
  // A companion shorter than a header is ignored.
  Write("fpga.enh", std::vector<uint8_t>(10, 0xFF));
  {
    cImageFile image;
    cEnsStatus status;
    EXPECT_TRUE(image.OpenFile(path.c_str(), status));
  }
}

TEST_F(ImageFile, OnlyTheCompanionPresent) {
  tImageParams companion;
  companion.imageVersion = 0x42;
  companion.data = {};
  Write("only.enh", MakeImage(companion));
  cImageFile image;
  cEnsStatus status;
  // Opening succeeds with the companion alone: its header supplies the version, but no file is
  // held and verification ends in an internal error.
  ASSERT_TRUE(image.OpenFile(dir.file("only.enb").c_str(), status));
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(image.GetImageVersion(), 0x42u);
  EXPECT_EQ(image.GetDataSize(), 0u);
  EXPECT_FALSE(image.HasFile());
  EXPECT_FALSE(image.VerifyChecksum(status));
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
}

TEST_F(ImageFile, MissingFilesAndPaths) {
  // The cast gives all list elements one type; a bare nullptr beside string literals would not
  // deduce.
  for (const char* path : {static_cast<const char*>(nullptr), "", "/nonexistent/none.enb"}) {
    cImageFile image;
    cEnsStatus status;
    EXPECT_FALSE(image.OpenFile(path, status));
    EXPECT_EQ(status.GetCode(), kelvornErrModuleNotLoadable);
  }
  // A folder is not an image.
  cImageFile image;
  cEnsStatus status;
  EXPECT_FALSE(image.OpenFile(dir.path().c_str(), status));
  EXPECT_TRUE(status.IsFatal());
}

TEST_F(ImageFile, MemoryImages) {
  tImageParams params;
  params.data = PatternData(2500);
  const std::vector<uint8_t> bytes = MakeImage(params);
  cImageFile image;
  cEnsStatus status;
  // The buffer outlives the image here, so this test does not tell whether OpenMemory copies it.
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size(), status));
  EXPECT_EQ(image.GetDataSize(), 2500u);
  ASSERT_TRUE(image.VerifyChecksum(status));
  EXPECT_EQ(ReadAll(image, 1024, status), params.data);

  // 16 bytes with data offset 16: no data, no chunk.
  tImageParams empty;
  empty.data = {};
  const std::vector<uint8_t> header = MakeImage(empty);
  ASSERT_EQ(header.size(), 16u);
  cImageFile headerOnly;
  ASSERT_TRUE(headerOnly.OpenMemory(header.data(), header.size(), status));
  EXPECT_EQ(headerOnly.GetDataSize(), 0u);
  ASSERT_TRUE(headerOnly.VerifyChecksum(status));
  EXPECT_TRUE(ReadAll(headerOnly, 1024, status).empty());
  EXPECT_TRUE(status.IsEmpty());

  struct tCase {
    const void* image;
    uint64_t size;
    int32_t code;
  };
  tImageParams pastEnd;
  pastEnd.data = PatternData(10);
  pastEnd.statedOffset = 1000;
  const std::vector<uint8_t> pastEndBytes = MakeImage(pastEnd);
  // A 15-byte buffer counts as not loadable, whereas a 15-byte file is reported as an invalid
  // image. The last buffer has 26 bytes and states offset 1000.
  const tCase cases[] = {
      {nullptr, 100, kelvornErrModuleNotLoadable},
      {bytes.data(), 15, kelvornErrModuleNotLoadable},
      {pastEndBytes.data(), pastEndBytes.size(), kelvornErrHwImageInvalid},
  };
  for (const tCase& c : cases) {
    cImageFile bad;
    cEnsStatus badStatus;
    EXPECT_FALSE(bad.OpenMemory(c.image, c.size, badStatus));
    EXPECT_EQ(badStatus.GetCode(), c.code);
  }
}

}  // namespace
