#pragma once
// A firmware or FPGA image: an ".enb" file (16-byte big-endian header: data
// offset, image version, firmware version, checksum; then the data) with an
// optional ".enh" companion whose image version must match, or an image in
// memory. The data is handed out in chunks once its checksum was verified.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"

class cImageFile {
 public:
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr size_t kVerifyBlockSize = 4096;

  cImageFile() = default;
  ~cImageFile() { Close(); }
  cImageFile(const cImageFile&) = delete;
  cImageFile& operator=(const cImageFile&) = delete;

  // Opens `path` and its companion. With only the companion present the
  // image carries the companion's version and no data.
  bool OpenFile(const char* path, cEnsStatus& status);
  // An image in the caller's memory, kept by pointer.
  bool OpenMemory(const void* image, uint64_t size, cEnsStatus& status);
  void Close();

  // Sums the data bytes; equal to the header's checksum sets the verified flag.
  bool VerifyChecksum(cEnsStatus& status);

  bool IsVerified() const { return m_verified; }
  uint32_t GetDataOffset() const { return m_dataOffset; }
  uint32_t GetDataSize() const { return m_dataSize; }
  uint32_t GetImageVersion() const { return m_imageVersion; }
  uint32_t GetFirmwareVersion() const { return m_firmwareVersion; }
  uint32_t GetChecksum() const { return m_checksum; }
  bool HasFile() const { return m_file != nullptr; }
  bool HasMemory() const { return m_memory != nullptr; }

 private:
  friend class cImageChunkReader;
  void DecodeHeader(const uint8_t* header);

  FILE* m_file = nullptr;
  const uint8_t* m_memory = nullptr;
  uint32_t m_dataOffset = 0;
  uint32_t m_dataSize = 0;
  uint32_t m_imageVersion = 0;
  uint32_t m_firmwareVersion = 0;
  uint32_t m_checksum = 0;
  bool m_verified = false;
};

// Serves a verified image's data in chunks, from its start.
class cImageChunkReader {
 public:
  cImageChunkReader(cImageFile& image, uint32_t chunkSize, cEnsStatus& status);

  // The next chunk and its length; length 0 once everything was delivered.
  const void* ReadChunk(uint32_t* length);
  uint64_t GetTotal() const { return m_total; }

 private:
  cImageFile& m_image;
  uint32_t m_chunkSize;
  uint64_t m_total = 0;
  bool m_usable = false;
  std::vector<uint8_t> m_buffer;
};
