/*
 * Loads an image from a file or from caller memory, checks its data against a byte sum and serves
 * it in chunks. The calls have a fixed order: OpenFile or OpenMemory fills in the offset and size,
 * VerifyChecksum sets the verified flag, and only then does a cImageChunkReader become usable. A
 * reader keeps a reference to the image and, for files, moves the shared file position, so the
 * image must stay open while it is read and file readers must not be interleaved.
 */
#include "hwmanager/core/image/cImageFile.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "foundation/host/HostDescriptor.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/trace/cHwmTrace.h"

using kelvrnhm::kComponent;
using kelvrnhm::InternalError;
using kelvrnhm::kFileIdImageFile;

namespace {

constexpr const char kImageExtension[] = ".enb";
constexpr const char kCompanionExtension[] = ".enh";

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more cannot overflow
// a signed int. The bytes 00 00 01 10 give 272.
uint32_t BigEndianWord(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Error(cEnsStatus& status, uint32_t line, int32_t code) {
  status.SetError(kComponent, kFileIdImageFile, line, code);
}

// The size of an open file, -1 when it cannot be told.
int64_t FileSize(FILE* file) {
  // Anything but a regular file counts as unknown size. The resulting -1 then fails the callers'
  // minimum-size tests.
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// The image version of the companion of `path`, when there is one.
bool ReadCompanionVersion(const std::string& path, uint32_t& version) {
  // The path is cut at the first ".enb" and gets the companion extension, so "fw.enb" looks for
  // "fw.enh". A path without ".enb" has no companion.
  const size_t extension = path.find(kImageExtension);
  if (extension == std::string::npos) return false;
  const std::string companion = path.substr(0, extension) + kCompanionExtension;
  FILE* file = OpenStreamAboveStandard(companion.c_str(), "rbe");
  if (file == nullptr) return false;
  uint8_t header[cImageFile::kHeaderSize];
  const bool ok = FileSize(file) >= cImageFile::kHeaderSize && std::fread(header, 1, sizeof header, file) == sizeof header;
  std::fclose(file);
  if (ok) version = BigEndianWord(header + 4);
  return ok;
}

}  // namespace

// Performs no checks. The caller guarantees 16 readable bytes and must compare the decoded offset
// with the image size before using it.
void cImageFile::DecodeHeader(const uint8_t* header) {
  m_dataOffset = BigEndianWord(header);
  m_imageVersion = BigEndianWord(header + 4);
  m_firmwareVersion = BigEndianWord(header + 8);
  m_checksum = BigEndianWord(header + 12);
}

bool cImageFile::OpenFile(const char* path, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdImageFile, __LINE__, "cImageFile");
  trace.Text(path, "Path %s ");
  if (status.IsFatal()) return false;
  // Dropping the previous image before the path is checked means a failed open never leaves the
  // old image in place.
  Close();
  if (path == nullptr || path[0] == '\0') {
    Error(status, __LINE__, kelvornErrModuleNotLoadable);
    return false;
  }
  try {
    uint32_t companionVersion = 0;
    // Read before the image itself, because a companion alone is enough for success. Such an image
    // has a version but no file and no data, so VerifyChecksum reports an internal error for it.
    const bool haveCompanion = ReadCompanionVersion(path, companionVersion);
    m_file = OpenStreamAboveStandard(path, "rbe");
    if (m_file == nullptr) {
      if (!haveCompanion) {
        Error(status, __LINE__, kelvornErrModuleNotLoadable);
        return false;
      }
      m_imageVersion = companionVersion;
      return true;
    }
    const int64_t size = FileSize(m_file);
    uint8_t header[kHeaderSize];
    if (size < static_cast<int64_t>(kHeaderSize)) {
      Error(status, __LINE__, kelvornErrHwImageInvalid);
    } else if (std::fread(header, 1, sizeof header, m_file) != sizeof header) {
      InternalError<kFileIdImageFile>(status, __LINE__);
    } else {
      DecodeHeader(header);
      if (haveCompanion && companionVersion != m_imageVersion) {
        Error(status, __LINE__, kelvornErrHwImageCompanionMismatch);
      } else if (size < static_cast<int64_t>(m_dataOffset) ||
                 size - static_cast<int64_t>(m_dataOffset) > static_cast<int64_t>(UINT32_MAX)) {
        Error(status, __LINE__, kelvornErrHwImageInvalid);
      } else {
        // The tests above keep this subtraction from going negative or past 32 bits. A file of
        // 1040 bytes with data offset 16 has 1024 data bytes; an offset equal to the file size
        // gives an empty image.
        m_dataSize = static_cast<uint32_t>(size - m_dataOffset);
        if (std::fseek(m_file, static_cast<long>(m_dataOffset), SEEK_SET) != 0) InternalError<kFileIdImageFile>(status, __LINE__);
      }
    }
  } catch (const std::bad_alloc&) {
    InternalError<kFileIdImageFile>(status, __LINE__);
  }
  // The branches above only set the status. This one check closes the file and clears header
  // fields that were already decoded.
  if (status.IsFatal()) {
    Close();
    return false;
  }
  return true;
}

bool cImageFile::OpenMemory(const void* image, uint64_t size, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdImageFile, __LINE__, "cImageFile");
  if (status.IsFatal()) return false;
  Close();
  if (image == nullptr || size < kHeaderSize) {
    Error(status, __LINE__, kelvornErrModuleNotLoadable);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(image);
  DecodeHeader(bytes);
  if (size < m_dataOffset || size - m_dataOffset > UINT32_MAX) {
    Error(status, __LINE__, kelvornErrHwImageInvalid);
    return false;
  }
  // Set only after the size checks, so a rejected image leaves HasMemory false. The bytes are not
  // copied and must outlive this object or the next Close.
  m_memory = bytes;
  m_dataSize = static_cast<uint32_t>(size - m_dataOffset);
  return true;
}

// May be called repeatedly; the destructor and both open methods rely on that. Clearing the
// verified flag forces a new checksum run for the next image.
void cImageFile::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_memory = nullptr;
  m_verified = false;
  m_dataOffset = m_dataSize = m_imageVersion = m_firmwareVersion = m_checksum = 0;
}

// Adds up the data bytes, without the header, modulo 2^32. The data FF FF 02 matches a header
// checksum of 512.
bool cImageFile::VerifyChecksum(cEnsStatus& status) {
  if (status.IsFatal()) return false;
  uint32_t sum = 0;
  if (m_memory != nullptr) {
    const uint8_t* data = m_memory + m_dataOffset;
    for (uint32_t i = 0; i < m_dataSize; ++i) sum += data[i];
  } else if (m_file != nullptr) {
    std::vector<uint8_t> block;
    try {
      block.resize(kVerifyBlockSize);
    } catch (const std::bad_alloc&) {
      InternalError<kFileIdImageFile>(status, __LINE__);
      return false;
    }
    // The position is saved here and restored after the loop, so verifying does not move the file
    // for other users of it.
    const long position = std::ftell(m_file);
    if (position < 0 || std::fseek(m_file, static_cast<long>(m_dataOffset), SEEK_SET) != 0) {
      InternalError<kFileIdImageFile>(status, __LINE__);
      return false;
    }
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), m_file)) > 0)
      for (size_t i = 0; i < got; ++i) sum += block[i];
    // The loop runs until a read returns nothing, which leaves the stream's end-of-file flag set;
    // later reads start with clean flags.
    std::clearerr(m_file);
    std::fseek(m_file, position, SEEK_SET);
  } else {
    InternalError<kFileIdImageFile>(status, __LINE__);
    return false;
  }
  if (sum != m_checksum) {
    Error(status, __LINE__, kelvornErrHwImageInvalid);
    return false;
  }
  m_verified = true;
  return true;
}

cImageChunkReader::cImageChunkReader(cImageFile& image, uint32_t chunkSize, cEnsStatus& status)
    : m_image(image), m_chunkSize(chunkSize) {
  // Every early return leaves m_usable false, and ReadChunk then delivers nothing.
  if (status.IsFatal()) return;
  if (!image.IsVerified() || chunkSize == 0) {
    InternalError<kFileIdImageFile>(status, __LINE__);
    return;
  }
  // Only file images need a buffer. Chunks of a memory image point straight into the caller's
  // bytes.
  if (image.m_file != nullptr) {
    try {
      m_buffer.resize(chunkSize);
    } catch (const std::bad_alloc&) {
      InternalError<kFileIdImageFile>(status, __LINE__);
      return;
    }
    // Every reader delivers the data from its start.
    if (std::fseek(image.m_file, static_cast<long>(image.m_dataOffset), SEEK_SET) != 0) {
      InternalError<kFileIdImageFile>(status, __LINE__);
      return;
    }
  }
  m_usable = true;
}

// With 10000 data bytes and a chunk size of 4096 the calls return 4096, 4096 and 1808 bytes, then
// null with length 0. A chunk read from a file is valid only until the next call, which reuses the
// buffer.
const void* cImageChunkReader::ReadChunk(uint32_t* length) {
  *length = 0;
  if (!m_usable || m_image.m_dataSize == 0 || m_total >= m_image.m_dataSize) return nullptr;
  const uint64_t remaining = m_image.m_dataSize - m_total;
  const uint32_t want = static_cast<uint32_t>(remaining < m_chunkSize ? remaining : m_chunkSize);
  const void* chunk = nullptr;
  if (m_image.m_file != nullptr) {
    *length = static_cast<uint32_t>(std::fread(m_buffer.data(), 1, want, m_image.m_file));
    chunk = m_buffer.data();
  } else if (m_image.m_memory != nullptr) {
    *length = want;
    chunk = m_image.m_memory + m_image.m_dataOffset + m_total;
  }
  // Advances by what was really read, so a short read gives a short chunk. Null also results when
  // a file read yields nothing early; comparing GetTotal with the image's data size tells that
  // from a complete delivery.
  m_total += *length;
  return *length > 0 ? chunk : nullptr;
}
